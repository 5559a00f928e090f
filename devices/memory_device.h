// Memory image devices: a page kept as a bitmap in memory.
//
// Four kinds, by depth:
//   "image(mono)"  1 bit; colour 0 is black, 1 white; the stored bit is the
//                  palette entry number (colour XOR palette_inverted)
//   "image(8)"     one byte per pixel, the palette entry number
//   "image(24)"    three bytes red, green, blue
//   "image(32)"    four bytes 0, red, green, blue (the colour index stored
//                  least significant byte first)
// The colour index of the 24- and 32-bit kinds is
// blue << 24 | green << 16 | red << 8.
//
// Storage: one block holds the scan lines (raster x height bytes, every
// line padded to 32 bits), then the line table, then the palette bytes.
// The line table holds, for every row, its byte offset from `base`: four
// bytes per row, so that the size that counts against the 64 KiB limit is
// (raster + 4) x height (mem_bitmap_size).
//
// Swapped order: while `swapped` is set (from open, depth 1 only) every
// line of a one-bit device is a sequence of 16-bit little-endian words
// whose bit 15 is the leftmost pixel, i.e. the two bytes of every word are
// exchanged relative to the standard order (most significant bit of each
// byte leftmost).  The one-bit procedures work on whole native words in that
// order; mem_copy_scan_lines and mem_unswap_bits give the standard order.
//
// Drawing procedures paint nothing and return 0 for an empty rectangle and
// return -1, without drawing, for a rectangle not wholly inside the device;
// nothing is clipped inside the device.
#pragma once

#include <cstdint>

#include "devices/device.h"
#include "graphics/matrix.h"

struct memory_device {
  device dev;                // the common header; dev.name starts with "image("
  matrix initial;            // returned by initial_matrix
  uint16_t raster;           // bytes per line, a multiple of 4; 0 until computed
  uint8_t* base;             // line 0; null: no bitmap yet
  uint32_t* line_table;      // row y starts at base + line_table[y] (built by open)
  uint16_t swapped;          // one-bit lines are in swapped order
  uint16_t palette_inverted; // 0 or 0xFFFF: the black entry is not entry 0
  uint16_t palette_size;     // entries: 2, 256, or 0 for depths 24 and 32
  uint8_t* palette;          // palette_size x (red, green, blue)
};

// True for a memory image device (its name begins with "image(").
bool kr_is_memory_device(const device* dev);
inline memory_device* mem_device_of(device* dev) { return reinterpret_cast<memory_device*>(dev); }

// The four prototypes (arena records made by kr_devices_init), by depth 1,
// 8, 24 or 32; null for any other depth or before kr_devices_init.
const memory_device* mem_prototype(int depth);
// The static templates they are copied from (kr_devices_init only).
const memory_device* mem_prototype_template(int depth);

// Sets the raster from width and depth and returns (raster + 4) x height
// (UINT32_MAX, raster 0, when a line needs more than 65535 bytes).
uint32_t mem_bitmap_size(memory_device* md);
// Unpadded bytes per line: (width x depth + 7) / 8.
uint32_t mem_line_bytes(const memory_device* md);

// open: builds the line table right after the lines and sets swapped for
// depth 1; the bitmap keeps its contents.  -1 when there is no bitmap.
int mem_open(device* dev);
void mem_initial_matrix(device* dev, matrix* out);

// Copies whole lines from line `first` into buffer (size bytes) in standard
// order, one after another without padding; returns the number copied:
// size / line_bytes, at most the lines left.
int mem_copy_scan_lines(memory_device* md, int first, uint8_t* buffer, uint32_t size);
// Puts a one-bit bitmap into standard order and clears swapped; the device
// must be opened again before it is drawn into.
void mem_unswap_bits(memory_device* md);

// The bytes colour c is stored as on a memory device of 8, 24 or 32 bits
// per pixel (the format of its copy_color): their number, or 0 for another
// device and for no_color.
int mem_pixel_bytes(const device* dev, color_index c, uint8_t out[4]);
// True for the 24- and 32-bit kinds: the colour of components r, g, b
// (0 .. 255) is stored as the bytes r, g, b (after a 0 byte at 32 bits).
bool mem_is_true_color(const device* dev);

// The procedure tables of the four kinds.
extern const device_procs mem_mono_procs;
extern const device_procs mem_mapped8_procs;
extern const device_procs mem_true24_procs;
extern const device_procs mem_true32_procs;
