// Pattern tiles: a recorded cell made ready for painting, and the painting.
#pragma once

#include <cstddef>
#include <cstdint>

#include "devices/page_bitmap.h"
#include "graphics/color.h"

// A recorded cell: w x h colour indices (no_color: nothing painted) whose
// copy (0, 0) covers the device pixels from (ox, oy); the copies on a grid
// of tw x th pixels from the device origin, or at the lattice points of the
// step vectors v (v1 = v[0], v[1]; v2 = v[2], v[3]), rounded.
struct kx_cell {
  int w, h, ox, oy;
  uint32_t* px;
  bool grid;
  int tw, th;
  double v[4];
  bool uncoloured;
};

// The tile of a cell (malloc'd, with its size in bytes); takes the cell's
// pixels.  VMerror.
int kx_pattern_make_tile(kx_cell* c, void** tile, size_t* bytes);
void kx_pattern_tile_free(void* tile);
// Adds to a grid tile its rows in the format f of the bitmap its device
// draws into (when there is one), for painting whole rows; bytes grows by
// their size.  Without memory for them the tile paints through the device.
void kx_pattern_tile_prepare(void* tile, const kr_bitmap_format& f, size_t* bytes);
int kx_pattern_tile_paint(const kx_paint_source* s, const device_color* d, int x, int y, int w, int h, kr_state* st);
