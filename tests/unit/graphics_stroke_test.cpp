// Stroking: caps, joins and the miter limit under every CTM orientation,
// degenerate subpaths, thin lines, dash patterns.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "graphics/stroke.h"
#include "graphics_support.h"
#include "interp/errors.h"

namespace {

using namespace gfx_test;

// Device matrices under which strokes must look the same in user space.
struct ctm_case {
  const char* name;
  double m[6];
  bool keeps_angles;
};
const ctm_case ctms[] = {
    {"y-flipping device", {1, 0, 0, -1, 0, 1000}, true},
    {"upright device", {1, 0, 0, 1, 0, 0}, true},
    {"y-flipping device rotated 180", {-1, 0, 0, 1, 1000, 0}, true},
    {"upright device rotated 180", {-1, 0, 0, -1, 1000, 1000}, true},
    {"non-uniform scale", {2, 0, 0, -1.5, 0, 1000}, false},
    {"rotated 30 degrees and flipped", {0.8660254, -0.5, -0.5, -0.8660254, 400, 1000}, true},
};

struct point_case {
  double x, y;
  bool covered;
};

struct GraphicsStroke : GraphicsFixture {
  void use(const ctm_case& c) { set_ctm(c.m[0], c.m[1], c.m[2], c.m[3], c.m[4], c.m[5]); }
  void polyline(const std::vector<std::pair<double, double>>& pts, bool close = false) {
    kr_moveto(st, pts[0].first, pts[0].second);
    for (size_t i = 1; i < pts.size(); i++) kr_lineto(st, pts[i].first, pts[i].second);
    if (close) kr_closepath(st);
  }
  // Covered by one of the outline polygons (each is filled on its own),
  // for a point given in user space.
  bool covered(const kx_path* outline, double x, double y) {
    float_point d;
    kr_transform(st, x, y, &d);
    for (const kx_segment* s = outline->first_subpath; s; s = static_cast<const kx_subpath*>(s)->last->next) {
      kx_path one = *outline;
      one.first_subpath = one.current_subpath = const_cast<kx_subpath*>(static_cast<const kx_subpath*>(s));
      kx_segment* after = one.first_subpath->last->next;
      one.first_subpath->last->next = nullptr;
      int w = winding(&one, d.x, d.y);
      one.first_subpath->last->next = after;
      if (w != 0) return true;
    }
    return false;
  }
  void check(const char* what, const std::vector<point_case>& points) {
    for (const point_case& p : points)
      EXPECT_EQ(covered(st->path, p.x, p.y), p.covered) << what << " at " << p.x << ", " << p.y;
  }
};

TEST_F(GraphicsStroke, CapsLieOutsideTheLineInEveryOrientation) {
  struct {
    int cap;
    std::vector<point_case> points;
  } caps[] = {
      {0, {{150, 100, true}, {150, 109, true}, {150, 111, false}, {105, 100, true}, {95, 100, false},
           {205, 100, false}, {97, 105, false}}},
      {1, {{95, 100, true}, {205, 100, true}, {97, 105, true}, {93, 108, false}, {207.5, 107.5, false},
           {89, 100, false}, {150, 111, false}}},
      {2, {{95, 100, true}, {205, 100, true}, {93, 108, true}, {207, 107, true}, {89, 100, false},
           {211, 100, false}}},
  };
  for (const ctm_case& c : ctms) {
    for (auto& cap : caps) {
      ASSERT_EQ(kr_newpath(st), 0);
      use(c);
      ASSERT_EQ(kr_setlinewidth(st, 20), 0);
      ASSERT_EQ(kr_setlinecap(st, int16_t(cap.cap)), 0);
      polyline({{100, 100}, {200, 100}});
      ASSERT_EQ(kr_strokepath(st), 0);
      check((std::string(c.name) + ", cap " + std::to_string(cap.cap)).c_str(), cap.points);
    }
  }
}

TEST_F(GraphicsStroke, JoinsLieOutsideTheCornerInEveryOrientation) {
  // A left turn (in user space) at (200, 100): the outer corner is at (210, 90).
  struct {
    int join;
    std::vector<point_case> points;
  } joins[] = {
      {0, {{208, 92, true}, {207, 94, true}, {204, 96, true}, {192, 108, true}, {211, 89, false}}},
      {1, {{208, 92, false}, {207, 94, true}, {204, 96, true}, {192, 108, true}}},
      {2, {{208, 92, false}, {207, 94, false}, {204, 96, true}, {192, 108, true}}},
  };
  for (const ctm_case& c : ctms) {
    for (auto& j : joins) {
      ASSERT_EQ(kr_newpath(st), 0);
      use(c);
      ASSERT_EQ(kr_setlinewidth(st, 20), 0);
      ASSERT_EQ(kr_setlinejoin(st, int16_t(j.join)), 0);
      polyline({{100, 100}, {200, 100}, {200, 200}});
      ASSERT_EQ(kr_strokepath(st), 0);
      check((std::string(c.name) + ", join " + std::to_string(j.join)).c_str(), j.points);
      // The turn the other way: the outer corner moves to (210, 110).
      ASSERT_EQ(kr_newpath(st), 0);
      polyline({{100, 100}, {200, 100}, {200, 0}});
      ASSERT_EQ(kr_strokepath(st), 0);
      EXPECT_EQ(covered(st->path, 208, 108), j.join == 0) << c.name << ", join " << j.join << " turning right";
      EXPECT_TRUE(covered(st->path, 192, 92)) << c.name;
    }
  }
}

TEST_F(GraphicsStroke, MiterLimitBevelsSharpCorners) {
  // 10 degrees between the segments: the miter would be 11.5 widths long.
  // The limit applies to the corner as drawn in device space, so only CTMs
  // that keep angles are used here.
  const double a = 170 * std::numbers::pi / 180;
  for (const ctm_case& c : ctms) {
    if (!c.keeps_angles) continue;
    for (double limit : {10.0, 12.0}) {
      ASSERT_EQ(kr_newpath(st), 0);
      use(c);
      ASSERT_EQ(kr_setlinewidth(st, 20), 0);
      ASSERT_EQ(kr_setmiterlimit(st, limit), 0);
      polyline({{100, 100}, {200, 100}, {200 + 100 * std::cos(a), 100 + 100 * std::sin(a)}});
      ASSERT_EQ(kr_strokepath(st), 0);
      // 30 units out along the outer bisector of the corner.
      EXPECT_EQ(covered(st->path, 229.9, 97.4), limit > 11.5) << c.name << ", limit " << limit;
    }
    // A right angle's miter is 1.414 widths long: a limit of 1 bevels it
    // (and every other corner), 1.5 does not.
    for (double limit : {1.0, 1.5}) {
      ASSERT_EQ(kr_newpath(st), 0);
      use(c);
      ASSERT_EQ(kr_setlinewidth(st, 20), 0);
      ASSERT_EQ(kr_setmiterlimit(st, limit), 0);
      polyline({{100, 100}, {200, 100}, {200, 200}});
      ASSERT_EQ(kr_strokepath(st), 0);
      EXPECT_EQ(covered(st->path, 207, 93), limit > 1.414) << c.name << ", limit " << limit;
    }
  }
}

TEST_F(GraphicsStroke, MiterLimitIsJudgedInUserSpace) {
  // In user space the corner's miter is 8.6 widths long; stretched four
  // times across (and in the skewed variant) it looks blunter on the
  // device, but the limit applies to the figure as the program drew it.
  const double ctms[][6] = {{4, 0, 0, 1, 0, 0}, {4, 0, 0, -1, 0, 200}, {4, 1, 0, 1, 0, 0}};
  for (const auto& m : ctms) {
    for (double limit : {4.0, 10.0}) {
      ASSERT_EQ(kr_newpath(st), 0);
      set_ctm(m[0], m[1], m[2], m[3], m[4], m[5]);
      ASSERT_EQ(kr_setlinewidth(st, 2), 0);
      ASSERT_EQ(kr_setmiterlimit(st, limit), 0);
      polyline({{5, 20}, {12, 80}, {19, 20}});
      ASSERT_EQ(kr_strokepath(st), 0);
      EXPECT_EQ(covered(st->path, 12, 85), limit > 8.6) << m[0] << " " << m[1] << ", limit " << limit;
    }
  }
}

TEST_F(GraphicsStroke, RoundJoinsAreWholeDiscs) {
  // The first segment is shorter than half the width: the join's disc
  // reaches back past its start, and must still be covered there.
  for (const ctm_case& c : ctms) {
    if (!c.keeps_angles) continue;
    ASSERT_EQ(kr_newpath(st), 0);
    use(c);
    ASSERT_EQ(kr_setlinewidth(st, 40), 0);
    ASSERT_EQ(kr_setlinejoin(st, 1), 0);
    polyline({{100, 100}, {110, 100}, {110, 200}});
    ASSERT_EQ(kr_strokepath(st), 0);
    EXPECT_TRUE(covered(st->path, 93, 100)) << c.name;   // 17 back from the corner
    EXPECT_TRUE(covered(st->path, 96, 110)) << c.name;   // 17.2 from the corner
    EXPECT_FALSE(covered(st->path, 88, 100)) << c.name;  // 22 back: outside the disc
    ASSERT_EQ(kr_setlinejoin(st, 0), 0);
  }
}

TEST_F(GraphicsStroke, ZeroLengthSubpaths) {
  struct {
    int cap;
    std::vector<point_case> points;
  } caps[] = {
      {0, {{300, 300, false}}},
      {1, {{300, 300, true}, {300, 309, true}, {306, 306, true}, {308, 308, false}}},
      {2, {{300, 300, true}, {308, 308, true}, {292, 309, true}, {311, 300, false}}},
  };
  ASSERT_EQ(kr_setlinewidth(st, 20), 0);
  for (auto& cap : caps) {
    ASSERT_EQ(kr_newpath(st), 0);
    use(ctms[0]);
    ASSERT_EQ(kr_setlinecap(st, int16_t(cap.cap)), 0);
    polyline({{300, 300}, {300, 300}});
    ASSERT_EQ(kr_strokepath(st), 0);
    check(("zero length, cap " + std::to_string(cap.cap)).c_str(), cap.points);
    // A lone moveto paints nothing.
    ASSERT_EQ(kr_newpath(st), 0);
    kr_moveto(st, 300, 300);
    ASSERT_EQ(kr_strokepath(st), 0);
    EXPECT_EQ(st->path->segment_count, 0);
  }
}

TEST_F(GraphicsStroke, ClosedSubpathsAreJoinedNotCapped) {
  struct {
    bool closed;
    int join;
    bool corner_covered;
  } cases[] = {{true, 2, false}, {true, 0, true}, {false, 2, true}};
  for (auto& c : cases) {
    ASSERT_EQ(kr_newpath(st), 0);
    use(ctms[0]);
    ASSERT_EQ(kr_setlinewidth(st, 20), 0);
    ASSERT_EQ(kr_setlinecap(st, 2), 0);
    ASSERT_EQ(kr_setlinejoin(st, int16_t(c.join)), 0);
    if (c.closed)
      polyline({{100, 100}, {200, 100}, {200, 200}, {100, 200}}, true);
    else
      polyline({{100, 100}, {200, 100}, {200, 200}, {100, 200}, {100, 100}});
    ASSERT_EQ(kr_strokepath(st), 0);
    // Beyond the bevel of the start corner, inside a square cap there.
    EXPECT_EQ(covered(st->path, 92, 92), c.corner_covered) << c.closed << " " << c.join;
  }
}

TEST_F(GraphicsStroke, ZeroLengthSegmentsMakeNoJoins) {
  // Each path once with repeated points (a zero-length segment has no
  // direction to join with) and once without: the outlines must agree.
  // The high miter limit makes any spurious join a long spike.
  struct {
    const char* name;
    std::vector<std::pair<double, double>> plain, repeated;
    bool closed;
  } cases[] = {
      {"straight line with a repeated point",
       {{300, 100}, {200, 117.6}, {100, 135.2}},
       {{300, 100}, {200, 117.6}, {200, 117.6}, {100, 135.2}},
       false},
      {"triangle returning to its start before closepath",
       {{100, 100}, {300, 100}, {200, 250}},
       {{100, 100}, {300, 100}, {200, 250}, {200, 250}, {100, 100}},
       true},
  };
  auto outline = [&](const std::vector<std::pair<double, double>>& pts, bool closed) {
    EXPECT_EQ(kr_newpath(st), 0);
    use(ctms[1]);
    kr_setlinewidth(st, 20);
    kr_setmiterlimit(st, 100);
    polyline(pts, closed);
    EXPECT_EQ(kr_strokepath(st), 0);
    std::vector<bool> grid;
    for (double y = -60.5; y < 400; y += 3)
      for (double x = -40.5; x < 500; x += 3) grid.push_back(covered(st->path, x, y));
    return grid;
  };
  for (auto& c : cases) EXPECT_EQ(outline(c.plain, c.closed), outline(c.repeated, c.closed)) << c.name;
}

TEST_F(GraphicsStroke, StrokepathOfOneSegment) {
  use(ctms[1]);
  ASSERT_EQ(kr_setlinewidth(st, 4), 0);
  polyline({{10, 10}, {30, 10}});
  ASSERT_EQ(kr_strokepath(st), 0);
  EXPECT_EQ(st->path->subpath_count, 1);
  EXPECT_EQ(dump(st->path), "M 10 8 L 10 12 L 30 12 L 30 8 Z @ 10 8");
}

struct recorded {
  int fills = 0, lines = 0, fail_with = 0;
  std::vector<fixed_box> boxes;
  std::vector<fixed_coord> line_coords;
};

int record_fill(void* closure, kx_path* polygon, kr_state*) {
  auto* r = static_cast<recorded*>(closure);
  r->fills++;
  fixed_box b;
  kx_path_bbox(polygon, &b);
  r->boxes.push_back(b);
  return r->fail_with;
}

int record_line(void* closure, fixed_coord x0, fixed_coord y0, fixed_coord x1, fixed_coord y1, kr_state*) {
  auto* r = static_cast<recorded*>(closure);
  r->lines++;
  r->line_coords.insert(r->line_coords.end(), {x0, y0, x1, y1});
  return 0;
}

TEST_F(GraphicsStroke, ThinLinesGoToTheLineDrawerInsideARectangularClip) {
  use(ctms[1]);
  ASSERT_EQ(kr_setlinewidth(st, 0), 0);
  polyline({{10, 10}, {30, 10}, {30, 40}});
  recorded r;
  kx_stroke_sink sink{record_fill, record_line, &r};
  ASSERT_EQ(kx_stroke(st->path, st, &sink), 0);
  EXPECT_EQ(r.lines, 2);
  EXPECT_EQ(r.fills, 0);
  EXPECT_EQ(r.line_coords, (std::vector<fixed_coord>{10 * 4096, 10 * 4096, 30 * 4096, 10 * 4096, 30 * 4096,
                                                      10 * 4096, 30 * 4096, 40 * 4096}));
  // Reaching outside the page: a one-pixel band, filled.
  ASSERT_EQ(kr_newpath(st), 0);
  polyline({{-10, 10}, {30, 10}});
  r = recorded{};
  ASSERT_EQ(kx_stroke(st->path, st, &sink), 0);
  EXPECT_EQ(r.lines, 0);
  ASSERT_EQ(r.fills, 1);
  EXPECT_EQ(r.boxes[0].y1 - r.boxes[0].y0, 4096);
  EXPECT_EQ(r.boxes[0].x0, -10 * 4096);
  // The sink's failures end the stroke.
  ASSERT_EQ(kr_setlinewidth(st, 5), 0);
  polyline({{50, 50}, {60, 60}, {70, 50}});
  r = recorded{};
  r.fail_with = e_VMerror;
  EXPECT_EQ(kx_stroke(st->path, st, &sink), e_VMerror);
  EXPECT_EQ(r.fills, 1);
}

TEST(GraphicsStrokeGeometry, LineIntersection) {
  struct {
    fixed_point p1, d1, p2, d2, expected;
  } cases[] = {
      {{0, 0}, {1, 0}, {5, 7}, {0, 3}, {5, 0}},
      {{10, 10}, {1, 1}, {30, 0}, {-1, 1}, {15, 15}},
      {{3, 4}, {2, 0}, {9, 9}, {-4, 0}, {3, 4}},  // parallel: p1
      // The intersection lies beyond the fixed_coord range: p1.
      {{0, 0}, {1, 0}, {0, 5}, {1 << 30, 1}, {0, 0}},
  };
  for (auto& c : cases) {
    fixed_point r;
    kx_line_intersect(c.p1, c.d1, c.p2, c.d2, &r);
    EXPECT_EQ(r.x, c.expected.x);
    EXPECT_EQ(r.y, c.expected.y);
  }
}

TEST_F(GraphicsStroke, SingularCtmIsUndefined) {
  polyline({{10, 10}, {30, 10}});
  const std::string path = dump(st->path);
  set_ctm(1, 1, 1, 1, 0, 0);
  EXPECT_EQ(kr_strokepath(st), e_undefinedresult);
  EXPECT_EQ(dump(st->path), path);
}

struct GraphicsDash : GraphicsStroke {
  std::string dash(std::vector<float> pattern, double offset) {
    EXPECT_EQ(kr_setdash(st, pattern.data(), uint16_t(pattern.size()), offset), 0);
    kx_path out;
    kx_path_init(&out, heap_alloc, heap_free);
    EXPECT_EQ(kx_dash_subpath(st->path->first_subpath, &out, st), 0);
    std::string s = dump(&out);
    subpaths = out.subpath_count;
    kx_path_release(&out);
    return s;
  }
  int subpaths = 0;
};

TEST_F(GraphicsDash, DashesFollowThePatternInUserSpace) {
  struct {
    const char* name;
    double scale;
    std::vector<std::pair<double, double>> pts;
    bool closed;
    std::vector<float> pattern;
    double offset;
    const char* expected;
  } cases[] = {
      {"open line", 1, {{0, 0}, {40, 0}}, false, {10, 5}, 0,
       "M 0 0 L 10 0 M 15 0 L 25 0 M 30 0 L 40 0 @ 40 0"},
      {"offset into the gap", 1, {{0, 0}, {40, 0}}, false, {10, 5}, 12,
       "M 3 0 L 13 0 M 18 0 L 28 0 M 33 0 L 40 0 @ 40 0"},
      {"lengths measured in user space", 2, {{0, 0}, {40, 0}}, false, {10, 10}, 0,
       "M 0 0 L 20 0 M 40 0 L 60 0 @ 80 0"},
      {"pattern longer than the path", 1, {{0, 0}, {40, 0}, {40, 10}}, false, {100, 5}, 0,
       "M 0 0 L 40 0 L 40 10 @ 40 10"},
      {"closed and inked all round stays closed", 1, {{0, 0}, {40, 0}, {40, 40}}, true, {500}, 0,
       "M 0 0 L 40 0 L 40 40 Z @ 0 0"},
  };
  for (auto& c : cases) {
    ASSERT_EQ(kr_newpath(st), 0);
    set_ctm(c.scale, 0, 0, c.scale, 0, 0);
    polyline(c.pts, c.closed);
    EXPECT_EQ(dash(c.pattern, c.offset), c.expected) << c.name;
  }
}

TEST_F(GraphicsDash, TheDashAcrossTheStartOfAClosedPathIsOnePiece) {
  set_ctm(1, 0, 0, 1, 0, 0);
  polyline({{0, 0}, {40, 0}, {40, 40}, {0, 40}}, true);
  std::string s = dash({10, 5}, 0);
  EXPECT_EQ(subpaths, 10);
  EXPECT_EQ(s.substr(s.rfind("M 0 10")), "M 0 10 L 0 0 L 10 0 @ 10 0");
  // Stroked, that piece gets a miter join at the corner instead of two caps.
  ASSERT_EQ(kr_newpath(st), 0);
  polyline({{100, 100}, {140, 100}, {140, 140}, {100, 140}}, true);
  ASSERT_EQ(kr_setlinewidth(st, 4), 0);
  ASSERT_EQ(kr_strokepath(st), 0);
  EXPECT_TRUE(covered(st->path, 98.5, 98.5));
  EXPECT_FALSE(covered(st->path, 112.5, 101));  // in the first gap
}

}  // namespace
