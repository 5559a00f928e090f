// Images against the exact reference: every pixel of a 24-bit page shows
// the sample whose area holds its centre, or stays white outside the image.
// Grey images of every depth, RGB and CMYK images interleaved and planar,
// at one sample per pixel, scaled up and down (rows that round to no pixel
// row), flipped, rotated and skewed, with and without clipping; masks of
// both polarities and in a halftone on a one-bit page.
#include <gtest/gtest.h>

#include <cmath>

#include "graphics/image.h"
#include "graphics/image_internal.h"
#include "image_support.h"
#include "paint_support.h"

namespace {

using namespace paint_test;
using namespace image_test;

constexpr int page_w = 48, page_h = 40;
constexpr uint32_t white = 0xFFFFFF;

struct image_case {
  const char* name;
  int w, h, bits, comps;  // comps 1, 3, 4, or -3, -4 for planes
  double m[6];            // image matrix
  double ctm[6];          // user space to device space
};

const image_case cases[] = {
    {"grey 8 one sample per pixel", 20, 12, 8, 1, {1, 0, 0, 1, -3, -5}, {1, 0, 0, 1, 0, 0}},
    {"grey 8 scaled 3x, fractional origin", 12, 9, 8, 1, {1, 0, 0, 1, 0, 0}, {3, 0, 0, 3, 2.37, 1.61}},
    {"grey 8 flipped, the usual matrix", 16, 10, 8, 1, {16, 0, 0, -10, 0, 10}, {30, 0, 0, 20, 4.2, 3.3}},
    {"grey 8 scaled down", 60, 50, 8, 1, {1, 0, 0, 1, 0, 0}, {0.7, 0, 0, 0.37, 1.3, 2.1}},
    {"grey 8 mirrored in x", 14, 8, 8, 1, {-1, 0, 0, 1, 14, 0}, {2.5, 0, 0, 3, 5, 6}},
    {"grey 4", 15, 7, 4, 1, {1, 0, 0, 1, 0, 0}, {2.2, 0, 0, 3.1, 1, 2}},
    {"grey 2", 13, 9, 2, 1, {1, 0, 0, 1, 0, 0}, {1.9, 0, 0, 2.6, 3, 1}},
    {"grey 1", 21, 6, 1, 1, {1, 0, 0, 1, 0, 0}, {1.5, 0, 0, 2.5, 1, 4}},
    {"grey 8 rotated 30 degrees", 14, 10, 8, 1, {1, 0, 0, 1, 0, 0}, {2.17, 1.25, -1.25, 2.17, 24, 2}},
    {"grey 8 rotated 90 degrees", 9, 11, 8, 1, {1, 0, 0, 1, 0, 0}, {0, 2.5, -2.5, 0, 40, 3}},
    {"grey 4 skewed", 12, 8, 4, 1, {1, 0, 0.6, 1, 0, 0}, {2, 0, 0, 3, 3, 4}},
    {"rgb 8 one sample per pixel", 20, 10, 8, 3, {1, 0, 0, 1, 0, 0}, {1, 0, 0, 1, 5, 7}},
    {"rgb 4 scaled", 11, 7, 4, 3, {1, 0, 0, 1, 0, 0}, {3.3, 0, 0, 4.1, 2, 3}},
    {"rgb 2 planar", 13, 9, 2, -3, {1, 0, 0, 1, 0, 0}, {2.7, 0, 0, 2.2, 4, 5}},
    {"rgb 8 planar rotated", 12, 9, 8, -3, {1, 0, 0, 1, 0, 0}, {1.8, -1.9, 1.9, 1.8, 6, 22}},
    {"cmyk 8 interleaved", 10, 8, 8, 4, {1, 0, 0, 1, 0, 0}, {3, 0, 0, 2, 1, 1}},
    {"cmyk 1 planar", 19, 8, 1, -4, {1, 0, 0, 1, 0, 0}, {1.7, 0, 0, 2.9, 2, 3}},
    {"cmyk 4 skewed", 9, 7, 4, 4, {1, 0.3, 0, 1, 0, 0}, {3, 0, 0, 3, 2, 1}},
    {"grey 1 one sample per pixel, origin at 0.6", 27, 11, 1, 1, {1, 0, 0, 1, 0, 0}, {1, 0, 0, 1, 3.6, 2.7}},
    {"grey 1 one sample per pixel, flipped", 30, 12, 1, 1, {1, 0, 0, -1, 0, 12}, {1, 0, 0, 1, 5.2, 20.3}},
    {"rgb 8 rotated 30 degrees, on the page", 12, 10, 8, 3, {1, 0, 0, 1, 0, 0}, {1.5, 0.87, -0.87, 1.5, 20, 2}},
    {"grey 8 skewed, on the page", 12, 8, 8, 1, {1, 0, 0.6, 1, 0, 0}, {2, 0, 0, 2, 14, 4}},
};

matrix as_matrix(const double v[6]) { return make_matrix(v[0], v[1], v[2], v[3], v[4], v[5]); }

struct ImageRender : PaintFixture {
  memory_device* page = nullptr;
  void SetUp() override {
    PaintFixture::SetUp();
    page = make_image_device(page_w, page_h, -24, nullptr);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(kr_setdevice(st, &page->dev), 0);
  }
  // Draws the case (after the given clip, if any) and returns the image's
  // geometry; the data goes in one piece per plane.
  image_state draw(const image_case& c, const samples& s) {
    const matrix ctm = as_matrix(c.ctm), m = as_matrix(c.m);
    EXPECT_EQ(kr_setmatrix(st, &ctm), 0);
    image_state is;
    EXPECT_EQ(kr_image_init(&is, st, c.w, c.h, c.bits, c.comps, &m), 0) << c.name;
    const image_state geometry = is;
    const std::vector<uint8_t> data = pack(s, c.comps < 0);
    const int planes = c.comps < 0 ? -c.comps : 1;
    const size_t plane = data.size() / planes;
    int code = 0;
    for (int p = 0; p < planes; p++) code = kr_image_next(&is, data.data() + p * plane, uint32_t(plane));
    EXPECT_EQ(code, 1) << c.name;
    kr_image_release(&is);
    return geometry;
  }
  // Compares every unambiguous pixel; `inside` says which centres the clip
  // lets through.  Returns the number of pixels the image painted.
  template <class Clip>
  int compare(const image_case& c, const samples& s, const image_state& g, Clip inside) {
    int shown = 0, wrong = 0;
    for (int y = 0; y < page_h; y++)
      for (int x = 0; x < page_w; x++) {
        int i, j;
        uint32_t want;
        if (inside(x, y) && sample_at(g, x, y, &i, &j)) {
          want = expected_rgb(s, i, j);
          shown++;
        } else if (!inside(x, y) || outside_image(g, x, y)) {
          want = white;
        } else {
          continue;
        }
        const uint32_t got = rgb_at(page, x, y);
        if (got != want && wrong++ < 5)
          ADD_FAILURE() << c.name << ": pixel " << x << "," << y << " is " << std::hex << got << " not " << want;
      }
    return shown;
  }
};

TEST_F(ImageRender, EveryPixelShowsItsSample) {
  for (const image_case& c : cases) {
    kr_erasepage(st);
    const samples s = make_samples(c.w, c.h, c.comps < 0 ? -c.comps : c.comps, c.bits);
    const image_state g = draw(c, s);
    EXPECT_GT(compare(c, s, g, [](int, int) { return true; }), 20) << c.name;
  }
}

TEST_F(ImageRender, ModesAsChosen) {
  enum { general, mono_fast, bytes };
  struct {
    int index;
    bool path_mode;
    int renderer;
  } expect[] = {{0, false, bytes},  {2, false, bytes}, {7, false, bytes},   {8, true, general},
                {10, true, general}, {11, false, bytes},  {14, true, general},   {18, false, mono_fast},
                {19, false, mono_fast}};
  for (const auto& e : expect) {
    const image_case& c = cases[e.index];
    const matrix ctm = as_matrix(c.ctm), m = as_matrix(c.m);
    ASSERT_EQ(kr_setmatrix(st, &ctm), 0);
    image_state is;
    ASSERT_EQ(kr_image_init(&is, st, c.w, c.h, c.bits, c.comps, &m), 0);
    EXPECT_EQ(bool(is.path_mode), e.path_mode) << c.name;
    const int renderer = is.render == kx_image_render_mono_fast ? mono_fast
                         : is.render == kx_image_render_bytes   ? bytes
                                                                : general;
    EXPECT_EQ(renderer, e.renderer) << c.name;
    kr_image_release(&is);
  }
}

// A clip that is a rectangle smaller than the image, and one that is a
// diamond, cut the image to their pixel centres; the image is then drawn
// through the filler.
TEST_F(ImageRender, ClippedImages) {
  const image_case& c = cases[1];
  const samples s = make_samples(c.w, c.h, 1, 8);
  kr_erasepage(st);
  ASSERT_EQ(kr_initmatrix(st), 0);
  rect(9.3, 7.2, 30.6, 22.4);
  ASSERT_EQ(kr_clip(st), 0);
  kr_newpath(st);
  image_state g = draw(c, s);
  EXPECT_TRUE(g.path_mode);
  auto in_rect = [](int x, int y) { return x >= 9 && x <= 30 && y >= 7 && y <= 21; };
  EXPECT_GT(compare(c, s, g, in_rect), 100);

  ASSERT_EQ(kr_initclip(st), 0);
  ASSERT_EQ(kr_initmatrix(st), 0);
  kr_erasepage(st);
  polygon({{20, 1}, {38, 19}, {20, 37}, {2, 19}});
  ASSERT_EQ(kr_clip(st), 0);
  kr_newpath(st);
  g = draw(c, s);
  auto in_diamond = [](int x, int y) {
    const double d = std::fabs(x + 0.5 - 20) + std::fabs(y + 0.5 - 19);
    return d < 17.9;  // centres near the sides are skipped by the outer test
  };
  auto clear_of_diamond = [](int x, int y) { return std::fabs(x + 0.5 - 20) + std::fabs(y + 0.5 - 19) > 18.1; };
  int shown = 0;
  for (int y = 0; y < page_h; y++)
    for (int x = 0; x < page_w; x++) {
      int i, j;
      if (clear_of_diamond(x, y)) {
        EXPECT_EQ(rgb_at(page, x, y), white) << x << "," << y;
      } else if (in_diamond(x, y) && sample_at(g, x, y, &i, &j)) {
        EXPECT_EQ(rgb_at(page, x, y), expected_rgb(s, i, j)) << x << "," << y;
        shown++;
      }
    }
  EXPECT_GT(shown, 100);
}

// Inside a rectangular clip an axis-aligned image is painted as rectangles,
// under any other clip through the filler: the pixels are the same.
TEST_F(ImageRender, RectanglesAndParallelogramsAgree) {
  for (int k : {1, 3, 5, 12}) {
    const image_case& c = cases[k];
    const samples s = make_samples(c.w, c.h, c.comps, c.bits);
    kr_erasepage(st);
    const image_state direct = draw(c, s);
    EXPECT_FALSE(direct.path_mode) << c.name;
    std::vector<std::vector<uint8_t>> first;
    for (int y = 0; y < page_h; y++) first.push_back(line_of(page, y));
    // A clip that is not a rectangle, cutting only a corner of the page
    // that no image reaches.
    kr_erasepage(st);
    ASSERT_EQ(kr_initmatrix(st), 0);
    polygon({{0, 0}, {48, 0}, {48, 35}, {44, 40}, {0, 40}});
    ASSERT_EQ(kr_clip(st), 0);
    kr_newpath(st);
    const image_state through = draw(c, s);
    EXPECT_TRUE(through.path_mode) << c.name;
    for (int y = 0; y < page_h; y++) EXPECT_EQ(line_of(page, y), first[y]) << c.name << " row " << y;
    ASSERT_EQ(kr_initclip(st), 0);
  }
}

// Rotated and skewed images inside a rectangular clip fill their
// parallelograms directly, under any other clip through the filler: the
// pixels are the same.
TEST_F(ImageRender, DirectParallelogramsAgreeWithTheFiller) {
  int direct = 0;
  for (int k : {8, 9, 10, 14, 17, 20, 21}) {
    const image_case& c = cases[k];
    const samples s = make_samples(c.w, c.h, c.comps < 0 ? -c.comps : c.comps, c.bits);
    std::vector<std::vector<uint8_t>> pages[2];
    for (int way = 0; way < 2; way++) {
      kr_erasepage(st);
      ASSERT_EQ(kr_initmatrix(st), 0);
      polygon(way ? std::vector<std::pair<double, double>>{{-1, -1}, {49, -1}, {49, 36}, {44, 41}, {-1, 41}}
                  : std::vector<std::pair<double, double>>{{-1, -1}, {49, -1}, {49, 41}, {-1, 41}});
      ASSERT_EQ(kr_clip(st), 0);
      kr_newpath(st);
      const image_state g = draw(c, s);
      if (way == 1) {
        EXPECT_FALSE(g.inside_clip) << c.name;
      }
      direct += way == 0 && g.inside_clip && g.skewed;
      for (int y = 0; y < page_h; y++) pages[way].push_back(line_of(page, y));
      ASSERT_EQ(kr_initclip(st), 0);
    }
    EXPECT_EQ(pages[0], pages[1]) << c.name;
  }
  EXPECT_GE(direct, 2);
}

// At one sample per pixel on the byte-per-pixel devices, rows are built as
// device pixels and copied: the pixels are those the runs would paint, on
// a palette device, a 24-bit and a 32-bit one.
TEST_F(ImageRender, BytePathAgreesWithRuns) {
  std::vector<float> palette;
  for (int r = 0; r < 6; r++)
    for (int g = 0; g < 6; g++)
      for (int b = 0; b < 6; b++) palette.insert(palette.end(), {r / 5.0f, g / 5.0f, b / 5.0f});
  for (int i = 0; i < 40; i++) palette.insert(palette.end(), 3, i / 39.0f);
  memory_device* devices[3] = {make_image_device(page_w, page_h, 256, palette.data()),
                               make_image_device(page_w, page_h, -24, nullptr),
                               make_image_device(page_w, page_h, -32, nullptr)};
  struct {
    int bits, comps;
  } images[] = {{8, 1}, {4, 1}, {2, 1}, {8, 3}, {4, -3}, {8, 4}, {2, -4}, {1, 3}};
  const matrix m = make_matrix(1, 0, 0, 1, 0, 0), ctm = make_matrix(1, 0, 0, 1, 3.4, 5.7);
  for (memory_device* md : devices) {
    ASSERT_NE(md, nullptr);
    for (const auto& im : images) {
      const samples s = make_samples(37, 29, im.comps < 0 ? -im.comps : im.comps, im.bits, 3);
      const std::vector<uint8_t> data = pack(s, im.comps < 0);
      std::vector<std::vector<uint8_t>> by_rows[2];
      for (int way = 0; way < 2; way++) {
        ASSERT_EQ(kr_setdevice(st, &md->dev), 0);
        kr_erasepage(st);
        if (way == 1) {  // a clip that is not a rectangle: runs through the filler
          polygon({{0, 0}, {48, 0}, {48, 35}, {44, 40}, {0, 40}});
          ASSERT_EQ(kr_clip(st), 0);
          kr_newpath(st);
        }
        ASSERT_EQ(kr_setmatrix(st, &ctm), 0);
        image_state is;
        ASSERT_EQ(kr_image_init(&is, st, 37, 29, im.bits, im.comps, &m), 0);
        EXPECT_EQ(is.render == kx_image_render_bytes, way == 0) << md->dev.name;
        kr_image_release(&is);
        ASSERT_EQ(kr_colorimage(st, 37, 29, im.bits, im.comps, &m, data.data()), 0);
        for (int y = 0; y < page_h; y++) by_rows[way].push_back(line_of(md, y));
      }
      EXPECT_EQ(by_rows[0], by_rows[1]) << md->dev.name << " bits " << im.bits << " comps " << im.comps;
    }
  }
  ASSERT_EQ(kr_setdevice(st, &page->dev), 0);
}

// Masks on a one-bit page that already holds a pattern: the painted
// samples take the colour, the others leave the pattern alone.
TEST_F(ImageRender, MasksPaintOnePolarity) {
  memory_device* md = mono(40, 30);
  ASSERT_NE(md, nullptr);
  for (bool invert : {false, true}) {
    // The pattern: black columns 0, 4, 8 ...
    kr_erasepage(st);
    kr_setgray(st, 0);
    for (int x = 0; x < 40; x += 4) rect(x, 0, x + 1, 30), kr_fill(st);
    const matrix ctm = make_matrix(2.5, 0, 0, 3, 1.2, 0.7), m = make_matrix(1, 0, 0, 1, 0, 0);
    ASSERT_EQ(kr_setmatrix(st, &ctm), 0);
    const samples s = make_samples(13, 8, 1, 1, invert ? 7 : 3);
    const std::vector<uint8_t> data = pack(s, false);
    ASSERT_EQ(kr_setgray(st, 1), 0);  // paint white, so both polarities show against black columns
    ASSERT_EQ(kr_imagemask(st, 13, 8, invert, &m, data.data(), false), 0);
    image_state g;
    ASSERT_EQ(kr_imagemask_init(&g, st, 13, 8, invert, &m, false), 0);
    kr_image_release(&g);
    int painted = 0;
    for (int y = 0; y < 30; y++)
      for (int x = 0; x < 40; x++) {
        int i, j;
        const bool pattern = x % 4 == 0;
        if (sample_at(g, x, y, &i, &j)) {
          const bool paints = (s.at(i, j, 0) == 255) == invert;
          EXPECT_EQ(mono_bit(md, x, y), paints ? false : pattern) << x << "," << y << " invert " << invert;
          painted += paints;
        } else if (outside_image(g, x, y)) {
          EXPECT_EQ(mono_bit(md, x, y), pattern) << x << "," << y;
        }
      }
    EXPECT_GT(painted, 50);
    ASSERT_EQ(kr_initmatrix(st), 0);
  }
}

// A mask in a halftone paints exactly what filling its area would.
TEST_F(ImageRender, MaskInAHalftone) {
  memory_device* md = mono(40, 30);
  ASSERT_NE(md, nullptr);
  kr_erasepage(st);
  ASSERT_EQ(kr_setgray(st, 0.5), 0);
  ASSERT_NE(st->dev_color->ht_level, 0);
  const std::vector<uint8_t> zeros(4 * 6, 0);
  const matrix m = make_matrix(1.0 / 3, 0, 0, 1.0 / 4, -2, -1);  // 3 x 4 pixels a sample, from (6, 4)
  image_state g;
  ASSERT_EQ(kr_imagemask_init(&g, st, 9, 6, false, &m, false), 0);
  EXPECT_TRUE(g.path_mode);
  kr_image_release(&g);
  ASSERT_EQ(kr_imagemask(st, 9, 6, false, &m, zeros.data(), false), 0);
  const std::string masked = picture(md);
  kr_erasepage(st);
  rect(6, 4, 33, 28);
  ASSERT_EQ(kr_fill(st), 0);
  EXPECT_EQ(masked, picture(md));
  EXPECT_GT(count_set(md), 100);
  EXPECT_LT(count_set(md), 27 * 24);
}

}  // namespace
