// Insideness tests (graphics/inside.h) against rectangles, whose touched
// pixels are known exactly, and the setbbox box of the path operations.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "graphics/inside.h"
#include "graphics/path_aside.h"
#include "graphics/path_ops.h"
#include "graphics_support.h"
#include "interp/errors.h"

namespace {

using namespace gfx_test;

struct GraphicsInside : GraphicsFixture {
  void SetUp() override {
    GraphicsFixture::SetUp();
    set_ctm(1, 0, 0, 1, 0, 0);  // user space = device pixels
  }
  // The rectangle as the current path, drawn one way or the other.
  void rectangle(double x0, double y0, double x1, double y1, bool reversed = false) {
    ASSERT_EQ(kr_newpath(st), 0);
    ASSERT_EQ(kr_moveto(st, x0, y0), 0);
    if (reversed) {
      ASSERT_EQ(kr_lineto(st, x0, y1), 0);
      ASSERT_EQ(kr_lineto(st, x1, y1), 0);
      ASSERT_EQ(kr_lineto(st, x1, y0), 0);
    } else {
      ASSERT_EQ(kr_lineto(st, x1, y0), 0);
      ASSERT_EQ(kr_lineto(st, x1, y1), 0);
      ASSERT_EQ(kr_lineto(st, x0, y1), 0);
    }
    ASSERT_EQ(kr_closepath(st), 0);
  }
  bool fill_at(double x, double y, int rule = -1) {
    kr_aperture a;
    kr_aperture_point(st, x, y, &a);
    bool inside = false;
    EXPECT_EQ(kr_inside_fill(st, st->path, rule, &a, &inside), 0);
    return inside;
  }
};

// The pixels a closed interval [lo, hi] touches: ceil(lo) - 1 .. floor(hi).
struct span {
  long first, last;
};
span touched(double lo, double hi) { return {long(std::ceil(lo)) - 1, long(std::floor(hi))}; }
bool meets(span a, span b) { return a.first <= b.last && b.first <= a.last; }

TEST_F(GraphicsInside, PointsAgainstRandomRectangles) {
  std::mt19937 rng(15);
  std::uniform_real_distribution<double> coord(0, 40);
  for (int i = 0; i < 400; i++) {
    double x0 = coord(rng), x1 = coord(rng), y0 = coord(rng), y1 = coord(rng);
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    // Quarter-pixel corners: exact in fixed point, and often on pixel edges.
    x0 = std::floor(x0 * 4) / 4, x1 = std::floor(x1 * 4) / 4, y0 = std::floor(y0 * 4) / 4, y1 = std::floor(y1 * 4) / 4;
    rectangle(x0, y0, x1, y1, i % 2 == 1);
    const double px = coord(rng), py = coord(rng);
    const span sx = touched(x0, x1), sy = touched(y0, y1);
    const long ix = long(std::floor(px)), iy = long(std::floor(py));
    // Rectangles of no width or height count on the pixels their edges touch.
    const bool want = ix >= sx.first && ix <= sx.last && iy >= sy.first && iy <= sy.last;
    EXPECT_EQ(fill_at(px, py, i % 3 == 0 ? 1 : -1), want)
        << "rect " << x0 << " " << y0 << " " << x1 << " " << y1 << " point " << px << " " << py;
  }
}

TEST_F(GraphicsInside, AperturesAgainstRandomRectangles) {
  std::mt19937 rng(151);
  std::uniform_real_distribution<double> coord(0, 30), size(0.25, 8);
  for (int i = 0; i < 300; i++) {
    auto quarter = [](double v) { return std::floor(v * 4) / 4; };
    const double ax = quarter(coord(rng)), ay = quarter(coord(rng)), aw = quarter(size(rng)), ah = quarter(size(rng));
    const double px = quarter(coord(rng)), py = quarter(coord(rng)), pw = quarter(size(rng)), ph = quarter(size(rng));
    rectangle(ax, ay, ax + aw, ay + ah);
    kx_path aperture;
    kr_path_take(st, &aperture);
    rectangle(px, py, px + pw, py + ph, i % 2 == 0);
    kr_aperture a;
    kr_aperture_path(&aperture, &a);
    bool inside = false;
    ASSERT_EQ(kr_inside_fill(st, st->path, i % 3 == 0 ? 1 : -1, &a, &inside), 0);
    const bool want = meets(touched(ax, ax + aw), touched(px, px + pw)) && meets(touched(ay, ay + ah), touched(py, py + ph));
    EXPECT_EQ(inside, want) << "aperture " << ax << " " << ay << " " << aw << " " << ah << " path " << px << " " << py
                            << " " << pw << " " << ph;
    kx_path_release(&aperture);
  }
}

TEST_F(GraphicsInside, StrokesOfRandomWidths) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> width(0.5, 10), coord(0, 40);
  for (int i = 0; i < 200; i++) {
    const double w = std::floor(width(rng) * 4) / 4;
    ASSERT_EQ(kr_setlinewidth(st, w), 0);
    ASSERT_EQ(kr_setlinecap(st, 0), 0);
    ASSERT_EQ(kr_newpath(st), 0);
    ASSERT_EQ(kr_moveto(st, 5, 20), 0);
    ASSERT_EQ(kr_lineto(st, 35, 20), 0);
    const double x = coord(rng), y = coord(rng);
    kr_aperture a;
    kr_aperture_point(st, x, y, &a);
    bool inside = false;
    ASSERT_EQ(kr_inside_stroke(st, st->path, nullptr, &a, &inside), 0);
    const span sx = touched(5, 35), sy = touched(20 - w / 2, 20 + w / 2);
    const long ix = long(std::floor(x)), iy = long(std::floor(y));
    EXPECT_EQ(inside, ix >= sx.first && ix <= sx.last && iy >= sy.first && iy <= sy.last)
        << "width " << w << " point " << x << " " << y;
  }
}

TEST_F(GraphicsInside, RulesCurvesAndEmptyPaths) {
  // A square inside a square, the same way round: a hole under even-odd.
  rectangle(0, 0, 20, 20);
  ASSERT_EQ(kr_moveto(st, 5, 5), 0);
  ASSERT_EQ(kr_lineto(st, 15, 5), 0);
  ASSERT_EQ(kr_lineto(st, 15, 15), 0);
  ASSERT_EQ(kr_lineto(st, 5, 15), 0);
  EXPECT_TRUE(fill_at(10, 10, -1));
  EXPECT_FALSE(fill_at(10, 10, 1));
  EXPECT_TRUE(fill_at(2, 2, 1));
  // A circle of radius 10: flattened, tested by its pixels.
  ASSERT_EQ(kr_newpath(st), 0);
  ASSERT_EQ(kr_arc(st, 50, 50, 10, 0, 360), 0);
  EXPECT_TRUE(fill_at(50, 50));
  EXPECT_TRUE(fill_at(50, 59.5));
  EXPECT_FALSE(fill_at(50, 61.5));
  EXPECT_FALSE(fill_at(58, 58));
  // An empty path, and one of a moveto only, paint nothing.
  ASSERT_EQ(kr_newpath(st), 0);
  EXPECT_FALSE(fill_at(0, 0));
  ASSERT_EQ(kr_moveto(st, 3, 3), 0);
  EXPECT_FALSE(fill_at(3, 3));
}

TEST_F(GraphicsInside, PointsGoThroughTheCtm) {
  set_ctm(0, 2, -2, 0, 100, 0);  // rotated by 90 degrees and scaled by 2
  rectangle(0, 0, 10, 5);        // device x 90 .. 100, y 0 .. 20
  EXPECT_TRUE(fill_at(1, 1));
  EXPECT_FALSE(fill_at(1, 6));
  kr_aperture a;
  kr_aperture_point(st, 1, 1, &a);  // device (98, 2)
  EXPECT_EQ(a.pixel.x0, 98 * fixed_one);
  EXPECT_EQ(a.pixel.y0, 2 * fixed_one);
  EXPECT_EQ(a.pixel.x1, 99 * fixed_one);
}

struct GraphicsSetbbox : GraphicsFixture {
  void SetUp() override {
    GraphicsFixture::SetUp();
    set_ctm(1, 0, 0, 1, 0, 0);
  }
};

TEST_F(GraphicsSetbbox, PointsOutsideTheBoxAreRangecheck) {
  ASSERT_EQ(kr_setbbox(st, 0, 0, 10, 10), 0);
  ASSERT_EQ(kr_moveto(st, 1, 1), 0);
  ASSERT_EQ(kr_lineto(st, 10, 10), 0);
  EXPECT_EQ(kr_lineto(st, 10.5, 10), e_rangecheck);
  EXPECT_EQ(kr_rlineto(st, 1, 0), e_rangecheck);
  EXPECT_EQ(kr_moveto(st, -1, 0), e_rangecheck);
  EXPECT_EQ(kr_rmoveto(st, 0, 1), e_rangecheck);
  EXPECT_EQ(kr_curveto(st, 1, 1, 11, 1, 2, 2), e_rangecheck);
  EXPECT_EQ(kr_rcurveto(st, 0, 0, 0, 0, -11, 0), e_rangecheck);
  EXPECT_EQ(kr_arc(st, 5, 5, 6, 0, 90), e_rangecheck);
  EXPECT_EQ(dump(st->path), "M 1 1 L 10 10 @ 10 10");
  // A second box widens the first; pathbbox reports it.
  ASSERT_EQ(kr_setbbox(st, 5, 5, 20, 12), 0);
  ASSERT_EQ(kr_lineto(st, 20, 12), 0);
  float_rect r;
  ASSERT_EQ(kr_pathbbox(st, &r), 0);
  EXPECT_EQ(r.x0, 0);
  EXPECT_EQ(r.y1, 12);
  EXPECT_EQ(r.x1, 20);
  EXPECT_EQ(kr_setbbox(st, 1, 0, 0, 1), e_rangecheck);
  // newpath ends it.
  ASSERT_EQ(kr_newpath(st), 0);
  EXPECT_EQ(kr_moveto(st, 100, 100), 0);
}

TEST_F(GraphicsSetbbox, TheBoxCoversTheRotatedCornersAndSurvivesUnsharing) {
  set_ctm(0, 1, -1, 0, 50, 0);  // (x, y) -> (50 - y, x)
  ASSERT_EQ(kr_setbbox(st, 0, 0, 10, 20), 0);  // device x 30 .. 50, y 0 .. 10
  EXPECT_EQ(st->path->limit.x0, 30 * fixed_one);
  EXPECT_EQ(st->path->limit.y1, 10 * fixed_one);
  ASSERT_EQ(kr_moveto(st, 10, 20), 0);
  ASSERT_EQ(kr_lineto(st, 0, 0), 0);
  ASSERT_EQ(kr_gsave(st), 0);
  // The copy made when the gsave's path first changes keeps the box.
  EXPECT_EQ(kr_lineto(st, 5, 5), 0);
  EXPECT_EQ(kr_lineto(st, 11, 5), e_rangecheck);
  ASSERT_EQ(kr_grestore(st), 0);
  EXPECT_EQ(kr_lineto(st, 5, 21), e_rangecheck);
}

}  // namespace
