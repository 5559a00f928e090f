// The built-in device list: the prototypes with their parameters.
//
// The drivers of these devices (the direct EGA/VGA screens, the BGI screen,
// the Epson printer) are separate modules with templates of their own.
// Until a driver is part of the build its prototype opens with an error, so
// that selecting the device fails clearly instead of pretending to draw.
#include "devices/device_list.h"

#include <cstdio>

#include "devices/bgi_device.h"
#include "devices/device_defaults.h"
#include "devices/ega_vga_device.h"
#include "interp/errors.h"

namespace {

int no_driver_open(device* dev) {
  fprintf(stderr, "The %s device has no driver in this build of kr.\n", dev->name);
  return e_ioerror;
}

const device_procs no_driver_procs = dev_complete_procs({.open = no_driver_open});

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

constexpr device epson_template = make("epson", 1530, 1980, 180, 180, 0.25f, 0.5f, 0, 1, 1);

const device* const templates[kr_device_list_count] = {
    &vga_device_template.dev,
    &ega_device_template.dev,
    &bgi_device_template.dev,
    &epson_template,
};

}  // namespace

const char* kr_device_list_name(int i) {
  return i >= 0 && i < kr_device_list_count ? templates[i]->name : nullptr;
}

const device* kr_device_list_template(int i) {
  return i >= 0 && i < kr_device_list_count ? templates[i] : nullptr;
}
