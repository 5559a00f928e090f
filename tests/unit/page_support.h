// Helpers for the printer tests: printer devices made from the built-in
// prototypes with the route forced, reading their pages, and seeded random
// pages drawn through the graphics library.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "devices/printer.h"
#include "graphics/stroke.h"
#include "paint_support.h"

namespace page_test {

using namespace paint_test;

// The prototype named name, from the built-in list.
inline device* prototype(const char* name) {
  for (int i = 0; device* d = kr_getdevice(i); i++)
    if (strcmp(d->name, name) == 0) return d;
  return nullptr;
}

// A closed copy of a printer prototype, w x h pixels at the resolutions
// given, whole page (bands false) or recorded in bands through a buffer of
// `buffer` bytes.
inline printer_device* make_printer(const char* name, int w, int h, float xres, float yres, bool bands,
                                    uint32_t buffer = 20000) {
  device* d = nullptr;
  const matrix m = make_matrix(1, 0, 0, 1, 0, 0);
  EXPECT_EQ(kr_makedevice(&d, prototype(name), &m, w, h, device_alloc), 0);
  if (!d) return nullptr;
  d->x_resolution = xres, d->y_resolution = yres;
  printer_device* pd = printer_of(d);
  pd->band_threshold = bands ? 1 : UINT32_MAX;
  pd->band_buffer = buffer;
  pd->antialias = 1;
  return pd;
}

// Every line of the page as read by a driver.
inline std::vector<uint8_t> page_of(printer_device* pd) {
  const uint32_t lb = (uint32_t(pd->dev.width) * pd->dev.depth + 7) / 8;
  std::vector<uint8_t> out(size_t(lb) * pd->dev.height);
  for (int y = 0; y < pd->dev.height;) {
    const int n = printer_get_lines(pd, y, out.data() + size_t(y) * lb, 7 * lb);  // a few lines at a time
    EXPECT_GT(n, 0) << "line " << y;
    if (n <= 0) break;
    y += n;
  }
  return out;
}

// A seeded random page in default user space: filled polygons and curves
// (both rules), strokes of many widths with caps, joins and dashes, greys
// (halftoned on one-bit pages) and colours, clipped groups, rows of small
// rectangles like text, copies of bitmaps straight to the device, and tall
// blank gaps.
struct random_page {
  std::mt19937 rng;
  kr_state* st;
  double pw, ph;  // the page in points
  random_page(unsigned seed, kr_state* s) : rng(seed), st(s) {
    const device* d = kr_currentdevice(st);
    pw = d->width * 72.0 / d->x_resolution;
    ph = d->height * 72.0 / d->y_resolution;
  }
  double u(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
  void colour() {
    switch (pick(0, 3)) {
      case 0: kr_setgray(st, pick(0, 1)); break;
      case 1: kr_setgray(st, u(0, 1)); break;
      default: kr_setrgbcolor(st, u(0, 1), u(0, 1), u(0, 1)); break;
    }
  }
  // Points keep to horizontal stripes so that blank passes remain between.
  double x() { return u(-10, pw + 10); }
  double y() {
    const double stripe = ph / 6;
    return stripe * 2 * pick(0, 2) + u(0, stripe);
  }
  void polygon() {
    kr_newpath(st);
    const int n = pick(3, 8);
    for (int i = 0; i < n; i++) (i ? kr_lineto : kr_moveto)(st, x(), y());
    kr_closepath(st);
  }
  void shape() {
    kr_newpath(st);
    kr_moveto(st, x(), y());
    for (int i = pick(1, 3); i > 0; i--) kr_curveto(st, x(), y(), x(), y(), x(), y());
    kr_closepath(st);
  }
  void text_row() {
    const double x0 = u(0, pw * 0.8), y0 = y(), size = u(3, 14);
    for (int i = 0; i < 20; i++) {
      const double cx = x0 + i * size * 0.6;
      kr_newpath(st);
      kr_moveto(st, cx, y0), kr_lineto(st, cx + size * u(0.05, 0.5), y0);
      kr_lineto(st, cx + size * u(0.05, 0.5), y0 + size * u(0.3, 1)), kr_lineto(st, cx, y0 + size * u(0.3, 1));
      kr_closepath(st);
      kr_fill(st);
    }
  }
  void stroke() {
    kr_newpath(st);
    kr_moveto(st, x(), y());
    for (int i = pick(1, 4); i > 0; i--) kr_lineto(st, x(), y());
    kr_setlinewidth(st, pick(0, 3) == 0 ? 0 : u(0.2, 12));
    kr_setlinecap(st, int16_t(pick(0, 2)));
    kr_setlinejoin(st, int16_t(pick(0, 2)));
    if (pick(0, 3) == 0) {
      const float dash[2] = {float(u(1, 20)), float(u(1, 20))};
      kr_setdash(st, dash, 2, u(0, 10));
    } else {
      kr_setdash(st, nullptr, 0, 0);
    }
    kr_stroke(st);
  }
  void copy_bitmap() {
    device* d = kr_currentdevice(st);
    const int w = pick(1, 120), h = pick(1, 60), dx = pick(0, 15);
    const int x0 = pick(0, d->width - w), y0 = pick(0, d->height - h);
    if (pick(0, 1) || d->depth == 1) {
      const int raster = (dx + w + 7) / 8;
      std::vector<uint8_t> bits(size_t(raster) * h);
      for (auto& b : bits) b = static_cast<uint8_t>(rng());
      const color_index black = st->device->black, white = st->device->white;
      const color_index zero = pick(0, 1) ? no_color : white;
      ASSERT_EQ(dev_proc_copy_mono(d)(d, bits.data(), int16_t(dx), uint16_t(raster), int16_t(x0), int16_t(y0),
                                      int16_t(w), int16_t(h), zero, black), 0);
    } else {
      const int bpp = d->depth / 8, raster = (dx + w) * bpp;
      std::vector<uint8_t> bits(size_t(raster) * h);
      for (auto& b : bits) b = static_cast<uint8_t>(rng());
      ASSERT_EQ(dev_proc_copy_color(d)(d, bits.data(), int16_t(dx), uint16_t(raster), int16_t(x0), int16_t(y0),
                                       int16_t(w), int16_t(h)), 0);
    }
  }
  void draw(int items) {
    for (int i = 0; i < items; i++) {
      colour();
      switch (pick(0, 9)) {
        case 0:
        case 1: {
          polygon();
          ASSERT_EQ(pick(0, 1) ? kr_fill(st) : kr_eofill(st), 0);
          break;
        }
        case 2: {
          shape();
          ASSERT_EQ(kr_fill(st), 0);
          break;
        }
        case 3:
        case 4: stroke(); break;
        case 5: text_row(); break;
        case 6: copy_bitmap(); break;
        case 7: {
          ASSERT_EQ(kr_gsave(st), 0);
          if (pick(0, 1))
            polygon();
          else
            shape();
          ASSERT_EQ(pick(0, 1) ? kr_clip(st) : kr_eoclip(st), 0);
          for (int k = 0; k < 3; k++) {
            colour();
            polygon();
            ASSERT_EQ(kr_fill(st), 0);
          }
          ASSERT_EQ(kr_grestore(st), 0);
          break;
        }
        default: {
          polygon();
          ASSERT_EQ(kr_fill(st), 0);
          break;
        }
      }
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
};

}  // namespace page_test
