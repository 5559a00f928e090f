// The form cache (graphics/form_cache.h).
//
// Method: a recorded cell (one colour index per pixel, no_color where
// nothing was painted) becomes a list of runs, row by row, with the index
// of each row's first run, so that painting a device rectangle visits only
// the runs of its rows.  Painting fills the recording's device box, moved
// by the whole pixels the translation moved since the recording, through
// the scan-line filler with a paint source that hands each clipped
// rectangle's runs to the device's fill_rectangle.  The cache is a small
// array searched linearly (it holds at most 64 entries) with a use counter
// for least-recently-used eviction.
#include "graphics/form_cache.h"

#include <cstdlib>
#include <cstring>

#include "devices/device_defaults.h"
#include "graphics/color.h"
#include "graphics/fill.h"
#include "graphics/fixed.h"
#include "graphics/gstate.h"
#include "graphics/halftone.h"
#include "graphics/path.h"
#include "interp/errors.h"

struct kx_form_run {
  uint16_t x, n;
  uint32_t c;
};

struct kx_form_entry {
  kx_form_key key;
  int ox, oy, w, h;    // the recording's device box
  int32_t tx, ty;      // its translation, fixed point
  uint32_t* row_start; // h + 1 indices into runs
  kx_form_run* runs;
  size_t bytes;
  uint64_t last_use;
  bool refused;        // no runs: the form runs uncached under this key
};

namespace {

kx_form_entry* entries[kx_form_cache_max_entries];
int entry_count;
size_t total_bytes;
uint64_t use_clock;

int modulo(int64_t a, int m) {
  const int64_t r = a % m;
  return int(r < 0 ? r + m : r);
}

int64_t floor_pixels(int64_t v) { return v >> fixed_shift; }

struct replay {
  kx_paint_source src;  // first: the source pointer is the replay's address
  const kx_form_entry* e;
  int64_t x0, y0;       // where the recording's pixel (0, 0) lands
};

int replay_paint(const kx_paint_source* s, const device_color*, int x, int y, int w, int h, kr_state* st) {
  const auto* r = reinterpret_cast<const replay*>(s);
  const kx_form_entry* e = r->e;
  device* dev = st->device->dev;
  auto fill = dev_proc_fill_rectangle(dev);
  for (int row = y; row < y + h; row++) {
    const int64_t cy = row - r->y0;
    if (cy < 0 || cy >= e->h) continue;
    for (uint32_t k = e->row_start[cy]; k < e->row_start[cy + 1]; k++) {
      const kx_form_run& run = e->runs[k];
      int64_t a = r->x0 + run.x, b = a + run.n;
      if (a < x) a = x;
      if (b > int64_t(x) + w) b = int64_t(x) + w;
      if (a < b) KR_TRY(fill(dev, int16_t(a), int16_t(row), int16_t(b - a), 1, run.c));
    }
  }
  return 0;
}

void drop(int i) {
  total_bytes -= entries[i]->bytes;
  kx_form_entry_free(entries[i]);
  entries[i] = entries[--entry_count];
}

int least_recent() {
  int lru = 0;
  for (int i = 1; i < entry_count; i++)
    if (entries[i]->last_use < entries[lru]->last_use) lru = i;
  return lru;
}

}  // namespace

bool kx_form_key_of(const kr_state* st, kx_form_key* key) {
  memset(key, 0, sizeof *key);
  const device* dev = st->device ? st->device->dev : nullptr;
  // A recording inside a pattern cell or another recording would be kept
  // for a device that is gone once that recording ends.
  if (!dev || kr_is_pattern_cell_device(dev)) return false;
  const device_color* d = st->dev_color;
  // A pattern or shading paints in its own device-space phase, which a
  // recording moved to another place would not keep.
  if (!d || d->source) return false;
  kx_pattern_key_of(st, &key->device);
  const matrix& m = st->ctm.m;
  key->linear[0] = m.xx.value, key->linear[1] = m.xy.value, key->linear[2] = m.yx.value, key->linear[3] = m.yy.value;
  key->frac_x = st->ctm.tx_fixed & (fixed_one - 1);
  key->frac_y = st->ctm.ty_fixed & (fixed_one - 1);
  // Halftoned pixels repeat with the halftone cell: a recording moved by
  // whole cells (with the phase moved alike) is still exact.
  if (key->device.screen && st->halftone && st->halftone->width && st->halftone->height) {
    key->ht_x = modulo(floor_pixels(st->ctm.tx_fixed) - st->ht_phase[0], st->halftone->width);
    key->ht_y = modulo(floor_pixels(st->ctm.ty_fixed) - st->ht_phase[1], st->halftone->height);
  }
  key->color0 = d->color0;
  key->color1 = d->color1;
  key->ht_level = d->ht_level;
  return true;
}

kx_form_entry* kx_form_find(const kx_form_key& key) {
  for (int i = 0; i < entry_count; i++)
    if (memcmp(&entries[i]->key, &key, sizeof key) == 0) {
      entries[i]->last_use = ++use_clock;
      return entries[i];
    }
  return nullptr;
}

int kx_form_paint(const kx_form_entry* e, kr_state* st) {
  const device* dev = st->device ? st->device->dev : nullptr;
  if (!dev || e->w == 0 || e->h == 0) return 0;
  replay r{};
  r.src.paint = replay_paint;
  r.e = e;
  r.x0 = e->ox + floor_pixels(int64_t(st->ctm.tx_fixed) - e->tx);
  r.y0 = e->oy + floor_pixels(int64_t(st->ctm.ty_fixed) - e->ty);
  // The box on the device's pixels, so that its corners fit fixed point.
  int64_t x0 = r.x0, y0 = r.y0, x1 = r.x0 + e->w, y1 = r.y0 + e->h;
  if (x0 < 0) x0 = 0;
  if (y0 < 0) y0 = 0;
  if (x1 > dev->width) x1 = dev->width;
  if (y1 > dev->height) y1 = dev->height;
  if (x0 >= x1 || y0 >= y1) return 0;
  device_color d = *st->dev_color;
  d.source = &r.src;
  kx_path p;
  kx_path_init(&p, st->alloc_proc, st->free_proc);
  int code = kx_path_add_rectangle(&p, fixed_coord(x0 << fixed_shift), fixed_coord(y0 << fixed_shift),
                                   fixed_coord(x1 << fixed_shift), fixed_coord(y1 << fixed_shift));
  if (code >= 0) code = kx_fill_path(&p, &d, st, -1, 0);
  kx_path_release(&p);
  return code;
}

int kx_form_entry_make(const kx_form_key& key, kx_cell* cell, int32_t tx, int32_t ty, kx_form_entry** out) {
  *out = nullptr;
  const int w = cell->w, h = cell->h;
  size_t count = 0;
  for (int y = 0; y < h; y++) {
    const uint32_t* row = cell->px + size_t(y) * w;
    for (int x = 0; x < w; x++)
      if (row[x] != no_color && (x == 0 || row[x - 1] != row[x])) count++;
  }
  auto* e = static_cast<kx_form_entry*>(std::calloc(1, sizeof(kx_form_entry)));
  if (e) {
    e->row_start = static_cast<uint32_t*>(std::malloc((size_t(h) + 1) * sizeof(uint32_t)));
    e->runs = static_cast<kx_form_run*>(std::malloc((count ? count : 1) * sizeof(kx_form_run)));
  }
  if (!e || !e->row_start || !e->runs) {
    kx_form_entry_free(e);
    std::free(cell->px);
    cell->px = nullptr;
    return e_VMerror;
  }
  e->key = key;
  e->ox = cell->ox, e->oy = cell->oy, e->w = w, e->h = h;
  e->tx = tx, e->ty = ty;
  size_t k = 0;
  for (int y = 0; y < h; y++) {
    e->row_start[y] = uint32_t(k);
    const uint32_t* row = cell->px + size_t(y) * w;
    for (int x = 0; x < w;) {
      const uint32_t c = row[x];
      int end = x + 1;
      while (end < w && row[end] == c) end++;
      if (c != no_color) e->runs[k++] = {uint16_t(x), uint16_t(end - x), c};
      x = end;
    }
  }
  e->row_start[h] = uint32_t(k);
  e->bytes = sizeof(kx_form_entry) + (size_t(h) + 1) * sizeof(uint32_t) + count * sizeof(kx_form_run);
  std::free(cell->px);
  cell->px = nullptr;
  *out = e;
  return 0;
}

bool kx_form_store(kx_form_entry* e) {
  if (e->bytes > kx_form_cache_max_bytes) return false;
  while (entry_count > 0 && (entry_count == kx_form_cache_max_entries || total_bytes + e->bytes > kx_form_cache_max_bytes))
    drop(least_recent());
  e->last_use = ++use_clock;
  entries[entry_count++] = e;
  total_bytes += e->bytes;
  return true;
}

void kx_form_entry_free(kx_form_entry* e) {
  if (!e) return;
  std::free(e->row_start);
  std::free(e->runs);
  std::free(e);
}

int kx_form_refuse(const kx_form_key& key) {
  auto* e = static_cast<kx_form_entry*>(std::calloc(1, sizeof(kx_form_entry)));
  if (!e) return e_VMerror;
  e->key = key;
  e->refused = true;
  e->bytes = sizeof(kx_form_entry);
  kx_form_store(e);
  return 0;
}

bool kx_form_refused(const kx_form_entry* e) { return e->refused; }

int kr_form_cache_entries() { return entry_count; }
size_t kr_form_cache_bytes() { return total_bytes; }

void kr_form_cache_drop_devices(kr_device_gone gone, const void* ctx) {
  for (int i = entry_count - 1; i >= 0; i--)
    if (entries[i]->key.device.dev && gone(entries[i]->key.device.dev, ctx)) drop(i);
}

void kr_form_cache_reset() {
  while (entry_count > 0) drop(entry_count - 1);
}
