// Matrices, point mapping, fixed-point conversion and the CTM of a state.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>

#include "graphics/ctm.h"
#include "graphics/matrix.h"
#include "graphics_support.h"
#include "interp/errors.h"

namespace {

using namespace gfx_test;

// Checks matrix arithmetic, point mapping in both directions, conversion to fixed point with 4096
// units per pixel, and the CTM kept in a graphics state. Most cases build a matrix with make and
// compare all six coefficients through expect_matrix, in the order xx, xy, yx, yy, tx, ty. The
// free-standing matrix functions come first; the fixture tests at the end then check that CTM
// changes keep the float translation, its fixed copy and the cached inverse in step.
matrix make(double xx, double xy, double yx, double yy, double tx, double ty) {
  matrix m;
  kr_make_identity(&m);
  mcoef_set(m.xx, xx), mcoef_set(m.xy, xy), mcoef_set(m.yx, yx), mcoef_set(m.yy, yy);
  mcoef_set(m.tx, tx), mcoef_set(m.ty, ty);
  return m;
}

// With the default tolerance of 0 the match must be exact, so the expected numbers have to be
// representable in single precision.
void expect_matrix(const matrix& m, const double (&e)[6], double tol = 0) {
  const ref* cells[6] = {&m.xx, &m.xy, &m.yx, &m.yy, &m.tx, &m.ty};
  for (int i = 0; i < 6; i++) EXPECT_NEAR(mcoef(*cells[i]), e[i], tol) << "coefficient " << i;
}

TEST(GraphicsMatrix, MultiplyAppliesFirstOperandFirst) {
  struct {
    matrix a, b;
    double expected[6];
  } cases[] = {
      // Axis-aligned first operand (the fast path), with and without cross terms in b.
      {make(2, 0, 0, 3, 1, 2), make(4, 0, 0, 5, 6, 7), {8, 0, 0, 15, 10, 17}},
      {make(2, 0, 0, 3, 1, 2), make(0, 1, -1, 0, 0, 0), {0, 2, -3, 0, -2, 1}},
      // General product.
      {make(1, 2, 3, 4, 5, 6), make(7, 8, 9, 10, 11, 12), {25, 28, 57, 64, 100, 112}},
  };
  for (auto& c : cases) {
    matrix out;
    // Points are row vectors, so a acts before b. In the general case xx is 1*7 + 2*9 = 25 and tx
    // is 5*7 + 6*9 + 11 = 100.
    kr_matrix_multiply(&c.a, &c.b, &out);
    expect_matrix(out, c.expected);
    // Either operand may be the destination.
    matrix a = c.a, b = c.b;
    // This goes wrong if a coefficient of the result is stored before the operand's old value has
    // been used for the last time.
    kr_matrix_multiply(&a, &b, &a);
    expect_matrix(a, c.expected);
    // The previous call overwrote a with the product, so it is reset before b becomes the
    // destination.
    a = c.a;
    kr_matrix_multiply(&a, &b, &b);
    expect_matrix(b, c.expected);
  }
}

TEST(GraphicsMatrix, ResultsWriteOnlyTheCoefficients) {
  matrix a = make(1, 2, 3, 4, 5, 6), out;
  // Marks every destination cell with attributes and a size that a multiplication has no reason to
  // produce, so that an overwrite of the whole cell would show.
  for (ref* r : {&out.xx, &out.xy, &out.yx, &out.yy, &out.tx, &out.ty}) make_tasv(r, 0x0502, 7, 0);
  kr_matrix_multiply(&a, &a, &out);
  EXPECT_EQ(out.xx.type_attrs, 0x0502);
  EXPECT_EQ(out.ty.size, 7);
  EXPECT_EQ(kr_identity_matrix.yy.type_attrs, ta_real);
}

TEST(GraphicsMatrix, InverseOfScaleAndTranslation) {
  matrix m = make(2, 0, 0, 4, 10, 20), inv;
  ASSERT_EQ(kr_matrix_invert(&m, &inv), 0);
  // The translation is undone after scaling: -10 * 0.5 and -20 * 0.25 both give -5.
  expect_matrix(inv, {0.5, 0, 0, 0.25, -5, -5});
}

TEST(GraphicsMatrix, GeneralInverseUndoesTheMatrix) {
  matrix m = make(1.5, 0.25, -0.75, 2, 30, -40), inv, prod;
  ASSERT_EQ(kr_matrix_invert(&m, &inv), 0);
  kr_matrix_multiply(&m, &inv, &prod);
  expect_matrix(prod, {1, 0, 0, 1, 0, 0}, 1e-5);
  // In place.
  ASSERT_EQ(kr_matrix_invert(&m, &m), 0);
  // Tolerance 0 is right here: inverting in place must run the same arithmetic as inverting into
  // another matrix, to the last bit.
  expect_matrix(m, {mcoef(inv.xx), mcoef(inv.xy), mcoef(inv.yx), mcoef(inv.yy), mcoef(inv.tx), mcoef(inv.ty)});
}

TEST(GraphicsMatrix, SingularMatricesFailAndLeaveTheDestination) {
  // The first two have a zero on the diagonal of an axis-aligned matrix; the third has no zero
  // coefficient among its four, but its determinant is 1*4 - 2*2 = 0.
  matrix singular[] = {make(0, 0, 0, 4, 1, 1), make(2, 0, 0, 0, 1, 1), make(1, 2, 2, 4, 0, 0)};
  for (const matrix& m : singular) {
    matrix out = make(9, 9, 9, 9, 9, 9);
    EXPECT_EQ(kr_matrix_invert(&m, &out), e_undefinedresult);
    expect_matrix(out, {9, 9, 9, 9, 9, 9});
    float_point p{7, 7};
    EXPECT_EQ(kr_itransform_point(1, 1, &m, &p), e_undefinedresult);
    EXPECT_EQ(kr_itransform_distance(1, 1, &m, &p), e_undefinedresult);
    EXPECT_EQ(p.x, 7);
  }
}

TEST(GraphicsMatrix, NegativeZeroCountsAsZero) {
  // With yx = -0.0 the matrix is axis-aligned: the inverse mapping divides
  // directly.  Inverting and multiplying gives a different rounding for
  // these values, so the result tells the two paths apart.
  const float xx = 3, tx = 0.7f;
  matrix m = make(xx, 0, -0.0, 1, tx, 0);
  // One division and one rounding to float; the other route rounds 1/3 first and carries that
  // error into both products.
  float direct = static_cast<float>((1.0 - tx) / xx);
  float via_inverse = static_cast<float>(float(1.0 / xx) * 1.0 + float(-double(float(1.0 / xx)) * tx));
  // Guards the test itself: if the two results were equal, the checks below could not tell which
  // path ran.
  ASSERT_NE(direct, via_inverse);
  float_point p;
  ASSERT_EQ(kr_itransform_point(1, 0, &m, &p), 0);
  EXPECT_EQ(p.x, direct);
  // A denormal is not zero.
  m = make(xx, 0, std::bit_cast<float>(1u), 1, tx, 0);
  // yx now holds the smallest positive float. It is too small to change the result, yet it must
  // send the call down the general path.
  ASSERT_EQ(kr_itransform_point(1, 0, &m, &p), 0);
  EXPECT_EQ(p.x, via_inverse);
}

TEST(GraphicsMatrix, QuarterTurnsAreExact) {
  struct {
    double angle, s, c;
  } cases[] = {{90, 1, 0}, {180, 0, -1}, {270, -1, 0}, {-90, -1, 0}, {360, 0, 1}, {-360, 0, 1}, {0, 0, 1}};
  for (auto& c : cases) {
    matrix out;
    kr_matrix_rotate(&kr_identity_matrix, c.angle, &out);
    // A rotation has the rows (cos, sin) and (-sin, cos); exact zeros keep axis-aligned matrices
    // on the fast path after a quarter turn.
    expect_matrix(out, {c.c, c.s, -c.s, c.c, 0, 0});
  }
  // Beyond one turn the trigonometric functions are used: not exact.
  matrix out;
  kr_matrix_rotate(&kr_identity_matrix, 450, &out);
  EXPECT_NE(mcoef(out.xx), 0.0f);
  EXPECT_NEAR(mcoef(out.xx), 0, 1e-6);
  EXPECT_EQ(mcoef(out.xy), 1.0f);
}

TEST(GraphicsMatrix, MakeRotationUsesSingleTheta) {
  matrix m;
  kr_make_rotation(90, &m);
  // Pi/2 rounded to single precision lies slightly above the true value, so its cosine is a tiny
  // negative number. kr_matrix_rotate, by contrast, gives an exact 0 for 90 degrees.
  EXPECT_FLOAT_EQ(mcoef(m.xx), -4.371139e-8f);
  EXPECT_FLOAT_EQ(mcoef(m.yy), -4.371139e-8f);
  EXPECT_EQ(mcoef(m.xy), 1.0f);
  EXPECT_EQ(mcoef(m.yx), -1.0f);
}

TEST(GraphicsMatrix, TransformRoundTrips) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> coef(-3, 3), coord(-500, 500);
  int checked = 0;
  while (checked < 200) {
    matrix m = make(coef(rng), coef(rng), coef(rng), coef(rng), coord(rng), coord(rng));
    double det = double(mcoef(m.xx)) * mcoef(m.yy) - double(mcoef(m.xy)) * mcoef(m.yx);
    // Nearly singular matrices magnify rounding errors in the inverse, so they are skipped and do
    // not count towards the 200.
    if (std::fabs(det) < 0.1) continue;
    double x = coord(rng), y = coord(rng);
    float_point t, back, d, dback;
    kr_transform_point(x, y, &m, &t);
    ASSERT_EQ(kr_itransform_point(t.x, t.y, &m, &back), 0);
    // The allowance grows with the coordinate and shrinks with the determinant: for x = 500 and a
    // determinant of 0.1 it is 0.501 / 0.1 + 0.001 = 5.011.
    EXPECT_NEAR(back.x, x, 1e-3 * (1 + std::fabs(x)) / std::fabs(det) + 1e-3);
    EXPECT_NEAR(back.y, y, 1e-3 * (1 + std::fabs(y)) / std::fabs(det) + 1e-3);
    kr_transform_distance(x, y, &m, &d);
    ASSERT_EQ(kr_itransform_distance(d.x, d.y, &m, &dback), 0);
    EXPECT_NEAR(dback.x, x, 1e-3 * (1 + std::fabs(x)) / std::fabs(det));
    checked++;
  }
}

TEST(GraphicsMatrix, FixedConversionTruncatesTowardZero) {
  struct {
    double in;
    fixed_coord out;
  } cases[] = {
      {1.99999, 8191}, {-1.99999, -8191}, {0.5, 2048}, {-0.00001, 0},
      // Beyond the design range the low 32 bits are kept.
      {600000.0, fixed_coord(int64_t(600000) * 4096 - (int64_t(1) << 32))},
      // A value a 64-bit integer cannot hold becomes 0.
      {1e300, 0}, {NAN, 0},
  };
  // For example, 1.99999 * 4096 is 8191.96 and becomes 8191. 600000 * 4096 = 2457600000 does not
  // fit in 32 signed bits and wraps to -1837367296.
  for (auto& c : cases) EXPECT_EQ(float_to_fixed(c.in), c.out) << c.in;
}

TEST(GraphicsMatrix, TransformToFixedTruncatesEachTerm) {
  // Each of the two x terms is 0.6 units: truncated separately they add to 0.
  matrix_fixed m{make(1, 0, 1, 1, 0, 0), 0, 0};
  kx_matrix_fixed_update(&m);
  fixed_point p;
  kr_transform_to_fixed(&m, 0.6 / 4096, 0.6 / 4096, &p);
  EXPECT_EQ(p.x, 0);
  kr_transform_to_fixed(&m, -1.6 / 4096, 3.0 / 4096, &p);
  // The terms are -1.6 and 3.0 units. Cut separately they give -1 + 3 = 2; cutting the sum of 1.4
  // would give 1.
  EXPECT_EQ(p.x, -1 + 3);
  m.m = make(2, 0, 0, -2, 10.5, 20.25);
  // Assigning m.m changes only the float matrix; the fixed translation has to be recomputed before
  // the next mapping uses it.
  kx_matrix_fixed_update(&m);
  kr_transform_to_fixed(&m, 1, 1, &p);
  EXPECT_EQ(p.x, 12.5 * 4096);
  EXPECT_EQ(p.y, 18.25 * 4096);
}

TEST(GraphicsMatrix, BboxItransformCoversTheDeviceRectangle) {
  matrix rotations[] = {make(0, 2, -2, 0, 100, 50), make(-1, 0, 0, 1, 300, 0), make(1.5, 0.5, -0.5, 1.5, 7, 9)};
  float_rect dev{10, 20, 110, 70};
  for (const matrix& m : rotations) {
    float_rect out;
    ASSERT_EQ(kr_bbox_itransform(&dev, &m, &out), 0);
    // Starts the box inside out, so that the first corner sets all four limits.
    double lo_x = 1e9, lo_y = 1e9, hi_x = -1e9, hi_y = -1e9;
    // Under a rotation a corner of the device rectangle need not map to a corner of the user-space
    // box, so the extremes are taken over all four mapped corners.
    for (float x : {dev.x0, dev.x1})
      for (float y : {dev.y0, dev.y1}) {
        float_point u;
        ASSERT_EQ(kr_itransform_point(x, y, &m, &u), 0);
        lo_x = std::min(lo_x, double(u.x)), hi_x = std::max(hi_x, double(u.x));
        lo_y = std::min(lo_y, double(u.y)), hi_y = std::max(hi_y, double(u.y));
      }
    EXPECT_NEAR(out.x0, lo_x, 1e-3);
    EXPECT_NEAR(out.y0, lo_y, 1e-3);
    EXPECT_NEAR(out.x1, hi_x, 1e-3);
    EXPECT_NEAR(out.y1, hi_y, 1e-3);
  }
}

using GraphicsCtm = GraphicsFixture;

TEST_F(GraphicsCtm, InitmatrixComesFromTheDevice) {
  EXPECT_EQ(mcoef(st->ctm.m.xx), 1.0f);
  EXPECT_EQ(mcoef(st->ctm.m.yy), -1.0f);
  EXPECT_EQ(st->ctm.ty_fixed, 792 * 4096);
  matrix d;
  ASSERT_EQ(kr_defaultmatrix(st, &d), 0);
  EXPECT_EQ(mcoef(d.ty), 792.0f);
}

TEST_F(GraphicsCtm, ChangesKeepTheFixedTranslationAndFlags) {
  ASSERT_EQ(kr_translate(st, 10, 20), 0);
  EXPECT_EQ(st->ctm.tx_fixed, 10 * 4096);
  // The device's y axis points down (yy is -1), so moving up by 20 in user space lowers ty from
  // 792 to 772.
  EXPECT_EQ(st->ctm.ty_fixed, (792 - 20) * 4096);
  float_point u;
  ASSERT_EQ(kr_itransform(st, 10, 772, &u), 0);
  // The first inverse mapping computes the inverse and marks it valid; the scale below must clear
  // the flag, or later calls would map through the old matrix.
  EXPECT_EQ(st->ctm_inverse_valid, 1);
  EXPECT_EQ(u.x, 0);
  EXPECT_EQ(u.y, 0);
  // scale: the translation (and its fixed copy) stays.
  ASSERT_EQ(kr_scale(st, 2, 3), 0);
  EXPECT_EQ(st->ctm_inverse_valid, 0);
  EXPECT_EQ(st->ctm.tx_fixed, 10 * 4096);
  EXPECT_EQ(mcoef(st->ctm.m.yy), -3.0f);
  ASSERT_EQ(kr_rotate(st, 90), 0);
  EXPECT_EQ(mcoef(st->ctm.m.xx), 0.0f);
  // After the scale the rows are (2, 0) and (0, -3); turning by 90 degrees makes the second row
  // the first.
  EXPECT_EQ(mcoef(st->ctm.m.xy), -3.0f);
  matrix shift = make(1, 0, 0, 1, 5, 0);
  ASSERT_EQ(kr_concat(st, &shift), 0);
  // The shift of 5 along x goes through the turned row (0, -3), so it moves the device origin by
  // -15 in y.
  EXPECT_EQ(st->ctm.ty_fixed, (792 - 20 - 15) * 4096);
  ASSERT_EQ(kr_translate_to_fixed(st, 4096 * 3 + 1, -2048), 0);
  EXPECT_EQ(st->ctm.tx_fixed, 4096 * 3 + 1);
  // The float translation follows the fixed one: -2048 / 4096 = -0.5.
  EXPECT_EQ(mcoef(st->ctm.m.ty), -0.5f);
  EXPECT_EQ(st->char_tm_valid, 1);
}

TEST_F(GraphicsCtm, SingularCtmFailsEveryTime) {
  ASSERT_EQ(kr_scale(st, 0, 1), 0);
  float_point u;
  // The second round shows that a failed inversion leaves nothing behind that a later call would
  // take for a valid inverse.
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(kr_itransform(st, 1, 1, &u), e_undefinedresult);
    EXPECT_EQ(kr_idtransform(st, 1, 1, &u), e_undefinedresult);
    EXPECT_EQ(st->ctm_inverse_valid, 0);
  }
}

}  // namespace
