// Shared by the pattern cache and the cell device.
#pragma once

#include <cstdint>

#include "devices/device.h"
#include "graphics/gstate.h"
#include "graphics/pattern.h"

// What a source made for a device depends on: the device, its kind and
// colour mapping, and the halftone screen.
struct kx_pattern_key {
  const device* dev;
  const device_procs* procs;
  const void* palette;  // a memory device's palette bytes
  const void* screen;   // the halftone order
  uint32_t cell_id;     // the recording, when the device is a cell device
  uint16_t depth, max_rgb, is_color;
  color_index black, white;
};

void kx_pattern_key_of(const kr_state* st, kx_pattern_key* key);
// The recording a cell device belongs to (0 for another device).
uint32_t kx_pattern_cell_id(const device* dev);

int kx_pattern_store_key(uint32_t handle, const kx_pattern_key& key, kx_source_paint paint, void* data, size_t bytes,
                         void (*release)(void* data));
// The innermost recording ends without going into the pattern cache: its
// cell (pixels and placement) is the caller's, who frees cell->px with free.
// "undefined" when no recording is under way.
struct kx_cell;
int kr_pattern_cell_take(kx_cell* out);
// Whether the cache holds a source made for the cell device of that
// recording (a pattern or shading was painted while it was under way).
bool kx_pattern_cache_holds_cell(uint32_t cell_id);
// Drops every recording under way (the heap is going away).
void kx_pattern_cells_reset();
