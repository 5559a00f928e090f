// Helpers for the command-list and printer tests: a command list recording
// for a bare target device, a whole-page memory device of any size as the
// reference, the segments of a scratch file, and random drawing calls.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "devices/clist.h"
#include "tests/unit/clist_rig.h"
#include "devices/device_defaults.h"
#include "devices/memory_device.h"
#include "interp/heap.h"

namespace clist_test {

// A page of width x height at depth bits, recorded in a buffer of `size`
// bytes into a temporary file.
struct rig : clist_rig {
  rig(int width, int height, int depth, uint32_t size) : clist_rig(width, height, depth, size) {}
  device* dev() { return &cl.dev; }
  int open() { return clist_open(&cl.dev); }
  // Every line of the page, played back.
  std::vector<uint8_t> page() {
    std::vector<uint8_t> out;
    EXPECT_EQ(clist_prepare_read(&cl), 0);
    const uint32_t lb = (uint32_t(target.width) * target.depth + 7) / 8;
    std::vector<uint8_t> line(lb);
    for (int y = 0; y < target.height; y++) {
      EXPECT_EQ(clist_get_lines(&cl, y, line.data(), lb), 1) << "line " << y;
      out.insert(out.end(), line.begin(), line.end());
    }
    return out;
  }
};

// A whole-page memory device of any size, its bitmap on the heap.
struct page_device {
  memory_device md{};
  uint8_t* bits = nullptr;
  page_device(int width, int height, int depth) {
    md = *mem_prototype_template(depth);
    md.dev.width = static_cast<int16_t>(width), md.dev.height = static_cast<int16_t>(height);
    bits = static_cast<uint8_t*>(heap_alloc_bytes(mem_bitmap_size(&md), "test page bitmap"));
    md.base = bits;
    EXPECT_EQ(mem_open(&md.dev), 0);
    md.dev.is_open = 1;
    memset(bits, 0, size_t(md.raster) * height);
  }
  ~page_device() { heap_free_bytes(bits, "test page bitmap"); }
  device* dev() { return &md.dev; }
  std::vector<uint8_t> page() {
    const uint32_t lb = mem_line_bytes(&md);
    std::vector<uint8_t> out(size_t(lb) * md.dev.height);
    mem_copy_scan_lines(&md, 0, out.data(), static_cast<uint32_t>(out.size()));
    return out;
  }
};

// The scratch file as segments: for each band, the bytes of its commands in
// every segment in turn (end commands left out); checks the format.
struct segments {
  int count = 0;
  std::vector<std::vector<uint8_t>> bands;
  std::vector<unsigned> sizes;  // each segment's data size
};
inline segments read_segments(FILE* f, int band_count) {
  segments s;
  s.bands.resize(band_count);
  fflush(f);
  fseek(f, 0, SEEK_END);
  std::vector<uint8_t> all(static_cast<size_t>(ftell(f)));
  rewind(f);
  EXPECT_EQ(fread(all.data(), 1, all.size(), f), all.size());
  size_t pos = 0;
  auto get16 = [&](size_t p) { return unsigned(all[p]) | unsigned(all[p + 1]) << 8; };
  while (pos < all.size()) {
    const unsigned d = get16(pos);
    const size_t data = pos + 2 + 2 * (size_t(band_count) + 1);
    EXPECT_LE(data + d, all.size()) << "segment " << s.count;
    if (data + d > all.size()) break;
    EXPECT_EQ(get16(pos + 2 + 2 * size_t(band_count)), d) << "the last offset is the data size";
    for (int b = 0; b < band_count; b++) {
      const unsigned start = get16(pos + 2 + 2 * b), end = get16(pos + 4 + 2 * b);
      EXPECT_LT(start, end);
      EXPECT_EQ(all[data + end - 1], 0xC0) << "band " << b << " ends with its end command";
      s.bands[b].insert(s.bands[b].end(), all.begin() + long(data + start), all.begin() + long(data + end - 1));
    }
    s.sizes.push_back(d);
    s.count++;
    pos = data + d;
  }
  return s;
}

inline std::string hex(const std::vector<uint8_t>& v) {
  std::string s;
  char b[4];
  for (uint8_t c : v) snprintf(b, sizeof b, "%02X ", c), s += b;
  if (!s.empty()) s.pop_back();
  return s;
}

// Random drawing calls, the same on any device: fills, tiles (halftone-like
// 16- and 8-wide tiles and odd ones), copy_mono with transparent colours,
// copy_color in the device's format.
struct random_calls {
  std::mt19937 rng;
  int width, height, depth;
  std::vector<std::vector<uint8_t>> tiles;
  random_calls(unsigned seed, int w, int h, int d) : rng(seed), width(w), height(h), depth(d) {
    const int sizes[][2] = {{16, 16}, {8, 8}, {16, 4}, {5, 3}, {32, 7}};
    for (auto& sz : sizes) {
      std::vector<uint8_t> t(size_t((sz[0] + 7) / 8) * sz[1]);
      for (auto& b : t) b = static_cast<uint8_t>(rng());
      tiles.push_back(t);
      tile_sizes.push_back({sz[0], sz[1]});
    }
  }
  std::vector<std::pair<int, int>> tile_sizes;
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
  color_index colour() {
    switch (depth) {
      case 1: return static_cast<color_index>(pick(0, 1));
      case 8: return static_cast<color_index>(pick(0, 255));
      default: return static_cast<color_index>(rng()) & 0xFFFFFF00u;
    }
  }
  color_index colour_or_none() { return pick(0, 5) == 0 ? no_color : colour(); }
  void rect(int* x, int* y, int* w, int* h) {
    const bool big = pick(0, 6) == 0;
    *w = big ? pick(1, width) : pick(1, 40);
    *h = big ? pick(1, height) : pick(1, 40);
    *x = pick(0, width - *w);
    *y = pick(0, height - *h);
  }
  // n random calls on every device given (stops at a failed assertion).
  void draw(int n, const std::vector<device*>& devs) {
    for (int i = 0; i < n && !::testing::Test::HasFatalFailure(); i++) draw(devs);
  }
  // One random call applied to every device given.
  void draw(const std::vector<device*>& devs) {
    int x, y, w, h;
    rect(&x, &y, &w, &h);
    const int kind = pick(0, 9);
    auto i16 = [](int v) { return static_cast<int16_t>(v); };
    if (kind < 4) {
      const color_index c = colour();
      for (device* d : devs) ASSERT_EQ(dev_proc_fill_rectangle(d)(d, i16(x), i16(y), i16(w), i16(h), c), 0);
    } else if (kind < 7) {
      const int t = pick(0, int(tiles.size()) - 1);
      tile_bitmap tb{tiles[t].data(), uint16_t((tile_sizes[t].first + 7) / 8), uint16_t(tile_sizes[t].first),
                     uint16_t(tile_sizes[t].second)};
      const color_index c0 = colour(), c1 = colour();
      const int px = pick(0, 20), py = pick(0, 20);
      for (device* d : devs) {
        int code = dev_proc_tile_rectangle(d)(d, &tb, i16(x), i16(y), i16(w), i16(h), c0, c1, i16(px), i16(py));
        if (code < 0) code = dev_default_tile_rectangle(d, &tb, i16(x), i16(y), i16(w), i16(h), c0, c1, i16(px), i16(py));
        ASSERT_EQ(code, 0);
      }
    } else if (kind < 9) {
      const int data_x = pick(0, 20), raster = (data_x + w + 7) / 8 + pick(0, 3);
      std::vector<uint8_t> bits(size_t(raster) * h);
      for (auto& b : bits) b = static_cast<uint8_t>(rng());
      color_index zero = colour_or_none(), one = colour_or_none();
      if (zero == no_color && one == no_color) one = colour();
      for (device* d : devs)
        ASSERT_EQ(dev_proc_copy_mono(d)(d, bits.data(), i16(data_x), uint16_t(raster), i16(x), i16(y), i16(w), i16(h),
                                        zero, one),
                  0);
    } else {
      const int bits_per_pixel = depth;
      const int data_x = pick(0, 9);
      const int raster = ((data_x + w) * bits_per_pixel + 7) / 8 + pick(0, 2);
      std::vector<uint8_t> bits(size_t(raster) * h);
      for (auto& b : bits) b = static_cast<uint8_t>(rng());
      for (device* d : devs)
        ASSERT_EQ(dev_proc_copy_color(d)(d, bits.data(), i16(data_x), uint16_t(raster), i16(x), i16(y), i16(w), i16(h)), 0);
    }
  }
};

}  // namespace clist_test
