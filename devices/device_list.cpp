// The built-in device list: the prototypes with their parameters.
//
// The drivers of these devices (the direct EGA/VGA screens, the BGI screen,
// the Epson printer) are separate modules.  Until a driver is part of the
// build its prototype opens with an error, so that selecting the device
// fails clearly instead of pretending to draw.
#include "devices/device_list.h"

#include <cstdio>

#include "devices/device_defaults.h"
#include "devices/epson.h"
#include "devices/page_files.h"
#include "interp/errors.h"

namespace {

int no_driver_open(device* dev) {
  fprintf(stderr, "The %s device has no driver in this build of kr.\n", dev->name);
  return e_ioerror;
}

constexpr device_procs no_driver_procs = dev_complete_procs({.open = no_driver_open});

constexpr device make(const char* name, int16_t w, int16_t h, float xres, float yres, float left, float right,
                      uint16_t is_color, uint16_t max_rgb, uint16_t depth) {
  device d{};
  d.record_size = sizeof(device);
  d.procs = &no_driver_procs;
  d.name = name;
  d.width = w, d.height = h;
  d.x_resolution = xres, d.y_resolution = yres;
  d.left_margin = left, d.right_margin = right;
  d.is_color = is_color, d.max_rgb_value = max_rgb, d.depth = depth;
  return d;
}

constexpr device templates[] = {
    make("vga", 640, 480, 480.0f / 11, 480.0f / 11, 0, 0, 1, 3, 4),
    make("ega", 640, 350, 480.0f / 11, 350.0f / 11, 0, 0, 1, 3, 4),
    make("bgi", 0, 0, 0, 0, 0, 0, 0, 1, 1),
};
constexpr int own_count = sizeof templates / sizeof templates[0];

// The printers have modules of their own: "epson", then the page-file
// devices.
const device* printer_template(int i) { return i == 0 ? kr_epson_template() : kr_page_file_template(i - 1); }

}  // namespace

const char* kr_device_list_name(int i) {
  const device* d = kr_device_list_template(i);
  return d ? d->name : nullptr;
}

const device* kr_device_list_template(int i) {
  if (i < 0 || i >= kr_device_list_count) return nullptr;
  return i < own_count ? &templates[i] : printer_template(i - own_count);
}
