// Helpers for the device, fill, colour and halftone tests: a graphics state
// drawing on a memory image device, pixel readers, an exact pixel-centre
// reference for filled paths, and a recording device.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "devices/device_defaults.h"
#include "devices/device_manage.h"
#include "devices/memory_device.h"
#include "graphics/clip.h"
#include "graphics/color.h"
#include "graphics/ctm.h"
#include "graphics/gstate.h"
#include "graphics/halftone.h"
#include "graphics/paint.h"
#include "graphics/path.h"
#include "graphics/path_ops.h"
#include "interp/errors.h"
#include "interp/heap.h"

namespace paint_test {

// An allocator that remembers its blocks so that a test can give back
// devices (which the library never frees).  Like the interpreter's VM it
// gives blocks of up to 65535 bytes.
inline std::vector<void*> device_blocks;
inline void* device_alloc(unsigned count, unsigned size, const char* client) {
  if (size_t(count) * size > 65535) return nullptr;
  void* p = heap_alloc_bytes(size_t(count) * size, client);
  if (p) device_blocks.push_back(p);
  return p;
}
inline void free_device_blocks() {
  for (void* p : device_blocks) heap_free_bytes(p, "test device");
  device_blocks.clear();
}

inline matrix make_matrix(double xx, double xy, double yx, double yy, double tx, double ty) {
  matrix m;
  kr_make_identity(&m);
  mcoef_set(m.xx, xx), mcoef_set(m.xy, xy), mcoef_set(m.yx, yx), mcoef_set(m.yy, yy);
  mcoef_set(m.tx, tx), mcoef_set(m.ty, ty);
  return m;
}

// Palette of a one-bit device whose set bits are black (white, then black).
inline const float white_black[6] = {1, 1, 1, 0, 0, 0};

inline memory_device* make_image_device(int w, int h, int colors, const float* palette,
                                        const matrix& m = make_matrix(1, 0, 0, 1, 0, 0)) {
  device* d = nullptr;
  int code = kr_makeimagedevice(&d, &m, w, h, palette, colors, device_alloc);
  EXPECT_EQ(code, 0);
  return code < 0 ? nullptr : mem_device_of(d);
}

// Standard-order bytes of line y.
inline std::vector<uint8_t> line_of(memory_device* md, int y) {
  std::vector<uint8_t> b(mem_line_bytes(md));
  mem_copy_scan_lines(md, y, b.data(), static_cast<uint32_t>(b.size()));
  return b;
}

inline bool mono_bit(memory_device* md, int x, int y) {
  return (line_of(md, y)[x >> 3] >> (7 - (x & 7))) & 1;
}

// A state drawing on a device, with the device layer initialised, released
// (with a leak check) at the end.  User space is device space unless a
// test sets another CTM.
struct PaintFixture : ::testing::Test {
  kr_state* st = nullptr;
  size_t blocks_before = 0;
  void SetUp() override {
    blocks_before = heap_get_stats().blocks;
    ASSERT_EQ(kr_devices_init(), 0);
    st = kr_state_alloc(heap_alloc, heap_free);
    ASSERT_NE(st, nullptr);
    ASSERT_EQ(kr_nulldevice(st), 0);
  }
  void TearDown() override {
    while (st) {
      kr_state* below = st->saved;
      kr_state_free(st);
      st = below;
    }
    kr_devices_release();
    free_device_blocks();
    EXPECT_EQ(heap_get_stats().blocks, blocks_before) << "blocks leaked";
  }
  // A one-bit device with black as set bits, installed and erased.
  memory_device* mono(int w, int h) {
    memory_device* md = make_image_device(w, h, 2, white_black);
    if (md) {
      EXPECT_EQ(kr_setdevice(st, &md->dev), 0);
    }
    return md;
  }
  void rect(double x0, double y0, double x1, double y1) {
    kr_moveto(st, x0, y0), kr_lineto(st, x1, y0), kr_lineto(st, x1, y1), kr_lineto(st, x0, y1);
    kr_closepath(st);
  }
  void polygon(const std::vector<std::pair<double, double>>& pts, bool close = true) {
    for (size_t i = 0; i < pts.size(); i++) (i ? kr_lineto : kr_moveto)(st, pts[i].first, pts[i].second);
    if (close) kr_closepath(st);
  }
};

// Picture of a one-bit device: one text row per line, '#' for a set bit.
inline std::string picture(memory_device* md) {
  std::string s;
  for (int y = 0; y < md->dev.height; y++) {
    for (int x = 0; x < md->dev.width; x++) s += mono_bit(md, x, y) ? '#' : '.';
    s += '\n';
  }
  return s;
}

inline int count_set(memory_device* md) {
  int n = 0;
  for (int y = 0; y < md->dev.height; y++)
    for (int x = 0; x < md->dev.width; x++) n += mono_bit(md, x, y);
  return n;
}

// The exact pixel-centre rule for a path of lines: the winding number at
// centre (ix + 1/2, iy + 1/2) counts the edges with start.y < cy <= end.y
// lying strictly left of the centre, compared exactly in fixed_coord.
// `margin` (fixed units) reports centres that close to an edge as
// ambiguous (-1), since the filler quantises edges to 1/4096 pixel.
struct edge_set {
  struct edge {
    fixed_point a, b;
    int dir;
  };
  std::vector<edge> edges;
  void add_path(const kx_path* p) {
    for (const kx_segment* s = p->first_subpath; s; s = static_cast<const kx_subpath*>(s)->last->next) {
      auto* sp = static_cast<const kx_subpath*>(s);
      fixed_point prev = sp->pt;
      for (const kx_segment* t = sp->next; t; t = t->next) {
        add(prev, t->pt);
        prev = t->pt;
        if (t == sp->last) break;
      }
      add(prev, sp->pt);
    }
  }
  void add(fixed_point p, fixed_point q) {
    if (p.y == q.y) return;
    edges.push_back(p.y < q.y ? edge{p, q, 1} : edge{q, p, -1});
  }
  // winding at the centre, or INT32_MIN when ambiguous
  int winding(int ix, int iy, int64_t margin) const {
    const int64_t cx = int64_t(ix) * 4096 + 2048, cy = int64_t(iy) * 4096 + 2048;
    int w = 0;
    for (const edge& e : edges) {
      if (!(e.a.y < cy && cy <= e.b.y)) continue;
      const int64_t dy = int64_t(e.b.y) - e.a.y, dx = int64_t(e.b.x) - e.a.x;
      // x of the edge at cy, times dy: a.x * dy + (cy - a.y) * dx
      const __int128 xe = __int128(e.a.x) * dy + __int128(cy - e.a.y) * dx;
      const __int128 c = __int128(cx) * dy;
      const __int128 diff = c - xe;  // > 0: the edge is left of the centre
      const __int128 m = __int128(margin) * dy;
      if (diff <= m && diff >= -m) return INT32_MIN;
      if (diff > 0) w += e.dir;
    }
    return w;
  }
};

// A device that records its drawing calls.  tile_rectangle answers
// `tile_answer` (negative: refused).
struct recording_device {
  device dev;
  std::vector<std::string> calls;
  int tile_answer = 0;
};
inline recording_device* recorder(device* d) { return reinterpret_cast<recording_device*>(d); }
inline void log_call(device* d, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
inline void log_call(device* d, const char* fmt, ...) {
  char buf[160];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  recorder(d)->calls.push_back(buf);
}
inline int rec_fill(device* d, int16_t x, int16_t y, int16_t w, int16_t h, color_index c) {
  log_call(d, "fill %d %d %d %d c%u", x, y, w, h, c);
  return 0;
}
inline int rec_tile(device* d, const tile_bitmap*, int16_t x, int16_t y, int16_t w, int16_t h, color_index,
                    color_index, int16_t px, int16_t py) {
  log_call(d, "tile %d %d %d %d phase %d %d", x, y, w, h, px, py);
  return recorder(d)->tile_answer;
}
inline int rec_copy_mono(device* d, const uint8_t*, int16_t dx, uint16_t, int16_t x, int16_t y, int16_t w, int16_t h,
                         color_index, color_index) {
  log_call(d, "mono %d %d %d %d from %d", x, y, w, h, dx);
  return 0;
}
inline const device_procs recording_procs = dev_complete_procs({
    .fill_rectangle = rec_fill,
    .tile_rectangle = rec_tile,
    .copy_mono = rec_copy_mono,
});
inline recording_device make_recorder(int16_t w, int16_t h) {
  recording_device r{};
  r.dev.record_size = sizeof(device);
  r.dev.procs = &recording_procs;
  r.dev.name = "recorder";
  r.dev.width = w, r.dev.height = h;
  r.dev.x_resolution = r.dev.y_resolution = 72;
  r.dev.max_rgb_value = 1;
  r.dev.depth = 1;
  r.dev.is_open = 1;
  return r;
}

}  // namespace paint_test
