// Call tracing of the device procedures.
//
// The graphics library reaches a device procedure only through the
// dev_proc_* accessors, which look at one table pointer first: null, the
// ordinary case, costs one test per call.  Tracing a slot ("-Tdev_fill_rectangle"
// for the slot fill_rectangle) puts its tracer below into that table; the
// tracer reports the call and passes it on to the procedure of whatever
// device it was meant for.
#include <type_traits>

#include "devices/device_defaults.h"
#include "diagnostics/trace_call.h"

// One tracer per slot, named after it.  They are what the map names
// "_DEV_OPEN" ... "_DEV_TILE_TRAPEZOID" stand for.
namespace device_trace {

trace_record* slot_record(int slot);

#define KR_FOLLOW(slot, ...) \
  trace_call(slot_record(dp_##slot), __builtin_return_address(0), dev_own_proc_##slot(dev), __VA_ARGS__)

int dev_open(device* dev) { return KR_FOLLOW(open, dev); }
void dev_initial_matrix(device* dev, matrix* out) { KR_FOLLOW(initial_matrix, dev, out); }
int dev_flush(device* dev) { return KR_FOLLOW(flush, dev); }
int dev_output_page(device* dev) { return KR_FOLLOW(output_page, dev); }
int dev_close(device* dev) { return KR_FOLLOW(close, dev); }
color_index dev_rgb_to_color(device* dev, uint16_t red, uint16_t green, uint16_t blue) {
  return KR_FOLLOW(rgb_to_color, dev, red, green, blue);
}
int dev_color_to_rgb(device* dev, color_index color, uint16_t rgb[3]) {
  return KR_FOLLOW(color_to_rgb, dev, color, rgb);
}
int dev_fill_rectangle(device* dev, int16_t x, int16_t y, int16_t w, int16_t h, color_index color) {
  return KR_FOLLOW(fill_rectangle, dev, x, y, w, h, color);
}
int dev_tile_rectangle(device* dev, const tile_bitmap* tile, int16_t x, int16_t y, int16_t w, int16_t h,
                       color_index color0, color_index color1, int16_t phase_x, int16_t phase_y) {
  return KR_FOLLOW(tile_rectangle, dev, tile, x, y, w, h, color0, color1, phase_x, phase_y);
}
int dev_copy_mono(device* dev, const uint8_t* data, int16_t data_x, uint16_t raster, int16_t x, int16_t y,
                  int16_t w, int16_t h, color_index zero, color_index one) {
  return KR_FOLLOW(copy_mono, dev, data, data_x, raster, x, y, w, h, zero, one);
}
int dev_copy_color(device* dev, const uint8_t* data, int16_t data_x, uint16_t raster, int16_t x, int16_t y,
                   int16_t w, int16_t h) {
  return KR_FOLLOW(copy_color, dev, data, data_x, raster, x, y, w, h);
}
int dev_draw_line(device* dev, int16_t x0, int16_t y0, int16_t x1, int16_t y1, color_index color) {
  return KR_FOLLOW(draw_line, dev, x0, y0, x1, y1, color);
}
int dev_fill_trapezoid(device* dev, int16_t x0, int16_t y0, int16_t w0, int16_t x1, int16_t y1, int16_t w1,
                       color_index color) {
  return KR_FOLLOW(fill_trapezoid, dev, x0, y0, w0, x1, y1, w1, color);
}
int dev_tile_trapezoid(device* dev, const tile_bitmap* tile, int16_t x0, int16_t y0, int16_t w0, int16_t x1,
                       int16_t y1, int16_t w1, color_index color0, color_index color1) {
  return KR_FOLLOW(tile_trapezoid, dev, tile, x0, y0, w0, x1, y1, w1, color0, color1);
}

#undef KR_FOLLOW

}  // namespace device_trace

// Every slot of the list has its tracer, of the slot's own type.
#define KR_X(name, result, params)                                                             \
  static_assert(std::is_same_v<decltype(&device_trace::dev_##name), decltype(device_procs::name)>, \
                "the tracer of " #name " has the slot's type");
KR_DEVICE_PROC_LIST(KR_X)
#undef KR_X

namespace {

device_procs followed;  // the traced slots' tracers, the other slots null

#define KR_X(name, result, params)              \
  void divert_##name() {                        \
    followed.name = device_trace::dev_##name;   \
    dev_trace_procs = &followed;                \
  }
KR_DEVICE_PROC_LIST(KR_X)
#undef KR_X

trace_record records[device_proc_count] = {
#define KR_X(name, result, params) \
  {"dev_" #name, reinterpret_cast<const void*>(&device_trace::dev_##name), false, 0, nullptr, 0, divert_##name},
    KR_DEVICE_PROC_LIST(KR_X)
#undef KR_X
};

trace_record* record_list[device_proc_count + 1] = {
#define KR_X(name, result, params) &records[dp_##name],
    KR_DEVICE_PROC_LIST(KR_X)
#undef KR_X
    nullptr};

}  // namespace

trace_record* device_trace::slot_record(int slot) { return &records[slot]; }

trace_record* const* trace_device_records() { return record_list; }
