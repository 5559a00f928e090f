// Rendering rows of grey images and masks.
//
// Method: a row of unpacked samples is walked as runs of equal values (a
// sentinel after the last sample ends the last run).  Each run takes its
// device colour from the image's 256-entry grey cache, rendered the first
// time the value occurs.  An axis-aligned image inside a rectangular clip
// paints a run as one rectangle: its x extent and the row's y extent,
// widened by the adjust, rounded to pixel boundaries (halves upward), so a
// pixel is painted when its centre lies in the widened run, exactly the
// filler's rule.  Otherwise (skewed, outside a rectangular clip, or a mask
// in a halftone) each run is a parallelogram - the run's extent and the row
// step - filled through the filler and the clipping region with the same
// adjust, so both modes paint the same pixels where both apply.
//
// The 1-bit fast path copies a packed row with the device's copy_mono when
// every sample covers exactly one pixel across, at the columns and rows the
// same rounding gives; several pixel rows per image row are one call with a
// raster of 0, which repeats the row.
#include <algorithm>

#include "devices/device_defaults.h"
#include "graphics/draw.h"
#include "graphics/fill.h"
#include "graphics/gstate.h"
#include "graphics/halftone.h"
#include "graphics/image.h"
#include "graphics/image_internal.h"
#include "graphics/path.h"
#include "interp/errors.h"

namespace {

// Path points stay far inside the fixed range, so that the parallelogram's
// fourth corner cannot wrap; 2^29 units is 131072 pixels, beyond any device.
constexpr int64_t coord_limit = int64_t(1) << 29;
fixed_coord clamp_coord(int64_t v) { return fixed_coord(std::clamp(v, -coord_limit, coord_limit)); }

}  // namespace

namespace {

// A parallelogram that lies inside a rectangular clip, filled band by band
// between its own edge lines, as the filler would fill it, without a path.
int fill_pgram_direct(kr_state* st, const int64_t px[4], const int64_t py[4], const device_color* d) {
  int64_t levels[4] = {py[0], py[1], py[2], py[3]};
  std::sort(levels, levels + 4);
  for (int k = 0; k < 3; k++) {
    const int64_t lo = levels[k], hi = levels[k + 1];
    if (lo == hi) continue;
    kx_fill_side sides[2];
    double at_middle[2];
    int found = 0;
    for (int e = 0; e < 4 && found < 3; e++) {
      int a = e, b = (e + 1) & 3;
      if (py[a] == py[b]) continue;
      if (py[a] > py[b]) std::swap(a, b);
      if (py[a] > lo || py[b] < hi) continue;
      if (found == 2) {
        found = 3;  // not a parallelogram's band: leave it to the filler's rule
        break;
      }
      sides[found] = {px[a], py[a], px[b] - px[a], py[b] - py[a]};
      at_middle[found] = double(px[a]) + (double(lo + hi) / 2 - double(py[a])) * double(px[b] - px[a]) /
                                             double(py[b] - py[a]);
      found++;
    }
    if (found != 2) continue;
    const bool swap = at_middle[0] > at_middle[1];
    KR_TRY(kx_fill_between(sides[swap ? 1 : 0], sides[swap ? 0 : 1], lo, hi, false, d, st));
  }
  return 0;
}

}  // namespace

int kx_image_fill_pgram(image_state* is, int64_t x, int64_t y, int64_t ax, int64_t ay, int64_t bx, int64_t by,
                        const device_color* d, fixed_coord adjust) {
  kr_state* st = is->state;
  if (is->inside_clip && adjust == 0) {
    const int64_t px[4] = {x, x + ax, x + ax + bx, x + bx}, py[4] = {y, y + ay, y + ay + by, y + by};
    return fill_pgram_direct(st, px, py, d);
  }
  kx_path p;
  kx_path_init(&p, st->alloc_proc, st->free_proc);
  int code = kx_path_add_pgram(&p, clamp_coord(x), clamp_coord(y), clamp_coord(x + ax), clamp_coord(y + ay),
                               clamp_coord(x + ax + bx), clamp_coord(y + ay + by));
  if (code >= 0) code = kx_fill_path(&p, d, st, -1, adjust);
  kx_path_release(&p);
  return code < 0 ? code : 0;
}

int kx_image_render_nothing(image_state*) { return 0; }

int kx_image_fill_index(device* dev, int64_t x0, int64_t y0, int64_t x1, int64_t y1, color_index c) {
  x0 = std::max<int64_t>(x0, 0), y0 = std::max<int64_t>(y0, 0);
  x1 = std::min<int64_t>(x1, dev->width), y1 = std::min<int64_t>(y1, dev->height);
  if (x0 >= x1 || y0 >= y1) return 0;
  return dev_proc_fill_rectangle(dev)(dev, int16_t(x0), int16_t(y0), int16_t(x1 - x0), int16_t(y1 - y0), c);
}

bool kx_image_row_band(const image_state* is, fixed_coord adjust, image_band* band) {
  const int64_t oy = is->row_origin_y, ey = oy + is->row_step.y;
  band->lo = std::min(oy, ey), band->hi = std::max(oy, ey);
  const int64_t lo = band->lo - adjust, hi = band->hi + adjust;
  if (lo >= is->clip_box.y1 || hi <= is->clip_box.y0) return false;
  band->y0 = kx_image_pixel(lo), band->y1 = kx_image_pixel(hi);
  return band->y0 < band->y1;
}

bool kx_image_pgram_visible(const image_state* is, int64_t x, int64_t y, int64_t ax, int64_t ay, int64_t bx,
                            int64_t by) {
  const int64_t xs[4] = {x, x + ax, x + bx, x + ax + bx}, ys[4] = {y, y + ay, y + by, y + ay + by};
  const int64_t x0 = *std::min_element(xs, xs + 4), x1 = *std::max_element(xs, xs + 4);
  const int64_t y0 = *std::min_element(ys, ys + 4), y1 = *std::max_element(ys, ys + 4);
  const fixed_box& c = is->clip_box;
  if (x0 >= c.x1 || x1 <= c.x0 || y0 >= c.y1 || y1 <= c.y0) return false;
  return kx_image_pixel(x0) < kx_image_pixel(x1) && kx_image_pixel(y0) < kx_image_pixel(y1);
}

int kx_image_render_gray(image_state* is) {
  kr_state* st = is->state;
  device* dev = st->device ? st->device->dev : nullptr;
  if (!dev) return 0;
  const int width = is->width;
  uint8_t* s = is->buffer;
  s[width] = static_cast<uint8_t>(~s[width - 1]);
  const int64_t ox = is->row_origin_x, oy = is->row_origin_y;
  const int64_t sx = is->sample_step.x, sy = is->sample_step.y;
  const int64_t rx = is->row_step.x, ry = is->row_step.y;
  const fixed_coord adj = is->adjust;
  image_band band{};
  if (!is->skewed && !kx_image_row_band(is, adj, &band)) return 0;
  const device_color* current = nullptr;  // the colour whose tile is loaded
  auto make_current = [&](const device_color* d) {
    if (d != current) kx_color_load(const_cast<device_color*>(d), st), current = d;
  };
  for (int i = 0, j; i < width; i = j) {
    const uint8_t v = s[i];
    for (j = i + 1; s[j] == v;) j++;
    device_color* d = &is->gray_cache[v];
    if ((v == 0 || v == 255) && d->color0 == no_color) continue;  // transparent
    if (d->ht_level < 0) {
      color c;
      kx_image_sample_color(is, v, &c);
      kx_render_color(&c, d, st);
    }
    // A mask in path mode paints in the colour it was set up with, halftone
    // and all.
    const device_color* paint = is->is_mask && is->path_mode ? &is->mask_color : d;
    const int64_t xa = ox + i * sx, ya = oy + i * sy, n = j - i;
    int code = 0;
    if (is->skewed) {
      if (adj == 0 && !kx_image_pgram_visible(is, xa, ya, n * sx, n * sy, rx, ry)) continue;
      make_current(paint);
      code = kx_image_fill_pgram(is, xa, ya, n * sx, n * sy, rx, ry, paint, adj);
    } else {
      const int64_t xb = xa + n * sx;
      const int64_t lo = std::min(xa, xb) - adj, hi = std::max(xa, xb) + adj;
      const int64_t c0 = kx_image_pixel(lo), c1 = kx_image_pixel(hi);
      if (c0 >= c1) continue;
      if (is->path_mode) {
        if (lo >= is->clip_box.x1 || hi <= is->clip_box.x0) continue;
        make_current(paint);
        code = kx_image_fill_pgram(is, xa, band.lo, xb - xa, 0, 0, band.hi - band.lo, paint, adj);
      } else if (d->ht_level == 0) {
        code = kx_image_fill_index(dev, c0, band.y0, c1, band.y1, d->color0);
      } else {
        make_current(d);
        code = kx_fill_rectangle(int(c0), int(band.y0), int(c1 - c0), int(band.y1 - band.y0), d, st);
      }
    }
    if (code < 0) return code;
  }
  return 0;
}

int kx_image_render_mono_fast(image_state* is) {
  kr_state* st = is->state;
  device* dev = st->device ? st->device->dev : nullptr;
  if (!dev) return 0;
  int64_t y0 = kx_image_pixel(is->row_origin_y), y1 = kx_image_pixel(is->row_origin_y + is->row_step.y);
  if (y1 < y0) std::swap(y0, y1);
  y0 = std::max<int64_t>(y0, 0), y1 = std::min<int64_t>(y1, dev->height);
  int64_t x = kx_image_pixel(is->row_origin_x), data_x = 0, w = is->width;
  if (x < 0) data_x = -x, w += x, x = 0;
  w = std::min<int64_t>(w, dev->width - x);
  if (y0 >= y1 || w <= 0 || data_x > INT16_MAX) return 0;
  const auto raster = static_cast<uint16_t>(y1 - y0 == 1 ? (is->width + 7) / 8 : 0);
  (void)dev_proc_copy_mono(dev)(dev, is->buffer, int16_t(data_x), raster, int16_t(x), int16_t(y0), int16_t(w),
                                int16_t(y1 - y0), is->color_zero, is->color_one);
  return 0;
}
