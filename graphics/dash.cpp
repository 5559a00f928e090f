// Dashing one subpath.
//
// Method: walk the segments with the dash state (element index, ink on or
// off, user-space length left in the element), measuring each segment in
// user space, and emit every inked stretch as an open subpath of the target.
// Boundaries inside a segment are placed proportionally along it.
//
// A closed subpath that starts with ink would otherwise draw its first dash
// and its last as two pieces meeting at the start point, without a join.  So
// the first pass draws nothing until the first dash start ("wrap" < 0);
// after the last segment a second pass ("wrap" > 0) runs from the start
// with the initial dash state and continues the last dash with the first
// one, ending where the second dash would begin.  If the pattern never
// leaves the first dash, the second pass draws the whole subpath and closes
// it.
#include <cmath>

#include "graphics/ctm.h"
#include "graphics/gstate.h"
#include "graphics/path.h"
#include "graphics/stroke.h"
#include "interp/errors.h"

namespace {

struct dash_walk {
  const kx_dash* dash;
  bool ink;
  unsigned index;
  double left;
  int wrap;  // -1 first pass before the first dash start, 0 drawing, 1 second pass
  bool done;
};

void reset(dash_walk* w) {
  w->ink = w->dash->init_ink_on != 0;
  w->index = static_cast<unsigned>(w->dash->init_index);
  w->left = w->dash->init_dist_left;
}

// Length in user space of a device-space displacement.
int user_length(kr_state* st, int64_t dx, int64_t dy, double* out) {
  if (dx == 0 && dy == 0) {
    *out = 0;
    return 0;
  }
  const matrix& m = st->ctm.m;
  double ux, uy;
  if (!matrix_is_axis_aligned(m)) {
    float_point u;
    KR_TRY(kr_idtransform(st, double(dx), double(dy), &u));
    ux = u.x, uy = u.y;
  } else {
    if (mcoef_is_zero(m.xx) || mcoef_is_zero(m.yy)) return e_undefinedresult;
    ux = double(dx) / mcoef(m.xx), uy = double(dy) / mcoef(m.yy);
  }
  *out = std::sqrt(ux * ux + uy * uy) / 4096;
  return 0;
}

int pass(dash_walk* w, const kx_subpath* sp, kx_path* target, kr_state* st) {
  fixed_point start = sp->pt;  // the segment's start point
  for (const kx_segment* s = sp->next; s; s = s->next) {
    const fixed_point q = s->pt;
    const int64_t dx = int64_t(q.x) - start.x, dy = int64_t(q.y) - start.y;
    double len;
    KR_TRY(user_length(st, dx, dy, &len));
    double remaining = len;
    fixed_point pos = start;
    while (remaining > w->left) {
      double t = w->left / len;
      fixed_point b{fixed_add(pos.x, fixed_trunc(dx * t)), fixed_add(pos.y, fixed_trunc(dy * t))};
      if (!w->ink) {  // a dash starts here
        if (w->wrap > 0) return 0;
        kx_path_add_point(target, b.x, b.y);
        w->wrap = 0;
      } else if (w->wrap >= 0) {  // a dash ends here
        KR_TRY(kx_path_add_line(target, b.x, b.y));
      }
      remaining -= w->left;
      pos = b;
      w->ink = !w->ink;
      w->index = (w->index + 1) % w->dash->count;
      w->left = w->dash->pattern[w->index];
    }
    w->left -= remaining;
    if (!w->ink) {
      if (w->wrap > 0) return 0;
      kx_path_add_point(target, q.x, q.y);
      w->wrap = 0;
    } else if (w->wrap >= 0) {
      if (s->kind == s_line_close && w->wrap > 0)
        KR_TRY(kx_path_close_subpath(target));
      else
        KR_TRY(kx_path_add_line(target, q.x, q.y));
    }
    start = q;
    if (s == sp->last) break;
  }
  return 0;
}

}  // namespace

int kx_dash_subpath(const kx_subpath* sp, kx_path* target, kr_state* st) {
  const kx_dash* dash = &st->line_params->dash;
  if (dash->count == 0) return e_rangecheck;
  if (sp->last == sp) return 0;
  dash_walk w{dash, true, 0, 0, 0, false};
  reset(&w);
  const bool closed_with_ink = sp->closed && w.ink;
  w.wrap = closed_with_ink ? -1 : 0;
  kx_path_add_point(target, sp->pt.x, sp->pt.y);
  KR_TRY(pass(&w, sp, target, st));
  if (!closed_with_ink || w.wrap > 0) return 0;
  w.wrap = 1;
  reset(&w);
  return pass(&w, sp, target, st);
}
