// The built-in device list: the prototypes with their parameters.
//
// Every device of the list has a driver module of its own with its template:
// the direct EGA/VGA screens, the BGI screen, the Epson printer and the
// page-file devices.
#include "devices/device_list.h"

#include "devices/bgi_device.h"
#include "devices/ega_vga_device.h"
#include "devices/epson.h"
#include "devices/page_files.h"

namespace {

constexpr int screen_count = 3;

const device* const screens[screen_count] = {
    &vga_device_template.dev,
    &ega_device_template.dev,
    &bgi_device_template.dev,
};

// The printers follow the screens: "epson", then the page-file devices.
const device* printer_template(int i) { return i == 0 ? kr_epson_template() : kr_page_file_template(i - 1); }

}  // namespace

const char* kr_device_list_name(int i) {
  const device* d = kr_device_list_template(i);
  return d ? d->name : nullptr;
}

const device* kr_device_list_template(int i) {
  if (i < 0 || i >= kr_device_list_count) return nullptr;
  return i < screen_count ? screens[i] : printer_template(i - screen_count);
}
