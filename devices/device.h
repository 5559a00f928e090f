// The device record and its procedure table.
//
// Every picture ends in calls on a `device`: a header of parameters, then
// kind-specific fields (a device kind derives its own record from `device`),
// and a pointer to a table of fourteen procedures shared by all devices of
// one kind.  The graphics library converts paths, images and characters into
// rectangles, bitmaps, lines and trapezoids in device pixels and hands them
// to these procedures; it never touches pixels itself.
//
// Device pixels are 16-bit signed, origin at the top-left of the page, x to
// the right and y downward.  Integer results are codes: 0 or positive for
// success, negative for failure.  Only the types live here: the default
// procedures are in devices/device_defaults.h, device management and the
// built-in list in devices/device_manage.h, memory devices in
// devices/memory_device.h.  Devices do not clip: the graphics library only
// asks for pixels inside [0, width) x [0, height).
#pragma once

#include <cstdint>

struct matrix;  // graphics/matrix.h
struct device;

// A device colour.  What it encodes (palette index, packed bytes, one bit) is
// the device's business.
using color_index = uint32_t;

// "Leave these pixels untouched", wherever a drawing procedure takes colours.
constexpr color_index no_color = 0xFFFFFFFFu;

// A bitmap tile: rows start at byte boundaries, the most significant bit of
// a byte is the leftmost pixel.
struct tile_bitmap {
  uint8_t* data;
  uint16_t raster;  // bytes from one row to the next
  uint16_t width;   // pixels
  uint16_t height;  // rows
};

// The fourteen procedure slots, in table order.  Every procedure takes the
// device first; w and h are a width and a height in pixels.
//   open            -> code
//   initial_matrix  fills the matrix from default user space (1/72 inch,
//                   origin lower left, y up) to device space
//   flush           -> code; make what was drawn so far visible
//   output_page     -> code; emit the finished page
//   close           -> code
//   rgb_to_color    components 0 .. max_rgb_value -> colour
//   color_to_rgb    colour -> three components; code
//   fill_rectangle  pixels x <= px < x+w, y <= py < y+h
//   tile_rectangle  the tile repeated over the page so that tile pixel (0,0)
//                   falls on pixels congruent to (-phase x, -phase y); 0 bits
//                   take colour0, 1 bits colour1; both no_color: the tile is
//                   in the device's own pixel format.  Negative: the caller
//                   tiles by other means
//   copy_mono       one bit per source pixel, row r at data + r*raster, pixel
//                   i of a row is bit data_x + i; 0 bits take zero, 1 bits
//                   one (either may be no_color)
//   copy_color      source already in the device's pixel format (data_x in
//                   pixels)
//   draw_line       thin line; negative = not supported
//   fill_trapezoid  top edge [x0, x0+w0) on row y0, bottom edge [x1, x1+w1)
//                   on row y1 - 1; negative = not supported
//   tile_trapezoid  as fill_trapezoid with a tile and two colours; negative =
//                   not supported
#define KR_DEVICE_PROC_LIST(X)                                                           \
  X(open, int, (device * dev))                                                           \
  X(initial_matrix, void, (device * dev, matrix * out))                                  \
  X(flush, int, (device * dev))                                                          \
  X(output_page, int, (device * dev))                                                    \
  X(close, int, (device * dev))                                                          \
  X(rgb_to_color, color_index, (device * dev, uint16_t red, uint16_t green, uint16_t blue)) \
  X(color_to_rgb, int, (device * dev, color_index color, uint16_t rgb[3]))               \
  X(fill_rectangle, int,                                                                 \
    (device * dev, int16_t x, int16_t y, int16_t w, int16_t h, color_index color))      \
  X(tile_rectangle, int,                                                                 \
    (device * dev, const tile_bitmap* tile, int16_t x, int16_t y, int16_t w, int16_t h,  \
     color_index color0, color_index color1, int16_t phase_x, int16_t phase_y))          \
  X(copy_mono, int,                                                                      \
    (device * dev, const uint8_t* data, int16_t data_x, uint16_t raster, int16_t x,      \
     int16_t y, int16_t w, int16_t h, color_index zero, color_index one))                \
  X(copy_color, int,                                                                     \
    (device * dev, const uint8_t* data, int16_t data_x, uint16_t raster, int16_t x,      \
     int16_t y, int16_t w, int16_t h))                                                   \
  X(draw_line, int,                                                                      \
    (device * dev, int16_t x0, int16_t y0, int16_t x1, int16_t y1, color_index color))  \
  X(fill_trapezoid, int,                                                                 \
    (device * dev, int16_t x0, int16_t y0, int16_t w0, int16_t x1, int16_t y1, int16_t w1, \
     color_index color))                                                                 \
  X(tile_trapezoid, int,                                                                 \
    (device * dev, const tile_bitmap* tile, int16_t x0, int16_t y0, int16_t w0,          \
     int16_t x1, int16_t y1, int16_t w1, color_index color0, color_index color1))

struct device_procs {
#define KR_X(name, result, params) result(*name) params = nullptr;
  KR_DEVICE_PROC_LIST(KR_X)
#undef KR_X
};

// Slot numbers and names, generated from the same list.
enum device_proc_slot : int {
#define KR_X(name, result, params) dp_##name,
  KR_DEVICE_PROC_LIST(KR_X)
#undef KR_X
  device_proc_count
};
static_assert(device_proc_count == 14, "a device has fourteen procedure slots");

inline constexpr const char* device_proc_names[device_proc_count] = {
#define KR_X(name, result, params) #name,
    KR_DEVICE_PROC_LIST(KR_X)
#undef KR_X
};

// The common header of every device record.  A device is either a
// prototype (an arena copy of a static template, made at start-up) or a copy
// of record_size bytes of one.
struct device {
  uint16_t record_size;       // bytes of the whole record of this kind
  const device_procs* procs;  // shared by the devices of one kind
  const char* name;           // constant, zero-terminated
  int16_t width;              // pixels
  int16_t height;             // pixels (scan lines)
  float x_resolution;         // pixels per inch
  float y_resolution;
  float left_margin;          // inches of unprintable border; they shape
  float bottom_margin;        // only the initial clipping path
  float right_margin;
  float top_margin;
  uint16_t is_color;          // nonzero: shows colours other than greys
  uint16_t max_rgb_value;     // components given to rgb_to_color run 0 .. this
  uint16_t depth;             // bits per pixel
  uint16_t is_open;           // set once open has succeeded, cleared by close
};
