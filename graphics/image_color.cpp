// Rendering rows of colour images (RGB or CMYK samples).
//
// Method: pixels are walked left to right; when a pixel's RGB triple
// differs from the previous one it is rendered for the device into the
// spare of two device colours, and when that device colour differs from
// the one in force the run so far is painted in the colour in force and
// the two swap roles.  So a run is as long as the device cannot tell its
// colours apart (on a one-bit device whole spans of similar colours share
// one halftone).  CMYK samples become RGB through 255 - k.  Runs are
// painted as rectangles or, in path mode, as parallelograms filled through
// the clipping region, with the same pixel rule as grey images (no adjust:
// masks are never in colour).
#include <algorithm>

#include "graphics/draw.h"
#include "graphics/gstate.h"
#include "graphics/halftone.h"
#include "graphics/image.h"
#include "graphics/image_internal.h"
#include "interp/errors.h"

namespace {

bool same_device_color(const device_color& a, const device_color& b) {
  return a.color0 == b.color0 && a.ht_level == b.ht_level && (a.ht_level == 0 || a.color1 == b.color1);
}

}  // namespace

int kx_image_render_color(image_state* is) {
  kr_state* st = is->state;
  device* dev = st->device ? st->device->dev : nullptr;
  if (!dev) return 0;
  const int width = is->width, step = is->components;
  const int64_t ox = is->row_origin_x, oy = is->row_origin_y;
  const int64_t sx = is->sample_step.x, sy = is->sample_step.y;
  const int64_t rx = is->row_step.x, ry = is->row_step.y;
  image_band band{};
  if (!is->skewed && !kx_image_row_band(is, 0, &band)) return 0;

  auto paint = [&](int from, int to, device_color* d) -> int {
    if (from == to) return 0;
    const int64_t xa = ox + from * sx, ya = oy + from * sy, n = to - from;
    if (is->path_mode) {
      if (!kx_image_pgram_visible(is, xa, ya, n * sx, n * sy, rx, ry)) return 0;
      kx_color_load(d, st);
      return kx_image_fill_pgram(is, xa, ya, n * sx, n * sy, rx, ry, d, 0);
    }
    const int64_t xb = xa + n * sx;
    const int64_t c0 = kx_image_pixel(std::min(xa, xb)), c1 = kx_image_pixel(std::max(xa, xb));
    if (c0 >= c1) return 0;
    if (d->ht_level == 0) return kx_image_fill_index(dev, c0, band.y0, c1, band.y1, d->color0);
    kx_color_load(d, st);
    return kx_fill_rectangle(int(c0), int(band.y0), int(c1 - c0), int(band.y1 - band.y0), d, st);
  };

  device_color dc[2];
  int in_force = 0;
  color c;
  kx_color_set_rgb_levels(&c, 0, 0, 0);
  kx_render_color(&c, &dc[0], st);
  uint8_t pr = 0, pg = 0, pb = 0;
  int run_start = 0;
  const uint8_t* s = is->buffer;
  for (int i = 0; i < width; i++, s += step) {
    uint8_t rgb[3];
    kx_image_sample_rgb(is, s, rgb);
    const uint8_t r = rgb[0], g = rgb[1], b = rgb[2];
    if (r == pr && g == pg && b == pb) continue;
    pr = r, pg = g, pb = b;
    kx_color_set_rgb_levels(&c, uint16_t(r * 257), uint16_t(g * 257), uint16_t(b * 257));
    kx_render_color(&c, &dc[in_force ^ 1], st);
    if (same_device_color(dc[in_force ^ 1], dc[in_force])) continue;
    KR_TRY(paint(run_start, i, &dc[in_force]));
    run_start = i;
    in_force ^= 1;
  }
  return paint(run_start, width, &dc[in_force]);
}
