// The built-in device list, in its order: "vga", "ega", "bgi", "epson",
// then the page-file devices "pbm", "pgm", "ppm", "png", "pnggray",
// "pngmono".
//
// The list order is the order of the names in the usage text and the
// numbering of getdevice.  The prototypes PostScript sees are arena copies
// of the static templates here, made by kr_devices_init
// (devices/device_manage.h); kr_getdevice returns them.
#pragma once

struct device;

constexpr int kr_device_list_count = 10;

// The name of device i of the list, or null past its end.
const char* kr_device_list_name(int i);
// The static template of device i, or null past its end.
const device* kr_device_list_template(int i);
