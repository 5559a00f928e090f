// What the command list's recorder and player share: the band record, the
// list blocks and little-endian access.
#pragma once

#include <cstring>

#include "devices/clist.h"

// One band's record in the band table: 42 bytes, packed, so that the table
// takes the same room as the format's band count x 42 rule says.
struct __attribute__((packed)) clist_band {
  uint32_t color0, color1;     // the player's current colours (initially no_color)
  uint32_t tile_generation;    // the tile area's tile when the band has it, else 0
  uint32_t first, last;        // blocks in the command area: buffer offsets, 0 none
  uint16_t tile_raster, tile_width, tile_height;
  int16_t phase_x, phase_y;
  int16_t x, y, w, h;          // the last rectangle
  uint16_t total;              // bytes in the current segment, with the end byte
  uint16_t number;
};
static_assert(sizeof(clist_band) == 42, "a band record takes 42 bytes");

// A block of one band's commands: next (buffer offset, 0 none), length,
// then the commands.  Blocks start on 4-byte boundaries.
constexpr unsigned clist_block_header = 6;

constexpr uint8_t cmd_end_band = 0xC0;
constexpr int clist_max_segment = 65535;

inline clist_band* clist_band_at(const clist_device* cl, int b) {
  return reinterpret_cast<clist_band*>(cl->bands) + b;
}

inline void put16(uint8_t* p, unsigned v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void put32(uint8_t* p, uint32_t v) {
  put16(p, v & 0xFFFF);
  put16(p + 2, v >> 16);
}
inline unsigned get16(const uint8_t* p) { return unsigned(p[0]) | unsigned(p[1]) << 8; }
inline int16_t get16s(const uint8_t* p) { return static_cast<int16_t>(get16(p)); }
inline uint32_t get32(const uint8_t* p) { return get16(p) | uint32_t(get16(p + 2)) << 16; }

// Raster of a page line: ((width x depth + 31) / 32) x 4, in 32 bits.
inline uint32_t clist_raster(int width, int depth) { return (uint32_t(width) * depth + 31) / 32 * 4; }
// The tile area of a buffer of `size` bytes.
inline uint32_t clist_tile_area(uint32_t size) {
  const uint32_t t = size / 20 * 4;
  return t < 65532 ? t : 65532;
}

// The band table in its initial state (clist_bands.cpp).
void clist_init_bands(clist_device* cl);
// Empties the command area; the band states stay.
void clist_empty_lists(clist_device* cl);
