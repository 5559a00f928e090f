// The image machinery's sample maps (kr_image_init_params): 12- and 16-bit
// samples in pieces of any size paint what their high bytes paint as 8-bit
// samples; a lookup image paints what the image of its looked-up colours
// paints, halftones included; decode tables; the interpolated grid; and the
// refusals of the set-up.
#include <gtest/gtest.h>

#include <random>

#include "graphics/image.h"
#include "image_support.h"
#include "interp/errors.h"
#include "paint_support.h"

namespace {

using namespace paint_test;
using namespace image_test;

const matrix unit = make_matrix(1, 0, 0, 1, 0, 0);

struct ImageMaps : ImagePage {
  // Draws an image of the parameters from data in random pieces (one cycle
  // of equal pieces per plane) and returns the page.
  std::vector<std::vector<uint8_t>> draw(kr_image_params p, const std::vector<uint8_t>& data, unsigned seed,
                                         memory_device* md = nullptr) {
    if (!md) md = page;
    kr_erasepage(st);
    image_state is;
    p.m = &unit;
    EXPECT_EQ(kr_image_init_params(&is, st, &p), 0);
    const int planes = p.components < 0 ? -p.components : 1;
    const size_t plane = data.size() / planes;
    std::mt19937 rng(seed);
    int code = 0;
    for (size_t pos = 0; pos < plane && code == 0;) {
      const size_t len = std::min<size_t>(1 + rng() % 9, plane - pos);
      for (int i = 0; i < planes && code == 0; i++)
        code = kr_image_next(&is, data.data() + i * plane + pos, uint32_t(len));
      pos += len;
    }
    EXPECT_EQ(code, 1);
    kr_image_release(&is);
    return lines(md);
  }
};

// Samples widened to 12 or 16 bits: each keeps its 8-bit value in its high
// bits, with other bits below it.
std::vector<uint8_t> widen(const samples& s, int bits, bool planar) {
  std::vector<uint8_t> out;
  auto plane = [&](int first, int count) {
    for (int j = 0; j < s.h; j++) {
      uint64_t acc = 0;
      unsigned nbits = 0;
      for (int i = 0; i < s.w; i++)
        for (int c = first; c < first + count; c++) {
          const unsigned low = (i * 5 + j * 3 + c) & ((1u << (bits - 8)) - 1);
          acc = acc << bits | (unsigned(s.at(i, j, c)) << (bits - 8) | low);
          nbits += bits;
          while (nbits >= 8) out.push_back(uint8_t(acc >> (nbits - 8))), nbits -= 8;
        }
      if (nbits) out.push_back(uint8_t(acc << (8 - nbits)));
    }
  };
  if (planar)
    for (int c = 0; c < s.n; c++) plane(c, 1);
  else
    plane(0, s.n);
  return out;
}

TEST_F(ImageMaps, WideSamplesPaintTheirHighBytes) {
  const matrix ctm = make_matrix(2.3, 0, 0, 1.9, 1.5, 2.5);
  struct {
    int w, h, comps, bits;
  } cases[] = {{13, 11, 1, 12}, {13, 11, 1, 16}, {9, 7, 3, 12}, {8, 7, 3, 16}, {7, 9, -3, 12}, {7, 6, -4, 16},
               {1, 5, 1, 12}};
  for (const auto& c : cases) {
    const int n = c.comps < 0 ? -c.comps : c.comps;
    const samples s = make_samples(c.w, c.h, n, 8, 5);
    ASSERT_EQ(kr_setmatrix(st, &ctm), 0);
    kr_image_params p{};
    p.width = c.w, p.height = c.h, p.bits = 8, p.components = c.comps;
    const auto reference = draw(p, pack(s, c.comps < 0), 1);
    p.bits = c.bits;
    for (unsigned seed = 2; seed < 5; seed++)
      EXPECT_EQ(draw(p, widen(s, c.bits, c.comps < 0), seed), reference)
          << c.w << " x " << c.h << " comps " << c.comps << " bits " << c.bits;
  }
}

// A one-component image with a lookup paints, sample for sample, what the
// RGB image of the looked-up colours paints.
TEST_F(ImageMaps, LookupImagesPaintTheirColours) {
  uint8_t lookup[256][3];
  for (int v = 0; v < 256; v++) lookup[v][0] = uint8_t(v), lookup[v][1] = uint8_t(255 - v), lookup[v][2] = uint8_t(v / 2);
  for (const matrix& ctm : {make_matrix(1, 0, 0, 1, 2, 3), make_matrix(2.5, 0, 0, 1.5, 1, 1),
                            make_matrix(1.8, 0.9, -0.9, 1.8, 20, 2)}) {
    for (int bits : {1, 4, 8}) {
      const samples s = make_samples(15, 11, 1, bits, 3);
      samples rgb{s.w, s.h, 3, 8, {}};
      for (uint8_t v : s.v) rgb.v.insert(rgb.v.end(), lookup[v], lookup[v] + 3);
      ASSERT_EQ(kr_setmatrix(st, &ctm), 0);
      kr_image_params p{};
      p.width = s.w, p.height = s.h, p.bits = 8, p.components = 3;
      const auto reference = draw(p, pack(rgb, false), 1);
      p.bits = bits, p.components = 1, p.lookup = lookup;
      EXPECT_EQ(draw(p, pack(s, false), 2), reference) << "bits " << bits;
    }
  }
}

// On a one-bit page a lookup colour that needs a halftone is painted in the
// halftone (the fast path, which copies two plain colours, stays out of it):
// as the grey image of the same levels paints it.
TEST_F(ImageMaps, LookupColoursInHalftones) {
  memory_device* md = mono(32, 8);
  ASSERT_NE(md, nullptr);
  const samples s = make_samples(32, 8, 1, 1, 9);
  samples grey = s;
  grey.bits = 8;
  for (uint8_t& v : grey.v) v = v ? 255 : 128;
  uint8_t lookup[256][3] = {};
  for (auto& e : lookup) e[0] = e[1] = e[2] = 255;
  lookup[0][0] = lookup[0][1] = lookup[0][2] = 128;
  kr_image_params p{};
  p.width = 32, p.height = 8, p.bits = 8, p.components = 1;
  const auto reference = draw(p, pack(grey, false), 1, md);
  p.bits = 1, p.lookup = lookup;
  const auto looked_up = draw(p, pack(s, false), 2, md);
  EXPECT_EQ(looked_up, reference);
  // The plain 1-bit image of the same data paints black where this paints grey.
  p.lookup = nullptr;
  EXPECT_NE(draw(p, pack(s, false), 3, md), reference);
}

// Decode tables map each component of RGB and CMYK samples.
TEST_F(ImageMaps, DecodeTablesMapEachComponent) {
  for (int n : {3, 4}) {
    uint8_t decode[4][256];
    for (int c = 0; c < n; c++)
      for (int v = 0; v < 256; v++) decode[c][v] = uint8_t(c % 2 ? 255 - v : 64 + v / 2);
    const samples s = make_samples(12, 9, n, 8, 4);
    samples decoded = s;
    for (size_t i = 0; i < decoded.v.size(); i++) decoded.v[i] = decode[i % n][s.v[i]];
    ASSERT_EQ(kr_setmatrix(st, &unit), 0);
    kr_image_params p{};
    p.width = 12, p.height = 9, p.bits = 8, p.components = n;
    const auto reference = draw(p, pack(decoded, false), 1);
    p.decode = decode;
    EXPECT_EQ(draw(p, pack(s, false), 2), reference) << n;
    p.components = -n;
    EXPECT_EQ(draw(p, pack(s, true), 3), reference) << n;
  }
}

// A grid of 2 x 2 points: the corners exactly, the middle their mean.
TEST_F(ImageMaps, GridColoursInterpolate) {
  const uint8_t grid[4][3] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {255, 255, 200}};
  const uint8_t data[] = {0, 0, 255, 0, 0, 255, 255, 255, 128, 128, 255, 128};
  kr_image_params p{};
  p.width = 6, p.height = 1, p.bits = 8, p.components = 2, p.grid = &grid[0][0], p.grid_points = 2;
  ASSERT_EQ(kr_setmatrix(st, &unit), 0);
  draw(p, std::vector<uint8_t>(data, data + sizeof data), 1);
  EXPECT_EQ(rgb_at(page, 0, 0), 0x000000u);
  EXPECT_EQ(rgb_at(page, 1, 0), 0xFF0000u);
  EXPECT_EQ(rgb_at(page, 2, 0), 0x00FF00u);
  EXPECT_EQ(rgb_at(page, 3, 0), 0xFFFFC8u);
  EXPECT_EQ(rgb_at(page, 4, 0), 0x808032u);  // a quarter of each corner
  EXPECT_EQ(rgb_at(page, 5, 0), 0xFF8064u);  // between the two right corners
  // The grid is copied: three components with three points each.
  std::vector<uint8_t> big(27 * 3, 7);
  p.components = 3, p.grid = big.data(), p.grid_points = 3;
  const std::vector<uint8_t> pixels(3 * 6, 200);
  draw(p, pixels, 2);
  EXPECT_EQ(rgb_at(page, 3, 0), 0x070707u);
}

TEST_F(ImageMaps, SetUpRefusals) {
  const uint8_t grid[8 * 3] = {};
  struct {
    int bits, comps;
    const uint8_t* grid;
    int points;
    int expected;
  } cases[] = {{12, 1, nullptr, 0, 0},         {16, -3, nullptr, 0, 0},      {7, 1, nullptr, 0, e_rangecheck},
               {32, 1, nullptr, 0, e_rangecheck}, {8, 2, nullptr, 0, e_rangecheck}, {8, 2, grid, 1, e_rangecheck},
               {8, 3, grid, 2, 0},              {8, 9, grid, 2, e_rangecheck}, {8, -1, nullptr, 0, e_rangecheck},
               {8, 8, grid, 40, e_limitcheck},  {8, 0, nullptr, 0, e_rangecheck}};
  for (const auto& c : cases) {
    image_state is;
    kr_image_params p{};
    p.width = 10, p.height = 10, p.bits = c.bits, p.components = c.comps, p.m = &unit;
    p.grid = c.grid, p.grid_points = c.points;
    EXPECT_EQ(kr_image_init_params(&is, st, &p), c.expected) << c.bits << " " << c.comps << " " << c.points;
    kr_image_release(&is);
  }
  // Memory: the row buffer, then the grid's copy.
  kr_image_params p{};
  p.width = 10, p.height = 10, p.bits = 8, p.components = 3, p.m = &unit, p.grid = grid, p.grid_points = 2;
  for (int fail = 1; fail <= 2; fail++) {
    image_state is;
    heap_fail_after(fail);
    EXPECT_EQ(kr_image_init_params(&is, st, &p), e_VMerror) << fail;
    heap_fail_after(0);
    kr_image_release(&is);
  }
}

}  // namespace
