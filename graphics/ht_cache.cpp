// The halftone tile cache.
//
// Method: one static 1000-byte buffer is cut into up to 25 tiles of the
// current screen's cell; consecutive levels share a tile slot.  A slot that
// holds level f is moved to level L by toggling the cells of order entries
// min(f, L) .. max(f, L) - 1, so only |L - f| cells change; a fresh slot
// starts all clear or all set, whichever is nearer.  Tile bits are toggled
// byte by byte from the order's little-endian word masks, so the tile
// layout does not depend on the host's byte order.
#include "graphics/color.h"
#include "graphics/halftone.h"

#include <cstring>

namespace {

constexpr unsigned buffer_size = 1000;
constexpr unsigned max_tiles = 25;
// Drawing width of a tile of a narrow cell (widths 1 .. 8): the largest
// multiple of the width not above 16.
constexpr uint16_t narrow_width[9] = {0, 16, 16, 15, 16, 15, 12, 14, 16};

struct tile_slot {
  int16_t level;  // -1: nothing rendered
  tile_bitmap bits;
};

struct tile_cache {
  uint8_t buffer[buffer_size];
  const ht_order_entry* order;  // the screen the slots belong to, or null
  uint16_t tiles;
  uint16_t levels_per_tile;
  tile_slot slot[max_tiles];
} cache;

void cache_init(const halftone* h) {
  const unsigned w = h->width, ht = h->height, raster = (w + 31) / 32 * 4;
  unsigned n = buffer_size / (ht * raster);
  if (n > w * ht) n = w * ht;
  if (n > max_tiles) n = max_tiles;
  if (n == 0) n = 1;  // cannot happen for a constructed order
  cache.tiles = static_cast<uint16_t>(n);
  cache.levels_per_tile = static_cast<uint16_t>((w * ht + n - 1) / n);
  for (unsigned i = 0; i < n; i++) {
    tile_slot& s = cache.slot[i];
    s.level = -1;
    s.bits.data = cache.buffer + i * ht * raster;
    s.bits.raster = static_cast<uint16_t>(raster);
    s.bits.width = w > 8 ? static_cast<uint16_t>(w) : narrow_width[w];
    s.bits.height = static_cast<uint16_t>(ht);
  }
  cache.order = h->order;
}

void render(tile_slot& s, int level, const halftone* h) {
  const int n = h->order_size;
  int from = s.level;
  if (from < 0) {
    const unsigned bytes = unsigned(s.bits.raster) * s.bits.height;
    if (level < n / 2) {
      memset(s.bits.data, 0, bytes);
      from = 0;
    } else {
      memset(s.bits.data, 0xFF, bytes);
      from = n;
    }
  }
  const int lo = from < level ? from : level, hi = from < level ? level : from;
  for (int i = lo; i < hi; i++) {
    const ht_order_entry& e = h->order[i];
    s.bits.data[e.a] ^= static_cast<uint8_t>(e.b);
    s.bits.data[e.a + 1] ^= static_cast<uint8_t>(e.b >> 8);
  }
  s.level = static_cast<int16_t>(level);
}

}  // namespace

void kx_ht_cache_forget(const ht_order_entry* order) {
  if (!order || cache.order == order) cache.order = nullptr;
}

void kx_color_load(device_color* d, const kr_state* st) {
  const int level = d->ht_level;
  if (level <= 0) return;
  const halftone* h = st->halftone;
  if (!h->order || level >= h->order_size) {
    d->tile = nullptr;  // painted as color0
    return;
  }
  if (cache.order != h->order) cache_init(h);
  tile_slot& s = cache.slot[level / cache.levels_per_tile];
  if (s.level != level) render(s, level, h);
  d->tile = &s.bits;
}
