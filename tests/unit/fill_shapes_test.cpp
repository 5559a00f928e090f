// The scan-line filler on shapes whose pixel sets are known: every pixel of
// the device is compared with the exact pixel-centre rule (the winding
// number of the flattened path, and of every clipping layer, at the pixel
// centre, computed exactly from the same fixed-point points).  Centres
// within 4/4096 pixel of an edge are left out of the comparison, since the
// filler may place an edge up to 1/4096 pixel off; a few shapes are also
// checked pixel for pixel as pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "graphics/fill.h"
#include "graphics_support.h"
#include "paint_support.h"

namespace {

using namespace paint_test;

constexpr int64_t margin = 4;

bool inside(int w, int rule) { return rule < 0 ? w != 0 : (w & 1) != 0; }

struct reference {
  edge_set path;
  int rule;
  std::vector<std::pair<edge_set, int>> layers;
};

struct FillShapes : PaintFixture {
  memory_device* md = nullptr;
  void SetUp() override {
    PaintFixture::SetUp();
    md = mono(64, 64);
    ASSERT_NE(md, nullptr);
  }
  reference capture(int rule) {
    reference r;
    r.rule = rule;
    kx_path flat;
    kx_path_init(&flat, heap_alloc, heap_free);
    EXPECT_EQ(kx_path_copy_flatten(st->path, &flat, kx_flatness_fixed(st->flatness)), 0);
    r.path.add_path(&flat);
    kx_path_release(&flat);
    for (const kx_clip_layer* l = st->clip_path->layers; l; l = l->next) {
      edge_set e;
      e.add_path(&l->path);
      r.layers.push_back({e, l->rule});
    }
    return r;
  }
  // Fills the current path and compares the device with the reference;
  // returns the number of pixels painted.
  int fill_and_compare(int rule) {
    reference r = capture(rule);
    EXPECT_EQ(rule < 0 ? kr_fill(st) : kr_eofill(st), 0);
    EXPECT_EQ(st->path->first_subpath, nullptr) << "fill clears the path";
    int painted = 0, mismatches = 0, ambiguous = 0;
    for (int y = 0; y < 64; y++)
      for (int x = 0; x < 64; x++) {
        const bool got = mono_bit(md, x, y);
        painted += got;
        int w = r.path.winding(x, y, margin);
        bool skip = w == INT32_MIN, want = !skip && inside(w, r.rule);
        for (const auto& [layer, lrule] : r.layers) {
          int lw = layer.winding(x, y, margin);
          if (lw == INT32_MIN) skip = true;
          else want = want && inside(lw, lrule);
        }
        if (skip) {
          ambiguous++;
          continue;
        }
        if (got != want && ++mismatches <= 5) ADD_FAILURE() << "pixel " << x << "," << y << " is " << got;
      }
    EXPECT_EQ(mismatches, 0);
    EXPECT_LT(ambiguous, 20) << "too few pixels compared";
    return painted;
  }
  void star(double cx, double cy, double r, int points, double turn = 0) {
    std::vector<std::pair<double, double>> pts;
    for (int i = 0; i < points; i++) {
      double a = turn + 2 * M_PI * (2 * i % points) / points;
      pts.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    polygon(pts);
  }
  void spiky(double cx, double cy, double r0, double r1, int points, double turn = 0) {
    std::vector<std::pair<double, double>> pts;
    for (int i = 0; i < 2 * points; i++) {
      double a = turn + M_PI * i / points, r = i % 2 ? r1 : r0;
      pts.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    polygon(pts);
  }
  void erase() { ASSERT_EQ(kr_erasepage(st), 0); }
};

struct shape_case {
  const char* what;
  std::function<void(FillShapes*)> build;
};

TEST_F(FillShapes, ShapesMatchThePixelCentreRuleUnderBothRules) {
  const shape_case cases[] = {
      {"rectangle at integers", [](FillShapes* f) { f->rect(3, 5, 20, 17); }},
      {"rectangle at fractions", [](FillShapes* f) { f->rect(2.3, 4.6, 30.7, 9.55); }},
      {"triangle", [](FillShapes* f) { f->polygon({{5.2, 5.1}, {60.3, 20.7}, {20.1, 58.9}}); }},
      {"pentagram", [](FillShapes* f) { f->star(32.1, 31.7, 29, 5, 0.1); }},
      {"seven-pointed star", [](FillShapes* f) { f->star(31.3, 32.2, 30, 7, 0.3); }},
      {"bow tie", [](FillShapes* f) { f->polygon({{5.1, 5.3}, {55.2, 55.7}, {55.6, 5.2}, {5.4, 55.1}}); }},
      {"nested squares, same direction",
       [](FillShapes* f) {
         f->rect(4.1, 4.2, 60.3, 60.1);
         f->rect(20.2, 20.3, 40.1, 40.4);
       }},
      {"nested squares, opposite directions",
       [](FillShapes* f) {
         f->rect(4.1, 4.2, 60.3, 60.1);
         f->polygon({{20.2, 20.3}, {20.2, 40.4}, {40.1, 40.4}, {40.1, 20.3}});
       }},
      {"disc from curves", [](FillShapes* f) { kr_arc(f->st, 32.2, 31.9, 25.3, 0, 360); }},
      {"spiky wheel with more than 20 minima", [](FillShapes* f) { f->spiky(32.3, 32.1, 30, 12, 24, 0.05); }},
      {"open subpaths, more than 5",
       [](FillShapes* f) {
         for (int i = 0; i < 30; i++) {
           double x = 2.1 + (i % 6) * 10.3, y = 2.2 + (i / 6) * 12.1;
           f->polygon({{x, y}, {x + 9.1, y + 2.3}, {x + 3.3, y + 10.2}}, false);
         }
       }},
      {"reaching far outside the device", [](FillShapes* f) { f->polygon({{-400.3, -30.2}, {900.1, 20.7}, {30.2, 3000.4}}); }},
  };
  for (const auto& c : cases)
    for (int rule : {-1, 1}) {
      SCOPED_TRACE(std::string(c.what) + (rule < 0 ? " (nonzero)" : " (even-odd)"));
      erase();
      c.build(this);
      EXPECT_GT(fill_and_compare(rule), 0);
    }
}

TEST_F(FillShapes, RulesDifferWhereTheyShould) {
  auto centre_after = [&](std::function<void()> build, int rule) {
    erase();
    build();
    EXPECT_EQ(rule < 0 ? kr_fill(st) : kr_eofill(st), 0);
    return mono_bit(md, 32, 32);
  };
  auto pentagram = [&] { star(32.1, 31.7, 29, 5, 0.1); };
  EXPECT_TRUE(centre_after(pentagram, -1));
  EXPECT_FALSE(centre_after(pentagram, 1));
  auto same = [&] { rect(4.1, 4.2, 60.3, 60.1), rect(20.2, 20.3, 40.1, 40.4); };
  EXPECT_TRUE(centre_after(same, -1));
  EXPECT_FALSE(centre_after(same, 1));
  auto opposite = [&] {
    rect(4.1, 4.2, 60.3, 60.1);
    polygon({{20.2, 20.3}, {20.2, 40.4}, {40.1, 40.4}, {40.1, 20.3}});
  };
  EXPECT_FALSE(centre_after(opposite, -1));
  EXPECT_FALSE(centre_after(opposite, 1));
}

TEST_F(FillShapes, PicturesOfSmallShapes) {
  auto picture_after = [&](std::function<void()> build) {
    memory_device* small = mono(8, 6);
    build();
    EXPECT_EQ(kr_fill(st), 0);
    return picture(small);
  };
  EXPECT_EQ(picture_after([&] { rect(1, 1, 4, 3); }),
            "........\n"
            ".###....\n"
            ".###....\n"
            "........\n"
            "........\n"
            "........\n");
  EXPECT_EQ(picture_after([&] { rect(0.5, 0.5, 1.5, 1.5); }),
            "........\n"
            ".#......\n"
            "........\n"
            "........\n"
            "........\n"
            "........\n");
  // A right triangle with its corners on pixel corners: a staircase.
  EXPECT_EQ(picture_after([&] { polygon({{0, 0}, {6, 6}, {0, 6}}); }),
            "#.......\n"
            "##......\n"
            "###.....\n"
            "####....\n"
            "#####...\n"
            "######..\n");
  // The bow tie's lobes meet at the crossing without a bridge.
  EXPECT_EQ(picture_after([&] { polygon({{0, 0}, {8, 6}, {8, 0}, {0, 6}}); }),
            "#......#\n"
            "##....##\n"
            "###..###\n"
            "###..###\n"
            "##....##\n"
            "#......#\n");
}

TEST_F(FillShapes, DegenerateAndEmptyPathsPaintNothing) {
  polygon({{3.3, 3.3}, {40.7, 30.1}});  // there and back: no area
  EXPECT_EQ(kr_fill(st), 0);
  kr_moveto(st, 10, 10);
  EXPECT_EQ(kr_fill(st), 0);  // a current point alone
  EXPECT_EQ(kr_fill(st), 0);  // nothing at all
  polygon({{3.2, 10.2}, {60.1, 10.2}, {30.3, 10.2}});  // horizontal edges only
  EXPECT_EQ(kr_eofill(st), 0);
  EXPECT_EQ(count_set(md), 0);
}

TEST_F(FillShapes, OpenSubpathsAreClosedOnlyDuringTheFill) {
  kx_path p;
  kx_path_init(&p, heap_alloc, heap_free);
  for (int i = 0; i < 8; i++) {
    double x = 3.1 + 7 * i;
    kx_path_add_point(&p, fixed_coord(x * 4096), 5 * 4096);
    ASSERT_EQ(kx_path_add_line(&p, fixed_coord((x + 5) * 4096), 9 * 4096), 0);
    ASSERT_EQ(kx_path_add_line(&p, fixed_coord(x * 4096), 30 * 4096), 0);
  }
  const std::string before = gfx_test::dump(&p);
  const uint16_t segments = p.segment_count;
  kx_color_load(st->dev_color, st);
  ASSERT_EQ(kx_fill_path(&p, st->dev_color, st, -1, 0), 0);
  EXPECT_EQ(gfx_test::dump(&p), before);
  EXPECT_EQ(p.segment_count, segments);
  EXPECT_GT(count_set(md), 8 * 20);
  kx_path_release(&p);
}

TEST_F(FillShapes, ClippedFillsPaintTheIntersection) {
  struct clip_case {
    const char* what;
    std::function<void(FillShapes*)> clip;
    int layers;
  };
  const clip_case cases[] = {
      {"rectangle", [](FillShapes* f) { f->rect(10.3, 12.2, 40.1, 44.6), kr_clip(f->st); }, 1},
      {"disc", [](FillShapes* f) { kr_arc(f->st, 30.2, 33.3, 20.1, 0, 360), kr_clip(f->st); }, 1},
      {"star, even-odd", [](FillShapes* f) { f->star(32.3, 30.1, 28, 5, 0.2), kr_eoclip(f->st); }, 1},
      {"two non-convex layers",
       [](FillShapes* f) {
         f->spiky(30.1, 31.2, 29, 10, 6, 0.1);
         kr_clip(f->st);
         kr_newpath(f->st);
         f->star(33.2, 32.4, 27, 5, 0.3);
         kr_eoclip(f->st);
       },
       2},
      {"eight non-convex layers",
       [](FillShapes* f) {
         for (int i = 0; i < 8; i++) {
           f->spiky(32.1 + i * 0.3, 31.7, 30 - i, 15, 5 + i, 0.1 * i);
           kr_clip(f->st);
           kr_newpath(f->st);
         }
       },
       8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(kr_gsave(st), 0);
    erase();
    c.clip(this);
    kr_newpath(st);
    EXPECT_EQ(st->clip_path->layer_count, c.layers);
    spiky(31.7, 32.3, 31, 20, 9, 0.02);
    EXPECT_GT(fill_and_compare(-1), 0);
    // Wholly inside a rectangle or wholly outside the region.
    rect(2.1, 2.2, 63.3, 63.1);
    EXPECT_GT(fill_and_compare(1), 0);
    ASSERT_EQ(kr_grestore(st), 0);
  }
}

// Edges wholly right of the fill box are ignored; a chain that runs out of
// the box and back must not be followed through them, or the part of the
// chain after them would be counted twice.
TEST_F(FillShapes, ChainsLeavingTheBoxToTheRightAreCountedOnce) {
  rect(0.2, 0.1, 30.7, 63.9);
  ASSERT_EQ(kr_clip(st), 0);
  kr_newpath(st);
  polygon({{5.2, 2.1}, {20.3, 10.2}, {50.1, 15.3}, {55.2, 20.1}, {20.4, 30.2}, {25.1, 50.3}, {5.3, 60.2}});
  EXPECT_GT(fill_and_compare(-1), 0);
  polygon({{5.2, 2.1}, {20.3, 10.2}, {50.1, 15.3}, {55.2, 20.1}, {20.4, 30.2}, {25.1, 50.3}, {5.3, 60.2}});
  EXPECT_GT(fill_and_compare(1), 0);
}

TEST_F(FillShapes, ClipLayersAreLeftAsTheyWere) {
  // An open clipping path: its layer gets a closing line during fills.
  polygon({{5.5, 5.5}, {60.2, 10.3}, {30.1, 20.2}, {40.3, 60.4}, {10.1, 50.2}}, false);
  ASSERT_EQ(kr_clip(st), 0);
  kr_newpath(st);
  polygon({{50.2, 5.1}, {60.3, 60.2}, {3.3, 40.1}, {45.1, 30.3}}, false);
  ASSERT_EQ(kr_eoclip(st), 0);
  kr_newpath(st);
  ASSERT_EQ(st->clip_path->layer_count, 2);
  std::vector<std::string> before;
  for (const kx_clip_layer* l = st->clip_path->layers; l; l = l->next) before.push_back(gfx_test::dump(&l->path));
  rect(1.1, 1.2, 62.3, 62.2);
  EXPECT_GT(fill_and_compare(-1), 0);
  std::vector<std::string> after;
  for (const kx_clip_layer* l = st->clip_path->layers; l; l = l->next) after.push_back(gfx_test::dump(&l->path));
  EXPECT_EQ(after, before);
}

TEST_F(FillShapes, FillsOutsideTheClipDrawNothing) {
  rect(5, 5, 20, 20);
  ASSERT_EQ(kr_clip(st), 0);
  kr_newpath(st);
  star(45.2, 45.1, 10, 5);
  EXPECT_EQ(kr_fill(st), 0);
  EXPECT_EQ(count_set(md), 0);
}

// Seeded random polygons (self-intersecting, partly off the device, several
// subpaths, some open) under random rules and clipping regions.
TEST_F(FillShapes, RandomPolygonsMatchThePixelCentreRule) {
  std::mt19937 rng(12345);
  std::uniform_real_distribution<double> coord(-12, 76);
  std::uniform_int_distribution<int> count(3, 12);
  for (int trial = 0; trial < 150; trial++) {
    SCOPED_TRACE(trial);
    ASSERT_EQ(kr_gsave(st), 0);
    erase();
    const int clips = trial % 3;  // none, one, or two clipping paths
    for (int c = 0; c < clips; c++) {
      for (int i = 0, n = count(rng); i < n; i++) (i ? kr_lineto : kr_moveto)(st, coord(rng), coord(rng));
      ASSERT_EQ(rng() % 2 ? kr_clip(st) : kr_eoclip(st), 0);
      kr_newpath(st);
    }
    for (int sub = 0, subs = 1 + trial % 3; sub < subs; sub++) {
      for (int i = 0, n = count(rng); i < n; i++) (i ? kr_lineto : kr_moveto)(st, coord(rng), coord(rng));
      if (rng() % 2) kr_closepath(st);
    }
    fill_and_compare(rng() % 2 ? -1 : 1);
    ASSERT_EQ(kr_grestore(st), 0);
  }
}

// Coordinates beyond the fixed-point range wrap; whatever they come to,
// filling and stroking them must finish without harm.
TEST_F(FillShapes, ExtremeCoordinatesFinish) {
  const double far[] = {5e5, -5e5, 1e6, 3e9, -3e9, 1e30};
  for (double a : far)
    for (double b : far) {
      polygon({{a, 3.3}, {40.2, b}, {-b, a}, {20.1, 30.2}});
      EXPECT_EQ(kr_eofill(st), 0);
      kr_moveto(st, a, b), kr_lineto(st, 30.3, 20.2), kr_lineto(st, b, -a);
      EXPECT_EQ(kr_stroke(st), 0);
    }
}

// Every allocation of a fill fails in turn: the fill reports VMerror, the
// path and the clipping layers are intact, nothing leaks, and the fill that
// finally succeeds paints exactly the pixels of an undisturbed fill.
TEST_F(FillShapes, VMerrorAtEveryAllocationLeavesEverythingIntact) {
  auto clip_layers = [&] {
    for (int i = 0; i < 8; i++) {  // 8 layers: the winding counters are allocated
      spiky(32.1 + i * 0.3, 31.7, 30 - i, 15, 5 + i, 0.1 * i);
      ASSERT_EQ(kr_clip(st), 0);
      kr_newpath(st);
    }
  };
  auto build = [&] {
    spiky(31.7, 32.3, 31, 20, 30, 0.02);  // more than 20 minima
    for (int i = 0; i < 12; i++) {         // open subpaths with curves
      double x = 3.1 + (i % 4) * 15, y = 4.2 + (i / 4) * 19;
      kr_moveto(st, x, y);
      kr_curveto(st, x + 14, y, x + 14, y + 14, x + 2, y + 15);
    }
  };
  clip_layers();
  build();
  ASSERT_EQ(kr_fill(st), 0);
  const std::string expected = picture(md);
  erase();
  build();
  const std::string path_before = gfx_test::dump(st->path);
  int code = e_VMerror;
  int n = 1;
  for (; code == e_VMerror && n < 200; n++) {
    const size_t blocks = heap_get_stats().blocks;
    heap_fail_after(n);
    code = kr_fill(st);
    heap_fail_after(0);
    if (code == e_VMerror) {
      EXPECT_EQ(gfx_test::dump(st->path), path_before) << "after failure " << n;
      EXPECT_EQ(heap_get_stats().blocks, blocks) << "after failure " << n;
    }
  }
  EXPECT_EQ(code, 0);
  EXPECT_GT(n, 4) << "the fill allocates edges, closing lines, counters and a flattened copy";
  EXPECT_EQ(picture(md), expected);
}

}  // namespace
