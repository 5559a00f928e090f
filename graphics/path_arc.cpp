// Arcs as Bezier curves.
//
// Method: angles become 32-bit fixed degrees (12 fraction bits) so that the
// sweep is reduced and split exactly.  The arc is cut into quarter circles,
// each one curve whose tangents meet at the corner P + (u, v), with (u, v)
// the radius vector rotated by 90 degrees (an exact swap of coordinates);
// the remainder, at most a quarter, is one more curve whose corner lies
// tan(sweep / 2) * r along the tangent at its start.  Every piece uses the
// control factor 0.55 (kx_path_add_arc).  The end point of the last piece is
// computed from the end angle directly, so the error of the quarter steps
// does not accumulate into it.
//
// Trade-off: a fixed factor of 0.55 instead of the optimal 0.5523 keeps the
// construction simple; a quarter circle deviates from the true one by about
// 0.12 % of its radius.
#include <cmath>

#include "graphics/ctm.h"
#include "graphics/gstate.h"
#include "graphics/path_ops.h"
#include "interp/errors.h"

namespace {

constexpr int32_t full_turn = 360 * 4096;
constexpr int32_t quarter_turn = 90 * 4096;
constexpr double degrees_to_radians = 0.017453292519943295;

inline float f(double v) { return static_cast<float>(v); }

// Transforms the piece (P, Q, corner) and appends it; the first piece also
// reaches P with a line, or a move when there is no current point.
int arc_piece(kr_state* st, float_point p, float_point q, float_point corner, bool first) {
  fixed_point fp, fq, fc;
  kr_transform_to_fixed(&st->ctm, p.x, p.y, &fp);
  kr_transform_to_fixed(&st->ctm, q.x, q.y, &fq);
  kr_transform_to_fixed(&st->ctm, corner.x, corner.y, &fc);
  if (!kx_path_within_limit(st->path, fp) || !kx_path_within_limit(st->path, fq)) return e_rangecheck;
  if (first) {
    if (st->path->position_valid)
      KR_TRY(kx_path_add_line(st->path, fp.x, fp.y));
    else
      kx_path_add_point(st->path, fp.x, fp.y);
  }
  return kx_path_add_arc(st->path, fp, fq, fc);
}

int arc_pieces(kr_state* st, double x, double y, double r, double a1, double a2, bool clockwise) {
  // The end angle moves by whole turns until it lies on the arc's side of
  // the start angle; a sweep of more than a turn goes round again (0 405
  // arc is a circle and a further eighth).  The start angle is then reduced
  // to one turn, and the end angle with it.
  int64_t a = fixed_trunc(a1 * 4096.0), b = fixed_trunc(a2 * 4096.0);
  if (!clockwise && b < a) b += (a - b + full_turn - 1) / full_turn * full_turn;
  if (clockwise && b > a) b -= (b - a + full_turn - 1) / full_turn * full_turn;
  const int64_t start = a % full_turn;
  b -= a - start;
  a = start;
  double theta = f(a / 4096.0 * degrees_to_radians);
  float u = f(r * std::cos(theta)), v = f(r * std::sin(theta));
  float_point p{f(x + u), f(y + v)};
  bool first = true;
  // Quarter pieces while more than a quarter is left; exactly a quarter is
  // drawn as the last piece.
  while (clockwise ? b - a < -quarter_turn : b - a > quarter_turn) {
    float nu = clockwise ? v : -v, nv = clockwise ? -u : u;
    u = nu;
    v = nv;
    float_point q{f(x + u), f(y + v)};
    float_point corner{f(p.x + u), f(p.y + v)};
    KR_TRY(arc_piece(st, p, q, corner, first));
    first = false;
    p = q;
    a += clockwise ? -quarter_turn : quarter_turn;
  }
  float t = f(std::tan((b - a) / 4096.0 * (degrees_to_radians / 2)));
  double phi = f(b / 4096.0 * degrees_to_radians);
  float_point end{f(x + r * std::cos(phi)), f(y + r * std::sin(phi))};
  float_point corner{p.x - t * v, p.y + t * u};
  return arc_piece(st, p, end, corner, first);
}

int arc(kr_state* st, double x, double y, double r, double a1, double a2, bool clockwise) {
  if (!(r >= 0)) return e_rangecheck;
  kx_path_mark mark;
  kx_path_mark_set(st->path, &mark);
  int code = arc_pieces(st, x, y, r, a1, a2, clockwise);
  if (code < 0) kx_path_rollback(st->path, &mark);
  return code;
}

}  // namespace

int kr_arc(kr_state* st, double x, double y, double r, double a1, double a2) {
  return arc(st, x, y, r, a1, a2, false);
}

int kr_arcn(kr_state* st, double x, double y, double r, double a1, double a2) {
  return arc(st, x, y, r, a1, a2, true);
}

int kr_arcto(kr_state* st, double x1, double y1, double x2, double y2, double r, float* tangents) {
  if (!(r >= 0)) return e_undefinedresult;
  float_point p0;
  KR_TRY(kr_currentpoint(st, &p0));
  const float d0x = f(p0.x - x1), d0y = f(p0.y - y1), d2x = f(x2 - x1), d2y = f(y2 - y1);
  const double l0 = double(d0x) * d0x + double(d0y) * d0y;
  const double l2 = double(d2x) * d2x + double(d2y) * d2y;
  const double num = double(d0y) * d2x - double(d2y) * d0x;
  const double denom = std::sqrt(l0 * l2) - (double(d0x) * d2x + double(d0y) * d2y);
  float_point t1, t2;
  if (std::fabs(num) < 1e-6 || std::fabs(denom) < 1e-6) {
    // Collinear: a straight line to the corner, which is both tangent points.
    KR_TRY(kr_lineto(st, x1, y1));
    t1 = t2 = {f(x1), f(y1)};
  } else {
    double dist = std::fabs(r * num / denom);  // tangent length from the corner
    t1 = {f(x1 + d0x * dist / std::sqrt(l0)), f(y1 + d0y * dist / std::sqrt(l0))};
    t2 = {f(x1 + d2x * dist / std::sqrt(l2)), f(y1 + d2y * dist / std::sqrt(l2))};
    kx_path_mark mark;
    kx_path_mark_set(st->path, &mark);
    int code = arc_piece(st, t1, t2, {f(x1), f(y1)}, true);
    if (code < 0) {
      kx_path_rollback(st->path, &mark);
      return code;
    }
  }
  if (tangents) {
    tangents[0] = t1.x;
    tangents[1] = t1.y;
    tangents[2] = t2.x;
    tangents[3] = t2.y;
  }
  return 0;
}
