// Polygon operations on flattened paths (lines only), for the clipping
// region: a convexity test and clipping by a convex polygon.
#pragma once

#include "graphics/path.h"

// Convex polygons used as clippers have at most this many vertices.
constexpr int kx_convex_vertex_limit = 1024;

// True when the path is one subpath forming a convex polygon traversed once
// (collinear vertices and turns of less than 1/256 pixel off a straight
// line are tolerated), with at most kx_convex_vertex_limit vertices.  A
// polygon of zero area counts as convex (it clips everything away).
bool kx_path_is_convex(const kx_path* p);

// Clips every subpath of `subject`, taken as closed, against the convex
// polygon `convex` (kx_path_is_convex) or the box, building the result in
// `out` (initialised here with the subject's memory procedures).  The
// winding number of every point inside the clipper is kept, every point
// outside gets 0, so under the subject's rule the result is exactly the
// intersection.  Where the subject leaves and re-enters the clipper the
// result runs along the clipper's boundary (zero-width edges).  On failure
// ("VMerror", "limitcheck") out is left empty.
int kx_path_clip_convex(const kx_path* subject, const kx_path* convex, kx_path* out);
int kx_path_clip_box(const kx_path* subject, const fixed_box* box, kx_path* out);
