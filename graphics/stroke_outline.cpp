// Outline polygons of stroked segments: caps, joins and the miter test.
//
// Method: each segment becomes one closed polygon: the start cap from o.co
// to o.ce, then either the end cap or the join with the next segment, then
// back.  A join adds the corner point and the start corner of the next
// segment on the outer side of the turn, so the polygons of consecutive
// segments overlap there and cover the wedge; a miter replaces the outer
// corner by the intersection of the two outer edges when the miter test
// passes; a round join is a round cap.
//
// Which side is outside is decided from the actual vectors: the turn is the
// sign of cross(direction of this segment, direction of the next) and the
// side of the half-width vector is the sign of cross(direction, width).
// The outer corner is on the +width side exactly when the two signs differ.
// Deciding it from the widths alone would assume one handedness of the CTM,
// and put joins on the inside of corners under the other.
#include <cmath>
#include <cstdlib>

#include "graphics/clip.h"
#include "graphics/draw.h"
#include "graphics/gstate.h"
#include "graphics/path.h"
#include "graphics/stroke.h"
#include "graphics/stroke_internal.h"
#include "interp/errors.h"

namespace {

fixed_point plus(fixed_point a, fixed_point b) { return {fixed_add(a.x, b.x), fixed_add(a.y, b.y)}; }

double cross(fixed_point a, fixed_point b) { return double(a.x) * b.y - double(b.x) * a.y; }

int move_or_line(kx_path* p, bool move, fixed_point q) {
  if (move) {
    kx_path_add_point(p, q.x, q.y);
    return 0;
  }
  return kx_path_add_line(p, q.x, q.y);
}

// The cap at endpoint e, reached with a move (start) or a line (end).
int add_cap(kx_path* p, int cap, bool move, const endpoint& e) {
  switch (cap) {
    case 1: {
      fixed_point tip = plus(e.p, e.cdelta);
      KR_TRY(move_or_line(p, move, e.co));
      KR_TRY(kx_path_add_arc(p, e.co, tip, plus(e.co, e.cdelta)));
      return kx_path_add_arc(p, tip, e.ce, plus(e.ce, e.cdelta));
    }
    case 2:
      KR_TRY(move_or_line(p, move, plus(e.co, e.cdelta)));
      return kx_path_add_line(p, fixed_add(e.ce.x, e.cdelta.x), fixed_add(e.ce.y, e.cdelta.y));
    default:  // butt, and anything unknown
      KR_TRY(move_or_line(p, move, e.co));
      return kx_path_add_line(p, e.ce.x, e.ce.y);
  }
}

bool shorter_than_half_width(const partial_line& l) {
  const double dx = double(l.e.p.x) - l.o.p.x, dy = double(l.e.p.y) - l.o.p.y;
  const double hx = l.e.cdelta.x, hy = l.e.cdelta.y;
  return dx * dx + dy * dy < hx * hx + hy * hy;
}

// True when the outer side of the corner between l and n is l's +width side.
bool outer_is_plus(const partial_line& l, const partial_line& n) {
  double turn = cross(l.e.cdelta, n.e.cdelta);
  double side = cross(l.e.cdelta, l.width);
  if (side != 0 && turn != 0) return (turn > 0) != (side > 0);
  // No usable direction: fall back to comparing the widths.
  return double(n.width.x) * l.width.y > double(l.width.x) * n.width.y;
}

// The miter length is within the limit: with the corner's interior angle
// phi, tan(phi) at least the tangent kept with the limit.  The sign bit
// picks the case: a limit of 1 keeps -0, under which every corner is
// bevelled.
bool miter_within_limit(double x1, double y1, double x2, double y2, double check) {
  double cr = std::fabs(x1 * y2 - x2 * y1);
  double dot = x1 * x2 + y1 * y2;
  if (dot < 0) cr = -cr, dot = -dot;
  return !std::signbit(check) ? (cr < 0 || cr >= check * dot) : (cr < 0 && cr >= check * dot);
}

// The miter test on the corner as the program drew it: the limit belongs
// to the figure in user space, so under a CTM that does not keep angles
// (unequal scales, skews) the directions are taken back through the
// inverse of its linear part (up to the determinant, which the test does
// not see).
bool corner_within_limit(const kx_stroker* sk, fixed_point c1, fixed_point c2) {
  const double check = sk->lp->miter_check;
  if (sk->uniform) return miter_within_limit(c1.x, c1.y, c2.x, c2.y, check);
  auto ux = [&](fixed_point v) { return sk->yy * v.x - sk->yx * v.y; };
  auto uy = [&](fixed_point v) { return sk->xx * v.y - sk->xy * v.x; };
  return miter_within_limit(ux(c1), uy(c1), ux(c2), uy(c2), check);
}

int add_join(kx_stroker* sk, const partial_line& l, const partial_line& n) {
  kx_path* p = sk->target;
  const bool plus_side = outer_is_plus(l, n);
  fixed_point outer = plus_side ? l.e.ce : l.e.co;
  fixed_point next = plus_side ? n.o.co : n.o.ce;
  fixed_point mid1 = plus_side ? l.e.p : n.o.ce;
  fixed_point mid2 = plus_side ? n.o.co : l.e.p;
  fixed_point miter = outer;
  if (sk->lp->join == 0 && ((outer.x >> 11) != (next.x >> 11) || (outer.y >> 11) != (next.y >> 11)) &&
      corner_within_limit(sk, l.e.cdelta, n.o.cdelta))
    kx_line_intersect(outer, l.e.cdelta, next, n.o.cdelta, &miter);
  fixed_point first = plus_side ? l.e.co : miter;
  fixed_point last = plus_side ? miter : l.e.ce;
  KR_TRY(kx_path_add_line(p, first.x, first.y));
  KR_TRY(kx_path_add_line(p, mid1.x, mid1.y));
  KR_TRY(kx_path_add_line(p, mid2.x, mid2.y));
  return kx_path_add_line(p, last.x, last.y);
}

}  // namespace

void kx_line_intersect(fixed_point p1, fixed_point d1, fixed_point p2, fixed_point d2, fixed_point* result) {
  double h = double(d1.x) * d2.y - double(d2.x) * d1.y;
  double l = double(d2.y) * p2.x - double(d2.x) * p2.y;
  double m = double(d1.y) * p1.x - double(d1.x) * p1.y;
  double x = d1.x * l - d2.x * m;
  double y = d1.y * l - d2.y * m;
  double limit = 2147483647.0 * std::fabs(h);
  if (h != 0 && std::fabs(x) <= limit && std::fabs(y) <= limit)
    *result = {fixed_trunc(x / h), fixed_trunc(y / h)};
  else
    *result = p1;
}

int kx_stroke_add_segment(kx_stroker* sk, int index, partial_line* l, const partial_line* n) {
  kx_path* p = sk->target;
  const kx_line_params* lp = sk->lp;
  if (l->thin) kx_corner_rule(l);
  // Caps only at the ends of open subpaths; a closed one is joined instead.
  int start_cap = index == 0 && !sk->closed ? lp->cap : 0;
  KR_TRY(add_cap(p, start_cap, true, l->o));
  if (!n)
    KR_TRY(add_cap(p, lp->cap, false, l->e));
  else if (lp->join == 1)
    KR_TRY(add_cap(p, 1, false, l->e));
  else if (n->thin)
    KR_TRY(add_cap(p, 0, false, l->e));
  else
    KR_TRY(add_join(sk, *l, *n));
  KR_TRY(kx_path_close_subpath(p));
  // A round join is a whole disc.  The segment's end cap is its forward
  // half; its body covers the back half unless it is shorter than half the
  // width, when the back half goes in as a subpath of its own, turning the
  // same way as the outline so that the two add up.
  if (n && lp->join == 1 && shorter_than_half_width(*l)) {
    endpoint back = l->e;
    back.co = l->e.ce, back.ce = l->e.co;
    back.cdelta = {fixed_coord(-int64_t(l->e.cdelta.x)), fixed_coord(-int64_t(l->e.cdelta.y))};
    KR_TRY(add_cap(p, 1, true, back));
    KR_TRY(kx_path_close_subpath(p));
  }
  return 0;
}

int kx_stroke_fill_segment(kx_stroker* sk, int index, partial_line* l, const partial_line* n) {
  kr_state* st = sk->st;
  const kx_stroke_sink* sink = sk->sink;
  if (l->thin) {
    if (sink->draw_line && kx_rect_within_clip(&st->clip_path->path, l->o.p.x, l->o.p.y, l->e.p.x, l->e.p.y))
      return sink->draw_line(sink->closure, l->o.p.x, l->o.p.y, l->e.p.x, l->e.p.y, st);
    // Under any other clip: the band kx_draw_line paints, one pixel wide
    // across the major axis and reaching the outer edges of the end
    // points' pixels along it, filled through the clip.
    fixed_point a = l->o.p, b = l->e.p;
    const bool shallow = kx_extend_to_pixels(&a, &b);
    const fixed_coord ox = shallow ? 0 : fixed_half, oy = shallow ? fixed_half : 0;
    kx_path band;
    kx_path_init(&band, st->alloc_proc, st->free_proc);
    int code = kx_path_add_pgram(&band, fixed_sub(a.x, ox), fixed_sub(a.y, oy), fixed_sub(b.x, ox),
                                 fixed_sub(b.y, oy), fixed_add(b.x, ox), fixed_add(b.y, oy));
    if (code >= 0) code = sink->fill(sink->closure, &band, st);
    kx_path_release(&band);
    return code;
  }
  kx_path polygon;
  kx_path_init(&polygon, st->alloc_proc, st->free_proc);
  sk->target = &polygon;
  int code = kx_stroke_add_segment(sk, index, l, n);
  if (code >= 0) code = sink->fill(sink->closure, &polygon, st);
  kx_path_release(&polygon);
  sk->target = nullptr;
  return code;
}
