// Helpers for the graphics library tests: a test device, states drawing on
// it, path dumps, and a point-in-path test for checking covered areas.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "devices/device.h"
#include "graphics/clip.h"
#include "graphics/ctm.h"
#include "graphics/gstate.h"
#include "graphics/path.h"
#include "graphics/path_ops.h"
#include "interp/heap.h"

namespace gfx_test {

// Counts allocations so fault-injection loops know when they are done.
inline unsigned alloc_calls = 0;
inline void* counting_alloc(unsigned count, unsigned size, const char* client) {
  alloc_calls++;
  return heap_alloc(count, size, client);
}

// A page device; its initial matrix is one of several orientations.
enum class orientation { flipped, upright, flipped_rotated_180 };

struct test_device {
  device dev;
  orientation orient;
};

inline void test_initial_matrix(device* d, matrix* out) {
  auto* td = reinterpret_cast<test_device*>(d);
  double sx = d->x_resolution / 72.0, sy = d->y_resolution / 72.0;
  kr_make_identity(out);
  switch (td->orient) {
    case orientation::flipped:  // origin top-left, y down
      mcoef_set(out->xx, sx), mcoef_set(out->yy, -sy), mcoef_set(out->ty, d->height);
      break;
    case orientation::upright:  // origin bottom-left, y up
      mcoef_set(out->xx, sx), mcoef_set(out->yy, sy);
      break;
    case orientation::flipped_rotated_180:
      mcoef_set(out->xx, -sx), mcoef_set(out->yy, sy), mcoef_set(out->tx, d->width);
      break;
  }
}

inline const device_procs test_procs = {nullptr, test_initial_matrix, nullptr, nullptr, nullptr, nullptr, nullptr,
                                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

inline test_device make_device(int16_t w, int16_t h, float res, orientation o = orientation::flipped) {
  test_device td{};
  td.dev.record_size = sizeof(test_device);
  td.dev.procs = &test_procs;
  td.dev.name = "test";
  td.dev.width = w;
  td.dev.height = h;
  td.dev.x_resolution = td.dev.y_resolution = res;
  td.dev.max_rgb_value = 1;
  td.dev.depth = 1;
  td.dev.is_open = 1;
  td.orient = o;
  return td;
}

// What the device layer does when it installs a device.
inline void install_device(kr_state* st, test_device* td) {
  st->device->dev = &td->dev;
  ASSERT_EQ(kr_initmatrix(st), 0);
  ASSERT_EQ(kr_initclip(st), 0);
}

// Frees a state and every state saved below it.
inline void free_chain(kr_state* st) {
  while (st) {
    kr_state* below = st->saved;
    kr_state_free(st);
    st = below;
  }
}

// A state on a test device, released (with a leak check) at the end.
struct GraphicsFixture : ::testing::Test {
  test_device dev = make_device(612, 792, 72);
  kr_state* st = nullptr;
  size_t blocks_before = 0;
  void SetUp() override {
    blocks_before = heap_get_stats().blocks;
    st = kr_state_alloc(counting_alloc, heap_free);
    ASSERT_NE(st, nullptr);
    install_device(st, &dev);
  }
  void TearDown() override {
    free_chain(st);
    EXPECT_EQ(heap_get_stats().blocks, blocks_before) << "graphics blocks leaked";
  }
  void set_ctm(double xx, double xy, double yx, double yy, double tx, double ty) {
    matrix m;
    kr_make_identity(&m);
    mcoef_set(m.xx, xx), mcoef_set(m.xy, xy), mcoef_set(m.yx, yx), mcoef_set(m.yy, yy);
    mcoef_set(m.tx, tx), mcoef_set(m.ty, ty);
    ASSERT_EQ(kr_setmatrix(st, &m), 0);
  }
};

inline double px(fixed_coord v) { return v / 4096.0; }

// "M 1 2 L 3 4 C ... Z" in pixels, then "@ x y" for a valid current point.
inline std::string dump(const kx_path* p) {
  std::string s;
  char buf[96];
  for (const kx_segment* seg = p->first_subpath; seg; seg = seg->next) {
    switch (seg->kind) {
      case s_start: snprintf(buf, sizeof buf, "M %g %g ", px(seg->pt.x), px(seg->pt.y)); break;
      case s_line: snprintf(buf, sizeof buf, "L %g %g ", px(seg->pt.x), px(seg->pt.y)); break;
      case s_line_close: snprintf(buf, sizeof buf, "Z "); break;
      case s_curve: {
        auto* c = static_cast<const kx_curve*>(seg);
        snprintf(buf, sizeof buf, "C %g %g %g %g %g %g ", px(c->p1.x), px(c->p1.y), px(c->p2.x), px(c->p2.y),
                 px(c->pt.x), px(c->pt.y));
        break;
      }
      default: snprintf(buf, sizeof buf, "? "); break;
    }
    s += buf;
  }
  if (p->position_valid) {
    snprintf(buf, sizeof buf, "@ %g %g", px(p->position.x), px(p->position.y));
    s += buf;
  }
  return s;
}

// Winding number of a path (curves flattened finely) around a device point
// given in pixels; every subpath counts as closed.
inline int winding(const kx_path* p, double x, double y) {
  kx_path flat;
  kx_path copy = *p;
  copy.shares_segments = 1;  // read only: never let the copy release anything
  kx_path_init(&flat, p->alloc_proc, p->free_proc);
  if (kx_path_copy_flatten(&copy, &flat, 200) < 0) return -1000;
  int w = 0;
  auto edge = [&](fixed_point a, fixed_point b) {
    double ax = px(a.x), ay = px(a.y), bx = px(b.x), by = px(b.y);
    if (ay <= y && by > y) {
      if ((bx - ax) * (y - ay) - (x - ax) * (by - ay) > 0) w++;
    } else if (ay > y && by <= y) {
      if ((bx - ax) * (y - ay) - (x - ax) * (by - ay) < 0) w--;
    }
  };
  for (const kx_segment* s = flat.first_subpath; s; s = static_cast<const kx_subpath*>(s)->last->next) {
    auto* sp = static_cast<const kx_subpath*>(s);
    fixed_point prev = sp->pt;
    for (const kx_segment* t = sp->next; t; t = t->next) {
      edge(prev, t->pt);
      prev = t->pt;
      if (t == sp->last) break;
    }
    edge(prev, sp->pt);
  }
  kx_path_release(&flat);
  return w;
}

// Inside under a rule (-1 nonzero, 1 even-odd).
inline bool inside(const kx_path* p, double x, double y, int rule = -1) {
  int w = winding(p, x, y);
  return rule < 0 ? w != 0 : (w & 1) != 0;
}

}  // namespace gfx_test
