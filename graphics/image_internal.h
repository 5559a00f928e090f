// What the image files share: the renderers, the unpackers, and the
// geometry helpers of a row.
#pragma once

#include <cstdint>

#include "graphics/image.h"

// round(v) = floor((v + 2048) / 4096): the pixel boundary nearest to v,
// halves upward.
constexpr int64_t kx_image_pixel(int64_t v) { return (v + fixed_half) >> fixed_shift; }

// The RGB of a pixel of 3 (RGB), 4 (CMYK, by the default conversion:
// red = 1 - min(1, cyan + black) ...) or other numbers of components (the
// image's grid, interpolated).
void kx_image_sample_rgb(const image_state* is, const uint8_t* s, uint8_t rgb[3]);
// The colour of sample value v of a one-component image: its lookup
// colour, or the grey v.
void kx_image_sample_color(const image_state* is, unsigned v, color* c);
// Renders a lookup image's colours for 0 and 255 (the fast path's colours,
// when both are plain), and marks the image lookup_mixed when not.
void kx_image_bind_lookup(image_state* is);
// Unpacks n bytes of 12- or 16-bit samples that start `offset` bytes into
// the plane's row, to their high 8 bits every stride-th byte of dest.
void kx_image_unpack_wide(const image_state* is, uint8_t* dest, const uint8_t* src, unsigned n, unsigned stride,
                          unsigned offset);
// Decodes the unpacked row of an RGB or CMYK image in place.
void kx_image_decode_row(image_state* is);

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
