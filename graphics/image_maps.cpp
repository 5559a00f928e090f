// Sample maps of images: 12- and 16-bit samples reduced to 8 bits, decoded
// colour components, lookup colours of one-component images, and the
// interpolated grid of images with other component counts.
//
// Method.  Everything works on the unpacked row (one byte per sample), so
// the renderers stay as they are: a wide sample keeps its high 8 bits (a
// 16-bit sample its first byte; a 12-bit pair of samples, three bytes,
// gives the first byte and the middle nibbles), written as its bytes
// arrive, so pieces may end anywhere.  RGB and CMYK rows are decoded in
// place through one 256-entry table per component before they are
// rendered.  A one-component image with a lookup renders each sample value
// once, through the grey cache, as the lookup's RGB colour instead of a
// grey.  A grid colour is the multilinear interpolation of the 2^n corners
// of the grid cell a pixel falls in.
#include <cstring>

#include "graphics/gstate.h"
#include "graphics/image.h"
#include "graphics/image_internal.h"

void kx_image_unpack_wide(const image_state* is, uint8_t* dest, const uint8_t* src, unsigned n, unsigned stride,
                          unsigned offset) {
  if (is->wide_bits == 16) {
    for (unsigned i = 0; i < n; i++, offset++)
      if (offset % 2 == 0) dest[offset / 2 * stride] = src[i];
    return;
  }
  for (unsigned i = 0; i < n; i++, offset++) {
    const unsigned pair = offset / 3 * 2;
    switch (offset % 3) {
      case 0: dest[pair * stride] = src[i]; break;
      case 1: dest[(pair + 1) * stride] = static_cast<uint8_t>(src[i] << 4); break;
      default: dest[(pair + 1) * stride] |= static_cast<uint8_t>(src[i] >> 4); break;
    }
  }
}

void kx_image_decode_row(image_state* is) {
  const unsigned n = is->components;
  uint8_t* s = is->buffer;
  for (unsigned i = 0; i < is->width; i++, s += n)
    for (unsigned c = 0; c < n; c++) s[c] = is->decode[c][s[c]];
}

void kx_image_sample_color(const image_state* is, unsigned v, color* c) {
  if (!is->has_lookup) {
    kx_color_set_gray_level(c, static_cast<uint16_t>(v * 257));
    return;
  }
  const uint8_t* rgb = is->lookup[v];
  kx_color_set_rgb_levels(c, uint16_t(rgb[0] * 257), uint16_t(rgb[1] * 257), uint16_t(rgb[2] * 257));
}

void kx_image_bind_lookup(image_state* is) {
  device_color ends[2];
  for (int e = 0; e < 2; e++) {
    color c;
    kx_image_sample_color(is, e ? 255 : 0, &c);
    kx_render_color(&c, &ends[e], is->state);
  }
  // The 1-bit fast path copies with two plain colours only.
  is->lookup_mixed = ends[0].ht_level != 0 || ends[1].ht_level != 0;
  if (is->lookup_mixed) return;
  is->color_zero = ends[0].color0;
  is->color_one = ends[1].color0;
  is->gray_cache[0] = {is->color_zero, is->color_zero, 0, nullptr};
  is->gray_cache[255] = {is->color_one, is->color_one, 0, nullptr};
}

namespace {

void grid_rgb(const image_state* is, const uint8_t* s, uint8_t out[3]) {
  const unsigned n = is->components, g = is->grid_points;
  unsigned base = 0, stride[8];
  double f[8];
  for (unsigned c = 0, step = 1; c < n; c++, step *= g) {
    const unsigned p = s[c] * (g - 1);
    unsigned cell = p / 255;
    if (cell > g - 2) cell = g - 2;
    f[c] = (double(p) - cell * 255.0) / 255.0;
    base += cell * step;
    stride[c] = step;
  }
  double sum[3] = {0, 0, 0};
  for (unsigned corner = 0; corner < (1u << n); corner++) {
    double w = 1;
    unsigned at = base;
    for (unsigned c = 0; c < n; c++) {
      const bool up = (corner >> c) & 1;
      w *= up ? f[c] : 1 - f[c];
      if (up) at += stride[c];
    }
    if (w == 0) continue;
    for (int k = 0; k < 3; k++) sum[k] += w * is->grid[3 * at + k];
  }
  for (int k = 0; k < 3; k++) {
    const double v = sum[k] + 0.5;
    out[k] = static_cast<uint8_t>(v >= 255 ? 255 : v > 0 ? v : 0);
  }
}

}  // namespace

void kx_image_sample_rgb(const image_state* is, const uint8_t* s, uint8_t rgb[3]) {
  if (is->grid) {
    grid_rgb(is, s, rgb);
    return;
  }
  switch (is->components) {
    case 3: rgb[0] = s[0], rgb[1] = s[1], rgb[2] = s[2]; return;
    case 4:
      // The default CMYK conversion: red = 1 - min(1, cyan + black) ...
      for (int i = 0; i < 3; i++) {
        const unsigned sum = unsigned(s[i]) + s[3];
        rgb[i] = static_cast<uint8_t>(sum >= 255 ? 0 : 255 - sum);
      }
      return;
    default: rgb[0] = rgb[1] = rgb[2] = 0; return;
  }
}
