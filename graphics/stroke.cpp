// The stroker: from a path to one partial line per segment.
//
// Method: the CTM is classified once (skewed, uniform, reflected, thin).
// Each subpath is flattened on its own (so no whole flattened copy of a big
// path is ever held), dashed when there is a pattern, and walked segment by
// segment.  For each segment the stroker computes the device-space cap
// vector (half the line width along the segment) and the half-width vector
// across it.  Under a uniform CTM (equal or opposite xx and yy, no skew) a
// user-space circle stays a circle, so both come straight from the device
// direction; otherwise the direction is taken back to user space, scaled to
// the half width there and mapped forward, which gives the correct ellipse
// of the pen.  The line procedure then gets each segment together with the
// next one, for the join.
//
// Zero-length segments have no direction: they are skipped, except in a
// subpath made of nothing else, which is stroked as one zero-length segment
// along the device x axis (a dot for round caps, a square for square caps).
#include "graphics/stroke.h"

#include <cmath>
#include <cstdlib>

#include "graphics/ctm.h"
#include "graphics/gstate.h"
#include "graphics/path.h"
#include "graphics/path_ops.h"
#include "graphics/stroke_internal.h"
#include "interp/errors.h"
#include "platform/kp.h"

namespace {

bool same(fixed_point a, fixed_point b) { return a.x == b.x && a.y == b.y; }

int setup(kx_stroker* sk, kr_state* st, const kx_path* path) {
  const matrix& m = st->ctm.m;
  sk->st = st;
  sk->lp = st->line_params;
  sk->xx = mcoef(m.xx), sk->xy = mcoef(m.xy), sk->yx = mcoef(m.yx), sk->yy = mcoef(m.yy);
  sk->skewed = !matrix_is_axis_aligned(m);
  sk->uniform = sk->skewed ? 0 : sk->xx == sk->yy ? 1 : sk->xx == -sk->yy ? -1 : 0;
  if (sk->uniform)
    sk->reflected = sk->uniform < 0;
  else if (!sk->skewed)
    sk->reflected = (sk->xx < 0) == (sk->yy < 0);
  else
    sk->reflected = sk->xx * sk->yy > sk->xy * sk->yx;
  double hw = std::fabs(double(sk->lp->half_width));
  double scale = std::fabs(sk->xx) > std::fabs(sk->yy) ? std::fabs(sk->xx) : std::fabs(sk->yy);
  sk->thin_line = hw == 0 || (!sk->skewed && scale * hw < 0.75);
  sk->hwf = static_cast<float>(hw * 4096);
  // Non-uniform pens and dash lengths need the inverse of the CTM.
  bool singular = sk->skewed ? sk->xx * sk->yy - sk->xy * sk->yx == 0
                             : mcoef_is_zero(m.xx) || mcoef_is_zero(m.yy);
  if (singular && (sk->uniform == 0 || sk->lp->dash.count) && path->segment_count) return e_undefinedresult;
  return 0;
}

// The partial line of the segment from p to q.
int make_partial_line(kx_stroker* sk, fixed_point p, fixed_point q, partial_line* pl) {
  *pl = partial_line{};
  pl->o.p = p;
  pl->e.p = q;
  double dx = double(q.x) - p.x, dy = double(q.y) - p.y;
  if (dx == 0 && dy == 0) {
    if (sk->thin_line) {
      pl->thin = 1;
      pl->o.co = pl->o.ce = pl->e.co = pl->e.ce = p;
      return 0;
    }
    dx = 4096;
  }
  fixed_point cd, w;
  if (sk->uniform) {
    // |xx|: under a rotation by 180 degrees xx is negative, and the cap
    // vector must still point along the segment.
    double o = sk->hwf * std::fabs(sk->xx) / std::hypot(dx, dy);
    cd = {fixed_trunc(dx * o), fixed_trunc(dy * o)};
    w = sk->uniform < 0 ? fixed_point{fixed_wrap(-int64_t(cd.y)), cd.x}
                        : fixed_point{cd.y, fixed_wrap(-int64_t(cd.x))};
  } else {
    double i, h;
    if (sk->skewed) {
      float_point u;
      KR_TRY(kr_idtransform(sk->st, dx, dy, &u));
      i = u.x, h = u.y;
    } else {
      i = dx / sk->xx, h = dy / sk->yy;
    }
    double scale = sk->hwf / std::hypot(i, h);
    i *= scale, h *= scale;
    int64_t cx = fixed_trunc(i * sk->xx), cy = fixed_trunc(h * sk->yy);
    if (sk->skewed) cx += fixed_trunc(h * sk->yx), cy += fixed_trunc(i * sk->xy);
    cd = {fixed_wrap(cx), fixed_wrap(cy)};
    if (sk->reflected) i = -i, h = -h;
    int64_t wx = fixed_trunc(h * sk->xx), wy = -int64_t(fixed_trunc(i * sk->yy));
    if (sk->skewed) wx -= fixed_trunc(i * sk->yx), wy += fixed_trunc(h * sk->xy);
    w = {fixed_wrap(wx), fixed_wrap(wy)};
  }
  pl->e.cdelta = cd;
  pl->width = w;
  pl->thin = std::llabs(w.x) + std::llabs(w.y) <= 3071;
  if (!pl->thin) kx_corner_rule(pl);
  return 0;
}

int stroke_subpath(kx_stroker* sk, const kx_subpath* sp) {
  if (sp->last == sp) return 0;  // a lone point paints nothing
  sk->closed = sp->closed;
  bool has_length = false;
  for (const kx_segment* s = sp->next; s; s = s->next) {
    if (!same(s->pt, sp->pt)) has_length = true;
    if (s == sp->last) break;
  }
  partial_line first, prev, cur;
  if (!has_length) {
    sk->closed = false;
    KR_TRY(make_partial_line(sk, sp->pt, sp->pt, &cur));
    // A point: with butt caps nothing, also for the thinnest line (which
    // would otherwise paint the pixel that holds it).
    if (cur.thin && sk->lp->cap == 0) return 0;
    return sk->line_proc(sk, 0, &cur, nullptr);
  }
  int index = 0;
  bool have_prev = false;
  fixed_point p = sp->pt;
  for (const kx_segment* s = sp->next; s; s = s->next) {
    if (!same(s->pt, p)) {
      if (kp_interrupt_take()) return e_interrupt;  // Ctrl-C in a long stroke
      KR_TRY(make_partial_line(sk, p, s->pt, &cur));
      if (!have_prev)
        first = cur;
      else
        KR_TRY(sk->line_proc(sk, index++, &prev, &cur));
      prev = cur;
      have_prev = true;
      p = s->pt;
    }
    if (s == sp->last) break;
  }
  return sk->line_proc(sk, index, &prev, sk->closed ? &first : nullptr);
}

// Lines-only copy of one subpath.
int flatten_subpath(const kx_subpath* sp, kx_path* out, fixed_coord flatness) {
  kx_path_add_point(out, sp->pt.x, sp->pt.y);
  if (sp->last == sp) return kx_path_new_subpath(out);
  for (const kx_segment* s = sp->next; s; s = s->next) {
    switch (s->kind) {
      case s_line: KR_TRY(kx_path_add_line(out, s->pt.x, s->pt.y)); break;
      case s_line_close: KR_TRY(kx_path_close_subpath(out)); break;
      case s_curve: {
        auto* c = static_cast<const kx_curve*>(s);
        KR_TRY(kx_flatten_curve(out, c->p1, c->p2, c->pt, flatness));
        break;
      }
      default: break;
    }
    if (s == sp->last) break;
  }
  return 0;
}

int stroke_dashed(kx_stroker* sk, const kx_subpath* sp) {
  kr_state* st = sk->st;
  kx_path dashes;
  kx_path_init(&dashes, st->alloc_proc, st->free_proc);
  int code = kx_dash_subpath(sp, &dashes, st);
  for (const kx_segment* s = dashes.first_subpath; s && code >= 0;
       s = static_cast<const kx_subpath*>(s)->last->next)
    code = stroke_subpath(sk, static_cast<const kx_subpath*>(s));
  kx_path_release(&dashes);
  return code;
}

int run(kx_stroker* sk, const kx_path* path, kr_state* st) {
  KR_TRY(setup(sk, st, path));
  const fixed_coord flatness = kx_flatness_fixed(st->flatness);
  for (const kx_segment* s = path->first_subpath; s; s = static_cast<const kx_subpath*>(s)->last->next) {
    const kx_subpath* sp = static_cast<const kx_subpath*>(s);
    kx_path flat;
    kx_path_init(&flat, st->alloc_proc, st->free_proc);
    int code = 0;
    if (sp->curve_count) {
      code = flatten_subpath(sp, &flat, flatness);
      sp = flat.first_subpath;
    }
    if (code >= 0) code = sk->lp->dash.count ? stroke_dashed(sk, sp) : stroke_subpath(sk, sp);
    kx_path_release(&flat);
    KR_TRY(code);
  }
  return 0;
}

}  // namespace

void kx_corner_rule(partial_line* pl) {
  const fixed_point w = pl->width;
  pl->o.co = {fixed_add(pl->o.p.x, w.x), fixed_add(pl->o.p.y, w.y)};
  pl->o.ce = {fixed_sub(pl->o.p.x, w.x), fixed_sub(pl->o.p.y, w.y)};
  pl->o.cdelta = {fixed_wrap(-int64_t(pl->e.cdelta.x)), fixed_wrap(-int64_t(pl->e.cdelta.y))};
  pl->e.co = {fixed_sub(pl->e.p.x, w.x), fixed_sub(pl->e.p.y, w.y)};
  pl->e.ce = {fixed_add(pl->e.p.x, w.x), fixed_add(pl->e.p.y, w.y)};
}

int kx_stroke(const kx_path* path, kr_state* st, const kx_stroke_sink* sink) {
  kx_stroker sk{};
  sk.line_proc = kx_stroke_fill_segment;
  sk.sink = sink;
  return run(&sk, path, st);
}

int kx_stroke_add(const kx_path* path, kx_path* target, kr_state* st) {
  kx_stroker sk{};
  sk.line_proc = kx_stroke_add_segment;
  sk.target = target;
  kx_path_mark mark;
  kx_path_mark_set(target, &mark);
  int code = run(&sk, path, st);
  if (code < 0) kx_path_rollback(target, &mark);
  return code;
}

int kr_strokepath(kr_state* st) {
  kx_path outline;
  kx_path_init(&outline, st->alloc_proc, st->free_proc);
  int code = kx_stroke_add(st->path, &outline, st);
  if (code < 0) {
    kx_path_release(&outline);
    return code;
  }
  kx_path_release(st->path);
  *st->path = outline;
  return 0;
}
