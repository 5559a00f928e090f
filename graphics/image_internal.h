// What the image files share: the renderers, the unpackers, and the
// geometry helpers of a row.
#pragma once

#include <cstdint>

#include "graphics/image.h"

// round(v) = floor((v + 2048) / 4096): the pixel boundary nearest to v,
// halves upward.
constexpr int64_t kx_image_pixel(int64_t v) { return (v + fixed_half) >> fixed_shift; }

// The RGB of a sample of 3 (RGB) or 4 (CMYK) components: with h = 255 - k,
// r = h (255 - c) / 255 and likewise for g and b.
inline void kx_image_sample_rgb(const uint8_t* s, unsigned components, uint8_t rgb[3]) {
  if (components == 3) {
    rgb[0] = s[0], rgb[1] = s[1], rgb[2] = s[2];
    return;
  }
  const unsigned h = 255u - s[3];
  for (int i = 0; i < 3; i++) rgb[i] = static_cast<uint8_t>(h * (255u - s[i]) / 255u);
}

// The y extent of an axis-aligned row: lo and hi in fixed units (before any
// adjust) and the pixel rows y0 <= y < y1 it paints.
struct image_band {
  int64_t lo, hi;
  int64_t y0, y1;
};
// False when the row, widened by adjust, paints no pixel row or misses the
// clipping box.
bool kx_image_row_band(const image_state* is, fixed_coord adjust, image_band* band);
// False when the parallelogram (corner, sides a and b) misses the clipping
// box or holds no pixel centre across or down.
bool kx_image_pgram_visible(const image_state* is, int64_t x, int64_t y, int64_t ax, int64_t ay, int64_t bx,
                            int64_t by);
// Fills the parallelogram through the filler and the clipping region.
int kx_image_fill_pgram(image_state* is, int64_t x, int64_t y, int64_t ax, int64_t ay, int64_t bx, int64_t by,
                        const device_color* d, fixed_coord adjust);
// The device's fill_rectangle over x0 <= x < x1, y0 <= y < y1, cut to the
// device.
int kx_image_fill_index(device* dev, int64_t x0, int64_t y0, int64_t x1, int64_t y1, color_index c);

int kx_image_render_gray(image_state* is);
int kx_image_render_mono_fast(image_state* is);
int kx_image_render_color(image_state* is);
int kx_image_render_nothing(image_state* is);
// The byte-row path: whether it may draw the image now, the renderer, and
// the release of its pixel block.
bool kx_image_bytes_possible(const image_state* is);
int kx_image_render_bytes(image_state* is);
void kx_image_release_pixels(image_state* is);
kx_image_unpack_proc kx_image_unpacker(unsigned log2_bits, unsigned planes);
