// Smooth shadings: the parameter of a point and the painting of device
// rectangles (graphics/shading.h).
//
// Axial: s is the projection of the point on the axis, (p - p0).d / d.d.
// Radial: the circles c(s) = c0 + s (c1 - c0), r(s) = r0 + s (r1 - r0);
// the point lies on the circle of s when |p - c(s)| = r(s), a quadratic
// in s whose larger root with r(s) >= 0 (within 0 .. 1 or an extended
// side) wins, so later circles paint over earlier ones.
#include "graphics/shading.h"

#include <cmath>
#include <cstdlib>

#include "devices/device_defaults.h"
#include "graphics/draw.h"
#include "graphics/gstate.h"
#include "graphics/halftone.h"
#include "graphics/pattern.h"
#include "interp/errors.h"

namespace {

// The NaN case falls through both comparisons and fails s == s, so a parameter that is not a
// number is refused.
bool usable(const kx_shading* sh, double s) {
  if (s < 0) return sh->extend[0];
  if (s > 1) return sh->extend[1];
  return s == s;
}

// Squaring |p - c(s)| = r(s) gives a s^2 - 2 b s + c = 0, hence the roots (b +- sqrt(b^2 - a c)) /
// a. For concentric circles of radius 0 and 10 and a point 5 from the centre, a = -100, b = 0, c =
// 25, so the roots are 0.5 and -0.5, and 0.5 wins.
bool radial(const kx_shading* sh, double x, double y, double* s) {
  const double x0 = sh->coords[0], y0 = sh->coords[1], r0 = sh->coords[2];
  const double dx = sh->coords[3] - x0, dy = sh->coords[4] - y0, dr = sh->coords[5] - r0;
  const double px = x - x0, py = y - y0;
  const double a = dx * dx + dy * dy - dr * dr, b = px * dx + py * dy + r0 * dr, c = px * px + py * py - r0 * r0;
  double roots[2];
  int n = 0;
  // With a close to zero the quadratic degenerates to c = 2 b s. The test is relative to the size
  // of the circles; the tiny added term makes it hold for two identical circles too, which then
  // leave through b == 0 instead of dividing by zero.
  if (std::fabs(a) < 1e-12 * (dx * dx + dy * dy + dr * dr + 1e-300)) {
    if (b == 0) return false;
    roots[n++] = c / (2 * b);
  } else {
    const double disc = b * b - a * c;
    if (disc < 0) return false;
    const double q = std::sqrt(disc);
    const double s1 = (b + q) / a, s2 = (b - q) / a;
    // A negative a reverses the order of the two roots, so they are sorted explicitly.
    roots[n++] = s1 > s2 ? s1 : s2;
    roots[n++] = s1 > s2 ? s2 : s1;
  }
  for (int i = 0; i < n; i++) {
    const double v = roots[i];
    if (std::isfinite(v) && r0 + v * dr >= 0 && usable(sh, v)) {
      *s = v;
      return true;
    }
  }
  return false;
}

struct run_painter {
  kx_shading* sh;
  device* dev;
  kr_state* st;
  int row;
};

// A device colour for a colour, rendered for the state's device.
void render(const color& c, device_color* d, kr_state* st) {
  color t = c;
  kx_render_color(&t, d, st);
}

// A pure colour goes straight to the device, where x, y and n must fit in 16 bits; any other
// colour has to be loaded before the general fill.
int paint_with(device_color* d, int x, int y, int n, run_painter& p) {
  if (kx_color_pure(d)) return dev_proc_fill_rectangle(p.dev)(p.dev, int16_t(x), int16_t(y), int16_t(n), 1, d->color0);
  kx_color_load(d, p.st);
  return kx_fill_rectangle(x, y, n, 1, d, p.st);
}

// key: a table entry, -1 nothing, -2 the background.
int paint_key(int key, int x, int n, run_painter& p) {
  kx_shading* sh = p.sh;
  if (key == -1) return 0;
  device_color d;
  if (key == -2) {
    render(sh->background, &d, p.st);
    return paint_with(&d, x, p.row, n, p);
  }
  // Nothing here clears the flag, so an entry keeps the rendering made for the state that first
  // used it.
  if (!sh->rendered_valid[key]) {
    render(sh->table[key], &sh->rendered[key], p.st);
    sh->rendered_valid[key] = 1;
  }
  return paint_with(&sh->rendered[key], x, p.row, n, p);
}

bool in_bbox(const kx_shading* sh, double x, double y) {
  return !sh->has_bbox || (x >= sh->bbox[0] && x <= sh->bbox[2] && y >= sh->bbox[1] && y <= sh->bbox[3]);
}

// Joins neighbouring pixels of equal key into one run. The first run starts as key -1, so closing
// it at once with length zero paints nothing.
int paint_row_1d(run_painter& p, int x, int w) {
  const kx_shading* sh = p.sh;
  const double yc = p.row + 0.5;
  int run_key = -1, run_x = x;
  for (int i = 0; i < w; i++) {
    const double xc = x + i + 0.5;
    const double sx = sh->inv[0] * xc + sh->inv[2] * yc + sh->inv[4];
    const double sy = sh->inv[1] * xc + sh->inv[3] * yc + sh->inv[5];
    int key = -1;
    double s;
    if (in_bbox(sh, sx, sy)) {
      if (kx_shading_parameter(sh, sx, sy, &s)) {
        // Beyond an extended end the parameter is clamped, giving the end colour: 1.7 becomes 1
        // and key 1024, while 0.25 gives key 256.
        s = s < 0 ? 0 : s > 1 ? 1 : s;
        key = int(std::lround(s * kx_shading_steps));
      } else if (sh->has_background) {
        key = -2;
      }
    }
    if (key != run_key) {
      KR_TRY(paint_key(run_key, run_x, x + i - run_x, p));
      run_key = key, run_x = x + i;
    }
  }
  return paint_key(run_key, run_x, x + w - run_x, p);
}

bool same_color(const color& a, const color& b) { return a.red == b.red && a.green == b.green && a.blue == b.blue; }

// There is no table here, so runs are found by comparing the colours themselves, and d holds the
// rendering of the open run only.
int paint_row_function(run_painter& p, int x, int w) {
  const kx_shading* sh = p.sh;
  const double yc = p.row + 0.5;
  bool have = false, run_bg = false;
  color run_color{};
  device_color d{};
  int run_x = x;
  auto flush = [&](int end) -> int {
    if (!have || end <= run_x) return 0;
    return paint_with(&d, run_x, p.row, end - run_x, p);
  };
  for (int i = 0; i < w; i++) {
    const double xc = x + i + 0.5;
    const double sx = sh->inv[0] * xc + sh->inv[2] * yc + sh->inv[4];
    const double sy = sh->inv[1] * xc + sh->inv[3] * yc + sh->inv[5];
    const double u = sh->to_domain[0] * sx + sh->to_domain[2] * sy + sh->to_domain[4];
    const double v = sh->to_domain[1] * sx + sh->to_domain[3] * sy + sh->to_domain[5];
    const bool inside = in_bbox(sh, sx, sy) && u >= sh->domain[0] && u <= sh->domain[1] && v >= sh->domain[2] &&
                        v <= sh->domain[3];
    color c{};
    const bool paints = inside || (in_bbox(sh, sx, sy) && sh->has_background);
    if (inside)
      sh->color_at(sh->ctx, u, v, &c);
    else if (paints)
      c = sh->background;
    if (!paints) {
      KR_TRY(flush(x + i));
      have = false;
      continue;
    }
    if (have && same_color(c, run_color) && run_bg == !inside) continue;
    // The finished run must be painted before render overwrites d.
    KR_TRY(flush(x + i));
    render(c, &d, p.st);
    run_color = c, run_bg = !inside, have = true, run_x = x + i;
  }
  return flush(x + w);
}

}  // namespace

bool kx_shading_parameter(const kx_shading* sh, double x, double y, double* s) {
  if (sh->type == 3) return radial(sh, x, y, s);
  const double dx = sh->coords[2] - sh->coords[0], dy = sh->coords[3] - sh->coords[1];
  const double len2 = dx * dx + dy * dy;
  // Written as a negation so that a NaN length is refused along with zero.
  if (!(len2 > 0) || !std::isfinite(len2)) return false;
  const double v = ((x - sh->coords[0]) * dx + (y - sh->coords[1]) * dy) / len2;
  if (!std::isfinite(v) || !usable(sh, v)) return false;
  *s = v;
  return true;
}

// r must not overlap m, whose elements are still read after r is partly written. For [2 0 0 4 10
// 20], det is 8 and r becomes [0.5 0 0 0.25 -5 -5]. When only the final check fails, r has already
// been overwritten.
bool kx_invert_affine(const double m[6], double r[6]) {
  const double det = m[0] * m[3] - m[1] * m[2];
  if (!(std::fabs(det) > 1e-300) || !std::isfinite(det)) return false;
  r[0] = m[3] / det, r[1] = -m[1] / det, r[2] = -m[2] / det, r[3] = m[0] / det;
  r[4] = -(m[4] * r[0] + m[5] * r[2]);
  r[5] = -(m[4] * r[1] + m[5] * r[3]);
  for (int i = 0; i < 6; i++)
    if (!std::isfinite(r[i])) return false;
  return true;
}

bool kx_shading_set_matrix(kx_shading* sh, const double m[6]) { return kx_invert_affine(m, sh->inv); }

int kx_shading_paint(const kx_paint_source* s, const device_color* d, int x, int y, int w, int h, kr_state* st) {
  auto* sh = static_cast<kx_shading*>(kx_pattern_source_data(s, d));
  device* dev = st->device ? st->device->dev : nullptr;
  if (!sh || !dev || sh->type == 0) return 0;
  run_painter p{sh, dev, st, 0};
  // An error stops at the failing row; rows already painted stay.
  for (int r = y; r < y + h; r++) {
    p.row = r;
    KR_TRY(sh->type == 1 ? paint_row_function(p, x, w) : paint_row_1d(p, x, w));
  }
  return 0;
}

// The context is released first, while the record holding its pointer still exists. The record
// itself must come from malloc; null is accepted.
void kx_shading_free(void* data) {
  auto* sh = static_cast<kx_shading*>(data);
  if (!sh) return;
  if (sh->release_ctx) sh->release_ctx(sh->ctx);
  std::free(sh);
}
