// The "bgi" screen device: pages drawn through the BGI layer
// (devices/bgi.h).  It learns the screen's size, resolution and colours
// when it opens, from whatever adapter the layer detects or the user
// driver that BGIUSER names; colours are the 16 palette numbers.
#pragma once

#include "devices/bgi.h"
#include "devices/device.h"

struct bgi_device {
  device dev;
  bgi_text_info saved;  // the text screen when the device opened
};

extern const bgi_device bgi_device_template;

// The colour mapping (components 0 .. 2 on a colour screen).
color_index bgi_rgb_to_color(device* dev, uint16_t r, uint16_t g, uint16_t b);
int bgi_color_to_rgb(device* dev, color_index c, uint16_t rgb[3]);

