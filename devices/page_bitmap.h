// Direct access to the bitmap a device draws into, for painters that
// write whole rows themselves (pattern tiles).
//
// A memory device is its own bitmap; a printer's page is one memory
// device when it is not recorded in bands.  Both take the same
// coordinates as the device drawn on.  Other devices (command lists,
// displays, pattern cells) have none.
#pragma once

#include <cstdint>

#include "devices/device.h"
#include "devices/memory_device.h"

// How a bitmap stores pixels: depth 1 (the bit that colour 0 sets, and the
// 16-bit swapped line order), 8 (a byte, the colour index) or 24 and 32
// (true colour, as memory_device.h describes).
struct kr_bitmap_format {
  uint8_t depth;      // 0: no bitmap
  uint8_t swapped;    // depth 1: lines are little-endian 16-bit words
  uint8_t black_bit;  // depth 1: the bit colour 0 stores
};

// The bitmap behind dev, or null; *format gets its format (depth 0 for none).
memory_device* kr_page_bitmap(device* dev, kr_bitmap_format* format);
// The bytes (depth 8 and up, returning their number) or the bit (depth 1,
// in out[0], returning 1) that colour c is stored as; 0 for a colour the
// format cannot store.
int kr_bitmap_pixel(const kr_bitmap_format& f, color_index c, uint8_t out[4]);
