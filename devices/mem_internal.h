// Helpers shared by the memory device procedures.
#pragma once

#include <bit>

#include "devices/memory_device.h"

// The one-bit procedures store native 16-bit words as the swapped order's
// little-endian words.
static_assert(std::endian::native == std::endian::little, "memory devices assume a little-endian host");

// 0: nothing to draw (empty), 1: draw, -1: not wholly inside the device.
inline int mem_check_rect(const device* dev, int x, int y, int w, int h) {
  if (w <= 0 || h <= 0) return 0;
  if (x < 0 || y < 0 || x + w > dev->width || y + h > dev->height) return -1;
  return 1;
}

inline uint8_t* mem_row(const memory_device* md, int y) { return md->base + md->line_table[y]; }
