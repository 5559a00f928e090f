// The pattern cache: sources by pattern handle and device.
//
// A fixed table of entries, each with a generation that grows whenever the
// entry is dropped or replaced.  A device colour holds the entry's source
// and the generation it saw, so a colour that outlives its entry (the cache
// was full, the device changed) finds the generation moved on and paints
// nothing, and the table itself is never freed under it.  The data lives
// outside the PostScript heap (malloc), within a byte budget; the least
// recently bound entry goes first when the table or the budget is full.
#include <cstdlib>
#include <cstring>

#include "devices/memory_device.h"
#include "graphics/halftone.h"
#include "graphics/pattern.h"
#include "graphics/pattern_internal.h"
#include "interp/errors.h"

namespace {

constexpr int slot_count = 48;
constexpr size_t byte_budget = size_t(96) << 20;

struct slot {
  kx_paint_source src;  // first: a source pointer is the slot's address
  uint32_t gen;
  uint32_t handle;
  bool used;
  kx_pattern_key key;
  uint64_t last_use;
  size_t bytes;
  void* data;
  void (*release)(void*);
};

slot slots[slot_count];
uint64_t use_clock;
size_t bytes_held;

int paint_nothing(const kx_paint_source*, const device_color*, int, int, int, int, kr_state*) { return 0; }
const kx_paint_source empty_source = {paint_nothing};

bool same_key(const kx_pattern_key& a, const kx_pattern_key& b) { return memcmp(&a, &b, sizeof a) == 0; }

void drop(slot& s) {
  if (!s.used) return;
  if (s.release) s.release(s.data);
  bytes_held -= s.bytes;
  s.used = false;
  s.data = nullptr;
  s.bytes = 0;
  s.gen++;
}

slot* find(uint32_t handle, const kx_pattern_key& key) {
  for (slot& s : slots)
    if (s.used && s.handle == handle && same_key(s.key, key)) return &s;
  return nullptr;
}

slot* oldest() {
  slot* best = nullptr;
  for (slot& s : slots)
    if (s.used && (!best || s.last_use < best->last_use)) best = &s;
  return best;
}

}  // namespace

void kx_pattern_key_of(const kr_state* st, kx_pattern_key* key) {
  memset(key, 0, sizeof *key);
  const device* dev = st->device ? st->device->dev : nullptr;
  if (!dev) return;
  key->dev = dev;
  key->procs = dev->procs;
  key->depth = dev->depth;
  key->max_rgb = dev->max_rgb_value;
  key->is_color = dev->is_color;
  key->black = st->device->black;
  key->white = st->device->white;
  if (kr_is_memory_device(dev)) key->palette = reinterpret_cast<const memory_device*>(dev)->palette;
  if (dev->max_rgb_value < 255 && st->halftone) key->screen = st->halftone->order;
  key->cell_id = kx_pattern_cell_id(dev);
}

bool kr_pattern_ready(uint32_t handle, const kr_state* st) {
  kx_pattern_key key;
  kx_pattern_key_of(st, &key);
  return find(handle, key) != nullptr;
}

int kr_pattern_store(uint32_t handle, const kr_state* st, kx_source_paint paint, void* data, size_t bytes,
                     void (*release)(void*)) {
  kx_pattern_key key;
  kx_pattern_key_of(st, &key);
  return kx_pattern_store_key(handle, key, paint, data, bytes, release);
}

int kx_pattern_store_key(uint32_t handle, const kx_pattern_key& key, kx_source_paint paint, void* data, size_t bytes,
                         void (*release)(void*)) {
  if (slot* s = find(handle, key)) drop(*s);
  slot* free_slot = nullptr;
  for (;;) {
    free_slot = nullptr;
    for (slot& s : slots)
      if (!s.used) {
        free_slot = &s;
        break;
      }
    if (free_slot && bytes_held + bytes <= byte_budget) break;
    slot* victim = oldest();
    if (!victim) break;
    drop(*victim);
  }
  if (!free_slot) {
    if (release) release(data);
    return e_VMerror;
  }
  slot& s = *free_slot;
  s.src.paint = paint;
  s.handle = handle;
  s.key = key;
  s.used = true;
  s.last_use = ++use_clock;
  s.bytes = bytes;
  s.data = data;
  s.release = release;
  bytes_held += bytes;
  return 0;
}

void* kx_pattern_source_data(const kx_paint_source* src, const device_color* d) {
  const auto* s = reinterpret_cast<const slot*>(src);
  if (s < slots || s >= slots + slot_count) return nullptr;
  if (!s->used || s->gen != d->source_gen) return nullptr;
  return s->data;
}

void kr_pattern_forget(uint32_t handle) {
  for (slot& s : slots)
    if (s.used && s.handle == handle) drop(s);
}

void kr_pattern_cache_drop_devices(kr_device_gone gone, const void* ctx) {
  for (slot& s : slots)
    if (s.used && s.key.dev && gone(s.key.dev, ctx)) drop(s);
}

void kr_pattern_cache_reset() {
  kx_pattern_cells_reset();
  for (slot& s : slots) drop(s);
}

void kx_pattern_bind(device_color* d, const kr_state* st) {
  d->source = &empty_source;
  d->source_gen = 0;
  const uint32_t handle = st->color->pattern;
  if (!handle) return;
  kx_pattern_key key;
  kx_pattern_key_of(st, &key);
  slot* s = find(handle, key);
  if (!s) return;
  s->last_use = ++use_clock;
  d->source = &s->src;
  d->source_gen = s->gen;
}

bool kx_pattern_cache_holds_cell(uint32_t cell_id) {
  for (const slot& s : slots)
    if (s.used && s.key.cell_id == cell_id) return true;
  return false;
}
