// The null device: always open, no pixels; every drawing request succeeds
// and paints nothing.  Used before a real device is chosen and by programs
// that only measure.
#include "devices/device_defaults.h"
#include "devices/device_manage.h"

namespace {

// Each stub returns 0 without looking at its arguments, so a colour, tile or rectangle that a
// memory device would refuse with -1 is accepted here. The stubs go into one procedure table, a
// constant device record points at that table, and the accessor at the end hands out the record.
int null_fill_rectangle(device*, int16_t, int16_t, int16_t, int16_t, color_index) { return 0; }
int null_tile_rectangle(device*, const tile_bitmap*, int16_t, int16_t, int16_t, int16_t, color_index, color_index,
                        int16_t, int16_t) {
  return 0;
}
int null_copy_mono(device*, const uint8_t*, int16_t, uint16_t, int16_t, int16_t, int16_t, int16_t, color_index,
                   color_index) {
  return 0;
}
int null_copy_color(device*, const uint8_t*, int16_t, uint16_t, int16_t, int16_t, int16_t, int16_t) { return 0; }
int null_draw_line(device*, int16_t, int16_t, int16_t, int16_t, color_index) { return 0; }
int null_fill_trapezoid(device*, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, color_index) { return 0; }
int null_tile_trapezoid(device*, const tile_bitmap*, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t,
                        color_index, color_index) {
  return 0;
}

// Slots not named here, open among them, are left to dev_complete_procs.
const device_procs null_procs = dev_complete_procs({
    .fill_rectangle = null_fill_rectangle,
    .tile_rectangle = null_tile_rectangle,
    .copy_mono = null_copy_mono,
    .copy_color = null_copy_color,
    .draw_line = null_draw_line,
    .fill_trapezoid = null_fill_trapezoid,
    .tile_trapezoid = null_tile_trapezoid,
});

constexpr device make_null() {
  device d{};
  d.record_size = sizeof(device);
  d.procs = &null_procs;
  d.name = "null";
  d.x_resolution = d.y_resolution = 72;
  d.max_rgb_value = 1;
  d.depth = 1;
  // Marked open from the start, so an is_open test such as the one in kr_page_bitmap passes
  // without an open call.
  d.is_open = 1;
  return d;
}

// Needs only the address of null_procs, not its contents, so it can be a compile-time constant.
constexpr device null_template = make_null();

}  // namespace

// The record is const and shared by all callers; change fields only in a copy.
const device* kr_null_device_template() { return &null_template; }
