// Path construction in user space: points are mapped through the CTM to
// fixed_coord (each product term truncated on its own) and appended to the
// current path.  Relative operations map distances and add them to the
// current point in integer arithmetic.  A box set by setbbox is checked
// against every point before anything is appended.
#include <algorithm>

#include "graphics/ctm.h"
#include "graphics/gstate.h"
#include "graphics/path_ops.h"
#include "interp/errors.h"

namespace {

// The current point moved by a user-space distance, or nocurrentpoint.
int relative_point(kr_state* st, double dx, double dy, fixed_point* out) {
  const kx_path* path = st->path;
  if (!path->position_valid) return e_nocurrentpoint;
  fixed_point d;
  kr_dtransform_to_fixed(&st->ctm.m, dx, dy, &d);
  *out = {fixed_add(path->position.x, d.x), fixed_add(path->position.y, d.y)};
  return 0;
}

int check_limit(const kr_state* st, fixed_point p) {
  return kx_path_within_limit(st->path, p) ? 0 : e_rangecheck;
}

}  // namespace

int kr_newpath(kr_state* st) {
  kx_path_release(st->path);
  kx_path_init(st->path, st->alloc_proc, st->free_proc);
  return 0;
}

int kr_closepath(kr_state* st) { return kx_path_close_subpath(st->path); }

int kr_currentpoint(kr_state* st, float_point* out) {
  fixed_point p;
  KR_TRY(kx_path_current_point(st->path, &p));
  return kr_itransform(st, fixed_to_float(p.x), fixed_to_float(p.y), out);
}

int kr_moveto(kr_state* st, double x, double y) {
  fixed_point p;
  kr_transform_to_fixed(&st->ctm, x, y, &p);
  KR_TRY(check_limit(st, p));
  kx_path_add_point(st->path, p.x, p.y);
  return 0;
}

int kr_rmoveto(kr_state* st, double dx, double dy) {
  fixed_point p;
  KR_TRY(relative_point(st, dx, dy, &p));
  KR_TRY(check_limit(st, p));
  kx_path_add_point(st->path, p.x, p.y);
  return 0;
}

int kr_lineto(kr_state* st, double x, double y) {
  fixed_point p;
  kr_transform_to_fixed(&st->ctm, x, y, &p);
  KR_TRY(check_limit(st, p));
  return kx_path_add_line(st->path, p.x, p.y);
}

int kr_rlineto(kr_state* st, double dx, double dy) {
  fixed_point p;
  KR_TRY(relative_point(st, dx, dy, &p));
  KR_TRY(check_limit(st, p));
  return kx_path_add_line(st->path, p.x, p.y);
}

int kr_curveto(kr_state* st, double x1, double y1, double x2, double y2, double x3, double y3) {
  fixed_point p1, p2, p3;
  kr_transform_to_fixed(&st->ctm, x1, y1, &p1);
  kr_transform_to_fixed(&st->ctm, x2, y2, &p2);
  kr_transform_to_fixed(&st->ctm, x3, y3, &p3);
  KR_TRY(check_limit(st, p1));
  KR_TRY(check_limit(st, p2));
  KR_TRY(check_limit(st, p3));
  return kx_path_add_curve(st->path, p1.x, p1.y, p2.x, p2.y, p3.x, p3.y);
}

int kr_rcurveto(kr_state* st, double dx1, double dy1, double dx2, double dy2, double dx3, double dy3) {
  // All three distances are relative to the same current point.
  fixed_point p1, p2, p3;
  KR_TRY(relative_point(st, dx1, dy1, &p1));
  KR_TRY(relative_point(st, dx2, dy2, &p2));
  KR_TRY(relative_point(st, dx3, dy3, &p3));
  KR_TRY(check_limit(st, p1));
  KR_TRY(check_limit(st, p2));
  KR_TRY(check_limit(st, p3));
  return kx_path_add_curve(st->path, p1.x, p1.y, p2.x, p2.y, p3.x, p3.y);
}

int kr_setbbox(kr_state* st, double llx, double lly, double urx, double ury) {
  if (!(llx <= urx && lly <= ury)) return e_rangecheck;
  fixed_point c[4];
  kr_transform_to_fixed(&st->ctm, llx, lly, &c[0]);
  kr_transform_to_fixed(&st->ctm, urx, lly, &c[1]);
  kr_transform_to_fixed(&st->ctm, urx, ury, &c[2]);
  kr_transform_to_fixed(&st->ctm, llx, ury, &c[3]);
  kx_path* path = st->path;
  fixed_box b = path->limit_set ? path->limit : fixed_box{c[0].x, c[0].y, c[0].x, c[0].y};
  for (const fixed_point& p : c) {
    b.x0 = std::min(b.x0, p.x);
    b.y0 = std::min(b.y0, p.y);
    b.x1 = std::max(b.x1, p.x);
    b.y1 = std::max(b.y1, p.y);
  }
  path->limit = b;
  path->limit_set = 1;
  return 0;
}
