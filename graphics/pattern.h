// Tiling patterns and shadings: paint sources made once per device.
//
// A pattern colour (color_space_pattern, graphics/color.h) paints from a
// source kept in the pattern cache under the pattern's handle and the
// device it was made for: the device record, its kind and colour mapping,
// and the halftone screen (which shapes what a cell holds on a device of
// few colours).  Binding the state's colour (kx_pattern_bind, from
// kx_render_color) finds the source; a colour whose source is missing, or
// was dropped from the cache since, paints nothing here: the interpreter's
// painting operators check kr_pattern_ready first and have the source made
// again for the current device before they paint.
//
// Tiling cells are recorded by running the pattern's PaintProc on a cell
// device, which keeps one colour index of the target device per pixel
// (no_color where nothing was painted) and maps colours through the target:
//     kr_pattern_cell_begin(st, handle, &geometry, alloc, &dev, &m);
//     ... the interpreter installs dev and the matrix m, clips to the
//     ... BBox and runs the PaintProc ...
//     kr_pattern_cell_end();     // or kr_pattern_cell_abort()
// Renderings nest (a PaintProc may paint with another pattern) up to
// kx_pattern_max_nesting deep.
//
// The cell's placements.  When the pattern's steps are parallel to the
// device axes (any multiple of 90 degrees of rotation) the steps are
// rounded to whole pixels and the cell is folded into a tile of one step by
// the other, tiled from the device origin: copies of the cell are then
// exactly periodic, at most one pixel away from the exact spacing.
// Otherwise each copy of the cell sits at its lattice point rounded to the
// nearest pixel.  A grid tile recorded for a device that draws into a page
// bitmap (a memory device, a printer's page in one bitmap) also keeps its
// rows in that bitmap's format, with a mask of the pixels it paints, and
// paints whole rows straight into the bitmap (graphics/pattern_rows.h); an
// uncoloured one gets the rows of its colour, plain or halftoned, when it
// paints.  Otherwise painting hands the tile to the device as one 1-bit layer
// per colour the cell holds (up to 16; an uncoloured pattern's coverage in
// the colour of the device colour when that is a plain colour), with
// tile_rectangle or copy_mono and transparent zeros; other cells are painted
// as runs of pixels of one colour.
//
// Limits: a cell (and a tile) of at most kx_pattern_max_cell pixels and
// 32767 on a side, and under rotation at most kx_pattern_max_overlap copies
// of the cell over any one pixel ("limitcheck"); a step that is zero or not
// finite, or a matrix that is not finite, is "rangecheck".
#pragma once

#include <cstddef>
#include <cstdint>

#include "devices/device.h"
#include "graphics/color.h"
#include "graphics/memory.h"

constexpr uint32_t kx_pattern_max_cell = 1u << 22;
constexpr double kx_pattern_max_overlap = 4096;
constexpr int kx_pattern_max_nesting = 8;

struct kx_pattern_geometry {
  double m[6];     // pattern space to device space
  double bbox[4];  // llx, lly, urx, ury in pattern space
  double xstep, ystep;
  bool uncoloured;  // PaintType 2: only what is painted counts
};

// Starts recording a cell for the state's device.  *dev (allocated with
// alloc, client "pattern cell") is the cell device, open, and *cell_matrix
// the matrix from pattern space to its pixels.  "rangecheck", "limitcheck"
// (a cell too large, or renderings nested too deep), "VMerror".
int kr_pattern_cell_begin(kr_state* st, uint32_t handle, const kx_pattern_geometry* g, kr_alloc_proc alloc,
                          device** dev, double cell_matrix[6]);
// The innermost recording ends: its tile goes into the cache.  0, VMerror
// (the cell is dropped), or "undefined" when no recording is under way.
int kr_pattern_cell_end();
void kr_pattern_cell_abort();
// Whether a recording of this pattern is under way (its PaintProc is
// running), and how many are.
bool kr_pattern_cell_recording(uint32_t handle);
int kr_pattern_cell_depth();

// Whether the cache holds a source of this pattern for the state's device.
bool kr_pattern_ready(uint32_t handle, const kr_state* st);

// Stores a source for the state's device under handle (replacing one made
// before): paint gets the device colour that holds the source and finds
// data through kx_pattern_source_data; release frees data when the entry
// leaves the cache (at once when storing fails: VMerror).
using kx_source_paint = int (*)(const kx_paint_source* s, const device_color* d, int x, int y, int w, int h,
                                kr_state* st);
int kr_pattern_store(uint32_t handle, const kr_state* st, kx_source_paint paint, void* data, size_t bytes,
                     void (*release)(void* data));
// The data of the source that d holds, or null when it has left the cache.
void* kx_pattern_source_data(const kx_paint_source* s, const device_color* d);
// Drops the entries of a pattern (shfill's own, after painting).
void kr_pattern_forget(uint32_t handle);
// Empties the cache (the devices are going away).
void kr_pattern_cache_reset();
// Drops the entries of the devices for which gone(device, ctx) is true
// (devices about to be freed: another one may be made at the same place).
using kr_device_gone = bool (*)(const device* dev, const void* ctx);
void kr_pattern_cache_drop_devices(kr_device_gone gone, const void* ctx);

// Points d (the state's device colour) at the state's pattern's source for
// its device, or at a source that paints nothing.
void kx_pattern_bind(device_color* d, const kr_state* st);

// The cell device's kind (for tests).
bool kr_is_pattern_cell_device(const device* dev);
