// Matrices and coordinate transformation.
//
// A `matrix` is six coefficient cells xx, xy, yx, yy, tx, ty.  Each cell has
// exactly the layout of a real `ref` (type/attribute word, size word, IEEE
// single), so the storage of a six-element PostScript array of reals can be
// passed as a matrix directly.  The library never reads the header words:
// operations that build a matrix from scratch copy the whole identity
// template, headers included; operations that compute a result (multiply,
// invert, rotate) write only the six floats of the destination.
//
// A point maps as x' = xx*x + yx*y + tx, y' = xy*x + yy*y + ty; a distance
// the same way without tx, ty.  Arithmetic is in double precision on the
// single-precision coefficients; results are stored as singles.
//
// "Zero" in every fast path means: the 32-bit pattern without its sign bit
// is 0, so +0.0 and -0.0 are zero and every other value, denormals included,
// is not.  A matrix is axis-aligned when xy and yx are both zero.
//
// Every output record may be the same record as an input record.  Results
// are 0 or a negative error code (e_undefinedresult for a singular matrix;
// the destination is then left untouched).
#pragma once

#include <bit>
#include <cstdint>

#include "graphics/fixed.h"
#include "interp/ref.h"

struct matrix {
  ref xx, xy, yx, yy, tx, ty;
};
static_assert(sizeof(matrix) == 48, "a matrix is six refs");

// The CTM form: a matrix followed by its translation as fixed_coord.
struct matrix_fixed {
  matrix m;
  fixed_coord tx_fixed;
  fixed_coord ty_fixed;
};

// Coefficient access: only the float of a cell.
inline float mcoef(const ref& cell) { return std::bit_cast<float>(cell.value); }
inline void mcoef_set(ref& cell, double v) { cell.value = std::bit_cast<uint32_t>(static_cast<float>(v)); }
inline bool mcoef_is_zero(const ref& cell) { return (cell.value & 0x7fffffffu) == 0; }
inline bool matrix_is_axis_aligned(const matrix& m) {
  return ((m.xy.value | m.yx.value) & 0x7fffffffu) == 0;
}

// The identity template (1, 0, 0, 1, 0, 0).  Its header words hold the header
// of a real; the matrix operators may rewrite them at start-up.
extern matrix kr_identity_matrix;

void kr_make_identity(matrix* out);
void kr_make_translation(double dx, double dy, matrix* out);
void kr_make_scaling(double sx, double sy, matrix* out);
void kr_make_rotation(double degrees, matrix* out);

// out = m1 x m2: apply m1 first, then m2.
void kr_matrix_multiply(const matrix* m1, const matrix* m2, matrix* out);
int kr_matrix_invert(const matrix* m, matrix* out);
// out = R(degrees) x m.  Multiples of 90 within +-360 are exact.
void kr_matrix_rotate(const matrix* m, double degrees, matrix* out);

void kr_transform_point(double x, double y, const matrix* m, float_point* out);
int kr_itransform_point(double x, double y, const matrix* m, float_point* out);
void kr_transform_distance(double dx, double dy, const matrix* m, float_point* out);
int kr_itransform_distance(double dx, double dy, const matrix* m, float_point* out);

// Device space: each product term is truncated toward zero on its own.
void kr_transform_to_fixed(const matrix_fixed* m, double x, double y, fixed_point* out);
void kr_dtransform_to_fixed(const matrix* m, double dx, double dy, fixed_point* out);

// User-space box of a device-space rectangle (for pathbbox).
int kr_bbox_itransform(const float_rect* r, const matrix* m, float_rect* out);

// Recomputes tx_fixed, ty_fixed from tx, ty.
void kx_matrix_fixed_update(matrix_fixed* m);
