// Helpers for the image tests: sample data in every depth and layout, and
// an exact reference for the pixels an image paints.
//
// The reference maps each device pixel centre back through the image's own
// device geometry (origin, sample step and row step, as the set-up computed
// them) to image coordinates (u, v): the pixel shows sample (floor u,
// floor v) when that lies in the image.  Centres within 1/100 of a sample
// of a sample or row boundary are ambiguous and left out.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "graphics/image.h"
#include "paint_support.h"

namespace image_test {

// Sample values (0 .. 255, only those the depth can produce) of an image of
// w x h samples with n components, component c of sample (i, j) at
// ((j * w) + i) * n + c.
struct samples {
  int w, h, n, bits;
  std::vector<uint8_t> v;
  uint8_t at(int i, int j, int c) const { return v[(size_t(j) * w + i) * n + c]; }
};

// Values in blocks of 3 x 2 samples so that runs occur, varied by a hash.
inline samples make_samples(int w, int h, int n, int bits, unsigned seed = 1) {
  samples s{w, h, n, bits, std::vector<uint8_t>(size_t(w) * h * n)};
  const unsigned levels = 1u << bits, scale = 255 / (levels - 1);
  for (int j = 0; j < h; j++)
    for (int i = 0; i < w; i++)
      for (int c = 0; c < n; c++) {
        unsigned x = unsigned(i / 3) * 7919u + unsigned(j / 2) * 104729u + unsigned(c) * 31u + seed * 2654435761u;
        x ^= x >> 13, x *= 0x5bd1e995u, x ^= x >> 15;
        s.v[(size_t(j) * w + i) * n + c] = uint8_t((x % levels) * scale);
      }
  return s;
}

// Packs values into rows: interleaved (one plane of all components) or one
// plane per component, each row padded to a byte.  Planes follow each other.
inline std::vector<uint8_t> pack(const samples& s, bool planar) {
  const unsigned scale = 255 / ((1u << s.bits) - 1);
  std::vector<uint8_t> out;
  auto pack_plane = [&](int first, int count) {
    for (int j = 0; j < s.h; j++) {
      unsigned acc = 0, nbits = 0;
      for (int i = 0; i < s.w; i++)
        for (int c = first; c < first + count; c++) {
          acc = acc << s.bits | (s.at(i, j, c) / scale);
          nbits += s.bits;
          if (nbits == 8) out.push_back(uint8_t(acc)), acc = 0, nbits = 0;
        }
      if (nbits) out.push_back(uint8_t(acc << (8 - nbits)));
    }
  };
  if (planar)
    for (int c = 0; c < s.n; c++) pack_plane(c, 1);
  else
    pack_plane(0, s.n);
  return out;
}

// The image coordinates of device pixel (ix, iy)'s centre, or false when
// the centre lies on (or very near) a boundary or outside the image.
inline bool sample_at(const image_state& is, int ix, int iy, int* i, int* j) {
  const double cx = (ix + 0.5) * 4096 - double(is.row_origin_x), cy = (iy + 0.5) * 4096 - double(is.row_origin_y);
  const double sx = is.sample_step.x, sy = is.sample_step.y, rx = is.row_step.x, ry = is.row_step.y;
  const double det = sx * ry - sy * rx;
  if (det == 0) return false;
  const double u = (cx * ry - cy * rx) / det, v = (sx * cy - sy * cx) / det;
  if (std::fabs(u - std::round(u)) < 0.01 || std::fabs(v - std::round(v)) < 0.01) return false;
  if (u < 0 || v < 0 || u >= is.width || v >= is.height) return false;
  *i = int(u), *j = int(v);
  return true;
}

// True when the centre lies well away from every sample and row boundary
// and outside the image.
inline bool outside_image(const image_state& is, int ix, int iy) {
  const double cx = (ix + 0.5) * 4096 - double(is.row_origin_x), cy = (iy + 0.5) * 4096 - double(is.row_origin_y);
  const double sx = is.sample_step.x, sy = is.sample_step.y, rx = is.row_step.x, ry = is.row_step.y;
  const double det = sx * ry - sy * rx;
  if (det == 0) return true;
  const double u = (cx * ry - cy * rx) / det, v = (sx * cy - sy * cx) / det;
  const double mu = 0.01, mv = 0.01;
  return u < -mu || v < -mv || u > is.width + mu || v > is.height + mv;
}

// RGB of a 24-bit device pixel.
inline uint32_t rgb_at(memory_device* md, int x, int y) {
  const std::vector<uint8_t> line = paint_test::line_of(md, y);
  return uint32_t(line[3 * x]) << 16 | uint32_t(line[3 * x + 1]) << 8 | line[3 * x + 2];
}

// The colour a sample shows: grey, RGB, or CMYK through 255 - k.
inline uint32_t expected_rgb(const samples& s, int i, int j) {
  if (s.n == 1) return uint32_t(s.at(i, j, 0)) * 0x010101u;
  uint32_t r = s.at(i, j, 0), g = s.at(i, j, 1), b = s.at(i, j, 2);
  if (s.n == 4) {  // red = 1 - min(1, cyan + black) ...
    const uint32_t k = s.at(i, j, 3);
    auto less = [k](uint32_t v) { return v + k >= 255 ? 0u : 255 - v - k; };
    r = less(r), g = less(g), b = less(b);
  }
  return r << 16 | g << 8 | b;
}

// A fixture drawing on a 40 x 30 page of 24 bits.
struct ImagePage : paint_test::PaintFixture {
  memory_device* page = nullptr;
  void SetUp() override {
    PaintFixture::SetUp();
    page = paint_test::make_image_device(40, 30, -24, nullptr);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(kr_setdevice(st, &page->dev), 0);
  }
  // The lines of a device (the page by default).
  std::vector<std::vector<uint8_t>> lines(memory_device* md = nullptr) {
    if (!md) md = page;
    std::vector<std::vector<uint8_t>> l;
    for (int y = 0; y < md->dev.height; y++) l.push_back(paint_test::line_of(md, y));
    return l;
  }
};

}  // namespace image_test
