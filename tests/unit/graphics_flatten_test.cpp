// Curve flattening: tolerance, the flatness clamp, loops, arcs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "graphics/path_ops.h"
#include "graphics_support.h"
#include "interp/errors.h"

namespace {

using namespace gfx_test;

// Flattens Bezier curves into lines and measures how far the lines and the true curve lie apart.
// The geometry helpers work in double precision and do not use the code under test: bezier gives
// points of the exact curve, and polyline_distance uses segment_distance to compare them with the
// polyline returned by flatten. The fixture tests at the end go through a graphics state instead,
// to check the flatness limits and the replacement of curves in the current path.
struct pt {
  double x, y;
};

// The four weights add up to 1; at t = 0.5 they are 1/8, 3/8, 3/8 and 1/8.
pt bezier(const pt (&c)[4], double t) {
  double u = 1 - t;
  double a = u * u * u, b = 3 * u * u * t, d = 3 * u * t * t, e = t * t * t;
  return {a * c[0].x + b * c[1].x + d * c[2].x + e * c[3].x, a * c[0].y + b * c[1].y + d * c[2].y + e * c[3].y};
}

double segment_distance(pt p, pt a, pt b) {
  double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
  // t is the place of the nearest point along the line, limited to the segment so that points
  // beyond an end are measured to that end. A segment of zero length uses t = 0, which avoids
  // dividing by zero.
  double t = len2 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

double polyline_distance(pt p, const std::vector<pt>& poly) {
  // With fewer than two points there is no segment and this huge value is returned, so any
  // tolerance check fails.
  double best = 1e300;
  for (size_t i = 1; i < poly.size(); i++) best = std::min(best, segment_distance(p, poly[i - 1], poly[i]));
  return best;
}

// Flattens one curve (pixel coordinates) and returns the polyline.
std::vector<pt> flatten(const pt (&c)[4], double flatness) {
  kx_path p;
  kx_path_init(&p, heap_alloc, heap_free);
  auto fx = [](double v) { return fixed_coord(std::lround(v * 4096)); };
  // The start point must be in the path first: kx_flatten_curve is given only the other three
  // points and goes on from there.
  kx_path_add_point(&p, fx(c[0].x), fx(c[0].y));
  EXPECT_EQ(kx_flatten_curve(&p, {fx(c[1].x), fx(c[1].y)}, {fx(c[2].x), fx(c[2].y)}, {fx(c[3].x), fx(c[3].y)},
                             kx_flatness_fixed(flatness)),
            0);
  std::vector<pt> out;
  // The first node holds the start point, so a curve that becomes a single line gives two points.
  for (const kx_segment* s = p.first_subpath; s; s = s->next) {
    EXPECT_NE(s->kind, s_curve);
    out.push_back({px(s->pt.x), px(s->pt.y)});
  }
  kx_path_release(&p);
  return out;
}

TEST(GraphicsFlatten, LinesStayWithinFlatnessOfTheCurve) {
  std::vector<std::array<pt, 4>> curves = {
      {{{100, 0}, {100, 55}, {55, 100}, {0, 100}}},         // a quarter circle of radius 100
      {{{0, 0}, {300, 0}, {-200, 100}, {100, 100}}},        // an S bend
      {{{10, 10}, {10, 400}, {400, 400}, {400, 10}}},       // a tall arch
      {{{0, 0}, {1000, 3}, {2000, -3}, {3000, 0}}},         // nearly straight, long
      {{{40.3, 100.3}, {-60.3, 100.3}, {160.3, 100.3}, {110.3, 100.3}}},  // on its chord, past both ends
      {{{29.412, 151.011}, {12.157, 183.007}, {101.785, 18.196}, {31.938, 129.911}}},  // a loop
  };
  // The fixed seed repeats the same random curves on every run, so a failure can be reproduced.
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> coord(-300, 300);
  for (int i = 0; i < 20; i++) curves.push_back({{{coord(rng), coord(rng)}, {coord(rng), coord(rng)},
                                                  {coord(rng), coord(rng)}, {coord(rng), coord(rng)}}});
  for (double flatness : {0.2, 1.0, 5.0}) {
    for (const auto& a : curves) {
      const pt c[4] = {a[0], a[1], a[2], a[3]};
      std::vector<pt> poly = flatten(c, flatness);
      ASSERT_GE(poly.size(), 2u);
      std::vector<pt> samples;
      for (int k = 0; k <= 4000; k++) samples.push_back(bezier(c, k / 4000.0));
      // The extra 0.01 pixel leaves room for coordinates rounded to 1/4096 pixel and for the gaps
      // between samples.
      const double tol = flatness + 0.01;
      // Every point of every line lies within the flatness of the curve...
      for (size_t i = 1; i < poly.size(); i++)
        for (int k = 0; k <= 8; k++) {
          // Nine points per line, both ends included. Checking only the vertices would miss a line
          // that cuts across a bend.
          pt q{poly[i - 1].x + (poly[i].x - poly[i - 1].x) * k / 8, poly[i - 1].y + (poly[i].y - poly[i - 1].y) * k / 8};
          ASSERT_LE(polyline_distance(q, samples), tol) << "flatness " << flatness << " line " << i;
        }
      // ...and the curve within the flatness of the lines.
      for (const pt& s : samples) ASSERT_LE(polyline_distance(s, poly), tol) << "flatness " << flatness;
    }
  }
}

TEST(GraphicsFlatten, StraightCurveIsOneLineAndCircleSeveral) {
  const pt straight[4] = {{0, 0}, {10, 5}, {20, 10}, {30, 15}};
  EXPECT_EQ(flatten(straight, 1).size(), 2u);
  const pt quarter[4] = {{100, 0}, {100, 55}, {55, 100}, {0, 100}};
  size_t n = flatten(quarter, 1).size();
  EXPECT_GT(n, 4u);
  EXPECT_GT(flatten(quarter, 0.2).size(), n);
}

TEST(GraphicsFlatten, LoopKeepsItsShape) {
  // The end point equals the start point: a teardrop reaching y = 75.
  const pt loop[4] = {{0, 0}, {100, 100}, {-100, 100}, {0, 0}};
  std::vector<pt> poly = flatten(loop, 0.5);
  ASSERT_GT(poly.size(), 4u);
  double top = 0;
  for (const pt& p : poly) top = std::max(top, p.y);
  // At t = 0.5 the height is 3/8 * 100 + 3/8 * 100 = 75, the top of the loop.
  EXPECT_NEAR(top, 75, 0.5);
}

struct GraphicsFlattenPath : GraphicsFixture {
  void SetUp() override {
    GraphicsFixture::SetUp();
    set_ctm(1, 0, 0, 1, 0, 0);
  }
};

TEST_F(GraphicsFlattenPath, FlatnessIsClamped) {
  kr_moveto(st, 0, 0);
  kr_curveto(st, 0, 300, 300, 300, 300, 0);
  auto flat = [&](double f) {
    kx_path out;
    kx_path_init(&out, heap_alloc, heap_free);
    // The result goes to a separate path, so every call starts from the same unflattened curve.
    EXPECT_EQ(kx_path_flatten(st->path, &out, f), 0);
    std::string s = dump(&out);
    kx_path_release(&out);
    return s;
  };
  EXPECT_EQ(flat(0.1), flat(0.2));
  EXPECT_EQ(flat(500), flat(100));
  // Shows that flatness has an effect between the limits; otherwise the two equalities above would
  // hold even if it were ignored.
  EXPECT_NE(flat(0.2), flat(1));
}

TEST_F(GraphicsFlattenPath, FlattenpathReplacesCurvesOnly) {
  kr_moveto(st, 0, 0), kr_lineto(st, 5, 0);
  const kx_subpath* chain = st->path->first_subpath;
  ASSERT_EQ(kr_flattenpath(st), 0);
  // The same pointer means that a path without curves keeps its segments and is not rebuilt.
  EXPECT_EQ(st->path->first_subpath, chain);  // nothing to do
  ASSERT_EQ(kr_arc(st, 0, 0, 100, 0, 360), 0);
  ASSERT_EQ(kr_flattenpath(st), 0);
  EXPECT_EQ(st->path->curve_count, 0);
  EXPECT_GT(st->path->segment_count, 16);
  // The vertices lie on the curves, which fall inside the circle by at most
  // 0.12 % of the radius (the 0.55 construction).
  const kx_segment* s = st->path->first_subpath->next->next;  // after the line to the arc start
  for (; s; s = s->next) {
    double r = std::hypot(px(s->pt.x), px(s->pt.y));
    EXPECT_LE(r, 100 + 0.01);
    // 0.12 % of 100 is 0.12 pixel, plus 0.01 for rounding. Only the vertices are checked, as the
    // lines between them fall further inside.
    EXPECT_GE(r, 100 - 0.13);
  }
}

}  // namespace
