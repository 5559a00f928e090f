// The default device procedures and the default tiling.
//
// The tiling walks the rectangle in bands of tile rows and, within a band,
// in pieces of tile columns, so that every piece is one copy from a single
// place of the tile: the first band and the first piece of each band start
// where the phase puts them in the tile, the others at tile row or column
// 0.  Pieces are whole tiles except at the two ends of a band.
#include "devices/device_defaults.h"

#include "graphics/matrix.h"

namespace {

int modulo(int a, int m) {
  int r = a % m;
  return r < 0 ? r + m : r;
}

}  // namespace

const device_procs* dev_trace_procs = nullptr;

int dev_default_open(device*) { return 0; }

void dev_default_initial_matrix(device* dev, matrix* out) {
  kr_make_identity(out);
  mcoef_set(out->xx, dev->x_resolution / 72.0);
  mcoef_set(out->yy, dev->y_resolution / -72.0);
  mcoef_set(out->ty, dev->height);
}

int dev_default_flush(device*) { return 0; }

int dev_default_output_page(device* dev) { return dev_proc_flush(dev)(dev); }

int dev_default_close(device*) { return 0; }

color_index dev_default_rgb_to_color(device*, uint16_t r, uint16_t g, uint16_t b) {
  uint16_t m = r > g ? r : g;
  return m > b ? m : b;
}

int dev_default_color_to_rgb(device*, color_index color, uint16_t rgb[3]) {
  rgb[0] = rgb[1] = rgb[2] = static_cast<uint16_t>(color);
  return 0;
}

int dev_default_fill_rectangle(device*, int16_t, int16_t, int16_t, int16_t, color_index) { return -1; }

int dev_default_copy_mono(device*, const uint8_t*, int16_t, uint16_t, int16_t, int16_t, int16_t, int16_t,
                          color_index, color_index) {
  return -1;
}

int dev_default_copy_color(device*, const uint8_t*, int16_t, uint16_t, int16_t, int16_t, int16_t, int16_t) {
  return -1;
}

int dev_default_draw_line(device*, int16_t, int16_t, int16_t, int16_t, color_index) { return -1; }

int dev_default_fill_trapezoid(device*, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, color_index) {
  return -1;
}

int dev_default_tile_trapezoid(device*, const tile_bitmap*, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t,
                               color_index, color_index) {
  return -1;
}

int dev_default_tile_rectangle(device* dev, const tile_bitmap* tile, int16_t x, int16_t y, int16_t w, int16_t h,
                               color_index color0, color_index color1, int16_t phase_x, int16_t phase_y) {
  if (w <= 0 || h <= 0) return 0;
  const int tw = tile->width, th = tile->height;
  if (tw <= 0 || th <= 0) return -1;
  const bool own_format = color0 == no_color && color1 == no_color;
  auto copy_mono = dev_proc_copy_mono(dev);
  auto copy_color = dev_proc_copy_color(dev);
  auto piece = [&](int row, int col, int px, int py, int pw, int ph) {
    const uint8_t* data = tile->data + row * tile->raster;
    auto c = static_cast<int16_t>(col);
    auto x16 = static_cast<int16_t>(px), y16 = static_cast<int16_t>(py);
    auto w16 = static_cast<int16_t>(pw), h16 = static_cast<int16_t>(ph);
    return own_format ? copy_color(dev, data, c, tile->raster, x16, y16, w16, h16)
                      : copy_mono(dev, data, c, tile->raster, x16, y16, w16, h16, color0, color1);
  };
  const int x_end = x + w;
  const int sx = modulo(x + phase_x, tw);
  int row = modulo(y + phase_y, th);
  for (int py = y, rows_left = h; rows_left > 0; row = 0) {
    const int band = rows_left < th - row ? rows_left : th - row;
    int px = x;
    int first = w < tw - sx ? w : tw - sx;
    if (int code = piece(row, sx, px, py, first, band); code < 0) return code;
    px += first;
    for (; px + tw <= x_end; px += tw)
      if (int code = piece(row, 0, px, py, tw, band); code < 0) return code;
    if (px < x_end)
      if (int code = piece(row, 0, px, py, x_end - px, band); code < 0) return code;
    py += band;
    rows_left -= band;
  }
  return 0;
}
