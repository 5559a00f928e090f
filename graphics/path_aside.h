// Painting a path of one's own without disturbing the current path:
// rectfill, rectstroke and the user-path operators (ufill, ustroke, the
// insideness tests) build their path in the state's own path record, with
// the program's path set aside and put back afterwards, so that fill and
// stroke run exactly as they do for a path the program built (including
// charpath inside a character, which hands the outline to the saved state).
#pragma once

#include "graphics/path.h"

struct kr_state;
struct matrix;

struct kr_path_aside {
  kx_path kept;
};
// The state's path becomes a new empty one; the program's is kept in aside.
void kr_path_set_aside(kr_state* st, kr_path_aside* aside);
// Releases whatever the state's path holds and puts the program's back.
void kr_path_put_back(kr_state* st, kr_path_aside* aside);
// Moves the state's path into out (which takes its segments) and leaves
// the state an empty path.
void kr_path_take(kr_state* st, kx_path* out);

// Runs op with the CTM concatenated with m, then puts the CTM back exactly
// (fixed translation and character matrix included: a character's origin is
// exact in fixed point).  With a null m op runs under the CTM as it is.
int kr_under_matrix(kr_state* st, const matrix* m, int (*op)(kr_state* st, void* closure), void* closure);
// kr_stroke under the CTM concatenated with m (rectstroke's and ustroke's
// matrix operand).
int kr_stroke_under(kr_state* st, const matrix* m);
