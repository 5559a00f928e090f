// Path construction in user space: points are mapped through the CTM to
// fixed_coord (each product term truncated on its own) and appended to the
// current path.  Relative operations map distances and add them to the
// current point in integer arithmetic.
#include "graphics/ctm.h"
#include "graphics/gstate.h"
#include "graphics/path_ops.h"
#include "interp/errors.h"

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
  kx_path_add_point(st->path, p.x, p.y);
  return 0;
}

int kr_rmoveto(kr_state* st, double dx, double dy) {
  fixed_point d;
  kr_dtransform_to_fixed(&st->ctm.m, dx, dy, &d);
  return kx_path_add_relative_point(st->path, d.x, d.y);
}

int kr_lineto(kr_state* st, double x, double y) {
  fixed_point p;
  kr_transform_to_fixed(&st->ctm, x, y, &p);
  return kx_path_add_line(st->path, p.x, p.y);
}

int kr_rlineto(kr_state* st, double dx, double dy) {
  kx_path* path = st->path;
  if (!path->position_valid) return e_nocurrentpoint;
  fixed_point d;
  kr_dtransform_to_fixed(&st->ctm.m, dx, dy, &d);
  return kx_path_add_line(path, fixed_add(path->position.x, d.x), fixed_add(path->position.y, d.y));
}

int kr_curveto(kr_state* st, double x1, double y1, double x2, double y2, double x3, double y3) {
  fixed_point p1, p2, p3;
  kr_transform_to_fixed(&st->ctm, x1, y1, &p1);
  kr_transform_to_fixed(&st->ctm, x2, y2, &p2);
  kr_transform_to_fixed(&st->ctm, x3, y3, &p3);
  return kx_path_add_curve(st->path, p1.x, p1.y, p2.x, p2.y, p3.x, p3.y);
}

int kr_rcurveto(kr_state* st, double dx1, double dy1, double dx2, double dy2, double dx3, double dy3) {
  kx_path* path = st->path;
  if (!path->position_valid) return e_nocurrentpoint;
  // All three distances are relative to the same current point.
  const fixed_point o = path->position;
  fixed_point d1, d2, d3;
  kr_dtransform_to_fixed(&st->ctm.m, dx1, dy1, &d1);
  kr_dtransform_to_fixed(&st->ctm.m, dx2, dy2, &d2);
  kr_dtransform_to_fixed(&st->ctm.m, dx3, dy3, &d3);
  return kx_path_add_curve(path, fixed_add(o.x, d1.x), fixed_add(o.y, d1.y), fixed_add(o.x, d2.x),
                           fixed_add(o.y, d2.y), fixed_add(o.x, d3.x), fixed_add(o.y, d3.y));
}
