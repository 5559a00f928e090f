// Low-level drawing: the pixel-centre rule of trapezoids, merged rows,
// device clipping, thin lines, halftoned rectangles and the default tiling,
// observed as the calls a recording device receives.
#include <gtest/gtest.h>

#include "graphics/draw.h"
#include "paint_support.h"

namespace {

using namespace paint_test;

// Fixed-point values carry 4096 steps per pixel, and the cast truncates toward zero. Halves
// convert exactly (0.5 is 2048), so the cases that put an edge on a pixel centre really test the
// tie; 0.4 becomes 1638, just below it.
fixed_coord fx(double px) { return static_cast<fixed_coord>(px * 4096); }

struct FillDraw : PaintFixture {
  recording_device rec = make_recorder(100, 50);
  device_color pure{1, 1, 0, nullptr, nullptr, 0};
  void SetUp() override {
    PaintFixture::SetUp();
    st->device->dev = &rec.dev;
  }
  // Empties the log as it returns it, so each expectation sees only the calls made since the
  // previous take().
  std::vector<std::string> take() {
    auto c = rec.calls;
    rec.calls.clear();
    return c;
  }
};

// The left side runs from x0 at y0 to x1 at y0 + h, and the width goes from w0 to w1 over the same
// height.
struct trapezoid_case {
  const char* what;
  double x0, w0, y0, x1, w1, h;
  bool swap;
  std::vector<std::string> calls;
};

// A centre lying exactly on the low edge is out and one on the high edge is in, so abutting shapes
// neither overlap nor leave a gap.
TEST_F(FillDraw, TrapezoidsPaintThePixelsWhoseCentresTheyContain) {
  // In the staircase the right side is at r + 0.5 on the centre of row r, which takes in column r
  // and gives r + 1 pixels. In the merging case the right side stays between 8 and 8.2, short of
  // the centre at 8.5, so the four rows become one call.
  const trapezoid_case cases[] = {
      {"rows from 0.4 to 1.4 paint row 0", 0, 10, 0.4, 0, 10, 1, false, {"fill 0 0 10 1 c1"}},
      {"rows from 0.5 to 1.5 paint row 1", 0, 10, 0.5, 0, 10, 1, false, {"fill 0 1 10 1 c1"}},
      {"columns from 0.5 to 1.5 paint column 1", 0.5, 1, 0, 0.5, 1, 1, false, {"fill 1 0 1 1 c1"}},
      {"columns 0 to 10 paint columns 0 to 9", 0, 10, 0, 0, 10, 3, false, {"fill 0 0 10 3 c1"}},
      {"no centre inside: nothing", 2.3, 3.6, 3.7, 2.3, 3.6, 0.5, false, {}},
      {"zero height: nothing", 0, 10, 2, 0, 10, 0, false, {}},
      {"a right triangle is a staircase",
       0, 0, 0, 0, 4, 4, false,
       {"fill 0 0 1 1 c1", "fill 0 1 2 1 c1", "fill 0 2 3 1 c1", "fill 0 3 4 1 c1"}},
      {"rows covering the same columns merge", 0, 8, 0, 0, 8.2, 4, false, {"fill 0 0 8 4 c1"}},
      {"swapped axes exchange x and y", 0, 10, 0.4, 0, 10, 1, true, {"fill 0 0 1 10 c1"}},
      {"clipped to the device's columns", -5, 10, 0, -5, 10, 1, false, {"fill 0 0 5 1 c1"}},
      {"clipped to the device's rows", 0, 3, 48, 0, 3, 10, false, {"fill 0 48 3 2 c1"}},
      {"wholly outside the device: nothing", 0, 3, -20, 0, 3, 10, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(kx_fill_trapezoid(fx(c.x0), fx(c.w0), fx(c.y0), fx(c.x1), fx(c.w1), fx(c.h), c.swap, &pure, st), 0);
    EXPECT_EQ(take(), c.calls);
  }
}

TEST_F(FillDraw, SlopedSidesUseExactFloorValuesOnEveryRow) {
  // Left side from 0 to 7 over 7 rows: at row centre r + 0.5 it is at
  // r + 0.5, so column r is never painted (left < centre fails); the right
  // side stays at 7.
  EXPECT_EQ(kx_fill_trapezoid(0, fx(7), 0, fx(7), 0, fx(7), false, &pure, st), 0);
  std::vector<std::string> expected;
  // Row 0 gives "fill 1 0 6 1" and row 5 gives "fill 6 5 1 1". Row 6 has no pixel left and must
  // produce no call, so the loop stops before it.
  for (int r = 0; r < 6; r++) expected.push_back("fill " + std::to_string(r + 1) + " " + std::to_string(r) + " " +
                                                 std::to_string(6 - r) + " 1 c1");
  EXPECT_EQ(take(), expected);
}

struct line_case {
  const char* what;
  double x0, y0, x1, y1;
  std::vector<std::string> calls;
};

TEST_F(FillDraw, ThinLines) {
  // The steep line is sampled at row centres: x is 0.25, 0.75, 1.25, 1.75 and 2.25, hence columns
  // 0, 0, 1, 1, 2 and three merged fills. The shallow one does the same with x and y exchanged.
  const line_case cases[] = {
      // Every pixel from the one holding the start to the one holding the end.
      {"horizontal: both end pixels", 0, 0, 10, 0, {"fill 0 0 11 1 c1"}},
      {"right to left is the same", 10, 0.2, 0, 0.3, {"fill 0 0 11 1 c1"}},
      {"the row is the one that holds the line", 2.2, 9.5, 17.8, 9.5, {"fill 2 9 16 1 c1"}},
      {"a line within one pixel paints it", 3.2, 3.2, 3.3, 3.3, {"fill 3 3 1 1 c1"}},
      {"a point paints its pixel", 5.6, 7.5, 5.6, 7.5, {"fill 5 7 1 1 c1"}},
      {"vertical: a one-pixel band", 2, 0, 2, 5, {"fill 2 0 1 6 c1"}},
      {"vertical at a half column", 2.5, 0.2, 2.5, 4.9, {"fill 2 0 1 5 c1"}},
      {"steep lines step columns", 0, 0, 2, 4, {"fill 0 0 1 2 c1", "fill 1 2 1 2 c1", "fill 2 4 1 1 c1"}},
      {"shallow lines are drawn across x", 0, 0, 4, 2, {"fill 0 0 2 1 c1", "fill 2 1 2 1 c1", "fill 4 2 1 1 c1"}},
      {"partly outside the device", -5, 3, 4, 3, {"fill 0 3 5 1 c1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(kx_draw_line(fx(c.x0), fx(c.y0), fx(c.x1), fx(c.y1), &pure, st), 0);
    EXPECT_EQ(take(), c.calls);
  }
}

// The colour points to the tile and the tile to its bits, so all three live in the fixture and
// last as long as the test.
struct FillDrawHalftone : FillDraw {
  uint8_t bits[16 * 4] = {};
  tile_bitmap tile{bits, 4, 16, 16};
  device_color ht{0, 1, 5, &tile, nullptr, 0};
};

TEST_F(FillDrawHalftone, RectanglesWithinOneTilePeriodAreOneCopy) {
  EXPECT_EQ(kx_fill_rectangle(2, 3, 4, 4, &ht, st), 0);
  EXPECT_EQ(take(), (std::vector<std::string>{"mono 2 3 4 4 from 2"}));
  // The phase offset moves the place in the tile.
  st->ht_offset[0] = 10;
  // The copy starts at tile column 2 + 10 = 12 and ends at 16, exactly the tile's edge, so one
  // copy is still enough.
  EXPECT_EQ(kx_fill_rectangle(2, 3, 4, 4, &ht, st), 0);
  EXPECT_EQ(take(), (std::vector<std::string>{"mono 2 3 4 4 from 12"}));
  // Crossing the tile's edge: the device tiles.
  st->ht_offset[0] = 13;
  // Now it starts at column 15 and would need columns up to 19, past the 16 available.
  EXPECT_EQ(kx_fill_rectangle(2, 3, 4, 4, &ht, st), 0);
  EXPECT_EQ(take(), (std::vector<std::string>{"tile 2 3 4 4 phase 13 0"}));
}

TEST_F(FillDrawHalftone, LargeRectanglesAreTiledByTheDeviceOrByDefault) {
  EXPECT_EQ(kx_fill_rectangle(0, 0, 40, 40, &ht, st), 0);
  EXPECT_EQ(take(), (std::vector<std::string>{"tile 0 0 40 40 phase 0 0"}));
  // With this answer the tile call is still logged first, then the default tiling splits the
  // rectangle into copies.
  rec.tile_answer = -1;
  EXPECT_EQ(kx_fill_rectangle(0, 0, 40, 40, &ht, st), 0);
  // 40 splits into 16 + 16 + 8 both ways, which makes nine pieces, row by row. Each starts on a
  // tile boundary, hence "from 0" throughout.
  const std::vector<std::string> expected = {
      "tile 0 0 40 40 phase 0 0",  "mono 0 0 16 16 from 0",   "mono 16 0 16 16 from 0",
      "mono 32 0 8 16 from 0",     "mono 0 16 16 16 from 0",  "mono 16 16 16 16 from 0",
      "mono 32 16 8 16 from 0",    "mono 0 32 16 8 from 0",   "mono 16 32 16 8 from 0",
      "mono 32 32 8 8 from 0",
  };
  EXPECT_EQ(take(), expected);
}

TEST_F(FillDraw, DefaultTilingPiecesStartWhereThePhasePutsThem) {
  uint8_t bits[8] = {};
  const tile_bitmap tile{bits, 1, 8, 8};
  // Calling the default directly leaves no tile call in the log. The 20 columns from 3 split into
  // 5 up to the tile edge at 8, a full 8, and the last 7.
  EXPECT_EQ(dev_default_tile_rectangle(&rec.dev, &tile, 3, 0, 20, 1, 0, 1, 0, 0), 0);
  EXPECT_EQ(take(), (std::vector<std::string>{"mono 3 0 5 1 from 3", "mono 8 0 8 1 from 0", "mono 16 0 7 1 from 0"}));
  // Phase (2, 0): tile column (3 + 2) mod 8 = 5 first.
  EXPECT_EQ(dev_default_tile_rectangle(&rec.dev, &tile, 3, 0, 10, 1, 0, 1, 2, 0), 0);
  EXPECT_EQ(take(), (std::vector<std::string>{"mono 3 0 3 1 from 5", "mono 6 0 7 1 from 0"}));
}

TEST(FillDrawArithmetic, MultQuoAndRemAreFloorDivision) {
  // -21 / 2 is -10.5, which floors to -11 with remainder 1; -21 / -2 floors to 10 with remainder
  // -1, so the remainder takes the divisor's sign. The product 10000000000 needs more than 32 bits
  // before the division. A zero divisor yields 0 for both.
  struct {
    int32_t a, b, c, quo, rem;
  } const cases[] = {
      {7, 3, 2, 10, 1},     {-7, 3, 2, -11, 1},  {7, -3, -2, 10, -1},
      {100000, 100000, 3, 3333333333LL - 4294967296LL, 1},  // 32-bit truncation of the quotient
      {5, 5, 0, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kx_mult_quo(c.a, c.b, c.c), c.quo) << c.a << "*" << c.b << "/" << c.c;
    EXPECT_EQ(kx_mult_rem(c.a, c.b, c.c), c.rem) << c.a << "*" << c.b << "%" << c.c;
  }
}

}  // namespace
