// The form cache: what a form's PaintProc painted on a device, kept as
// runs of the device's own colour indices and painted again at whole-pixel
// offsets instead of running the PaintProc.
//
// A recording is made on a pattern cell device (graphics/pattern.h) and
// handed over with kr_pattern_cell_take; it holds the pixels whose centres
// lie inside what the PaintProc painted and the form's BBox, with no other
// clipping.  Painting it again fills its device box through the state's
// clipping region, so a pixel is painted when its centre is inside the
// clip and was painted by the recording: exactly what a fresh run under
// that clip paints, since every painting rule is the same centre test.
//
// An entry is found by kx_form_key: the form (its serial and dictionary),
// the device (as the pattern cache knows it: device, kind, palette,
// halftone screen), the CTM's linear part, the translation's fraction of a
// pixel (the fixed-point translation modulo one pixel: painting depends on
// nothing else of it), the halftone phase modulo the halftone cell where
// colours are halftoned, and the inherited device colour.  The cache lives
// outside VM (malloc), at most kx_form_cache_max_entries entries and
// kx_form_cache_max_bytes bytes of runs, least recently used first out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/pattern_internal.h"
#include "graphics/pattern_tile.h"

constexpr int kx_form_cache_max_entries = 64;
constexpr size_t kx_form_cache_max_bytes = size_t(4) << 20;

struct kx_form_key {
  uint32_t serial;      // the form's number, kept in its Implementation
  uint32_t dict;        // and the dictionary itself
  uint32_t proc_value;  // its PaintProc (a copied dictionary shares the serial)
  uint32_t proc_size;
  kx_pattern_key device;
  uint32_t linear[4];   // the CTM's xx, xy, yx, yy as stored (float bits)
  int32_t frac_x, frac_y;  // the translation in fixed point modulo a pixel
  int32_t ht_x, ht_y;      // (pixel translation - halftone phase) modulo the cell
  color_index color0, color1;
  int16_t ht_level;
};

// The key for the state's device, CTM and colour (serial, dict and proc are
// the caller's to fill).  False when no recording can be faithful there (no
// device, a pattern cell device, a pattern or shading as the colour).
bool kx_form_key_of(const kr_state* st, kx_form_key* key);

// A recording in the cache, or about to go in.
struct kx_form_entry;

// Looks the key up; a hit becomes the most recently used.
kx_form_entry* kx_form_find(const kx_form_key& key);
// Paints an entry with the state's CTM (same fraction as the recording's)
// and clip, with the state's device.
int kx_form_paint(const kx_form_entry* e, kr_state* st);
// Makes an entry of a recorded cell (whose px it frees) made at the key's
// CTM, whose translation in fixed point was (tx, ty).  VMerror.
int kx_form_entry_make(const kx_form_key& key, kx_cell* cell, int32_t tx, int32_t ty, kx_form_entry** out);
// Stores an entry, evicting the least recently used ones to stay within the
// bounds; an entry larger than the whole cache is not stored (false: the
// caller frees it after painting).
bool kx_form_store(kx_form_entry* e);
void kx_form_entry_free(kx_form_entry* e);
// Stores an entry that says the form cannot be recorded faithfully under
// this key (it runs uncached there).  VMerror.
int kx_form_refuse(const kx_form_key& key);
bool kx_form_refused(const kx_form_entry* e);

// What the cache holds, for tests.
int kr_form_cache_entries();
size_t kr_form_cache_bytes();
// Empties it (the devices are going away).
void kr_form_cache_reset();
// Drops the recordings made for devices that are going (see pattern.h).
void kr_form_cache_drop_devices(kr_device_gone gone, const void* ctx);
