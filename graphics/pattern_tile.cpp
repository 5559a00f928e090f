// Pattern tiles: folding a cell into its tile, splitting it into layers of
// one colour, and painting device rectangles from it.
//
// A grid tile is tw x th pixels: the cell's pixel (x, y) lands on tile pixel
// ((ox + x) mod tw, (oy + y) mod th), so that the tile repeated from the
// device origin holds every copy.  Its layers are widened and heightened to
// whole repeats of at least 256 x 32 pixels, so that the device tiles a
// page with few calls.  On a page bitmap a grid tile paints from its rows
// in the bitmap's format instead (kx_pattern_tile_prepare, paint_rows).
// A lattice cell stays as recorded and is painted
// copy by copy: the copies whose box meets the rectangle are found from the
// rectangle's corners mapped back through the step vectors.
#include "graphics/pattern_tile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "devices/device_defaults.h"
#include "graphics/draw.h"
#include "graphics/gstate.h"
#include "graphics/pattern.h"
#include "graphics/pattern_rows.h"
#include "interp/errors.h"

namespace {

constexpr int max_layers = 16;

struct tile {
  bool grid, uncoloured, empty;
  int tw, th;    // the pixels' size
  int ox, oy;    // lattice: copy (0, 0)
  double v[4];   // lattice: the step vectors
  double inv[4]; // and their inverse
  uint32_t* px;  // tw x th colour indices
  int layers;    // 0: painted as runs
  color_index color[max_layers];
  tile_bitmap bits[max_layers];
  uint8_t* bits_block;
  // A grid tile in the format of the bitmap it was recorded for: the
  // coloured pixels (value) and which pixels are painted (mask); for an
  // uncoloured tile, the rows of the last colour it was painted in.
  kr_bitmap_format format;
  kx_row_set value, mask;
  kx_row_set under;
  device_color under_color;
  bool under_plain;
  int16_t under_offset[2];
  tile_bitmap under_ht;     // the halftone tile they were made from
  uint8_t* under_ht_bits;
};

constexpr size_t rows_limit = size_t(4) << 20;    // each of value and mask
constexpr size_t under_limit = size_t(256) << 10;

int mod(int64_t a, int m) {
  int64_t r = a % m;
  return int(r < 0 ? r + m : r);
}

void free_tile(tile* t) {
  if (!t) return;
  std::free(t->px);
  std::free(t->bits_block);
  kx_row_set_free(&t->value);
  kx_row_set_free(&t->mask);
  kx_row_set_free(&t->under);
  std::free(t->under_ht_bits);
  std::free(t);
}

// One layer per colour, when there are few.
bool make_layers(tile* t, size_t* bytes) {
  const size_t n = size_t(t->tw) * t->th;
  int count = 0;
  for (size_t i = 0; i < n; i++) {
    const uint32_t v = t->px[i];
    if (v == no_color) continue;
    const color_index c = t->uncoloured ? 0 : v;
    int k = 0;
    while (k < count && t->color[k] != c) k++;
    if (k == count) {
      if (count == max_layers) return true;  // too many: runs
      t->color[count++] = c;
    }
  }
  if (count == 0) {
    t->empty = true;
    return true;
  }
  int rw = t->tw, rh = t->th;
  if (t->grid) {
    if (rw < 256) rw *= (256 + rw - 1) / rw;
    if (rh < 32) rh *= (32 + rh - 1) / rh;
  }
  const size_t raster = (size_t(rw) + 7) / 8, layer_bytes = raster * size_t(rh);
  t->bits_block = static_cast<uint8_t*>(std::calloc(size_t(count), layer_bytes));
  if (!t->bits_block) return false;
  *bytes += size_t(count) * layer_bytes;
  for (int k = 0; k < count; k++) {
    tile_bitmap& b = t->bits[k];
    b.data = t->bits_block + size_t(k) * layer_bytes;
    b.raster = uint16_t(raster);
    b.width = uint16_t(rw);
    b.height = uint16_t(rh);
  }
  for (int y = 0; y < rh; y++)
    for (int x = 0; x < rw; x++) {
      const uint32_t v = t->px[size_t(y % t->th) * t->tw + (x % t->tw)];
      if (v == no_color) continue;
      const color_index c = t->uncoloured ? 0 : v;
      int k = 0;
      while (t->color[k] != c) k++;
      t->bits[k].data[size_t(y) * raster + (x >> 3)] |= uint8_t(0x80 >> (x & 7));
    }
  t->layers = count;
  return true;
}

// Paints n pixels of row y from x in the colour of a tile pixel.
int paint_run(device* dev, const tile* t, int x, int y, int n, uint32_t v, const device_color* d, kr_state* st) {
  if (!t->uncoloured) return dev_proc_fill_rectangle(dev)(dev, int16_t(x), int16_t(y), int16_t(n), 1, v);
  if (d->ht_level == 0) return dev_proc_fill_rectangle(dev)(dev, int16_t(x), int16_t(y), int16_t(n), 1, d->color0);
  device_color under = *d;
  under.source = nullptr;
  return kx_fill_rectangle(x, y, n, 1, &under, st);
}

// Tile pixels from (sx, sy), w x h of them, onto the device at (x, y).
int paint_piece(device* dev, const tile* t, int sx, int sy, int x, int y, int w, int h, const device_color* d,
                kr_state* st) {
  if (t->layers && (!t->uncoloured || d->ht_level == 0)) {
    for (int k = 0; k < t->layers; k++) {
      const tile_bitmap& b = t->bits[k];
      const color_index c = t->uncoloured ? d->color0 : t->color[k];
      KR_TRY(dev_proc_copy_mono(dev)(dev, b.data + size_t(sy) * b.raster, int16_t(sx), b.raster, int16_t(x),
                                     int16_t(y), int16_t(w), int16_t(h), no_color, c));
    }
    return 0;
  }
  for (int j = 0; j < h; j++) {
    const uint32_t* row = t->px + size_t(sy + j) * t->tw + sx;
    for (int i = 0; i < w;) {
      const uint32_t v = row[i];
      int k = i + 1;
      while (k < w && row[k] == v) k++;
      if (v != no_color) KR_TRY(paint_run(dev, t, x + i, y + j, k - i, v, d, st));
      i = k;
    }
  }
  return 0;
}

// The piece of the copy at (px, py) inside the rectangle.
int paint_copy(device* dev, const tile* t, int64_t px, int64_t py, int x, int y, int w, int h, const device_color* d,
               kr_state* st) {
  const int64_t x0 = std::max<int64_t>(x, px), y0 = std::max<int64_t>(y, py);
  const int64_t x1 = std::min<int64_t>(int64_t(x) + w, px + t->tw), y1 = std::min<int64_t>(int64_t(y) + h, py + t->th);
  if (x0 >= x1 || y0 >= y1) return 0;
  return paint_piece(dev, t, int(x0 - px), int(y0 - py), int(x0), int(y0), int(x1 - x0), int(y1 - y0), d, st);
}

// The rows of an uncoloured tile's colour: color0, or the halftone of
// color0 and color1 at the state's phase.  False when they cannot be made.
// The halftone tile's bits are kept with them: its slot in the halftone
// cache is reused for other levels.
bool under_rows(tile* t, const device_color* d, const kr_state* st) {
  const tile_bitmap* ht = d->tile;
  const bool plain = d->ht_level == 0 || !ht || !ht->width || !ht->height;
  if (!plain && d->ht_level < 0) return false;
  const int16_t ox = plain ? 0 : st->ht_offset[0], oy = plain ? 0 : st->ht_offset[1];
  const size_t ht_bytes = plain ? 0 : size_t(ht->raster) * ht->height;
  if (t->under.bytes && t->under_color.color0 == d->color0 && t->under_plain == plain &&
      (plain || (t->under_color.color1 == d->color1 && t->under_offset[0] == ox && t->under_offset[1] == oy &&
                 t->under_ht.width == ht->width && t->under_ht.height == ht->height &&
                 t->under_ht.raster == ht->raster && memcmp(t->under_ht_bits, ht->data, ht_bytes) == 0)))
    return true;
  kx_row_set_free(&t->under);
  std::free(t->under_ht_bits);
  t->under_ht_bits = nullptr;
  const int rows = plain ? 1 : ht->height, across = plain ? 1 : ht->width;
  const int period = kx_row_period(across, t->format.depth, rows, under_limit);
  if (!period || ht_bytes > under_limit) return false;
  if (!plain && !(t->under_ht_bits = static_cast<uint8_t*>(std::malloc(ht_bytes)))) return false;
  if (!kx_row_set_alloc(&t->under, rows, period, t->format.depth, false)) return false;
  for (int r = 0; r < rows; r++) {
    const uint8_t* bits = plain ? nullptr : ht->data + size_t((r + oy) % rows) * ht->raster;
    for (int i = 0; i < period; i++) {
      const int col = plain ? 0 : (i + ox) % across;
      const bool one = bits && (bits[col >> 3] & (0x80 >> (col & 7)));
      if (!kx_row_put(t->format, &t->under, nullptr, r, i, one ? d->color1 : d->color0)) {
        kx_row_set_free(&t->under);
        return false;
      }
    }
  }
  kx_row_finish(&t->under);
  t->under_color = *d;
  t->under_plain = plain;
  t->under_offset[0] = ox, t->under_offset[1] = oy;
  if (!plain) {
    t->under_ht = *ht;
    memcpy(t->under_ht_bits, ht->data, ht_bytes);
  }
  return true;
}

// A grid tile straight into the bitmap it was made for; false when that
// cannot be done (the caller paints through the device).
bool paint_rows(device* dev, tile* t, int x, int y, int w, int h, const device_color* d, const kr_state* st) {
  if (!t->mask.bytes) return false;
  kr_bitmap_format f;
  memory_device* md = kr_page_bitmap(dev, &f);
  if (!md || memcmp(&f, &t->format, sizeof f) != 0) return false;
  if (t->uncoloured && !under_rows(t, d, st)) return false;
  kx_rows_paint(md, f, x, y, w, h, t->uncoloured ? t->under : t->value, &t->mask);
  return true;
}

int paint_grid(device* dev, const tile* t, int x, int y, int w, int h, const device_color* d, kr_state* st) {
  if (t->layers && (!t->uncoloured || d->ht_level == 0)) {
    for (int k = 0; k < t->layers; k++) {
      const color_index c = t->uncoloured ? d->color0 : t->color[k];
      auto tile_proc = dev_proc_tile_rectangle(dev);
      int code = tile_proc(dev, &t->bits[k], int16_t(x), int16_t(y), int16_t(w), int16_t(h), no_color, c, 0, 0);
      if (code < 0 && tile_proc != dev_default_tile_rectangle)
        code = dev_default_tile_rectangle(dev, &t->bits[k], int16_t(x), int16_t(y), int16_t(w), int16_t(h), no_color,
                                          c, 0, 0);
      KR_TRY(code);
    }
    return 0;
  }
  for (int64_t py = int64_t(y) - mod(y, t->th); py < int64_t(y) + h; py += t->th)
    for (int64_t px = int64_t(x) - mod(x, t->tw); px < int64_t(x) + w; px += t->tw)
      KR_TRY(paint_copy(dev, t, px, py, x, y, w, h, d, st));
  return 0;
}

int paint_lattice(device* dev, const tile* t, int x, int y, int w, int h, const device_color* d, kr_state* st) {
  // Translations that can bring a copy onto the rectangle.
  const double qx0 = double(x) - t->tw - t->ox - 1, qx1 = double(x) + w - t->ox + 1;
  const double qy0 = double(y) - t->th - t->oy - 1, qy1 = double(y) + h - t->oy + 1;
  double i_lo = INFINITY, i_hi = -INFINITY, j_lo = INFINITY, j_hi = -INFINITY;
  for (int c = 0; c < 4; c++) {
    const double qx = c & 1 ? qx1 : qx0, qy = c & 2 ? qy1 : qy0;
    const double i = t->inv[0] * qx + t->inv[2] * qy, j = t->inv[1] * qx + t->inv[3] * qy;
    i_lo = std::min(i_lo, i), i_hi = std::max(i_hi, i), j_lo = std::min(j_lo, j), j_hi = std::max(j_hi, j);
  }
  if (!(i_hi - i_lo < 1e7 && j_hi - j_lo < 1e7)) return e_limitcheck;
  for (int64_t j = int64_t(std::floor(j_lo)); j <= int64_t(std::ceil(j_hi)); j++)
    for (int64_t i = int64_t(std::floor(i_lo)); i <= int64_t(std::ceil(i_hi)); i++) {
      const int64_t px = t->ox + std::llround(double(i) * t->v[0] + double(j) * t->v[2]);
      const int64_t py = t->oy + std::llround(double(i) * t->v[1] + double(j) * t->v[3]);
      KR_TRY(paint_copy(dev, t, px, py, x, y, w, h, d, st));
    }
  return 0;
}

}  // namespace

int kx_pattern_make_tile(kx_cell* c, void** out, size_t* bytes) {
  auto* t = static_cast<tile*>(std::calloc(1, sizeof(tile)));
  if (!t) return e_VMerror;
  t->grid = c->grid;
  t->uncoloured = c->uncoloured;
  if (c->grid) {
    t->tw = c->tw, t->th = c->th;
    const size_t n = size_t(t->tw) * t->th;
    t->px = static_cast<uint32_t*>(std::malloc(n * sizeof(uint32_t)));
    if (!t->px) {
      free_tile(t);
      return e_VMerror;
    }
    for (size_t i = 0; i < n; i++) t->px[i] = no_color;
    for (int y = 0; y < c->h; y++) {
      uint32_t* row = t->px + size_t(mod(int64_t(c->oy) + y, t->th)) * t->tw;
      const uint32_t* src = c->px + size_t(y) * c->w;
      for (int x = 0; x < c->w; x++)
        if (src[x] != no_color) row[mod(int64_t(c->ox) + x, t->tw)] = src[x];
    }
  } else {
    t->tw = c->w, t->th = c->h, t->ox = c->ox, t->oy = c->oy;
    memcpy(t->v, c->v, sizeof t->v);
    const double det = c->v[0] * c->v[3] - c->v[1] * c->v[2];
    t->inv[0] = c->v[3] / det, t->inv[1] = -c->v[1] / det, t->inv[2] = -c->v[2] / det, t->inv[3] = c->v[0] / det;
    t->px = c->px;
    c->px = nullptr;
  }
  *bytes = sizeof(tile) + size_t(t->tw) * t->th * sizeof(uint32_t);
  if (!make_layers(t, bytes)) {
    free_tile(t);
    return e_VMerror;
  }
  *out = t;
  return 0;
}

void kx_pattern_tile_free(void* t) { free_tile(static_cast<tile*>(t)); }

int kx_pattern_tile_paint(const kx_paint_source* s, const device_color* d, int x, int y, int w, int h, kr_state* st) {
  auto* t = static_cast<tile*>(kx_pattern_source_data(s, d));
  device* dev = st->device ? st->device->dev : nullptr;
  if (!t || t->empty || !dev || w <= 0 || h <= 0) return 0;
  if (t->grid && paint_rows(dev, t, x, y, w, h, d, st)) return 0;
  return t->grid ? paint_grid(dev, t, x, y, w, h, d, st) : paint_lattice(dev, t, x, y, w, h, d, st);
}

void kx_pattern_tile_prepare(void* data, const kr_bitmap_format& f, size_t* bytes) {
  auto* t = static_cast<tile*>(data);
  if (!t->grid || t->empty || !f.depth) return;
  const int period = kx_row_period(t->tw, f.depth, t->th, rows_limit);
  if (!period) return;
  t->format = f;
  if (!kx_row_set_alloc(&t->mask, t->th, period, f.depth, true) ||
      (!t->uncoloured && !kx_row_set_alloc(&t->value, t->th, period, f.depth, false))) {
    kx_row_set_free(&t->mask);
    return;
  }
  for (int r = 0; r < t->th; r++)
    for (int i = 0; i < period; i++) {
      const uint32_t v = t->px[size_t(r) * t->tw + i % t->tw];
      if (v == no_color) continue;
      // An uncoloured tile's mask: its value comes from the colour.
      if (t->uncoloured) {
        kx_row_mark(f, &t->mask, r, i);
      } else if (!kx_row_put(f, &t->value, &t->mask, r, i, v)) {
        kx_row_set_free(&t->mask);
        kx_row_set_free(&t->value);
        return;
      }
    }
  kx_row_finish(&t->mask);
  if (!t->uncoloured) kx_row_finish(&t->value);
  *bytes += size_t(t->mask.rows) * 2 * t->mask.period_bytes * (t->uncoloured ? 1 : 2);
}
