// The direct screen devices "vga" and "ega": they program the emulated
// adapter's registers themselves and store bytes into its planar video
// memory (devices/vga_adapter.h), instead of going through the BGI layer.
//
// Colour index: 4 bits, bit 2 red, bit 1 green, bit 0 blue, bit 3
// intensity; components run 0 .. 3.
#pragma once

#include <cstdint>

#include "devices/device.h"

struct ega_vga_device {
  device dev;
  uint16_t raster;               // bytes per scan line of one plane (80)
  uint16_t paragraphs_per_line;  // raster / 16: line y's segment is 0xA000 + y * this
  uint16_t line_group_factor;    // 0: lines are not grouped by 16
  uint16_t max_lines;            // taller requests are split (818)
  uint16_t bios_mode;            // 0x12 or 0x10
};

extern const ega_vga_device vga_device_template;
extern const ega_vga_device ega_device_template;

// The colour mapping of both devices.
color_index ega_vga_rgb_to_color(device* dev, uint16_t r, uint16_t g, uint16_t b);
int ega_vga_color_to_rgb(device* dev, color_index c, uint16_t rgb[3]);

// The video mode found when a direct device was first opened (-1 until then).
int ega_vga_saved_mode();
