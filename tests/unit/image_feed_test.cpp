// The image machinery's set-up and feeding: refusals at set-up (sizes at
// and past every 16-bit limit, depths, layouts, matrices), data in pieces
// of any size and in planes, data past the end, the 1-bit fast path's
// device calls, the cached-character adjust, and a state that changes
// between pieces (another device, a smaller one).
#include <gtest/gtest.h>

#include <random>

#include "graphics/image.h"
#include "image_support.h"
#include "paint_support.h"

namespace {

using namespace paint_test;
using namespace image_test;

const matrix unit = make_matrix(1, 0, 0, 1, 0, 0);

struct ImageFeed : ImagePage {};

TEST_F(ImageFeed, SetUpRefusals) {
  struct {
    int w, h, bits, comps;
    int expected;
  } cases[] = {
      {0, 10, 8, 1, e_undefinedresult},   {10, -1, 8, 1, e_undefinedresult}, {-5, 10, 8, 1, e_undefinedresult},
      {10, 10, 3, 1, e_rangecheck},       {10, 10, 0, 1, e_rangecheck},      {10, 10, 16, 1, e_rangecheck},
      {10, 10, 8, 2, e_rangecheck},       {10, 10, 8, 0, e_rangecheck},      {10, 10, 8, -1, e_rangecheck},
      {10, 10, 8, 5, e_rangecheck},       {65536, 1, 1, 1, e_limitcheck},    {1, 65536, 8, 1, e_limitcheck},
      {65512, 2, 8, 1, 0},                {65513, 2, 8, 1, e_limitcheck},    {65512, 2, 1, 1, 0},
      {21832, 2, 8, 3, 0},                {21833, 2, 8, 3, e_limitcheck},    {16372, 2, 8, -4, 0},
      {16373, 2, 8, -4, e_limitcheck},    {16372, 2, 2, 4, 0},               {1, 65535, 8, 1, 0},
      {10, 0, 8, 1, 0},
  };
  for (const auto& c : cases) {
    image_state is;
    EXPECT_EQ(kr_image_init(&is, st, c.w, c.h, c.bits, c.comps, &unit), c.expected)
        << c.w << " x " << c.h << " bits " << c.bits << " comps " << c.comps;
    kr_image_release(&is);
  }
  // Nothing to draw: complete at once.
  image_state is;
  ASSERT_EQ(kr_image_init(&is, st, 10, 0, 8, 1, &unit), 0);
  EXPECT_EQ(kr_image_next(&is, nullptr, 0), 1);
  // Singular matrices.
  for (const matrix& m : {make_matrix(0, 0, 0, 0, 0, 0), make_matrix(1, 2, 2, 4, 0, 0), make_matrix(0, 1, 0, 3, 0, 0)})
    EXPECT_EQ(kr_image_init(&is, st, 4, 4, 8, 1, &m), e_undefinedresult);
  // Memory: the row buffer.
  heap_fail_after(1);
  EXPECT_EQ(kr_image_init(&is, st, 4, 4, 8, 1, &unit), e_VMerror);
  heap_fail_after(0);
}

// The same image, fed whole, in one piece per row, and in random pieces
// (one cycle of equal pieces per plane), paints the same page.
TEST_F(ImageFeed, PiecesOfAnySize) {
  std::mt19937 rng(7);
  const matrix ctm = make_matrix(2.1, 0, 0, 1.7, 1.5, 2.5);
  struct {
    int w, h, bits, comps;
  } cases[] = {{17, 13, 8, 1}, {15, 11, 1, 1}, {13, 9, 4, 3}, {11, 10, 2, -3}, {9, 12, 8, -4}, {10, 9, 1, -4}};
  for (const auto& c : cases) {
    const int n = c.comps < 0 ? -c.comps : c.comps, planes = c.comps < 0 ? n : 1;
    const samples s = make_samples(c.w, c.h, n, c.bits, 11);
    const std::vector<uint8_t> data = pack(s, planes > 1);
    const size_t plane = data.size() / planes;
    std::vector<std::vector<uint8_t>> reference;
    for (int way = 0; way < 3; way++) {
      kr_erasepage(st);
      ASSERT_EQ(kr_setmatrix(st, &ctm), 0);
      ASSERT_EQ(kr_colorimage(st, c.w, c.h, c.bits, c.comps, &unit, data.data()), 0);
      if (way == 0) {
        reference = lines();
        continue;
      }
      kr_erasepage(st);
      image_state is;
      ASSERT_EQ(kr_image_init(&is, st, c.w, c.h, c.bits, c.comps, &unit), 0);
      size_t pos = 0;
      int code = 0;
      while (pos < plane && code == 0) {
        size_t len = way == 1 ? is.bytes_per_row : 1 + rng() % 9;
        len = std::min(len, plane - pos);
        for (int p = 0; p < planes && code == 0; p++)
          code = kr_image_next(&is, data.data() + p * plane + pos, uint32_t(len));
        pos += len;
      }
      EXPECT_EQ(code, 1);
      kr_image_release(&is);
      EXPECT_EQ(lines(), reference) << c.w << " x " << c.h << " bits " << c.bits << " comps " << c.comps;
    }
  }
}

TEST_F(ImageFeed, MismatchedPlanePiecesAndDataPastTheEnd) {
  image_state is;
  const std::vector<uint8_t> data(64, 0x5A);
  ASSERT_EQ(kr_image_init(&is, st, 10, 4, 8, -3, &unit), 0);
  EXPECT_EQ(kr_image_next(&is, data.data(), 10), 0);
  EXPECT_EQ(kr_image_next(&is, data.data(), 10), 0);
  EXPECT_EQ(kr_image_next(&is, data.data(), 9), e_undefinedresult);
  EXPECT_EQ(is.buffer, nullptr) << "a failed image gives its buffer back";
  EXPECT_EQ(kr_image_next(&is, data.data(), 9), e_undefinedresult) << "and takes no more data";

  ASSERT_EQ(kr_image_init(&is, st, 10, 4, 8, 1, &unit), 0);
  EXPECT_EQ(kr_image_next(&is, data.data(), 64), 1) << "24 bytes past the last row are ignored";
  EXPECT_EQ(kr_image_next(&is, data.data(), 64), 1);
  EXPECT_EQ(kr_image_bytes_wanted(&is), 0u);
}

// An 8 x 8 1-bit image at one sample per pixel inside a rectangular clip
// is copied a row at a time; two pixel rows per image row are one call;
// rotated by 45 degrees it is filled instead.
TEST_F(ImageFeed, OneBitFastPath) {
  recording_device rec = make_recorder(32, 32);
  ASSERT_EQ(kr_setdevice(st, &rec.dev), 0);
  const matrix device_space = make_matrix(1, 0, 0, 1, 0, 0);
  ASSERT_EQ(kr_setmatrix(st, &device_space), 0);
  const std::vector<uint8_t> bits = {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81};
  const matrix m = make_matrix(1, 0, 0, -1, -3, 12);  // rows upward from y = 12
  ASSERT_EQ(kr_image(st, 8, 8, 1, &m, bits.data()), 0);
  ASSERT_EQ(rec.calls.size(), 8u);
  EXPECT_EQ(rec.calls[0], "mono 3 11 8 1 from 0");
  EXPECT_EQ(rec.calls[7], "mono 3 4 8 1 from 0");
  rec.calls.clear();
  const matrix tall = make_matrix(1, 0, 0, 0.5, -3, -2);
  ASSERT_EQ(kr_image(st, 8, 8, 1, &tall, bits.data()), 0);
  ASSERT_EQ(rec.calls.size(), 8u);
  EXPECT_EQ(rec.calls[0], "mono 3 4 8 2 from 0");
  rec.calls.clear();
  const matrix turned = make_matrix(0.7071, 0.7071, -0.7071, 0.7071, 16, 4);
  ASSERT_EQ(kr_setmatrix(st, &turned), 0);
  ASSERT_EQ(kr_image(st, 8, 8, 1, &unit, bits.data()), 0);
  ASSERT_FALSE(rec.calls.empty());
  for (const auto& c : rec.calls) EXPECT_EQ(c.rfind("fill", 0), 0u) << c;
  ASSERT_EQ(kr_nulldevice(st), 0);
}

// A mask drawn while a cached character is built, with the cache flag,
// widens its runs by a quarter pixel as the character filler does: a
// sample too thin to hold a pixel centre still paints.
TEST_F(ImageFeed, CachedMaskAdjust) {
  memory_device* md = mono(8, 8);
  ASSERT_NE(md, nullptr);
  const std::vector<uint8_t> zero = {0x00};
  const matrix thin = make_matrix(1 / 0.6, 0, 0, 1 / 0.6, -1, -1);  // the sample spans 0.6 .. 1.2
  ASSERT_EQ(kr_imagemask(st, 1, 1, false, &thin, zero.data(), true), 0);
  EXPECT_EQ(count_set(md), 0) << "no centre in the sample";
  st->in_cachedevice = 1;
  image_state is;
  ASSERT_EQ(kr_imagemask_init(&is, st, 1, 1, false, &thin, true), 0);
  EXPECT_EQ(is.adjust, 1024);
  kr_image_release(&is);
  ASSERT_EQ(kr_imagemask_init(&is, st, 1, 1, false, &thin, false), 0);
  EXPECT_EQ(is.adjust, 0) << "only with the cache flag";
  kr_image_release(&is);
  EXPECT_EQ(kr_image_init(&is, st, 1, 1, 1, 1, &thin), e_undefined) << "no images in a cached character";
  ASSERT_EQ(kr_imagemask(st, 1, 1, false, &thin, zero.data(), true), 0);
  const std::string masked = picture(md);
  EXPECT_EQ(count_set(md), 1);
  st->in_cachedevice = 0;
  kr_erasepage(st);
  rect(0.6, 0.6, 1.2, 1.2);
  ASSERT_EQ(kr_fill_adjusted(st, 1024), 0);
  EXPECT_EQ(picture(md), masked);
}

// Procedures between pieces may change the state: the rows after a change
// of device are drawn for the new device, within its bounds.
TEST_F(ImageFeed, DeviceChangedBetweenPieces) {
  const samples s = make_samples(20, 10, 1, 8, 5);
  const std::vector<uint8_t> data = pack(s, false);
  // Onto a page too small for the rest of the image: nothing reaches it
  // (the rows left lie below it), and nothing is written outside it.
  const matrix ctm = make_matrix(2, 0, 0, 3, 0, 0);
  ASSERT_EQ(kr_setmatrix(st, &ctm), 0);
  image_state is;
  ASSERT_EQ(kr_image_init(&is, st, 20, 10, 8, 1, &unit), 0);
  ASSERT_EQ(kr_image_next(&is, data.data(), 100), 0);  // five rows
  memory_device* small = mono(6, 5);
  ASSERT_NE(small, nullptr);
  ASSERT_EQ(kr_image_next(&is, data.data() + 100, 100), 1);
  EXPECT_EQ(count_set(small), 0);
  // From the one-bit page, whose greys are halftones, onto the 24-bit one:
  // the rows after the change show their exact greys.
  ASSERT_EQ(kr_image_init(&is, st, 20, 10, 8, 1, &unit), 0);
  const image_state g = is;
  ASSERT_EQ(kr_image_next(&is, data.data(), 20), 0);
  ASSERT_EQ(kr_setdevice(st, &page->dev), 0);
  kr_erasepage(st);
  ASSERT_EQ(kr_image_next(&is, data.data() + 20, 180), 1);
  int i, j, shown = 0;
  for (int y = 0; y < 30; y++)
    for (int x = 0; x < 40; x++)
      if (sample_at(g, x, y, &i, &j) && j >= 1) {
        EXPECT_EQ(rgb_at(page, x, y), expected_rgb(s, i, j)) << x << "," << y;
        shown++;
      }
  EXPECT_EQ(shown, 20 * 9);
}

TEST_F(ImageFeed, NothingPaintedInCharpath) {
  st->in_charpath = 1;
  const std::vector<uint8_t> black(16, 0);
  ASSERT_EQ(kr_image(st, 4, 4, 8, &unit, black.data()), 0);
  st->in_charpath = 0;
  for (int y = 0; y < 30; y++)
    for (int x = 0; x < 40; x++) ASSERT_EQ(rgb_at(page, x, y), 0xFFFFFFu);
}

TEST_F(ImageFeed, HugeAndTinyMatricesPaintSafely) {
  const std::vector<uint8_t> data(64 * 64, 0x33);
  for (const matrix& m : {make_matrix(1e-30f, 0, 0, 1e-30f, 0, 0), make_matrix(1e30f, 0, 0, 1e30f, 0, 0),
                          make_matrix(1e-6f, 0, 0, 1e-6f, 0, 0), make_matrix(1e-6f, 1e-6f, -1e-6f, 1e-6f, 5, 5),
                          make_matrix(1e-3f, 0, 0, 1, 0, 0), make_matrix(3e-5f, 2e-5f, 1, 1, 0, 0)}) {
    EXPECT_GE(kr_image(st, 64, 64, 8, &m, data.data()), 0);
    EXPECT_GE(kr_colorimage(st, 16, 16, 8, 4, &m, data.data()), 0);
  }
}

}  // namespace
