// Curve flattening.
//
// Method: recursive midpoint subdivision of the cubic Bezier in integer
// arithmetic.  A piece is flat when both control points lie within the
// tolerance of the chord: within the tolerance of the line through it, and
// not beyond its ends along it (a control point out past an end pulls the
// curve over the end, which the distance from the line alone does not
// see).  The distance is measured along the chord's minor axis, which needs
// no square root: the perpendicular tolerance is widened
// to a minor-axis one with a 65-entry table of sqrt(1 + (k/64)^2), k being
// the chord's slope in 64ths.  The first half of a split recurses, the
// second continues in the loop, so recursion depth is bounded by the number
// of halvings (about 32).  Since a Bezier lies in the convex hull of its
// control points, a flat piece's curve stays close to its chord.
//
// Trade-off: the test overestimates distances slightly (the table is
// truncated), so curves get a few more lines than strictly needed.  A piece
// whose ends coincide (a loop) has no chord; it is flat only when both
// control points are within the tolerance of its end, otherwise it is split
// like any other, so a closed teardrop keeps its shape.
#include <cstdlib>

#include "graphics/gstate.h"
#include "graphics/path_ops.h"
#include "interp/errors.h"

namespace {

// Entry k = floor(sqrt(1 + (k/64)^2) * 256).
constexpr uint16_t hypot_table[65] = {
    256, 256, 256, 256, 256, 256, 257, 257, 257, 258, 259, 259, 260, 261, 262, 262, 263,
    264, 265, 267, 268, 269, 270, 272, 273, 274, 276, 277, 279, 281, 282, 284, 286, 288,
    289, 291, 293, 295, 297, 299, 301, 304, 306, 308, 310, 312, 315, 317, 320, 322, 324,
    327, 329, 332, 334, 337, 340, 342, 345, 348, 350, 353, 356, 359, 362,
};

constexpr int64_t axis_limit = 0x7FF0;

// Euclidean length estimate, never above the true length.
int64_t length_estimate(int64_t ex, int64_t ey) {
  int64_t a = std::llabs(ex), b = std::llabs(ey);
  int64_t major = a > b ? a : b, minor = a > b ? b : a;
  if (major == 0) return 0;
  return major * hypot_table[minor * 64 / major] >> 8;
}

bool is_flat(fixed_point p0, fixed_point p1, fixed_point p2, fixed_point p3, int64_t tolerance) {
  int64_t dx = int64_t(p3.x) - p0.x, dy = int64_t(p3.y) - p0.y;
  int64_t adx = std::llabs(dx), ady = std::llabs(dy);
  const fixed_point controls[2] = {p1, p2};
  bool x_major = adx > ady;
  if (!x_major && dy == 0) {
    for (const fixed_point& c : controls)
      if (length_estimate(int64_t(c.x) - p0.x, int64_t(c.y) - p0.y) > tolerance) return false;
    return true;
  }
  // Along the chord: the control points' major components lie between the
  // ends', widened by the tolerance.
  int64_t full_major = x_major ? dx : dy;
  int64_t lo = (full_major < 0 ? full_major : 0) - tolerance;
  int64_t hi = (full_major > 0 ? full_major : 0) + tolerance;
  for (const fixed_point& c : controls) {
    int64_t e = x_major ? int64_t(c.x) - p0.x : int64_t(c.y) - p0.y;
    if (e < lo || e > hi) return false;
  }
  int64_t& amin = x_major ? ady : adx;
  while (amin > axis_limit) {
    dx >>= 1, dy >>= 1, adx >>= 1, ady >>= 1;
  }
  int64_t amaj = x_major ? adx : ady;
  int64_t t = hypot_table[amin * 64 / amaj] * tolerance >> 8;
  int64_t d_major = x_major ? dx : dy, d_minor = x_major ? dy : dx;
  for (const fixed_point& c : controls) {
    int64_t ex = int64_t(c.x) - p0.x, ey = int64_t(c.y) - p0.y;
    int64_t e_major = x_major ? ex : ey, e_minor = x_major ? ey : ex;
    int s = 0;
    while (e_major < -axis_limit || e_major > axis_limit) {
      e_major >>= 1;
      s++;
    }
    int64_t chord = (d_minor * e_major / d_major) * (int64_t(1) << s);
    if (std::llabs(chord - e_minor) > t) return false;
  }
  return true;
}

fixed_point mid(fixed_point a, fixed_point b) {
  return {fixed_wrap((int64_t(a.x) + b.x) >> 1), fixed_wrap((int64_t(a.y) + b.y) >> 1)};
}

int flatten(kx_path* p, fixed_point p0, fixed_point p1, fixed_point p2, fixed_point p3, int64_t tolerance) {
  for (;;) {
    if (is_flat(p0, p1, p2, p3, tolerance)) return kx_path_add_line(p, p3.x, p3.y);
    fixed_point p01 = mid(p0, p1), p12 = mid(p1, p2), p23 = mid(p2, p3);
    fixed_point p012 = mid(p01, p12), p123 = mid(p12, p23);
    fixed_point p0123 = mid(p012, p123);
    KR_TRY(flatten(p, p0, p01, p012, p0123, tolerance));
    p0 = p0123;
    p1 = p123;
    p2 = p23;
  }
}

}  // namespace

fixed_coord kx_flatness_fixed(double flatness) {
  fixed_coord f = float_to_fixed(flatness);
  if (f < 819) return 819;
  if (f > 409600) return 409600;
  return f;
}

int kx_flatten_curve(kx_path* p, fixed_point p1, fixed_point p2, fixed_point p3, fixed_coord flatness) {
  if (!p->position_valid) return e_nocurrentpoint;
  // Build on a mark so that a failure part way leaves the path as it was.
  kx_path_mark mark;
  kx_path_mark_set(p, &mark);
  int code = flatten(p, p->position, p1, p2, p3, flatness);
  if (code < 0) kx_path_rollback(p, &mark);
  return code;
}

int kx_path_flatten(kx_path* src, kx_path* dst, double flatness) {
  return kx_path_copy_flatten(src, dst, kx_flatness_fixed(flatness));
}

int kr_flattenpath(kr_state* st) {
  if (!kx_path_has_curves(st->path)) return 0;
  return kx_path_flatten(st->path, st->path, st->flatness);
}
