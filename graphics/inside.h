// Insideness: would filling or stroking a path paint where an aperture is?
//
// The aperture is either the device pixel that holds a user-space point
// or the region a path fills under the nonzero rule (a user path given to
// infill, inufill, instroke or inustroke).  The answer is true when some
// device pixel would be painted both by the aperture and by the path: a
// pixel counts as painted when the region touches it, its edges included,
// so a point that lies inside the path's region is always inside, and a
// line of zero width counts on the pixels it passes through.  The clipping
// region plays no part.
//
// Results: 0, or the failures of flattening and stroking ("VMerror",
// "limitcheck", "undefinedresult" for a stroke under a singular matrix).
#pragma once

#include "graphics/fixed.h"

struct kr_state;
struct kx_path;
struct matrix;

struct kr_aperture {
  kx_path* path;    // device space; null: the pixel below
  fixed_box pixel;  // the pixel of the point forms
};

// The aperture of the pixel holding the user-space point (x, y).
void kr_aperture_point(kr_state* st, double x, double y, kr_aperture* out);
void kr_aperture_path(kx_path* path, kr_aperture* out);

// Would path, filled under rule (-1 nonzero, 1 even-odd), paint a pixel of
// the aperture?
int kr_inside_fill(kr_state* st, kx_path* path, int rule, const kr_aperture* a, bool* inside);
// Would path, stroked with the current line parameters (under the CTM
// concatenated with m when m is not null), paint a pixel of the aperture?
int kr_inside_stroke(kr_state* st, const kx_path* path, const matrix* m, const kr_aperture* a, bool* inside);
