// The clipping region: initclip, rectangle intersection, polygon clipping,
// nesting with gsave, even-odd clips.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "graphics/clip.h"
#include "graphics/polygon.h"
#include "graphics_support.h"
#include "interp/errors.h"

namespace {

using namespace gfx_test;

// Clips to rectangles, polygons and curves and checks the resulting region by its box or by
// testing points. The region held in st->clip_path has an outline path and a chain of layers, each
// with its own fill rule; a point is in the region when every layer contains it, while the outline
// alone is enough only if the region is marked exact. The helpers append shapes to the current
// path, the tests then call kr_clip or kr_eoclip, and in_layers and in_region_path query the
// outcome. Clipping keeps the current path, so kr_newpath must come before the next shape.
struct GraphicsClip : GraphicsFixture {
  void SetUp() override {
    GraphicsFixture::SetUp();
    set_ctm(1, 0, 0, 1, 0, 0);  // user space = device pixels; the page is 612 x 792
  }
  // The corners are used as given, without sorting, so a caller can start from any corner. The
  // rectangle is added as a closed subpath, and two calls in a row make one path with two
  // subpaths.
  void rect(double x0, double y0, double x1, double y1) {
    kr_moveto(st, x0, y0), kr_lineto(st, x1, y0), kr_lineto(st, x1, y1), kr_lineto(st, x0, y1), kr_closepath(st);
  }
  // Needs at least one point, because the first is read unconditionally.
  void polygon(const std::vector<std::pair<double, double>>& pts) {
    kr_moveto(st, pts[0].first, pts[0].second);
    for (size_t i = 1; i < pts.size(); i++) kr_lineto(st, pts[i].first, pts[i].second);
    kr_closepath(st);
  }
  // A star of n points (2n vertices alternating between the radii).
  void star(double cx, double cy, double outer, double inner, int n, double turn = 0) {
    std::vector<std::pair<double, double>> pts;
    for (int i = 0; i < 2 * n; i++) {
      // Even vertices lie on the outer radius and odd ones on the inner, at steps of pi / n: n = 5
      // gives ten vertices 36 degrees apart. turn is in radians and rotates the whole star.
      double a = turn + std::numbers::pi * i / n, r = i % 2 ? inner : outer;
      pts.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    polygon(pts);
  }
  fixed_box rect_box() const { return st->clip_path->path.rect_box; }
  // Inside every layer of the region.
  bool in_layers(double x, double y) const {
    // Each layer is tested under its own rule, and one miss is enough to put the point outside.
    for (const kx_clip_layer* l = st->clip_path->layers; l; l = l->next)
      if (!inside(&l->path, x, y, l->rule)) return false;
    return true;
  }
  // Tests the single outline instead of the layers. For a region that is not exact this may also
  // accept points outside it.
  bool in_region_path(double x, double y) const {
    return inside(&st->clip_path->path, x, y, st->clip_path->rule);
  }
};

// Fixed coordinates have 4096 units to the pixel, so 45 pixels become 184320. Whole pixels convert
// without loss, which lets expect_box compare for equality.
fixed_box box_px(double x0, double y0, double x1, double y1) {
  return {fixed_coord(x0 * 4096), fixed_coord(y0 * 4096), fixed_coord(x1 * 4096), fixed_coord(y1 * 4096)};
}

void expect_box(const fixed_box& b, const fixed_box& e) {
  EXPECT_EQ(b.x0, e.x0); EXPECT_EQ(b.y0, e.y0); EXPECT_EQ(b.x1, e.x1); EXPECT_EQ(b.y1, e.y1);
}

TEST_F(GraphicsClip, InitclipIsTheImageableArea) {
  expect_box(rect_box(), box_px(0, 0, 612, 792));
  EXPECT_EQ(st->clip_path->layer_count, 1);
  // A printer page with unprintable margins (inches) at 180 dpi.
  test_device printer = make_device(1530, 1980, 180);
  // Margins are in inches and cut into the page: 0.25 * 180 = 45 pixels at the left, and 1530 -
  // 0.5 * 180 = 1440 as the right edge.
  printer.dev.left_margin = 0.25f;
  printer.dev.right_margin = 0.5f;
  install_device(st, &printer);
  expect_box(rect_box(), box_px(45, 0, 1440, 1980));
  // Without a device the region is empty.
  st->device->dev = nullptr;
  // Changing the device pointer does not alter the region by itself; initclip has to compute it
  // again.
  ASSERT_EQ(kr_initclip(st), 0);
  expect_box(rect_box(), {0, 0, 0, 0});
}

TEST_F(GraphicsClip, RectangleInRectangleIsExact) {
  rect(100, 100, 300, 200);
  const std::string path = dump(st->path);
  ASSERT_EQ(kr_clip(st), 0);
  EXPECT_EQ(dump(st->path), path);  // clip keeps the current path
  expect_box(rect_box(), box_px(100, 100, 300, 200));
  // Without this the first rectangle would still be in the path and be clipped to along with the
  // second.
  ASSERT_EQ(kr_newpath(st), 0);
  rect(400, 400, 200, 150);  // drawn the other way round
  ASSERT_EQ(kr_eoclip(st), 0);
  // The overlap of 100..300 by 100..200 with 200..400 by 150..400. Two rectangles combine into
  // one, so no layer is added.
  expect_box(rect_box(), box_px(200, 150, 300, 200));
  EXPECT_EQ(st->clip_path->layer_count, 1);
  EXPECT_TRUE(st->clip_path->exact);
  // clippath makes the region outline the current path, and as user space equals device pixels,
  // the bounding box reads in the same numbers.
  ASSERT_EQ(kr_clippath(st), 0);
  float_rect r;
  ASSERT_EQ(kr_pathbbox(st, &r), 0);
  EXPECT_EQ(r.x0, 200); EXPECT_EQ(r.y0, 150); EXPECT_EQ(r.x1, 300); EXPECT_EQ(r.y1, 200);
  // Disjoint rectangles leave an empty region that still has a place.
  ASSERT_EQ(kr_newpath(st), 0);
  rect(500, 500, 600, 600);
  ASSERT_EQ(kr_clip(st), 0);
  expect_box(rect_box(), {0, 0, 0, 0});
  fixed_box b;
  // An empty region is not an error for the bounding box call: it succeeds and gives a box of zero
  // width.
  EXPECT_EQ(kx_clip_bbox(st, &b), 0);
  EXPECT_EQ(b.x0, b.x1);
  EXPECT_FALSE(in_layers(300, 200));
  EXPECT_FALSE(in_layers(550, 550));
}

TEST_F(GraphicsClip, NestedClipsComeBackWithGrestore) {
  ASSERT_EQ(kr_gsave(st), 0);  // the bottom copy
  // The block count is taken with one saved state in place. The two later gsaves are both undone,
  // so any clip path or layer they leave allocated shows up as a difference at the end.
  const size_t blocks = heap_get_stats().blocks;
  ASSERT_EQ(kr_gsave(st), 0);
  rect(50, 50, 250, 250);
  ASSERT_EQ(kr_clip(st), 0);
  ASSERT_EQ(kr_newpath(st), 0);
  ASSERT_EQ(kr_gsave(st), 0);
  // The region is still a rectangle here, so cutting it with a star keeps one layer. The rotated
  // star then meets a region that is itself not convex, and that takes the second layer.
  star(150, 150, 150, 60, 5);
  ASSERT_EQ(kr_clip(st), 0);
  ASSERT_EQ(kr_newpath(st), 0);
  star(150, 150, 150, 60, 5, 0.3);
  ASSERT_EQ(kr_clip(st), 0);  // two non-convex paths: a second layer
  EXPECT_EQ(st->clip_path->layer_count, 2);
  // This point is in the 50..250 square but in a gap between the star points, so it is out now and
  // must be in again after the grestore.
  EXPECT_FALSE(in_layers(60, 60));
  ASSERT_EQ(kr_grestore(st), 0);
  expect_box(rect_box(), box_px(50, 50, 250, 250));
  EXPECT_EQ(st->clip_path->layer_count, 1);
  EXPECT_TRUE(in_layers(60, 60));
  ASSERT_EQ(kr_grestore(st), 0);
  expect_box(rect_box(), box_px(0, 0, 612, 792));
  EXPECT_EQ(heap_get_stats().blocks, blocks);
}

TEST_F(GraphicsClip, PolygonIntersectionsMatchEveryClipPath) {
  // Each case clips to its paths in order (after initclip); a point must be
  // inside the region exactly when it is inside the page and every path.
  struct clip_step {
    std::function<void(GraphicsClip*)> build;
    // -1 selects kr_clip and the nonzero rule, 1 selects kr_eoclip and the even-odd rule; inside()
    // takes the same numbers.
    int rule;
  };
  struct {
    const char* name;
    std::vector<clip_step> steps;
    // Whether one outline can stand for the region. It is true here when each clip has a convex
    // shape on at least one side, and the page itself counts as one. The two L shapes meet in a
    // plain rectangle, 50..250 by 50..150, yet are not exact, since the inputs decide and not the
    // result.
    bool exact;
  } cases[] = {
      {"triangle reaching off the page",
       {{[](GraphicsClip* t) { t->polygon({{-100, 100}, {300, 100}, {100, 900}}); }, -1}}, true},
      {"star inside a circle",
       {{[](GraphicsClip* t) { kr_arc(t->st, 300, 300, 200, 0, 360); }, -1},
        {[](GraphicsClip* t) { t->star(300, 300, 260, 100, 6); }, -1}},
       true},
      {"circle cutting a star",
       {{[](GraphicsClip* t) { t->star(300, 300, 260, 100, 6); }, -1},
        {[](GraphicsClip* t) { kr_arc(t->st, 380, 300, 150, 0, 360); }, -1}},
       true},
      {"self-intersecting star, even-odd, cut by a rectangle",
       {{[](GraphicsClip* t) {
          t->polygon({{300, 50}, {450, 500}, {80, 220}, {520, 220}, {150, 500}});
        }, 1},
        {[](GraphicsClip* t) { t->rect(100, 100, 600, 400); }, -1}},
       true},
      {"two overlapping squares, even-odd",
       {{[](GraphicsClip* t) { t->rect(100, 100, 300, 300), t->rect(200, 200, 400, 400); }, 1}}, true},
      {"two stars",
       {{[](GraphicsClip* t) { t->star(300, 300, 250, 100, 5); }, -1},
        {[](GraphicsClip* t) { t->star(320, 310, 250, 100, 7, 0.2); }, -1}},
       false},
      {"two L shapes whose intersection is a rectangle",
       {{[](GraphicsClip* t) { t->polygon({{50, 50}, {300, 50}, {300, 150}, {150, 150}, {150, 300}, {50, 300}}); }, -1},
        {[](GraphicsClip* t) { t->polygon({{0, 50}, {250, 50}, {250, 300}, {200, 300}, {200, 150}, {0, 150}}); }, -1}},
       false},
      {"even-odd star, then an L shape",
       {{[](GraphicsClip* t) {
          t->polygon({{300, 50}, {450, 500}, {80, 220}, {520, 220}, {150, 500}});
        }, 1},
        {[](GraphicsClip* t) { t->polygon({{50, 50}, {500, 50}, {500, 300}, {250, 300}, {250, 600}, {50, 600}}); }, -1}},
       false},
  };
  for (auto& c : cases) {
    // Returns to the full page, as the clips of the previous case would otherwise still apply.
    ASSERT_EQ(kr_initclip(st), 0);
    std::vector<kx_path> references;
    std::vector<int> rules;
    for (auto& step : c.steps) {
      ASSERT_EQ(kr_newpath(st), 0);
      step.build(this);
      kx_path copy;
      kx_path_init(&copy, heap_alloc, heap_free);
      ASSERT_EQ(kx_path_copy(st->path, &copy), 0);
      // The vector element takes over the copied segments; copy is not released here, and the loop
      // at the end of the case frees them.
      references.push_back(copy);
      rules.push_back(step.rule);
      ASSERT_EQ(step.rule < 0 ? kr_clip(st) : kr_eoclip(st), 0) << c.name;
    }
    EXPECT_EQ(bool(st->clip_path->exact), c.exact) << c.name;
    // clippath gives the region itself in every case: the region path when
    // exact (under the region's rule), else trapezoids (under either rule).
    ASSERT_EQ(kr_clippath(st), 0) << c.name;
    const int clippath_rule = c.exact ? st->clip_path->rule : -1;
    int inside_count = 0;
    // The grid starts off the page and runs past its far edges, so points that must be rejected by
    // the page alone are covered too.
    for (double y = -37.3; y < 850; y += 13.1)
      for (double x = -41.7; x < 700; x += 12.9) {
        bool expected = x > 0 && x < 612 && y > 0 && y < 792;
        // The expected answer comes from the saved paths, each under its own rule, and does not
        // use the clip region at all.
        for (size_t i = 0; i < references.size(); i++) expected = expected && inside(&references[i], x, y, rules[i]);
        inside_count += expected;
        ASSERT_EQ(in_layers(x, y), expected) << c.name << " at " << x << ", " << y;
        // The region path is the region when exact, a superset otherwise.
        if (c.exact) {
          ASSERT_EQ(in_region_path(x, y), expected) << c.name << " at " << x << ", " << y;
        } else if (expected) {
          ASSERT_TRUE(in_region_path(x, y)) << c.name << " at " << x << ", " << y;
        }
        ASSERT_EQ(inside(st->path, x, y, clippath_rule), expected) << c.name << " clippath at " << x << ", " << y;
      }
    // Guards against an empty pass: if no sample fell inside, the comparisons above would prove
    // very little.
    EXPECT_GT(inside_count, 20) << c.name;
    for (kx_path& r : references) kx_path_release(&r);
  }
}

TEST_F(GraphicsClip, ConvexityTest) {
  struct {
    const char* name;
    std::function<void(GraphicsClip*)> build;
    bool convex;
  } cases[] = {
      {"rectangle", [](GraphicsClip* t) { t->rect(0, 0, 10, 20); }, true},
      {"circle", [](GraphicsClip* t) { kr_arc(t->st, 0, 0, 300, 0, 360), kr_flattenpath(t->st); }, true},
      {"collinear extra vertex", [](GraphicsClip* t) { t->polygon({{0, 0}, {5, 0}, {10, 0}, {10, 10}}); }, true},
      {"concave", [](GraphicsClip* t) { t->polygon({{0, 0}, {10, 0}, {5, 2}, {10, 10}, {0, 10}}); }, false},
      {"pentagram", [](GraphicsClip* t) {
         // This star turns the same way at every vertex, so turn direction alone would call it
         // convex; it goes round twice, and that is what rules it out.
         t->polygon({{300, 50}, {450, 500}, {80, 220}, {520, 220}, {150, 500}});
       }, false},
      {"two subpaths", [](GraphicsClip* t) { t->rect(0, 0, 1, 1), t->rect(2, 2, 3, 3); }, false},
  };
  for (auto& c : cases) {
    // The builders append, so a leftover shape would turn the next case into several subpaths.
    ASSERT_EQ(kr_newpath(st), 0);
    c.build(this);
    EXPECT_EQ(kx_path_is_convex(st->path), c.convex) << c.name;
  }
}

TEST_F(GraphicsClip, RectWithinClip) {
  rect(10, 10, 100, 50);
  ASSERT_EQ(kr_clip(st), 0);
  const kx_path* region = &st->clip_path->path;
  auto f = [](double v) { return fixed_coord(v * 4096); };
  EXPECT_EQ(kx_rect_within_clip(region, f(10), f(10), f(100), f(50)), 1);  // bounds included
  EXPECT_EQ(kx_rect_within_clip(region, f(90), f(40), f(20), f(11)), 1);   // corners in any order
  EXPECT_EQ(kx_rect_within_clip(region, f(9), f(20), f(20), f(30)), 0);
  ASSERT_EQ(kr_newpath(st), 0);
  kr_arc(st, 50, 30, 10, 0, 360);
  ASSERT_EQ(kr_clip(st), 0);
  // The small square does lie within the circle of radius 10, but the function answers 1 only for
  // a rectangular region. A 0 therefore does not prove that the rectangle crosses the clip edge.
  EXPECT_EQ(kx_rect_within_clip(&st->clip_path->path, f(49), f(29), f(51), f(31)), 0);  // not a rectangle
}

}  // namespace
