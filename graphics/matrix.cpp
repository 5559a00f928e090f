// Matrix arithmetic and point mapping.
//
// Method: coefficients are read into locals first, so any output may alias
// any input; products are formed in double precision and each stored result
// is rounded once to single precision.  Where a result is built in two steps
// (a cross term added to a stored translation) the intermediate is stored as
// a single first, so results are reproducible to the bit.  Axis-aligned
// matrices, the usual case for unrotated pages, skip the cross terms in
// multiplication, inversion and every mapping.
#include "graphics/matrix.h"

#include <cmath>

#include "interp/errors.h"

// Builds, combines, inverts and applies affine maps held as six coefficient cells. The builders
// start from the identity template and overwrite the cells they need. Inverse mapping of a point
// with cross terms goes through kr_matrix_invert, while inverse mapping of a distance solves the
// equations directly; kr_bbox_itransform combines both. Mapping a point to fixed_coord takes its
// translation from tx_fixed and ty_fixed, so kx_matrix_fixed_update has to run after tx or ty
// changes.
matrix kr_identity_matrix = {
    {ta_real, 0, 0x3f800000u}, {ta_real, 0, 0}, {ta_real, 0, 0},
    {ta_real, 0, 0x3f800000u}, {ta_real, 0, 0}, {ta_real, 0, 0},
};

namespace {

constexpr double degrees_to_radians = 0.017453292519943295;

inline float f(double v) { return static_cast<float>(v); }

}  // namespace

void kr_make_identity(matrix* out) { *out = kr_identity_matrix; }

void kr_make_translation(double dx, double dy, matrix* out) {
  *out = kr_identity_matrix;
  mcoef_set(out->tx, dx);
  mcoef_set(out->ty, dy);
}

void kr_make_scaling(double sx, double sy, matrix* out) {
  *out = kr_identity_matrix;
  mcoef_set(out->xx, sx);
  mcoef_set(out->yy, sy);
}

void kr_make_rotation(double degrees, matrix* out) {
  // No exact case for quarter turns here: 90 degrees gives cos = -4.371139e-8.
  double theta = f(degrees * degrees_to_radians);
  double c = std::cos(theta), s = std::sin(theta);
  *out = kr_identity_matrix;
  mcoef_set(out->xx, c);
  mcoef_set(out->xy, s);
  mcoef_set(out->yx, -s);
  mcoef_set(out->yy, c);
}

// An axis-aligned m1 leaves only the cross terms of m2 to add. Example: m1 translates by (10, 20)
// and m2 has xx 0, xy 1, yx -1, yy 0, tx 5, ty 0; ty goes from 0 to 0 + 10 * 1 = 10, and tx from 5
// to 5 + 20 * -1 = -15.
void kr_matrix_multiply(const matrix* m1, const matrix* m2, matrix* out) {
  const double a_xx = mcoef(m1->xx), a_xy = mcoef(m1->xy), a_yx = mcoef(m1->yx);
  const double a_yy = mcoef(m1->yy), a_tx = mcoef(m1->tx), a_ty = mcoef(m1->ty);
  const double b_xx = mcoef(m2->xx), b_xy = mcoef(m2->xy), b_yx = mcoef(m2->yx);
  const double b_yy = mcoef(m2->yy), b_tx = mcoef(m2->tx), b_ty = mcoef(m2->ty);
  // Tested before the first store, because out may be m2 and its cells would then hold results.
  const bool b_xy_zero = mcoef_is_zero(m2->xy), b_yx_zero = mcoef_is_zero(m2->yx);
  if (matrix_is_axis_aligned(*m1)) {
    float tx = f(a_tx * b_xx + b_tx);
    float ty = f(a_ty * b_yy + b_ty);
    float xy = 0.0f, yx = 0.0f;
    if (!b_xy_zero) {
      xy = f(a_xx * b_xy);
      ty = f(ty + a_tx * b_xy);
    }
    if (!b_yx_zero) {
      yx = f(a_yy * b_yx);
      tx = f(tx + a_ty * b_yx);
    }
    mcoef_set(out->xx, a_xx * b_xx);
    mcoef_set(out->xy, xy);
    mcoef_set(out->yx, yx);
    mcoef_set(out->yy, a_yy * b_yy);
    mcoef_set(out->tx, tx);
    mcoef_set(out->ty, ty);
    return;
  }
  // Here each translation is summed in double precision and rounded once, unlike the two-step sums
  // above, so merging the branches could change low bits.
  mcoef_set(out->xx, a_xx * b_xx + a_xy * b_yx);
  mcoef_set(out->xy, a_xx * b_xy + a_xy * b_yy);
  mcoef_set(out->yy, a_yx * b_xy + a_yy * b_yy);
  mcoef_set(out->yx, a_yx * b_xx + a_yy * b_yx);
  mcoef_set(out->tx, a_tx * b_xx + a_ty * b_yx + b_tx);
  mcoef_set(out->ty, a_tx * b_xy + a_ty * b_yy + b_ty);
}

int kr_matrix_invert(const matrix* m, matrix* out) {
  const double xx = mcoef(m->xx), xy = mcoef(m->xy), yx = mcoef(m->yx);
  const double yy = mcoef(m->yy), tx = mcoef(m->tx), ty = mcoef(m->ty);
  // Negations are subtractions from 0, so that no zero comes out as -0.
  if (matrix_is_axis_aligned(*m)) {
    if (mcoef_is_zero(m->xx) || mcoef_is_zero(m->yy)) return e_undefinedresult;
    // The reciprocals are rounded before the translation is formed, so that it matches the stored
    // scale: xx = 2 and tx = 10 give 0.5 and -5.
    float ixx = f(1.0 / xx), iyy = f(1.0 / yy);
    mcoef_set(out->xx, ixx);
    mcoef_set(out->tx, 0.0 - double(ixx) * tx);
    mcoef_set(out->xy, 0.0);
    mcoef_set(out->yx, 0.0);
    mcoef_set(out->yy, iyy);
    mcoef_set(out->ty, 0.0 - double(iyy) * ty);
    return 0;
  }
  double det = xx * yy - xy * yx;
  if (det == 0.0) return e_undefinedresult;
  // The translation uses the coefficients as rounded to single precision.
  const double ixx = f(yy / det), ixy = f(0.0 - xy / det), iyx = f(0.0 - yx / det), iyy = f(xx / det);
  mcoef_set(out->xx, ixx);
  mcoef_set(out->xy, ixy);
  mcoef_set(out->yx, iyx);
  mcoef_set(out->yy, iyy);
  mcoef_set(out->tx, 0.0 - (ty * iyx + ixx * tx));
  mcoef_set(out->ty, 0.0 - (ty * iyy + ixy * tx));
  return 0;
}

void kr_matrix_rotate(const matrix* m, double degrees, matrix* out) {
  double s, c;
  bool exact = false;
  // The range test comes first so that the cast to int cannot overflow; a NaN fails it and takes
  // the inexact path.
  if (degrees >= -360.0 && degrees <= 360.0) {
    int q = static_cast<int>(std::trunc(degrees)) / 90;
    // -90 gives q = -1, and -1 & 3 = 3 selects sine -1 and cosine 0. 90.5 gives q = 1, but 90
    // differs from 90.5, so its sine and cosine are computed.
    if (90.0 * q == degrees) {
      // (s, c) for q quarter turns, taken on the two's-complement bits of q.
      static const double sines[4] = {0, 1, 0, -1}, cosines[4] = {1, 0, -1, 0};
      s = sines[q & 3];
      c = cosines[q & 3];
      exact = true;
    }
  }
  if (!exact) {
    double theta = f(degrees * degrees_to_radians);
    s = f(std::sin(theta));
    c = f(std::cos(theta));
  }
  const double xx = mcoef(m->xx), xy = mcoef(m->xy), yx = mcoef(m->yx), yy = mcoef(m->yy);
  // The rows of R are (c, s) and (-s, c). R has no translation and is applied first, so the
  // translation of m passes through unchanged.
  mcoef_set(out->xx, yx * s + c * xx);
  mcoef_set(out->xy, yy * s + c * xy);
  mcoef_set(out->yx, yx * c - s * xx);
  mcoef_set(out->yy, yy * c - s * xy);
  out->tx.value = m->tx.value;
  out->ty.value = m->ty.value;
}

void kr_transform_point(double x, double y, const matrix* m, float_point* out) {
  float px = f(mcoef(m->xx) * x + mcoef(m->tx));
  float py = f(mcoef(m->yy) * y + mcoef(m->ty));
  if (!mcoef_is_zero(m->yx)) px = f(px + mcoef(m->yx) * y);
  if (!mcoef_is_zero(m->xy)) py = f(py + mcoef(m->xy) * x);
  out->x = px;
  out->y = py;
}

void kr_transform_distance(double dx, double dy, const matrix* m, float_point* out) {
  float px = f(mcoef(m->xx) * dx);
  float py = f(mcoef(m->yy) * dy);
  if (!mcoef_is_zero(m->yx)) px = f(px + mcoef(m->yx) * dy);
  if (!mcoef_is_zero(m->xy)) py = f(py + mcoef(m->xy) * dx);
  out->x = px;
  out->y = py;
}

// With cross terms the result carries the rounding of the inverse's stored coefficients; an
// axis-aligned matrix is divided out directly, without that step.
int kr_itransform_point(double x, double y, const matrix* m, float_point* out) {
  if (!matrix_is_axis_aligned(*m)) {
    matrix inverse;
    KR_TRY(kr_matrix_invert(m, &inverse));
    kr_transform_point(x, y, &inverse, out);
    return 0;
  }
  if (mcoef_is_zero(m->xx) || mcoef_is_zero(m->yy)) return e_undefinedresult;
  out->x = f((x - mcoef(m->tx)) / mcoef(m->xx));
  out->y = f((y - mcoef(m->ty)) / mcoef(m->yy));
  return 0;
}

int kr_itransform_distance(double dx, double dy, const matrix* m, float_point* out) {
  const double xx = mcoef(m->xx), xy = mcoef(m->xy), yx = mcoef(m->yx), yy = mcoef(m->yy);
  if (!matrix_is_axis_aligned(*m)) {
    double det = xx * yy - xy * yx;
    if (det == 0.0) return e_undefinedresult;
    // Cramer's rule with the determinant kept in double precision: for xx 0, xy 1, yx -1, yy 0 it
    // is 1, and the distance (0, 1) maps back to (1, 0).
    out->x = f((yy * dx - yx * dy) / det);
    out->y = f((xx * dy - xy * dx) / det);
    return 0;
  }
  if (mcoef_is_zero(m->xx) || mcoef_is_zero(m->yy)) return e_undefinedresult;
  out->x = f(dx / xx);
  out->y = f(dy / yy);
  return 0;
}

// Fixed coordinates have 4096 steps to the unit. Terms of 1.6 and 1.6 steps give 1 + 1 = 2, not 3,
// so summing before truncating would move points. The sum stays in 64 bits until fixed_wrap
// narrows it.
void kr_dtransform_to_fixed(const matrix* m, double dx, double dy, fixed_point* out) {
  int64_t x = fixed_trunc(mcoef(m->xx) * dx * 4096.0);
  int64_t y = fixed_trunc(mcoef(m->yy) * dy * 4096.0);
  if (!mcoef_is_zero(m->yx)) x += fixed_trunc(mcoef(m->yx) * dy * 4096.0);
  if (!mcoef_is_zero(m->xy)) y += fixed_trunc(mcoef(m->xy) * dx * 4096.0);
  out->x = fixed_wrap(x);
  out->y = fixed_wrap(y);
}

void kr_transform_to_fixed(const matrix_fixed* m, double x, double y, fixed_point* out) {
  fixed_point d;
  kr_dtransform_to_fixed(&m->m, x, y, &d);
  out->x = fixed_add(d.x, m->tx_fixed);
  out->y = fixed_add(d.y, m->ty_fixed);
}

// Maps one corner p and the two edge vectors w and h instead of four corners; the opposite corner
// is p + w + h.
int kr_bbox_itransform(const float_rect* r, const matrix* m, float_rect* out) {
  float_point p, w, h;
  KR_TRY(kr_itransform_point(r->x0, r->y0, m, &p));
  KR_TRY(kr_itransform_distance(double(r->x1) - r->x0, 0.0, m, &w));
  KR_TRY(kr_itransform_distance(0.0, double(r->y1) - r->y0, m, &h));
  float x0, x1, y0, y1;
  // A negative edge component extends the box below p, a positive one above it. With p = (0, 0), w
  // = (0, -2) and h = (1, 0) the box is (0, -2) to (1, 0).
  if (w.x < 0) x0 = p.x + w.x, x1 = p.x;
  else x0 = p.x, x1 = p.x + w.x;
  if (h.x < 0) x0 += h.x;
  else x1 += h.x;
  if (w.y < 0) y0 = p.y + w.y, y1 = p.y;
  else y0 = p.y, y1 = p.y + w.y;
  if (h.y < 0) y0 += h.y;
  else y1 += h.y;
  *out = {x0, y0, x1, y1};
  return 0;
}

void kx_matrix_fixed_update(matrix_fixed* m) {
  m->tx_fixed = float_to_fixed(mcoef(m->m.tx));
  m->ty_fixed = float_to_fixed(mcoef(m->m.ty));
}
