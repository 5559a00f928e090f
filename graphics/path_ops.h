// Operations on whole paths, and the path operations of the graphics state.
//
// Device-space queries and transformations of a `kx_path` (bounding box,
// rectangle test, translation, flattening, reversal, charpath hand-over),
// then the user-space operations the path operators call: coordinates are
// doubles mapped through the CTM, results are floats in user space.  Every
// operation returns 0 or the first failure and leaves the path as it was
// on failure.
#pragma once

#include <cstdint>

#include "graphics/fixed.h"
#include "graphics/path.h"

struct kr_state;

// Cached bounding box over segment points and control points.  A path
// without segments gives its current point as both corners, or
// "nocurrentpoint" when it has none.
int kx_path_bbox(kx_path* p, fixed_box* out);
// 1 and the box when the path is one axis-aligned rectangle (one subpath of
// three lines and a closing line, no curve), else 0.
int kx_path_is_rectangle(const kx_path* p, fixed_box* out);
void kx_path_rect_box(const kx_path* p, fixed_box* out);
inline bool kx_path_has_curves(const kx_path* p) { return p->curve_count != 0; }
inline bool kx_path_has_no_segments(const kx_path* p) { return p->segment_count == 0; }
// Moves every point, the position and the cached box (not rect_box).  A
// shared chain is copied first.
int kx_path_translate(kx_path* p, fixed_coord dx, fixed_coord dy);
// charpath: hands the current path's segments to the target path.
int kx_path_add_path(kx_path* current, kx_path* target);

// Flattening.  A flatness in pixels becomes a fixed_coord tolerance by
// truncating flatness * 4096 and clamping to [819, 409600] (0.2 .. 100 px).
fixed_coord kx_flatness_fixed(double flatness);
// kx_path_copy with every curve flattened (flatness 0 keeps the curves).
int kx_path_copy_flatten(kx_path* src, kx_path* dst, fixed_coord flatness);
int kx_path_flatten(kx_path* src, kx_path* dst, double flatness);
// Appends lines approximating the curve from the current point through the
// controls p1, p2 to p3; every line lies within `flatness` of the curve.
int kx_flatten_curve(kx_path* p, fixed_point p1, fixed_point p2, fixed_point p3, fixed_coord flatness);
// Builds in dst (initialised here) the source with every subpath reversed.
int kx_path_reverse(const kx_path* src, kx_path* dst);

// Graphics-state operations.
int kr_newpath(kr_state* st);
int kr_closepath(kr_state* st);
int kr_currentpoint(kr_state* st, float_point* out);
int kr_moveto(kr_state* st, double x, double y);
int kr_rmoveto(kr_state* st, double dx, double dy);
int kr_lineto(kr_state* st, double x, double y);
int kr_rlineto(kr_state* st, double dx, double dy);
int kr_curveto(kr_state* st, double x1, double y1, double x2, double y2, double x3, double y3);
int kr_rcurveto(kr_state* st, double dx1, double dy1, double dx2, double dy2, double dx3, double dy3);
// setbbox: every point appended from now on until the path is cleared must
// lie in the device box of the user-space box's corners ("rangecheck"
// otherwise, also for llx > urx or lly > ury); a second box widens it.
// pathbbox then reports the box.  Arcs check the points on the arc, not
// their curves' control points.
int kr_setbbox(kr_state* st, double llx, double lly, double urx, double ury);
// Arcs as Bezier curves, counter-clockwise / clockwise; "rangecheck" for a
// negative radius.  The whole arc is added or nothing.
int kr_arc(kr_state* st, double x, double y, double r, double a1, double a2);
int kr_arcn(kr_state* st, double x, double y, double r, double a1, double a2);
// Tangent arc; "undefinedresult" for a negative radius.  tangents (may be
// null) receives xt1, yt1, xt2, yt2.
int kr_arcto(kr_state* st, double x1, double y1, double x2, double y2, double r, float* tangents);
int kr_flattenpath(kr_state* st);
int kr_reversepath(kr_state* st);
int kr_pathbbox(kr_state* st, float_rect* out);

// pathforall.  The enumerator works on a snapshot of the path taken by
// kr_path_enum_init, so the procedures it runs may change or discard the
// current path.  Whoever drops an enumerator (at its end, or when exit or
// an error abandons it) must call kr_path_enum_release.
struct path_enum {
  kx_segment* next;  // next segment of the snapshot
  kr_state* state;
  kx_path snapshot;
};
int kr_path_enum_init(path_enum* e, kr_state* st);  // "VMerror"
// 0 at the end, 1 moveto, 2 lineto, 3 curveto (three points), 4 closepath;
// points in user space through the current CTM, or its inverse's failure.
int kr_path_enum_next(path_enum* e, float_point points[3]);
void kr_path_enum_release(path_enum* e);
