// The same pages drawn on "vga", "ega" and "bgi" and on a plain 4-bit
// packed memory device with the same size, resolution and colour mapping
// give the same pixels.  The one place where they may differ is the one the
// devices make differ: "bgi" draws thin lines (line width 0) with the BGI
// layer's own line, the others get the library's one-pixel bands; the
// difference stays on the lines' pixels.  Between "vga" and "bgi" colours
// differ too (components 0..3 against 0..2, so greys halftone between
// other levels and pure red is colour 4 on one and 12 on the other); a
// black-and-white page is the same on both.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "devices/bgi.h"
#include "devices/bgi_device.h"
#include "devices/ega_vga_device.h"
#include "devices/vga_adapter.h"
#include "paint_support.h"

namespace {

using namespace paint_test;

// The reference: one byte per pixel holding the colour index.
struct packed4_device {
  device dev;
  const device* colors;  // whose colour mapping it uses
  std::vector<uint8_t>* pixels;
};
packed4_device* p4(device* d) { return reinterpret_cast<packed4_device*>(d); }
uint8_t& at(device* d, int x, int y) { return (*p4(d)->pixels)[size_t(y) * d->width + x]; }
bool inside(device* d, int x, int y, int w, int h) {
  return x >= 0 && y >= 0 && x + w <= d->width && y + h <= d->height;
}

int ref_fill(device* d, int16_t x, int16_t y, int16_t w, int16_t h, color_index c) {
  if (w <= 0 || h <= 0 || c == no_color) return 0;
  if (!inside(d, x, y, w, h)) return -1;
  for (int r = y; r < y + h; r++)
    for (int i = x; i < x + w; i++) at(d, i, r) = uint8_t(c & 15);
  return 0;
}
int ref_mono(device* d, const uint8_t* data, int16_t dx, uint16_t raster, int16_t x, int16_t y, int16_t w, int16_t h,
             color_index zero, color_index one) {
  if (w <= 0 || h <= 0) return 0;
  if (!inside(d, x, y, w, h)) return -1;
  for (int r = 0; r < h; r++)
    for (int i = 0; i < w; i++) {
      const int b = dx + i;
      const color_index c = (data[r * raster + b / 8] >> (7 - b % 8)) & 1 ? one : zero;
      if (c != no_color) at(d, x + i, y + r) = uint8_t(c & 15);
    }
  return 0;
}
int ref_color(device* d, const uint8_t* data, int16_t dx, uint16_t raster, int16_t x, int16_t y, int16_t w,
              int16_t h) {
  if (w <= 0 || h <= 0) return 0;
  if (!inside(d, x, y, w, h)) return -1;
  for (int r = 0; r < h; r++)
    for (int i = 0; i < w; i++) {
      const int n = dx + i;
      const uint8_t byte = data[r * raster + n / 2];
      at(d, x + i, y + r) = n & 1 ? byte & 15 : byte >> 4;
    }
  return 0;
}
color_index ref_rgb(device* d, uint16_t r, uint16_t g, uint16_t b) {
  const device* c = p4(d)->colors;
  return c->procs->rgb_to_color(const_cast<device*>(c), r, g, b);
}
int ref_to_rgb(device* d, color_index i, uint16_t rgb[3]) {
  const device* c = p4(d)->colors;
  return c->procs->color_to_rgb(const_cast<device*>(c), i, rgb);
}
const device_procs ref_procs = [] {
  device_procs p{};
  p.fill_rectangle = ref_fill;
  p.copy_mono = ref_mono;
  p.copy_color = ref_color;
  p.rgb_to_color = ref_rgb;
  p.color_to_rgb = ref_to_rgb;
  return dev_complete_procs(p);
}();

struct ScreenCompare : PaintFixture {
  std::vector<uint8_t> ref_pixels;
  void TearDown() override {
    (void)kr_nulldevice(st);
    PaintFixture::TearDown();
    vga_set_kind(vga_screen(), vga_kind_vga);
    bgi_reset();
  }
  std::vector<uint8_t> screen_pixels() {
    const vga_adapter* a = vga_screen();
    std::vector<uint8_t> px(size_t(a->width) * a->height);
    for (int y = 0; y < a->height; y++) vga_scan_line(a, y, px.data() + size_t(y) * a->width);
    return px;
  }
  // Draws the page on the screen device, then on the reference made like it.
  void both(device* screen, void (*page)(kr_state*), std::vector<uint8_t>* on_screen, std::vector<uint8_t>* on_ref) {
    ASSERT_EQ(kr_setdevice(st, screen), 0);
    page(st);
    *on_screen = screen_pixels();
    ASSERT_EQ(on_screen->size(), size_t(screen->width) * screen->height);
    packed4_device ref{};
    ref.dev = *screen;
    ref.dev.record_size = sizeof ref;
    ref.dev.procs = &ref_procs;
    ref.dev.is_open = 0;
    ref.colors = screen;
    ref_pixels.assign(on_screen->size(), 0xEE);
    ref.pixels = &ref_pixels;
    ASSERT_EQ(kr_setdevice(st, &ref.dev), 0);
    page(st);
    *on_ref = ref_pixels;
    ASSERT_EQ(kr_nulldevice(st), 0);
    ASSERT_EQ(kr_closedevice(screen), 0);
  }
};

void path_rect(kr_state* st, double x0, double y0, double x1, double y1) {
  kr_moveto(st, x0, y0), kr_lineto(st, x1, y0), kr_lineto(st, x1, y1), kr_lineto(st, x0, y1);
  kr_closepath(st);
}

// Colours, greys (halftones), curves, a clip, wide strokes with joins.
void colour_page(kr_state* st) {
  const double colours[][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {0, 1, 1}, {1, 0, 1}, {0.5, 0.5, 0.5},
                               {0.3, 0.6, 0.9}, {0, 0, 0}, {0.66, 0.2, 0.1}};
  for (int i = 0; i < 10; i++) {
    kr_setrgbcolor(st, colours[i][0], colours[i][1], colours[i][2]);
    path_rect(st, 20 + 48 * i, 20, 60 + 48 * i, 80);
    kr_fill(st);
  }
  for (int i = 0; i < 8; i++) {
    kr_setgray(st, i / 7.0);
    kr_arc(st, 80 + 60 * i, 200, 25 + 2 * i, 0, 360);
    kr_fill(st);
  }
  kr_gsave(st);
  kr_arc(st, 300, 300, 60, 0, 360);
  kr_clip(st);
  kr_newpath(st);
  kr_setrgbcolor(st, 0.2, 0.8, 0.4);
  path_rect(st, 200, 250, 400, 400);
  kr_fill(st);
  kr_grestore(st);
  kr_setrgbcolor(st, 0.9, 0.1, 0.6);
  kr_setlinewidth(st, 9);
  kr_setlinejoin(st, 1);
  kr_moveto(st, 420, 260), kr_curveto(st, 500, 400, 560, 250, 600, 420), kr_lineto(st, 450, 430);
  kr_stroke(st);
}

void black_white_page(kr_state* st) {
  kr_setgray(st, 0);
  kr_moveto(st, 50, 50), kr_lineto(st, 400, 120), kr_lineto(st, 200, 400), kr_closepath(st);
  kr_fill(st);
  kr_setgray(st, 1);
  kr_arc(st, 220, 200, 40, 0, 360);
  kr_fill(st);
  kr_setgray(st, 0);
  kr_setlinewidth(st, 4);
  kr_moveto(st, 300, 40), kr_lineto(st, 600, 300);
  kr_stroke(st);
}

// Thin lines in one colour over white.
void thin_line_page(kr_state* st) {
  kr_setrgbcolor(st, 0, 0, 1);
  kr_setlinewidth(st, 0);
  for (int i = 0; i < 12; i++) {
    kr_moveto(st, 30 + 17 * i, 40), kr_lineto(st, 300 + 23 * i, 40 + 31 * i);
    kr_stroke(st);
  }
}

TEST_F(ScreenCompare, VgaAndEgaDrawWhatThePackedDeviceDraws) {
  for (const ega_vga_device* tmpl : {&vga_device_template, &ega_device_template}) {
    for (auto page : {colour_page, black_white_page, thin_line_page}) {
      ega_vga_device screen = *tmpl;
      std::vector<uint8_t> a, b;
      both(&screen.dev, page, &a, &b);
      size_t diff = 0;
      for (size_t i = 0; i < a.size(); i++) diff += a[i] != b[i];
      EXPECT_EQ(diff, 0u) << tmpl->dev.name;
      size_t inked = 0;
      for (uint8_t p : a) inked += p != 15;
      EXPECT_GT(inked, 1000u) << "the page draws something";
    }
  }
}

TEST_F(ScreenCompare, BgiDrawsWhatThePackedDeviceDrawsExceptThinLines) {
  for (int kind : {vga_kind_vga, vga_kind_ega, vga_kind_cga}) {
    vga_set_kind(vga_screen(), kind);
    for (auto page : {colour_page, black_white_page}) {
      bgi_device screen = bgi_device_template;
      std::vector<uint8_t> a, b;
      both(&screen.dev, page, &a, &b);
      // The two-colour modes keep one bit: colour 15 is stored as 1.
      const bool two = !screen.dev.is_color;
      size_t diff = 0;
      for (size_t i = 0; i < a.size(); i++) diff += two ? (a[i] != 0) != (b[i] != 0) : a[i] != b[i];
      EXPECT_EQ(diff, 0u) << vga_kind_name(kind);
    }
  }
  vga_set_kind(vga_screen(), vga_kind_vga);
  bgi_device screen = bgi_device_template;
  std::vector<uint8_t> a, b;
  both(&screen.dev, thin_line_page, &a, &b);
  const uint8_t blue = 9;  // rgb (0, 0, 2)
  size_t on_a = 0, on_b = 0, diff = 0, off_line = 0;
  for (size_t i = 0; i < a.size(); i++) {
    on_a += a[i] == blue, on_b += b[i] == blue;
    if (a[i] != b[i]) {
      diff++;
      off_line += a[i] != blue && b[i] != blue;
    }
  }
  EXPECT_GT(diff, 0u) << "the BGI line is not the library's band";
  EXPECT_EQ(off_line, 0u);
  EXPECT_NEAR(double(on_a), double(on_b), 0.1 * double(on_b));  // one pixel per step either way
}

TEST_F(ScreenCompare, ABlackAndWhitePageIsTheSameOnVgaAndBgi) {
  ega_vga_device vga = vga_device_template;
  bgi_device bgi_screen = bgi_device_template;
  std::vector<uint8_t> on_vga, on_bgi, unused;
  both(&vga.dev, black_white_page, &on_vga, &unused);
  both(&bgi_screen.dev, black_white_page, &on_bgi, &unused);
  EXPECT_EQ(on_vga, on_bgi);
}

}  // namespace
