// Painting entry points: what the painting operators, the character cache
// and the Type 1 renderer call.
//
// fill, eofill and stroke load the current device colour's halftone tile,
// paint the current path with it and then clear the path (newpath); on a
// failure the path is kept.  While the state is in charpath mode they add
// the current path to the saved state's path instead of painting.
//
// Results are 0 or the first failure (VMerror for fill edges, limitcheck or
// VMerror from flattening and stroking, the device's codes).
#pragma once

#include "graphics/fixed.h"

struct kr_state;

// The whole page in the device's white; the device's answer is ignored.
int kr_erasepage(kr_state* st);
int kr_fill(kr_state* st);    // nonzero winding
int kr_eofill(kr_state* st);  // even-odd
// Nonzero winding with every trapezoid widened by adjust (the Type 1
// renderer passes 1024, a quarter pixel).
int kr_fill_adjusted(kr_state* st, fixed_coord adjust);
int kr_stroke(kr_state* st);
