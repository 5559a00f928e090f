// The one-bit memory device ("image(mono)").
//
// Method: lines are in swapped order (see memory_device.h), so every
// operation works on whole native 16-bit words whose bit 15 is the leftmost
// pixel.  A fill masks the partial words at the two ends of a row and sets
// or clears the whole words between them.  copy_mono assembles, for every
// destination word, the sixteen source bits that land on it (the source is
// in standard byte order and may start at any bit) and combines them under
// the word's pixel mask by one of three operations (copy, or, and-not),
// after an optional inversion; the pair of colours (and the palette
// inversion) chooses the operation.  Source bytes outside the bits being
// copied are never read, so a source row may end at any byte.
#include <cstring>

#include "devices/device_defaults.h"
#include "devices/mem_internal.h"

namespace {

// Pixels [lo, hi) of a word (0 <= lo < hi <= 16) as a word mask.
inline uint16_t word_mask(int lo, int hi) {
  return static_cast<uint16_t>((0xFFFFu >> lo) & ~(0xFFFFu >> hi));
}

int mono_fill_rectangle(device* dev, int16_t x, int16_t y, int16_t w, int16_t h, color_index color) {
  memory_device* md = mem_device_of(dev);
  if (color == no_color) return 0;
  if (color > 1) return -1;
  const bool set = (color == 0) == (md->palette_inverted != 0);
  if (int ok = mem_check_rect(dev, x, y, w, h); ok <= 0) return ok;
  // Whole lines without padding bits are one run of bytes.
  if (x == 0 && w == dev->width && md->raster * 8 == w) {
    memset(mem_row(md, y), set ? 0xFF : 0, size_t(md->raster) * h);
    return 0;
  }
  const int s = x & 15;
  for (int r = 0; r < h; r++) {
    auto* p = reinterpret_cast<uint16_t*>(mem_row(md, y + r)) + (x >> 4);
    auto apply = [&](uint16_t* q, uint16_t m) { *q = set ? uint16_t(*q | m) : uint16_t(*q & ~m); };
    if (s + w <= 16) {
      apply(p, word_mask(s, s + w));
      continue;
    }
    int n = w;
    if (s) {
      apply(p++, word_mask(s, 16));
      n -= 16 - s;
    }
    const int whole = n >> 4;
    memset(p, set ? 0xFF : 0, size_t(whole) * 2);
    p += whole;
    if (n & 15) apply(p, word_mask(0, n & 15));
  }
  return 0;
}

// Operations of copy_mono, by zero * 3 + one + 4 with no_color as -1.
enum mono_op { op_none, op_and, op_or, op_copy, op_fill };
struct op_entry {
  mono_op op;
  uint16_t invert;
};
constexpr op_entry ops[9] = {
    {op_none, 0},      {op_and, 0xFFFF}, {op_or, 0},        // zero: no_color
    {op_and, 0},       {op_fill, 0},     {op_copy, 0},      // zero: 0
    {op_or, 0xFFFF},   {op_copy, 0xFFFF}, {op_fill, 0},     // zero: 1
};
// With an inverted palette colour 0 is stored as 1: exchange the roles.
constexpr int inverted_index[9] = {0, 2, 1, 6, 8, 7, 3, 5, 4};

int colour_code(color_index c) { return c == no_color ? -1 : c <= 1 ? int(c) : 2; }

// Sixteen source bits starting at bit p (which may be negative) of a row
// whose valid bytes are lo .. hi; other bytes read as 0.
inline uint16_t fetch16(const uint8_t* row, int p, int lo, int hi) {
  const int b = p >> 3, sh = p & 7;
  uint32_t v;
  if (b >= lo && b + 2 <= hi) {
    v = uint32_t(row[b]) << 16 | uint32_t(row[b + 1]) << 8 | row[b + 2];
  } else {
    v = 0;
    for (int i = 0; i < 3; i++) v = v << 8 | (b + i >= lo && b + i <= hi ? row[b + i] : 0u);
  }
  return static_cast<uint16_t>(v >> (8 - sh));
}

int mono_copy_mono(device* dev, const uint8_t* data, int16_t data_x, uint16_t raster, int16_t x, int16_t y,
                   int16_t w, int16_t h, color_index zero, color_index one) {
  memory_device* md = mem_device_of(dev);
  const int z = colour_code(zero), o = colour_code(one);
  if (z > 1 || o > 1) return -1;
  int index = z * 3 + o + 4;
  if (md->palette_inverted) index = inverted_index[index];
  const op_entry e = ops[index];
  if (e.op == op_none) return -1;
  if (e.op == op_fill) return mono_fill_rectangle(dev, x, y, w, h, zero);
  if (int ok = mem_check_rect(dev, x, y, w, h); ok <= 0) return ok;
  if (data_x < 0) return -1;
  const int lo = data_x >> 3, hi = (data_x + w - 1) >> 3;
  const int k0 = x >> 4, k1 = (x + w - 1) >> 4;
  for (int r = 0; r < h; r++) {
    const uint8_t* src = data + size_t(r) * raster;
    auto* dst = reinterpret_cast<uint16_t*>(mem_row(md, y + r));
    for (int k = k0; k <= k1; k++) {
      const int left = k == k0 ? x - 16 * k : 0;
      const int right = k == k1 ? x + w - 16 * k : 16;
      const uint16_t m = word_mask(left, right);
      const uint16_t t = fetch16(src, data_x + 16 * k - x, lo, hi) ^ e.invert;
      uint16_t& d = dst[k];
      switch (e.op) {
        case op_copy: d = static_cast<uint16_t>((t & m) | (d & ~m)); break;
        case op_or: d = static_cast<uint16_t>(d | (t & m)); break;
        default: d = static_cast<uint16_t>(d & ~(m & ~t)); break;
      }
    }
  }
  return 0;
}

// Tiles 16 pixels wide (the halftone tiles of the common cells) repeat
// once per word: every destination word of a row is the same tile row,
// rotated by the phase.  Other tiles, and transparent colours, are left to
// the default tiling (-1).
int mono_tile_rectangle(device* dev, const tile_bitmap* tile, int16_t x, int16_t y, int16_t w, int16_t h,
                        color_index color0, color_index color1, int16_t phase_x, int16_t phase_y) {
  memory_device* md = mem_device_of(dev);
  if (color0 == no_color && color1 == no_color) color0 = 0, color1 = 1;
  if (tile->width != 16 || tile->height == 0 || color0 > 1 || color1 > 1) return -1;
  if (int ok = mem_check_rect(dev, x, y, w, h); ok <= 0) return ok;
  const int inverted = md->palette_inverted ? 1 : 0;
  const bool bit0 = (color0 ^ inverted) != 0, bit1 = (color1 ^ inverted) != 0;
  const int rot = ((x + phase_x) % 16 - (x & 15) + 32) % 16;  // tile column of a word's first pixel
  const int th = tile->height;
  int ty = ((y + phase_y) % th + th) % th;
  const int k0 = x >> 4, k1 = (x + w - 1) >> 4;
  for (int r = 0; r < h; r++, ty = ty + 1 == th ? 0 : ty + 1) {
    const uint8_t* t = tile->data + ty * tile->raster;
    const unsigned bits = unsigned(t[0]) << 8 | t[1];
    const unsigned rotated = rot ? ((bits << rot) | (bits >> (16 - rot))) & 0xFFFF : bits;
    const auto pattern = static_cast<uint16_t>((bit1 ? rotated : 0) | (bit0 ? ~rotated & 0xFFFF : 0));
    auto* dst = reinterpret_cast<uint16_t*>(mem_row(md, y + r));
    auto put = [&](int k, uint16_t m) { dst[k] = static_cast<uint16_t>((pattern & m) | (dst[k] & ~m)); };
    if (k0 == k1) {
      put(k0, word_mask(x - 16 * k0, x + w - 16 * k0));
      continue;
    }
    put(k0, word_mask(x - 16 * k0, 16));
    for (int k = k0 + 1; k < k1; k++) dst[k] = pattern;
    put(k1, word_mask(0, x + w - 16 * k1));
  }
  return 0;
}

int mono_copy_color(device* dev, const uint8_t* data, int16_t data_x, uint16_t raster, int16_t x, int16_t y,
                    int16_t w, int16_t h) {
  return mono_copy_mono(dev, data, data_x, raster, x, y, w, h, 0, 1);
}

}  // namespace

const device_procs mem_mono_procs = dev_complete_procs({
    .open = mem_open,
    .initial_matrix = mem_initial_matrix,
    .fill_rectangle = mono_fill_rectangle,
    .tile_rectangle = mono_tile_rectangle,
    .copy_mono = mono_copy_mono,
    .copy_color = mono_copy_color,
});
