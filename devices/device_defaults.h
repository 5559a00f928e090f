// The default device procedures, and the way the library calls a device.
//
// A device kind gives its table with the slots it implements and leaves
// the others null; `dev_complete_procs` fills those with the defaults below
// at compile time, so every table the device layer builds is complete.
// Callers still go through the `dev_proc_*` helpers, which give the default
// whenever a slot is null: devices made outside the device layer (test
// devices, for one) need not fill every slot.
//
// Defaults:
//   open, flush, close     return 0
//   initial_matrix         [xres/72 0 0 -yres/72 0 height]: origin top left
//   output_page            the device's own flush
//   rgb_to_color           the largest of the three components
//   color_to_rgb           all three components = the low 16 bits
//   tile_rectangle         dev_default_tile_rectangle (below)
//   the other drawing      return -1 (not supported; fill_rectangle,
//                          copy_mono and copy_color have no real default)
#pragma once

#include "devices/device.h"

int dev_default_open(device* dev);
void dev_default_initial_matrix(device* dev, matrix* out);
int dev_default_flush(device* dev);
int dev_default_output_page(device* dev);
int dev_default_close(device* dev);
color_index dev_default_rgb_to_color(device* dev, uint16_t r, uint16_t g, uint16_t b);
int dev_default_color_to_rgb(device* dev, color_index color, uint16_t rgb[3]);
int dev_default_fill_rectangle(device* dev, int16_t x, int16_t y, int16_t w, int16_t h, color_index color);
int dev_default_copy_mono(device* dev, const uint8_t* data, int16_t data_x, uint16_t raster, int16_t x, int16_t y,
                          int16_t w, int16_t h, color_index zero, color_index one);
int dev_default_copy_color(device* dev, const uint8_t* data, int16_t data_x, uint16_t raster, int16_t x,
                           int16_t y, int16_t w, int16_t h);
int dev_default_draw_line(device* dev, int16_t x0, int16_t y0, int16_t x1, int16_t y1, color_index color);
int dev_default_fill_trapezoid(device* dev, int16_t x0, int16_t y0, int16_t w0, int16_t x1, int16_t y1, int16_t w1,
                               color_index color);
int dev_default_tile_trapezoid(device* dev, const tile_bitmap* tile, int16_t x0, int16_t y0, int16_t w0,
                               int16_t x1, int16_t y1, int16_t w1, color_index color0, color_index color1);

// Tiles the rectangle with copy_color (both colours no_color) or copy_mono
// pieces: the first band starts at tile row (y + phase_y) mod height, the
// first piece of a band at tile column (x + phase_x) mod width, then whole
// tiles, then a last partial piece.  The first negative code ends it.
int dev_default_tile_rectangle(device* dev, const tile_bitmap* tile, int16_t x, int16_t y, int16_t w, int16_t h,
                               color_index color0, color_index color1, int16_t phase_x, int16_t phase_y);

// A table with every null slot replaced by its default.  Device tables are
// `const`, not `constexpr`: g++ cannot fold the null test of a function
// defined in another file when sanitizers are on.
constexpr device_procs dev_complete_procs(device_procs p) {
  if (!p.open) p.open = dev_default_open;
  if (!p.initial_matrix) p.initial_matrix = dev_default_initial_matrix;
  if (!p.flush) p.flush = dev_default_flush;
  if (!p.output_page) p.output_page = dev_default_output_page;
  if (!p.close) p.close = dev_default_close;
  if (!p.rgb_to_color) p.rgb_to_color = dev_default_rgb_to_color;
  if (!p.color_to_rgb) p.color_to_rgb = dev_default_color_to_rgb;
  if (!p.fill_rectangle) p.fill_rectangle = dev_default_fill_rectangle;
  if (!p.tile_rectangle) p.tile_rectangle = dev_default_tile_rectangle;
  if (!p.copy_mono) p.copy_mono = dev_default_copy_mono;
  if (!p.copy_color) p.copy_color = dev_default_copy_color;
  if (!p.draw_line) p.draw_line = dev_default_draw_line;
  if (!p.fill_trapezoid) p.fill_trapezoid = dev_default_fill_trapezoid;
  if (!p.tile_trapezoid) p.tile_trapezoid = dev_default_tile_trapezoid;
  return p;
}

// Call tracing sets this to a table whose non-null slots take every call of
// their slot first; they pass each call on to the device's own procedure.
extern const device_procs* dev_trace_procs;

// The slot of a device, or its default when the slot is null
// (dev_own_proc_*), unless call tracing follows the slot (dev_proc_*).
#define KR_X(name, result, params)                                                 \
  inline auto dev_own_proc_##name(const device* dev) {                             \
    return dev->procs && dev->procs->name ? dev->procs->name : dev_default_##name; \
  }                                                                                \
  inline auto dev_proc_##name(const device* dev) {                                 \
    if (dev_trace_procs && dev_trace_procs->name) [[unlikely]]                     \
      return dev_trace_procs->name;                                                \
    return dev_own_proc_##name(dev);                                               \
  }
KR_DEVICE_PROC_LIST(KR_X)
#undef KR_X
