// The BGI layer's drawing: bars, pixels, lines and filled polygons, drawn
// through the adapter's registers as a planar driver does.
//
// Method: a pixel is written in write mode 2 with the bit mask on its bit;
// a bar fills rows with set/reset giving every plane the colour and bit
// masks for the partial end bytes.  Lines are Bresenham's: the pixels
// nearest the ideal line, one per step along the major axis, both ends
// included.  A polygon is filled row by row: the edges that span a row's
// centre (each taken half-open, so a vertex between two edges counts
// once) are cut there, the crossings sorted and the spans between pairs
// filled from the rounded left crossing to the rounded right one; then the
// outline is drawn in the current colour, as the interface does.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "devices/bgi.h"
#include "devices/bgi_internal.h"
#include "devices/vga_adapter.h"

namespace {

int clamp_color(int c) { return c & (bgi.max_color > 1 ? 15 : 1); }

void pixel(vga_adapter* a, int x, int y, int color) {
  if (x < 0 || y < 0 || x >= a->width || y >= a->height) return;
  const uint32_t off = uint32_t(y) * a->bytes_per_line + uint32_t(x / 8);
  vga_gc(a, gc_bit_mask, static_cast<uint8_t>(0x80 >> (x & 7)));
  (void)vga_read(a, off);
  vga_write(a, off, static_cast<uint8_t>(color));
}

// Pixels [x0, x1] of row y, clipped, in the colour set/reset holds.
void span(vga_adapter* a, int x0, int x1, int y) {
  if (y < 0 || y >= a->height) return;
  x0 = std::max(x0, 0);
  x1 = std::min(x1, a->width - 1);
  if (x0 > x1) return;
  const uint32_t row = uint32_t(y) * a->bytes_per_line;
  vga_block b{};
  b.rows = 1;
  b.bytes = 1;
  b.fill = 0xFF;
  const int first = x0 / 8, last = x1 / 8;
  auto partial = [&](int col) {
    const int lo = std::max(x0, col * 8) - col * 8, hi = std::min(x1, col * 8 + 7) - col * 8;
    vga_gc(a, gc_bit_mask, static_cast<uint8_t>((0xFF >> lo) & (0xFF << (7 - hi))));
    b.dest = row + uint32_t(col);
    b.bytes = 1;
    vga_fill_block(a, &b);
  };
  if (first == last) {
    partial(first);
    return;
  }
  int col = first;
  if (x0 % 8) partial(col++);
  const int end = x1 % 8 == 7 ? last + 1 : last;  // whole bytes [col, end)
  if (end > col) {
    vga_gc(a, gc_bit_mask, 0xFF);
    b.dest = row + uint32_t(col);
    b.bytes = static_cast<uint16_t>(end - col);
    vga_fill_block(a, &b);
  }
  if (x1 % 8 != 7) partial(last);
}

void begin_solid(vga_adapter* a, int color) {
  vga_gc(a, gc_set_reset, static_cast<uint8_t>(clamp_color(color)));
  vga_gc(a, gc_enable_set_reset, 0x0F);
}
void end_solid(vga_adapter* a) {
  vga_gc(a, gc_enable_set_reset, 0);
  vga_gc(a, gc_bit_mask, 0xFF);
}

}  // namespace

void bgi_setfillstyle(int pattern, int color) {
  bgi.fill_pattern = pattern;
  bgi.fill_color = color;
}

void bgi_setcolor(int color) { bgi.color = color; }

void bgi_setlinestyle(int style, unsigned, int) { bgi.line_style = style; }

void bgi_putpixel(int x, int y, int color) {
  if (!bgi.graphics) return;
  vga_adapter* a = vga_screen();
  vga_gc(a, gc_mode, 2);
  pixel(a, x, y, clamp_color(color));
  vga_gc(a, gc_mode, 0);
  vga_gc(a, gc_bit_mask, 0xFF);
}

int bgi_getpixel(int x, int y) {
  const vga_adapter* a = vga_screen();
  if (!bgi.graphics || x < 0 || y < 0 || x >= a->width || y >= a->height) return 0;
  const uint32_t off = uint32_t(y) * a->bytes_per_line + uint32_t(x / 8);
  int c = 0;
  for (int i = 0; i < 4; i++) c |= (a->plane[i][off] >> (7 - (x & 7)) & 1) << i;
  return c;
}

void bgi_bar(int left, int top, int right, int bottom) {
  if (!bgi.graphics) return;
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  vga_adapter* a = vga_screen();
  begin_solid(a, bgi.fill_color);
  for (int y = std::max(top, 0); y <= bottom && y < a->height; y++) span(a, left, right, y);
  end_solid(a);
}

void bgi_line(int x0, int y0, int x1, int y1) {
  if (!bgi.graphics) return;
  vga_adapter* a = vga_screen();
  const int color = clamp_color(bgi.color);
  vga_gc(a, gc_mode, 2);
  const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  while (true) {
    pixel(a, x0, y0, color);
    if (x0 == x1 && y0 == y1) break;
    const int e2 = 2 * err;
    if (e2 >= dy) err += dy, x0 += sx;
    if (e2 <= dx) err += dx, y0 += sy;
  }
  vga_gc(a, gc_mode, 0);
  vga_gc(a, gc_bit_mask, 0xFF);
}

void bgi_fillpoly(int n, const int* pts) {
  if (!bgi.graphics || n < 2) return;
  vga_adapter* a = vga_screen();
  int top = pts[1], bottom = pts[1];
  for (int i = 1; i < n; i++) top = std::min(top, pts[2 * i + 1]), bottom = std::max(bottom, pts[2 * i + 1]);
  top = std::max(top, 0);
  bottom = std::min(bottom, a->height - 1);
  begin_solid(a, bgi.fill_color);
  double cross[64];
  for (int y = top; y <= bottom; y++) {
    int count = 0;
    const double yc = y + 0.5;
    for (int i = 0; i < n && count < 64; i++) {
      const int* p = pts + 2 * i;
      const int* q = pts + 2 * ((i + 1) % n);
      const int ylo = std::min(p[1], q[1]), yhi = std::max(p[1], q[1]);
      if (ylo == yhi || yc < ylo || yc >= yhi) continue;
      cross[count++] = p[0] + (yc - p[1]) * (q[0] - p[0]) / double(q[1] - p[1]);
    }
    std::sort(cross, cross + count);
    for (int k = 0; k + 1 < count; k += 2) span(a, int(std::lround(cross[k])), int(std::lround(cross[k + 1])), y);
  }
  end_solid(a);
  for (int i = 0; i < n; i++) {
    const int* p = pts + 2 * i;
    const int* q = pts + 2 * ((i + 1) % n);
    bgi_line(p[0], p[1], q[0], q[1]);
  }
}
