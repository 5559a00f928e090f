// Low-level drawing: rectangles in device colours, trapezoids sampled at
// pixel centres, thin lines.
//
// Method: a trapezoid is walked one pixel row at a time.  Each side's x at
// the row centre is kept as an exact quotient and remainder of its slope
// and stepped by one row (4096 units) with an integer carry, so every row
// gets the exact floor value and no rounding accumulates; the first row's
// value is computed exactly (with a 128-bit product when 64 bits do not
// suffice).  Consecutive rows that cover
// the same columns are merged into one rectangle, so a rectangle costs one
// device call and a triangle one call per distinct staircase step.
#include "graphics/draw.h"

#include <cmath>

#include "devices/device_defaults.h"
#include "graphics/color.h"
#include "graphics/gstate.h"

namespace {

device* device_of(const kr_state* st) { return st->device ? st->device->dev : nullptr; }

int modulo(int a, int m) {
  int r = a % m;
  return r < 0 ? r + m : r;
}

// q = floor(a * b / c) and r = a * b - q * c (0 <= r < c, c > 0), exactly:
// in 64 bits when the product fits, else in 128.
void floor_div(int64_t a, int64_t b, int64_t c, int64_t* q, int64_t* r) {
  int64_t p;
  if (!__builtin_mul_overflow(a, b, &p)) {
    int64_t d = p / c, m = p % c;
    if (m < 0) d--, m += c;
    *q = d, *r = m;
    return;
  }
  const __int128 wide = __int128(a) * b;
  __int128 d = wide / c, m = wide % c;
  if (m < 0) d--, m += c;
  *q = static_cast<int64_t>(d), *r = static_cast<int64_t>(m);
}

// Pixel index of the first centre at or after v: floor((v + 2048) / 4096).
int64_t pixel_of(int64_t v) { return kx_pixel_after(v); }

int paint_rectangle(device* dev, int x, int y, int w, int h, const device_color* d, kr_state* st) {
  const auto x16 = static_cast<int16_t>(x), y16 = static_cast<int16_t>(y);
  const auto w16 = static_cast<int16_t>(w), h16 = static_cast<int16_t>(h);
  const tile_bitmap* t = d->tile;
  if (d->ht_level == 0 || !t || !t->width || !t->height)
    return dev_proc_fill_rectangle(dev)(dev, x16, y16, w16, h16, d->color0);
  const bool own_format = d->ht_level < 0;
  const color_index c0 = own_format ? no_color : d->color0, c1 = own_format ? no_color : d->color1;
  const int px = st->ht_offset[0], py = st->ht_offset[1];
  if (w <= t->width && h <= t->height) {
    const int sx = modulo(x + px, t->width), sy = modulo(y + py, t->height);
    if (sx + w <= t->width && sy + h <= t->height) {
      const uint8_t* data = t->data + sy * t->raster;
      const auto sx16 = static_cast<int16_t>(sx);
      return own_format ? dev_proc_copy_color(dev)(dev, data, sx16, t->raster, x16, y16, w16, h16)
                        : dev_proc_copy_mono(dev)(dev, data, sx16, t->raster, x16, y16, w16, h16, c0, c1);
    }
  }
  auto tile = dev_proc_tile_rectangle(dev);
  const auto px16 = static_cast<int16_t>(px), py16 = static_cast<int16_t>(py);
  int code = tile(dev, t, x16, y16, w16, h16, c0, c1, px16, py16);
  if (code < 0 && tile != dev_default_tile_rectangle)
    code = dev_default_tile_rectangle(dev, t, x16, y16, w16, h16, c0, c1, px16, py16);
  return code;
}

}  // namespace

int kx_fill_rectangle(int x, int y, int w, int h, const device_color* d, kr_state* st) {
  device* dev = device_of(st);
  if (!dev) return 0;
  int64_t x0 = x, y0 = y, x1 = int64_t(x) + w, y1 = int64_t(y) + h;
  if (x0 < 0) x0 = 0;
  if (y0 < 0) y0 = 0;
  if (x1 > dev->width) x1 = dev->width;
  if (y1 > dev->height) y1 = dev->height;
  if (x0 >= x1 || y0 >= y1) return 0;
  return paint_rectangle(dev, int(x0), int(y0), int(x1 - x0), int(y1 - y0), d, st);
}

namespace {

// The rows of the region between two sides for y_lo < centre <= y_hi,
// within rows [0, row_extent) and columns [0, col_extent), as runs of rows
// of the same columns: emit(row0, row1, x0, x1) for each non-empty run.
template <class Emit>
[[gnu::always_inline]] inline int walk_between(const kx_fill_side& left, const kx_fill_side& right, int64_t y_lo, int64_t y_hi,
                 int64_t row_extent, int64_t col_extent, Emit emit) {
  const int64_t first = pixel_of(y_lo), limit = pixel_of(y_hi);
  if (first >= limit) return 0;
  const int64_t r0 = first < 0 ? 0 : first, r1 = limit > row_extent ? row_extent : limit;
  if (r0 >= r1) return 0;
  // Each side at the centre of row r0, as quotient and remainder over its
  // own height, then stepped row by row.
  const int64_t centre = r0 * fixed_one + fixed_half;
  const int64_t dl = left.dx, dr = right.dx, hl = left.dy, hr = right.dy;
  int64_t lq = 0, lr = 0, rq = 0, rr = 0, lsq = 0, lsr = 0, rsq = 0, rsr = 0;
  if (dl) floor_div(dl, centre - left.y, hl, &lq, &lr);
  if (dr) floor_div(dr, centre - right.y, hr, &rq, &rr);
  if (r1 - r0 > 1) {  // the steps are needed only for a second row
    if (dl) floor_div(dl, fixed_one, hl, &lsq, &lsr);
    if (dr) floor_div(dr, fixed_one, hr, &rsq, &rsr);
  }
  int64_t run_start = r0, run_l = 0, run_r = 0;
  bool in_run = false;
  for (int64_t row = r0; row < r1; row++) {
    int64_t cl = pixel_of(left.x + lq), cr = pixel_of(right.x + rq);
    if (cl < 0) cl = 0;
    if (cr > col_extent) cr = col_extent;
    if (cl >= cr) cl = cr = 0;  // empty row
    if (in_run && (cl != run_l || cr != run_r)) {
      if (run_l < run_r)
        if (int code = emit(run_start, row, run_l, run_r); code < 0) return code;
      in_run = false;
    }
    if (!in_run) run_start = row, run_l = cl, run_r = cr, in_run = true;
    // When both sides are vertical every row is the same.
    if (dl == 0 && dr == 0) {
      row = r1 - 1;
      continue;
    }
    lq += lsq, lr += lsr;
    if (lr >= hl) lr -= hl, lq++;
    rq += rsq, rr += rsr;
    if (rr >= hr) rr -= hr, rq++;
  }
  if (in_run && run_l < run_r) return emit(run_start, r1, run_l, run_r);
  return 0;
}

}  // namespace

void kx_floor_div(int64_t a, int64_t b, int64_t c, int64_t* q, int64_t* r) { floor_div(a, b, c, q, r); }

int64_t kx_side_x_at(const kx_fill_side& side, int64_t y) {
  if (!side.dx) return side.x;
  int64_t q, r;
  floor_div(side.dx, y - side.y, side.dy, &q, &r);
  return side.x + q;
}

int kx_fill_between(const kx_fill_side& left, const kx_fill_side& right, int64_t y_lo, int64_t y_hi,
                    bool swap_axes, const device_color* d, kr_state* st) {
  device* dev = device_of(st);
  if (!dev) return 0;
  const int64_t row_extent = swap_axes ? dev->width : dev->height;
  const int64_t col_extent = swap_axes ? dev->height : dev->width;
  return walk_between(left, right, y_lo, y_hi, row_extent, col_extent,
                      [swap_axes, d, st](int64_t row0, int64_t row1, int64_t x0, int64_t x1) {
                        const int a = int(x0), b = int(x1 - x0), r = int(row0), n = int(row1 - row0);
                        return swap_axes ? kx_fill_rectangle(r, a, n, b, d, st) : kx_fill_rectangle(a, r, b, n, d, st);
                      });
}

int kx_fill_between_to(const kx_fill_side& left, const kx_fill_side& right, int64_t y_lo, int64_t y_hi,
                       kx_row_target* t) {
  return walk_between(left, right, y_lo, y_hi, t->height, t->width,
                      [t](int64_t row0, int64_t row1, int64_t x0, int64_t x1) {
                        return t->rows(t, int(row0), int(row1), int(x0), int(x1));
                      });
}

void kx_trapezoid_sides(fixed_coord x0, fixed_coord w0, fixed_coord y0, fixed_coord x1, fixed_coord w1,
                        fixed_coord h, kx_fill_side* left, kx_fill_side* right) {
  *left = {x0, y0, int64_t(x1) - x0, h};
  *right = {int64_t(x0) + w0, y0, (int64_t(x1) + w1) - (int64_t(x0) + w0), h};
}

int kx_fill_trapezoid(fixed_coord x0, fixed_coord w0, fixed_coord y0, fixed_coord x1, fixed_coord w1,
                      fixed_coord h, bool swap_axes, const device_color* d, kr_state* st) {
  if (h <= 0) return 0;
  kx_fill_side left, right;
  kx_trapezoid_sides(x0, w0, y0, x1, w1, h, &left, &right);
  return kx_fill_between(left, right, y0, int64_t(y0) + h, swap_axes, d, st);
}

bool kx_extend_to_pixels(fixed_point* a, fixed_point* b) {
  const int64_t dx = int64_t(b->x) - a->x, dy = int64_t(b->y) - a->y;
  const bool shallow = (dy < 0 ? -dy : dy) < (dx < 0 ? -dx : dx);
  if (shallow ? dx < 0 : dy < 0) std::swap(*a, *b);
  // m: the major coordinate, n: the minor one.
  fixed_coord& m_lo = shallow ? a->x : a->y;
  fixed_coord& n_lo = shallow ? a->y : a->x;
  fixed_coord& m_hi = shallow ? b->x : b->y;
  fixed_coord& n_hi = shallow ? b->y : b->x;
  const int64_t m0 = m_lo, n0 = n_lo, dm = int64_t(m_hi) - m_lo, dn = int64_t(n_hi) - n_lo;
  const int64_t lo = (m0 >> fixed_shift) << fixed_shift;
  const int64_t hi = ((int64_t(m_hi) >> fixed_shift) + 1) << fixed_shift;
  auto minor_at = [&](int64_t m) {
    return dm == 0 ? n0 : n0 + static_cast<int64_t>(std::floor(double(m - m0) * double(dn) / double(dm)));
  };
  n_lo = fixed_wrap(minor_at(lo));
  n_hi = fixed_wrap(minor_at(hi));
  m_lo = fixed_wrap(lo);
  m_hi = fixed_wrap(hi);
  return shallow;
}

int kx_draw_line(fixed_coord x0, fixed_coord y0, fixed_coord x1, fixed_coord y1, const device_color* d,
                 kr_state* st) {
  device* dev = device_of(st);
  if (!dev) return 0;
  // The pixels that hold the end points.
  const int64_t ix0 = x0 >> fixed_shift, iy0 = y0 >> fixed_shift, ix1 = x1 >> fixed_shift, iy1 = y1 >> fixed_shift;
  if (iy0 == iy1) {
    const int64_t lo = ix0 < ix1 ? ix0 : ix1, hi = ix0 < ix1 ? ix1 : ix0;
    if (iy0 < 0 || iy0 >= dev->height || lo >= dev->width || hi < 0) return 0;
    const int64_t a = lo < 0 ? 0 : lo, b = hi >= dev->width ? dev->width - 1 : hi;
    return kx_fill_rectangle(int(a), int(iy0), int(b - a + 1), 1, d, st);
  }
  auto fits = [](int64_t v) { return v >= INT16_MIN && v <= INT16_MAX; };
  if (d->ht_level == 0 && fits(ix0) && fits(iy0) && fits(ix1) && fits(iy1)) {
    int code = dev_proc_draw_line(dev)(dev, int16_t(ix0), int16_t(iy0), int16_t(ix1), int16_t(iy1), d->color0);
    if (code >= 0) return code;
  }
  // A one-pixel band along the line, lengthened to the outer edges of the
  // end points' pixels along the major axis.
  fixed_point a{x0, y0}, b{x1, y1};
  if (kx_extend_to_pixels(&a, &b))
    return kx_fill_trapezoid(fixed_sub(a.y, fixed_half), fixed_one, a.x, fixed_sub(b.y, fixed_half), fixed_one,
                             fixed_sub(b.x, a.x), true, d, st);
  return kx_fill_trapezoid(fixed_sub(a.x, fixed_half), fixed_one, a.y, fixed_sub(b.x, fixed_half), fixed_one,
                           fixed_sub(b.y, a.y), false, d, st);
}

int32_t kx_mult_quo(int32_t a, int32_t b, int32_t c) {
  if (c == 0) return 0;
  const double q = std::floor(double(a) * double(b) / double(c));
  if (!(q > -9223372036854775808.0 && q < 9223372036854775808.0)) return 0;
  return static_cast<int32_t>(static_cast<int64_t>(q));
}

int32_t kx_mult_rem(int32_t a, int32_t b, int32_t c) {
  if (c == 0) return 0;
  const double ab = double(a) * double(b);
  const double r = ab - double(c) * std::floor(ab / double(c));
  if (!(r > -9223372036854775808.0 && r < 9223372036854775808.0)) return 0;
  return static_cast<int32_t>(static_cast<int64_t>(r));
}
