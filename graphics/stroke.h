// Stroking: the area covered by a line of the state's width along a path,
// with caps, joins, the miter limit and the dash pattern.
//
// The outline of every segment, with the cap or join at its end, is one
// small closed polygon in device space (it contains curves where caps and
// joins are round).  kx_stroke_add appends all of them to a target path
// (strokepath); kx_stroke hands each one to a sink as soon as it is built,
// so a stroke never holds more than one polygon.  Caps and joins always lie
// on the outside of the line, whatever the orientation of the CTM.
//
// Failures: flattening, dashing and path building ("VMerror", "limitcheck")
// end the stroke with their code, as does the sink's first failure; a
// singular CTM that the stroke would have to invert (a non-uniform one, or
// any with a dash pattern) gives "undefinedresult" before anything is done.
#pragma once

#include <cstdint>

#include "graphics/fixed.h"

struct kr_state;
struct kx_path;
struct kx_subpath;

// Where kx_stroke delivers its output.  The painting layer provides a sink
// whose fill is the scan-line filler (nonzero rule, adjust 0, the state's
// device colour) and whose draw_line is the thin-line drawer.
struct kx_stroke_sink {
  // Fills one closed outline polygon.  The polygon belongs to the stroker
  // and is released when fill returns.
  int (*fill)(void* closure, kx_path* polygon, kr_state* st);
  // A line thinner than a pixel whose box lies inside a rectangular
  // clipping region; null: such lines are filled as one-pixel bands.
  int (*draw_line)(void* closure, fixed_coord x0, fixed_coord y0, fixed_coord x1, fixed_coord y1,
                   kr_state* st);
  void* closure;
};

int kx_stroke(const kx_path* path, kr_state* st, const kx_stroke_sink* sink);
// On failure the target is left as it was.
int kx_stroke_add(const kx_path* path, kx_path* target, kr_state* st);
// Current path := the outline of its stroke; on failure the path is kept.
int kr_strokepath(kr_state* st);

// Dashes one subpath (lines only) into open subpaths of the target, each a
// dash; on a closed subpath the dash across the start point is one piece,
// and a closed subpath inked all round stays closed.
int kx_dash_subpath(const kx_subpath* sp, kx_path* target, kr_state* st);

// result := the intersection of the line through p1 with direction d1 and
// the line through p2 with direction d2, or p1 when they are parallel or
// the intersection does not fit in fixed_coord.
void kx_line_intersect(fixed_point p1, fixed_point d1, fixed_point p2, fixed_point d2, fixed_point* result);
