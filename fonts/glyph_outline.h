// The last step of a glyph that kr draws from an outline (Type 1
// charstrings, Type 42 TrueType outlines): the outline is in the current
// path of the character's graphics state, in device space around the
// character origin.
#pragma once

#include "graphics/fixed.h"

struct show_state;
struct kr_state;

// Declares the width (wx, wy, character space) and the outline's box (with
// a line width more on every side for a stroked glyph) through
// setcachedevice, so that the cache takes the bitmap when it can, and
// paints: PaintType 0 fills with the nonzero rule, every trapezoid widened
// by adjust; 1 and 2 stroke with the current line width.  In charpath mode
// it declares the width only and hands the outline over.
int kr_glyph_outline_finish(show_state* ss, kr_state* st, fixed_point origin, double wx, double wy, int paint_type,
                            fixed_coord adjust);
