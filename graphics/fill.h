// The scan-line filler.
//
// kx_fill_path paints the inside of a path under the nonzero-winding
// (rule -1) or even-odd (rule 1) rule, clipped by the state's clipping
// region, with a device colour whose tile is already loaded.  A span is
// inside when (winding count AND rule) != 0 for the path and, for every
// layer of the clipping region, under that layer's own rule.  adjust >= 0
// widens every trapezoid by adjust on each side and lengthens it by adjust
// at both ends (fill and eofill pass 0).  Curves are flattened with the
// state's flatness into a temporary copy.  Open subpaths are filled as if
// closed; the paths (the filled one and the clipping layers) are left
// exactly as they were, whatever the outcome.
//
// Results: 0; "VMerror" when edges or closing lines cannot be allocated;
// flattening and device failures as they come.
#pragma once

#include "graphics/fixed.h"

struct kx_path;
struct kr_state;
struct device_color;

int kx_fill_path(kx_path* path, const device_color* d, kr_state* st, int rule, fixed_coord adjust);

// The region kx_fill_path would fill with adjust 0 (the path's inside under
// `rule`, clipped by the state's clipping region), appended to `out` as
// closed trapezoids of one orientation that do not overlap, so that out
// filled under either rule is that region exactly.  Bands that hold no
// pixel row count as well.  Results as for kx_fill_path; on failure `out`
// may hold part of the region.
int kx_fill_region_path(kx_path* path, kr_state* st, int rule, kx_path* out);
