// The span mask of complex clipping regions: fills through the mask paint
// exactly what fills merging the region's edges paint; the mask is made
// when it pays, kept as spans or bits, shared by saved states, released
// with its layer, and a build that cannot get its memory (or would be too
// large) leaves the fill to the merged sweep.  Coordinates are generic
// (random reals under a skewed scale), so no pixel centre lies on an edge.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "graphics/clip_mask.h"
#include "paint_support.h"

namespace {

using namespace paint_test;

struct policy_guard {
  int old;
  explicit policy_guard(int p) : old(kx_clip_mask_set_policy(p)) {}
  ~policy_guard() { kx_clip_mask_set_policy(old); }
};

struct ClipMask : PaintFixture {
  memory_device* md = nullptr;
  std::mt19937 rng{12345};
  static constexpr int W = 160, H = 120;
  void SetUp() override {
    PaintFixture::SetUp();
    md = mono(W, H);
    ASSERT_NE(md, nullptr);
  }
  double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }
  std::vector<uint8_t> bits() {
    std::vector<uint8_t> all;
    for (int y = 0; y < H; y++) {
      auto l = line_of(md, y);
      all.insert(all.end(), l.begin(), l.end());
    }
    return all;
  }
  // A random closed polyline of n points over the device.
  void scribble(int n, double x0 = -5, double y0 = -5, double x1 = W + 5, double y1 = H + 5) {
    kr_newpath(st);
    for (int i = 0; i < n; i++) (i ? kr_lineto : kr_moveto)(st, uniform(x0, x1), uniform(y0, y1));
    kr_closepath(st);
  }
  void fill_rect(double x0, double y0, double x1, double y1) {
    rect(x0, y0, x1, y1);
    EXPECT_EQ(kr_fill(st), 0);
  }
  kx_clip_layer* head() const { return st->clip_path->layers; }
  // Renders `draw` through the region that `clip` makes, with a policy.
  std::vector<uint8_t> render(int policy, const std::function<void()>& clip, const std::function<void()>& draw) {
    policy_guard g(policy);
    EXPECT_EQ(kr_initclip(st), 0);
    kr_erasepage(st);
    clip();
    kr_newpath(st);
    draw();
    return bits();
  }
  // The pixels where two pictures differ, as text ("x,y" each), or "".
  std::string differences(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    std::string out;
    const int raster = int(a.size()) / H;
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W; x++) {
        const int i = y * raster + x / 8, bit = 0x80 >> (x % 8);
        if ((a[i] & bit) != (b[i] & bit)) out += std::to_string(x) + "," + std::to_string(y) + (a[i] & bit ? "+ " : "- ");
      }
    return out;
  }
  int count_ink(const std::vector<uint8_t>& b) {
    int n = 0;
    for (uint8_t v : b) n += __builtin_popcount(v);
    return n;
  }
};

TEST_F(ClipMask, FillsThroughTheMaskPaintWhatMergedFillsPaint) {
  struct clip_case {
    const char* name;
    std::function<void()> make;
  };
  const clip_case clips[] = {
      {"scribble, nonzero", [&] { scribble(300); EXPECT_EQ(kr_clip(st), 0); }},
      {"scribble, even-odd", [&] { scribble(300); EXPECT_EQ(kr_eoclip(st), 0); }},
      {"two scribbled layers",
       [&] {
         scribble(80); EXPECT_EQ(kr_eoclip(st), 0);
         scribble(80); EXPECT_EQ(kr_clip(st), 0);
         EXPECT_EQ(st->clip_path->layer_count, 2);
       }},
      {"polygon of many edges with vertical sides",
       [&] {
         kr_newpath(st);
         kr_moveto(st, 10.3, 5.7);
         for (int i = 0; i < 60; i++) kr_lineto(st, 10.3 + 2.31 * i, i % 2 ? 30.2 : 5.7);
         kr_lineto(st, 150.1, 110.9), kr_lineto(st, 10.3, 110.9), kr_closepath(st);
         EXPECT_EQ(kr_clip(st), 0);
       }},
  };
  struct draw_case {
    const char* name;
    std::function<void()> draw;
  };
  const draw_case draws[] = {
      {"many small fills",
       [&] {
         for (int i = 0; i < 40; i++) {
           const double x = uniform(-10, W), y = uniform(-10, H);
           rect(x, y, x + uniform(1, 20), y + uniform(1, 20));
           EXPECT_EQ(kr_fill(st), 0);
         }
       }},
      {"a large even-odd polygon", [&] { scribble(40, -30, -30, W + 30, H + 30); EXPECT_EQ(kr_eofill(st), 0); }},
      {"curves", [&] {
         kr_newpath(st);
         kr_moveto(st, 20.2, 20.9);
         kr_curveto(st, 200.4, 10.1, -40.7, 150.3, 140.6, 100.2);
         kr_curveto(st, 100.1, 40.8, 30.3, 140.2, 20.2, 20.9);
         EXPECT_EQ(kr_fill(st), 0);
       }},
      {"a wide dashed stroke", [&] {
         const float dash[] = {7.3f, 3.1f};
         EXPECT_EQ(kr_setdash(st, dash, 2, 1.7), 0);
         EXPECT_EQ(kr_setlinewidth(st, 3.7), 0);
         EXPECT_EQ(kr_setlinejoin(st, 1), 0);
         scribble(30);
         EXPECT_EQ(kr_stroke(st), 0);
         EXPECT_EQ(kr_setdash(st, nullptr, 0, 0), 0);
       }},
      {"a thin stroke", [&] {
         EXPECT_EQ(kr_setlinewidth(st, 0), 0);
         scribble(30);
         EXPECT_EQ(kr_stroke(st), 0);
       }},
  };
  // A skewed, non-dyadic CTM keeps edges off the pixel centres.
  const matrix m = make_matrix(0.973, 0.031, -0.027, 1.013, 0.37, 0.21);
  ASSERT_EQ(kr_setmatrix(st, &m), 0);
  for (const clip_case& c : clips)
    for (const draw_case& d : draws) {
      const unsigned seed = rng();
      rng.seed(seed);
      const auto merged = render(-1, c.make, d.draw);
      EXPECT_EQ(head()->mask, nullptr);
      rng.seed(seed);
      const auto masked = render(1, c.make, d.draw);
      EXPECT_NE(head()->mask, nullptr) << c.name << ", " << d.name;
      EXPECT_GT(count_ink(merged), 0) << c.name << ", " << d.name;
      EXPECT_EQ(differences(merged, masked), "") << c.name << ", " << d.name;
    }
}

TEST_F(ClipMask, TheMaskIsMadeOnlyWhenItPays) {
  policy_guard g(0);
  // A region of a few edges never gets one.
  kr_newpath(st);
  kr_moveto(st, 10, 10), kr_lineto(st, 100, 20), kr_lineto(st, 60, 30), kr_lineto(st, 50, 100);
  kr_closepath(st);
  ASSERT_EQ(kr_clip(st), 0);
  kr_newpath(st);
  for (int i = 0; i < 200; i++) fill_rect(20, 20, 60, 60);
  EXPECT_EQ(head()->mask, nullptr);
  // A scribble: one fill merges its edges; painting through it again and
  // again makes the mask, and the fills then use it.
  ASSERT_EQ(kr_initclip(st), 0);
  scribble(400);
  ASSERT_EQ(kr_clip(st), 0);
  kr_newpath(st);
  rect(20.5, 20.5, 21.5, 21.5);
  ASSERT_EQ(kr_fill(st), 0);
  EXPECT_EQ(head()->mask, nullptr);
  int fills = 1;
  while (!head()->mask && fills < 100) fill_rect(20.5, 20.5, 21.5, 21.5), fills++;
  EXPECT_NE(head()->mask, nullptr);
  EXPECT_GT(fills, 1);
  EXPECT_LT(fills, 10);
  // One fill over the whole of a dense region costs the merged sweep more
  // than scanning the region: the mask is made at once.
  ASSERT_EQ(kr_initclip(st), 0);
  scribble(400);
  ASSERT_EQ(kr_eoclip(st), 0);
  kr_newpath(st);
  fill_rect(0, 0, W, H);
  EXPECT_NE(head()->mask, nullptr);
}

TEST_F(ClipMask, RowsAreSpansOrBitsAndEqualRowsAreShared) {
  policy_guard g(1);
  kx_clip_mask_info info;
  // A wide region with vertical sides: one span a row, all rows alike.
  kr_newpath(st);
  kr_moveto(st, 10, 10);
  for (int i = 0; i <= 40; i++) kr_lineto(st, 10 + 3.5 * i, i % 2 ? 10.25 : 10);  // a flat zigzag base
  kr_lineto(st, 150, 110), kr_lineto(st, 10, 110), kr_closepath(st);
  ASSERT_EQ(kr_clip(st), 0);
  kr_newpath(st);
  rect(0, 0, W, H);
  ASSERT_EQ(kr_fill(st), 0);
  ASSERT_EQ(kx_clip_mask_get_info(head(), &info), 1);
  EXPECT_EQ(info.bit_rows, 0);
  EXPECT_GT(info.span_rows, 90);
  EXPECT_LE(info.distinct_rows, 4);
  // A dense even-odd scribble: rows of many short runs are kept as bits.
  ASSERT_EQ(kr_initclip(st), 0);
  scribble(2000);
  ASSERT_EQ(kr_eoclip(st), 0);
  kr_newpath(st);
  rect(0, 0, W, H);
  ASSERT_EQ(kr_fill(st), 0);
  ASSERT_EQ(kx_clip_mask_get_info(head(), &info), 1);
  EXPECT_GT(info.bit_rows, H / 2);
  EXPECT_GT(info.distinct_rows, H / 2);
}

TEST_F(ClipMask, SavedStatesShareTheMaskAndItGoesWithItsLayer) {
  policy_guard g(1);
  scribble(300);
  ASSERT_EQ(kr_clip(st), 0);
  kr_newpath(st);
  kx_clip_layer* layer = head();
  ASSERT_EQ(kr_gsave(st), 0);
  rect(30, 30, 50, 50);
  ASSERT_EQ(kr_fill(st), 0);  // the current state owns none of the layers
  const kx_clip_mask* mask = layer->mask;
  ASSERT_NE(mask, nullptr);
  ASSERT_EQ(kr_grestore(st), 0);
  EXPECT_EQ(head(), layer);
  EXPECT_EQ(layer->mask, mask);  // kept for the saved state
  ASSERT_EQ(kr_gsave(st), 0);
  scribble(50);
  ASSERT_EQ(kr_clip(st), 0);  // a new layer above, with a mask of its own
  kr_newpath(st);
  rect(30, 30, 50, 50);
  ASSERT_EQ(kr_fill(st), 0);
  EXPECT_NE(head()->mask, nullptr);
  EXPECT_NE(head()->mask, mask);
  ASSERT_EQ(kr_grestore(st), 0);
  EXPECT_EQ(head()->mask, mask);
  // initclip releases the layer and its mask; the fixture checks for leaks.
  ASSERT_EQ(kr_initclip(st), 0);
}

TEST_F(ClipMask, NestedRegionsScanTheirCommonLayersOnce) {
  policy_guard g(1);
  scribble(300);
  ASSERT_EQ(kr_eoclip(st), 0);
  kr_newpath(st);
  kx_clip_layer* common = head();
  for (int i = 0; i < 3; i++) {
    const unsigned before = kx_clip_mask_builds();
    ASSERT_EQ(kr_gsave(st), 0);
    scribble(40);
    ASSERT_EQ(kr_clip(st), 0);
    kr_newpath(st);
    ASSERT_EQ(st->clip_path->layer_count, 2);
    fill_rect(10, 10, 150, 110);
    ASSERT_NE(head()->mask, nullptr);
    ASSERT_NE(common->mask, nullptr);  // made first, and kept for the next ones
    EXPECT_EQ(kx_clip_mask_builds() - before, i == 0 ? 2u : 1u);
    ASSERT_EQ(kr_grestore(st), 0);
  }
}

TEST_F(ClipMask, ABuildWithoutMemoryLeavesTheFillToTheMergedSweep) {
  auto draw = [&] {
    for (int i = 0; i < 5; i++) fill_rect(20 + 20 * i, 10, 35 + 20 * i, 110);
  };
  auto clip = [&] {  // two layers: the older one gets its mask first
    rng.seed(7);
    scribble(300);
    EXPECT_EQ(kr_eoclip(st), 0);
    scribble(40);
    EXPECT_EQ(kr_clip(st), 0);
  };
  const auto want = render(-1, clip, draw);
  // Fail each allocation of the first fill in turn (the clip's own are
  // made before): the fill still succeeds and paints the same pixels.
  for (unsigned n = 1; n < 80; n++) {
    policy_guard g(1);
    EXPECT_EQ(kr_initclip(st), 0);
    kr_erasepage(st);
    clip();
    kr_newpath(st);
    rect(20, 10, 35, 110);
    heap_fail_after(n);
    EXPECT_EQ(kr_fill(st), 0) << n;
    heap_fail_after(0);
    const bool built = head()->mask != nullptr;
    for (int i = 1; i < 5; i++) fill_rect(20 + 20 * i, 10, 35 + 20 * i, 110);
    EXPECT_EQ(differences(bits(), want), "") << n;
    if (built) break;
  }
  EXPECT_NE(head()->mask, nullptr);
}

TEST_F(ClipMask, TooLargeAMaskIsNeverMade) {
  auto draw = [&] { rect(0, 0, W, H); EXPECT_EQ(kr_fill(st), 0); };
  auto clip = [&] {
    rng.seed(8);
    scribble(2000);
    EXPECT_EQ(kr_eoclip(st), 0);
  };
  const auto want = render(-1, clip, draw);
  const size_t old = kx_clip_mask_set_byte_limit(1000);
  const auto got = render(1, clip, draw);
  kx_clip_mask_set_byte_limit(old);
  EXPECT_EQ(head()->mask, nullptr);
  EXPECT_EQ(head()->mask_refused, 1);
  EXPECT_EQ(got, want);
}

TEST_F(ClipMask, AMaskMadeForAnotherDeviceSizeIsMadeAgain) {
  policy_guard g(1);
  scribble(300);
  ASSERT_EQ(kr_clip(st), 0);
  kr_newpath(st);
  rect(10, 10, 50, 50);
  ASSERT_EQ(kr_fill(st), 0);
  ASSERT_NE(head()->mask, nullptr);
  kx_clip_mask_info before, after;
  ASSERT_EQ(kx_clip_mask_get_info(head(), &before), 1);
  // The same region on a device of another height (the region stays; only
  // setdevice would reset it).
  memory_device* other = make_image_device(W, H / 2, 2, white_black);
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(dev_proc_open(&other->dev)(&other->dev), 0);
  other->dev.is_open = 1;
  device* was = st->device->dev;
  st->device->dev = &other->dev;
  rect(10, 10, 50, 50);
  ASSERT_EQ(kr_fill(st), 0);
  ASSERT_EQ(kx_clip_mask_get_info(head(), &after), 1);
  EXPECT_LT(after.rows, before.rows);
  st->device->dev = was;
}

}  // namespace
