// Path construction, sharing between saved states, arcs, bounding boxes,
// reversal and enumeration.
#include <gtest/gtest.h>

#include <functional>

#include "graphics/path_ops.h"
#include "graphics_support.h"
#include "interp/errors.h"

namespace {

using namespace gfx_test;

// Checks path construction and the operations on finished paths, mostly by comparing the text that
// dump makes of a path: M, L, C and Z for its segments, then @ and the current position. Set-up
// installs an identity CTM, so user coordinates equal pixels and the expected strings can be read
// directly. Saved states share one segment chain until one of them changes it, and the sharing
// tests compare chain pointers and heap block counts to see when a copy is made or released. The
// closing test works on a bare kx_path, without a graphics state, to reach the segment limit.
struct GraphicsPath : GraphicsFixture {
  void SetUp() override {
    // The base set-up runs first, since the identity CTM has to replace the device's flipped one.
    GraphicsFixture::SetUp();
    set_ctm(1, 0, 0, 1, 0, 0);  // user space = device pixels
  }
};

TEST_F(GraphicsPath, ConstructionSequences) {
  struct {
    const char* name;
    std::function<void(kr_state*)> build;
    const char* expected;
  } cases[] = {
      {"movetos replace the position",
       [](kr_state* s) { kr_moveto(s, 1, 1), kr_moveto(s, 2, 2), kr_lineto(s, 3, 3); }, "M 2 2 L 3 3 @ 3 3"},
      {"lineto after closepath starts at the start point",
       [](kr_state* s) {
         // Closing puts the current point back at 0 0 but ends the subpath, so the following line
         // has to open a new one there, hence the second M 0 0.
         kr_moveto(s, 0, 0), kr_lineto(s, 10, 0), kr_lineto(s, 10, 10), kr_closepath(s), kr_lineto(s, 5, 5);
       },
       "M 0 0 L 10 0 L 10 10 Z M 0 0 L 5 5 @ 5 5"},
      {"closepath without an open subpath adds nothing",
       [](kr_state* s) { kr_moveto(s, 1, 1), kr_closepath(s); }, "@ 1 1"},
      {"a trailing moveto is only a position",
       [](kr_state* s) { kr_moveto(s, 0, 0), kr_lineto(s, 1, 0), kr_moveto(s, 5, 5); }, "M 0 0 L 1 0 @ 5 5"},
      {"rcurveto is relative to one point",
       [](kr_state* s) { kr_moveto(s, 100, 100), kr_rcurveto(s, 10, 0, 20, 0, 30, 0); },
       "M 100 100 C 110 100 120 100 130 100 @ 130 100"},
      {"rmoveto after closepath moves from the start point",
       [](kr_state* s) {
         // The close returns the position to 2 2, so the relative move leads to 3 3 and the
         // relative line to 3 6.
         kr_moveto(s, 2, 2), kr_lineto(s, 4, 2), kr_closepath(s), kr_rmoveto(s, 1, 1), kr_rlineto(s, 0, 3);
       },
       "M 2 2 L 4 2 Z M 3 3 L 3 6 @ 3 6"},
  };
  for (auto& c : cases) {
    ASSERT_EQ(kr_newpath(st), 0);
    c.build(st);
    EXPECT_EQ(dump(st->path), c.expected) << c.name;
  }
}

TEST_F(GraphicsPath, OperationsNeedACurrentPoint) {
  EXPECT_EQ(kr_lineto(st, 1, 1), e_nocurrentpoint);
  EXPECT_EQ(kr_rlineto(st, 1, 1), e_nocurrentpoint);
  EXPECT_EQ(kr_rmoveto(st, 1, 1), e_nocurrentpoint);
  EXPECT_EQ(kr_curveto(st, 1, 1, 2, 2, 3, 3), e_nocurrentpoint);
  EXPECT_EQ(kr_rcurveto(st, 1, 1, 2, 2, 3, 3), e_nocurrentpoint);
  float_point p;
  EXPECT_EQ(kr_currentpoint(st, &p), e_nocurrentpoint);
  // With no current point, closing is a successful no-op, while the drawing operations above
  // report an error.
  EXPECT_EQ(kr_closepath(st), 0);
  EXPECT_EQ(dump(st->path), "");
}

TEST_F(GraphicsPath, GsaveSharesSegmentsUntilAChange) {
  ASSERT_EQ(kr_gsave(st), 0);  // so that grestore keeps its bottom copy
  // The final moveto is held only as a position; the line drawn after the gsave is what turns it
  // into a subpath.
  kr_moveto(st, 0, 0), kr_lineto(st, 10, 0), kr_moveto(st, 20, 20);
  const std::string before = dump(st->path);
  const size_t blocks = heap_get_stats().blocks;
  const kx_subpath* chain = st->path->first_subpath;
  ASSERT_EQ(kr_gsave(st), 0);
  // The same pointer on both sides proves that saving the state copied no segments.
  EXPECT_EQ(st->path->first_subpath, chain);
  EXPECT_EQ(st->path->shares_segments, 1);
  // The first change must give this state a chain of its own, or the line would also appear in the
  // saved path.
  ASSERT_EQ(kr_lineto(st, 30, 20), 0);
  EXPECT_EQ(st->path->shares_segments, 0);
  EXPECT_NE(st->path->first_subpath, chain);
  EXPECT_EQ(dump(st->path), "M 0 0 L 10 0 M 20 20 L 30 20 @ 30 20");
  EXPECT_EQ(dump(st->saved->path), before);
  EXPECT_EQ(st->saved->path->first_subpath, chain);
  ASSERT_EQ(kr_grestore(st), 0);
  EXPECT_EQ(dump(st->path), before);
  EXPECT_EQ(st->path->first_subpath, chain);
  // An equal count means that the private chain was freed along with the inner state and the
  // shared one was kept.
  EXPECT_EQ(heap_get_stats().blocks, blocks);
  // newpath inside a gsave releases nothing of the saved path.
  ASSERT_EQ(kr_gsave(st), 0);
  ASSERT_EQ(kr_newpath(st), 0);
  ASSERT_EQ(kr_grestore(st), 0);
  EXPECT_EQ(dump(st->path), before);
}

TEST_F(GraphicsPath, TranslatingASharedPathCopiesIt) {
  kr_moveto(st, 1, 1), kr_lineto(st, 2, 2);
  ASSERT_EQ(kr_gsave(st), 0);
  // Translation rewrites the coordinates of existing segments, so a shared chain has to be copied
  // first. The shift is 1 pixel in x and 2 in y.
  ASSERT_EQ(kx_path_translate(st->path, 4096, 2 * 4096), 0);
  EXPECT_EQ(dump(st->path), "M 2 3 L 3 4 @ 3 4");
  EXPECT_EQ(dump(st->saved->path), "M 1 1 L 2 2 @ 2 2");
}

TEST_F(GraphicsPath, ArcsBecomeBezierPieces) {
  struct {
    const char* name;
    std::function<int(kr_state*)> build;
    const char* expected;
  } cases[] = {
      {"a quarter: controls 0.55 r along the tangents", [](kr_state* s) { return kr_arc(s, 0, 0, 100, 0, 90); },
       "M 100 0 C 100 55 55 100 0 100 @ 0 100"},
      {"an arc from a current point starts with a line",
       [](kr_state* s) { return kr_moveto(s, 0, 0), kr_arc(s, 50, 0, 10, 180, 270); },
       "M 0 0 L 40 0 C 40 -5.5 44.5 -10 50 -10 @ 50 -10"},
      {"equal angles: a move and a zero-length curve", [](kr_state* s) { return kr_arc(s, 5, 5, 10, 0, 0); },
       "M 15 5 C 15 5 15 5 15 5 @ 15 5"},
      {"arcto with a corner", [](kr_state* s) { return kr_moveto(s, 0, 0), kr_arcto(s, 10, 0, 10, 10, 5, nullptr); },
       "M 0 0 L 5 0 C 7.75 0 10 2.25 10 5 @ 10 5"},
  };
  for (auto& c : cases) {
    ASSERT_EQ(kr_newpath(st), 0);
    // In the arcto case the radius of 5 puts the tangent points at 5 0 and 10 5, and the controls
    // lie 0.55 * 5 = 2.75 from them towards the corner: 7.75 0 and 10 2.25.
    ASSERT_EQ(c.build(st), 0) << c.name;
    EXPECT_EQ(dump(st->path), c.expected) << c.name;
  }
}

TEST_F(GraphicsPath, ArcSweepsCountTheirQuarters) {
  struct {
    double a1, a2;
    bool clockwise;
    int curves;
    double end_x, end_y;
  } cases[] = {
      {0, 360, false, 4, 100, 0},  {90, 0, false, 3, 100, 0}, {90, 0, true, 1, 100, 0}, {0, 90, true, 3, 0, 100},
      {-45, 45, false, 1, 70.71, 70.71}, {10, 10, true, 1, 98.48, 17.36},
      // The end angle moves by whole turns only until it passes the start:
      // longer sweeps go round again, and 360 0 arc is no sweep at all.
      {0, 720, false, 8, 100, 0}, {0, 405, false, 5, 70.71, 70.71}, {360, 0, false, 1, 100, 0},
      {300, -300, false, 2, 50, 86.60}, {-306, 142, true, 4, -78.80, 61.57}, {0, -360, true, 4, 100, 0},
  };
  for (auto& c : cases) {
    ASSERT_EQ(kr_newpath(st), 0);
    // The curve count is the sweep divided by 90 degrees, rounded up, with at least one curve.
    // From 300 to -300 the end moves up to 60 and then 420, a sweep of 120 and so two curves.
    // Clockwise from -306 to 142 it moves down to -578, a sweep of 272 and so four.
    ASSERT_EQ((c.clockwise ? kr_arcn : kr_arc)(st, 0, 0, 100, c.a1, c.a2), 0);
    EXPECT_EQ(st->path->curve_count, c.curves) << c.a1 << " " << c.a2;
    EXPECT_NEAR(px(st->path->position.x), c.end_x, 0.01);
    EXPECT_NEAR(px(st->path->position.y), c.end_y, 0.01);
  }
}

TEST_F(GraphicsPath, ArcErrors) {
  kr_moveto(st, 3, 3);
  EXPECT_EQ(kr_arc(st, 0, 0, -1, 0, 90), e_rangecheck);
  EXPECT_EQ(kr_arcn(st, 0, 0, -1, 0, 90), e_rangecheck);
  // A negative radius gives a different error here than in the two arc calls above.
  EXPECT_EQ(kr_arcto(st, 1, 1, 2, 2, -1, nullptr), e_undefinedresult);
  // The failed calls added no segment and left the current point where it was.
  EXPECT_EQ(dump(st->path), "@ 3 3");
  ASSERT_EQ(kr_newpath(st), 0);
  float t[4];
  EXPECT_EQ(kr_arcto(st, 1, 1, 2, 2, 1, t), e_nocurrentpoint);
  // Collinear points: a line to the corner, reported twice.
  kr_moveto(st, 0, 0);
  // Points on one line leave no corner to round, so the path gets a line and no curve.
  ASSERT_EQ(kr_arcto(st, 10, 0, 20, 0, 5, t), 0);
  EXPECT_EQ(dump(st->path), "M 0 0 L 10 0 @ 10 0");
  EXPECT_EQ(std::vector<float>(t, t + 4), (std::vector<float>{10, 0, 10, 0}));
  kr_moveto(st, 0, 0);
  ASSERT_EQ(kr_arcto(st, 10, 0, 10, 10, 5, t), 0);
  // The two tangent points, each 5 units from the corner at 10 0.
  EXPECT_EQ(std::vector<float>(t, t + 4), (std::vector<float>{5, 0, 10, 5}));
}

TEST_F(GraphicsPath, BoundingBoxIncludesControlPointsAndGrows) {
  float_rect r;
  EXPECT_EQ(kr_pathbbox(st, &r), e_nocurrentpoint);
  kr_moveto(st, 7, 8);
  // A lone moveto has no segments but still gives a box, shrunk to its single point.
  ASSERT_EQ(kr_pathbbox(st, &r), 0);
  EXPECT_EQ(r.x0, 7); EXPECT_EQ(r.x1, 7); EXPECT_EQ(r.y0, 8); EXPECT_EQ(r.y1, 8);
  kr_moveto(st, 0, 0);
  kr_curveto(st, -5, 20, 30, -10, 10, 10);
  fixed_box b;
  ASSERT_EQ(kx_path_bbox(st->path, &b), 0);
  // The curve does not reach its control points, yet the box does: x runs from -5 to 30 because of
  // the controls alone.
  EXPECT_EQ(b.x0, -5 * 4096); EXPECT_EQ(b.x1, 30 * 4096); EXPECT_EQ(b.y0, -10 * 4096); EXPECT_EQ(b.y1, 20 * 4096);
  kr_lineto(st, 50, 50);
  kr_moveto(st, -20, 3), kr_lineto(st, -19, 3);
  // Asking again after more segments were added must widen the earlier answer: the second subpath
  // sets x0, and the line to 50 50 sets y1.
  ASSERT_EQ(kx_path_bbox(st->path, &b), 0);
  EXPECT_EQ(b.x0, -20 * 4096); EXPECT_EQ(b.y1, 50 * 4096);
  // Through a rotated CTM the box comes back in user space.
  ASSERT_EQ(kr_newpath(st), 0);
  // This maps x, y to 100 - 2y, 100 + 2x, so the ends land on 96 102 and 88 108. The smaller
  // device x belongs to the larger user y, and mapping the box back has to sort its limits again.
  set_ctm(0, 2, -2, 0, 100, 100);
  kr_moveto(st, 1, 2), kr_lineto(st, 4, 6);
  ASSERT_EQ(kr_pathbbox(st, &r), 0);
  EXPECT_NEAR(r.x0, 1, 1e-5); EXPECT_NEAR(r.y0, 2, 1e-5); EXPECT_NEAR(r.x1, 4, 1e-5); EXPECT_NEAR(r.y1, 6, 1e-5);
}

TEST_F(GraphicsPath, RectangleTest) {
  struct {
    const char* name;
    std::vector<std::pair<double, double>> points;
    bool close;
    int expected;
  } cases[] = {
      {"clockwise", {{1, 2}, {1, 5}, {4, 5}, {4, 2}}, true, 1},
      {"counter-clockwise", {{4, 5}, {1, 5}, {1, 2}, {4, 2}}, true, 1},
      {"rotated square", {{0, 5}, {5, 10}, {10, 5}, {5, 0}}, true, 0},
      {"open", {{1, 2}, {1, 5}, {4, 5}, {4, 2}}, false, 0},
      {"explicit return to the start", {{1, 2}, {1, 5}, {4, 5}, {4, 2}, {1, 2}}, true, 0},
  };
  for (auto& c : cases) {
    ASSERT_EQ(kr_newpath(st), 0);
    kr_moveto(st, c.points[0].first, c.points[0].second);
    for (size_t i = 1; i < c.points.size(); i++) kr_lineto(st, c.points[i].first, c.points[i].second);
    if (c.close) kr_closepath(st);
    fixed_box b{};
    // Only four axis-parallel corners closed by closepath count. The last case draws the fourth
    // side itself, which makes a fifth point, and is refused although it has the same shape.
    EXPECT_EQ(kx_path_is_rectangle(st->path, &b), c.expected) << c.name;
    if (c.expected) {
      // Both directions and both starting corners must give the same ordered box.
      EXPECT_EQ(b.x0, 1 * 4096); EXPECT_EQ(b.y0, 2 * 4096); EXPECT_EQ(b.x1, 4 * 4096); EXPECT_EQ(b.y1, 5 * 4096);
    }
  }
}

TEST_F(GraphicsPath, ReversepathReversesEverySubpath) {
  struct {
    const char* name;
    std::function<void(kr_state*)> build;
    const char* expected;
  } cases[] = {
      {"open", [](kr_state* s) { kr_moveto(s, 0, 0), kr_lineto(s, 10, 0), kr_lineto(s, 10, 10); },
       "M 10 10 L 10 0 L 0 0 @ 0 0"},
      {"closed",
       [](kr_state* s) { kr_moveto(s, 0, 0), kr_lineto(s, 10, 0), kr_lineto(s, 10, 10), kr_closepath(s); },
       "M 0 0 L 10 10 L 10 0 Z @ 0 0"},
      {"closed after returning to the start",
       [](kr_state* s) {
         // The line back to the start merges with the closing side when reversed; otherwise the
         // result would contain a zero-length line at 0 0.
         kr_moveto(s, 0, 0), kr_lineto(s, 10, 0), kr_lineto(s, 0, 10), kr_lineto(s, 0, 0), kr_closepath(s);
       },
       "M 0 0 L 0 10 L 10 0 Z @ 0 0"},
      {"curve controls swap", [](kr_state* s) { kr_moveto(s, 0, 0), kr_curveto(s, 1, 2, 3, 4, 5, 6); },
       "M 5 6 C 3 4 1 2 0 0 @ 0 0"},
      {"several subpaths and a trailing moveto",
       [](kr_state* s) {
         // Each subpath is reversed in its place, so their order stays the same, and the pending
         // position 9 9 is kept because it belongs to no subpath.
         kr_moveto(s, 0, 0), kr_lineto(s, 1, 0), kr_moveto(s, 5, 5), kr_lineto(s, 6, 5), kr_moveto(s, 9, 9);
       },
       "M 1 0 L 0 0 M 6 5 L 5 5 @ 9 9"},
  };
  for (auto& c : cases) {
    ASSERT_EQ(kr_newpath(st), 0);
    c.build(st);
    std::string original = dump(st->path);
    ASSERT_EQ(kr_reversepath(st), 0);
    EXPECT_EQ(dump(st->path), c.expected) << c.name;
    // Reversing an open path twice gives it back.
    if (c.name == cases[0].name) {
      ASSERT_EQ(kr_reversepath(st), 0);
      EXPECT_EQ(dump(st->path), original);
    }
  }
}

TEST_F(GraphicsPath, EnumerationWalksASnapshot) {
  // A scaled and flipped CTM stores 1 2 as the device point 2 996, so the values read below prove
  // that the points are mapped back to user space.
  GraphicsFixture::set_ctm(2, 0, 0, -2, 0, 1000);
  kr_moveto(st, 1, 2), kr_lineto(st, 3, 4), kr_curveto(st, 5, 6, 7, 8, 9, 10), kr_closepath(st);
  path_enum e;
  ASSERT_EQ(kr_path_enum_init(&e, st), 0);
  // The procedures of pathforall may change the path under the enumerator.
  ASSERT_EQ(kr_newpath(st), 0);
  kr_moveto(st, 0, 0), kr_lineto(st, 1, 1);
  float_point p[3];
  // The return value names the segment: 1 for a move, 2 for a line, 3 for a curve, 4 for a close
  // and 0 at the end. A move or line fills p[0]; a curve fills all three entries.
  EXPECT_EQ(kr_path_enum_next(&e, p), 1);
  EXPECT_EQ(p[0].x, 1); EXPECT_EQ(p[0].y, 2);
  EXPECT_EQ(kr_path_enum_next(&e, p), 2);
  EXPECT_EQ(p[0].x, 3); EXPECT_EQ(p[0].y, 4);
  EXPECT_EQ(kr_path_enum_next(&e, p), 3);
  EXPECT_EQ(p[0].x, 5); EXPECT_EQ(p[1].y, 8); EXPECT_EQ(p[2].x, 9); EXPECT_EQ(p[2].y, 10);
  EXPECT_EQ(kr_path_enum_next(&e, p), 4);
  EXPECT_EQ(kr_path_enum_next(&e, p), 0);
  kr_path_enum_release(&e);
  // A singular CTM makes the points unmappable.
  ASSERT_EQ(kr_path_enum_init(&e, st), 0);
  // The CTM changes after the enumerator was set up, so the failure shows that points are mapped
  // through the state's CTM at each step; only the segments are a snapshot.
  ASSERT_EQ(kr_scale(st, 0, 1), 0);
  EXPECT_EQ(kr_path_enum_next(&e, p), e_undefinedresult);
  kr_path_enum_release(&e);
}

TEST_F(GraphicsPath, CharpathHandsTheSegmentsOver) {
  kr_moveto(st, 1, 1), kr_lineto(st, 2, 2);
  ASSERT_EQ(kr_gsave(st), 0);
  kr_lineto(st, 3, 3);  // unshares: the inner path has its own chain
  ASSERT_EQ(kx_path_add_path(st->path, st->saved->path), 0);
  // The saved path now holds the inner chain alone; appending it instead would have repeated M 1 1
  // L 2 2 in front.
  EXPECT_EQ(dump(st->saved->path), "M 1 1 L 2 2 L 3 3 @ 3 3");
  ASSERT_EQ(kr_newpath(st), 0);  // releases nothing: the segments moved
  ASSERT_EQ(kr_grestore(st), 0);
  EXPECT_EQ(dump(st->path), "M 1 1 L 2 2 L 3 3 @ 3 3");
}

TEST(GraphicsPathLimits, SegmentCountsCannotOverflow) {
  size_t blocks = heap_get_stats().blocks;
  kx_path p;
  kx_path_init(&p, heap_alloc, heap_free);
  kx_path_add_point(&p, 0, 0);
  // The starting point is not counted, so 65535 lines bring the count exactly to the largest
  // 16-bit value.
  for (int i = 0; i < 65535; i++) ASSERT_EQ(kx_path_add_line(&p, i, i & 1), 0);
  EXPECT_EQ(p.segment_count, 65535);
  // One more segment would wrap the count to 0, so it is refused, and so is the close, which needs
  // a segment too.
  EXPECT_EQ(kx_path_add_line(&p, 1, 1), e_limitcheck);
  EXPECT_EQ(kx_path_close_subpath(&p), e_limitcheck);
  EXPECT_EQ(p.segment_count, 65535);
  // The refused close must leave the subpath open, in agreement with the segments that are really
  // there.
  EXPECT_EQ(p.subpath_open, 1);
  kx_path_release(&p);
  EXPECT_EQ(heap_get_stats().blocks, blocks);
}

}  // namespace
