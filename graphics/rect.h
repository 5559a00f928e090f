// Rectangles painted and clipped in one step: rectfill, rectstroke and
// rectclip of the graphics library.
//
// Each takes count rectangles as x, y, width, height (4 * count floats) in
// user space.  A rectangle is the closed path through (x, y), (x + w, y),
// (x + w, y + h), (x, y + h): counterclockwise when w and h are positive,
// so that rectangles of opposite signs cancel where they overlap under the
// nonzero rule they are painted and clipped with.
#pragma once

struct kr_state;
struct matrix;

// Fills the rectangles as one path; the current path stays as it was.
int kr_rectfill(kr_state* st, const float* r, unsigned count);
// Strokes them with the current line parameters; with a matrix, the path
// is made under the CTM and stroked under the matrix concatenated with it
// (the CTM is then put back).  The current path stays as it was.
int kr_rectstroke(kr_state* st, const float* r, unsigned count, const matrix* m);
// Intersects the clipping region with the rectangles (nonzero rule); the
// current path is empty afterwards.
int kr_rectclip(kr_state* st, const float* r, unsigned count);
