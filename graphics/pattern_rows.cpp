// Repeating rows in a page bitmap's format (graphics/pattern_rows.h).
//
// A row's stretch [x0, x1) is the bytes [x0 bpp, x1 bpp) at depth 8 and
// up; at depth 1 the whole 16-bit words that hold it, whose pixels outside
// the stretch get their old bits back afterwards.  Byte position b of a
// row lies at byte b mod period_bytes of the set's row: the period is a
// whole number of words at depth 1, so the swapped byte order of a line
// is the same in the set as in the bitmap.
#include "graphics/pattern_rows.h"

#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

uint8_t* row_of(const kx_row_set& s, int y) {
  int r = y % s.rows;
  if (r < 0) r += s.rows;
  return s.bytes + size_t(r) * 2 * s.period_bytes;
}

void blend(uint8_t* d, const uint8_t* v, const uint8_t* m, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  // 16 bytes at a time in vector registers, at any alignment.
  for (; i + 32 <= n; i += 32) {
    auto* dp = reinterpret_cast<__m128i*>(d + i);
    const auto* vp = reinterpret_cast<const __m128i*>(v + i);
    const auto* mp = reinterpret_cast<const __m128i*>(m + i);
    const __m128i m0 = _mm_loadu_si128(mp), m1 = _mm_loadu_si128(mp + 1);
    const __m128i a = _mm_or_si128(_mm_andnot_si128(m0, _mm_loadu_si128(dp)), _mm_and_si128(_mm_loadu_si128(vp), m0));
    const __m128i b =
        _mm_or_si128(_mm_andnot_si128(m1, _mm_loadu_si128(dp + 1)), _mm_and_si128(_mm_loadu_si128(vp + 1), m1));
    _mm_storeu_si128(dp, a);
    _mm_storeu_si128(dp + 1, b);
  }
#endif
  for (; i + 8 <= n; i += 8) {
    uint64_t dw, vw, mw;
    memcpy(&dw, d + i, 8), memcpy(&vw, v + i, 8), memcpy(&mw, m + i, 8);
    dw = (dw & ~mw) | (vw & mw);
    memcpy(d + i, &dw, 8);
  }
  for (; i < n; i++) d[i] = uint8_t((d[i] & ~m[i]) | (v[i] & m[i]));
}

// Bytes [b0, b1) of a bitmap row from the sets' rows.
void paint_bytes(uint8_t* row, size_t b0, size_t b1, const kx_row_set& value, const uint8_t* vrow,
                 const kx_row_set* mask, const uint8_t* mrow) {
  const size_t vp = size_t(value.period_bytes), mp = mask ? size_t(mask->period_bytes) : vp;
  for (size_t b = b0; b < b1;) {
    const size_t vo = b % vp, mo = b % mp;
    size_t n = b1 - b;
    if (n > vp) n = vp;
    if (n > mp) n = mp;
    if (mrow)
      blend(row + b, vrow + vo, mrow + mo, n);
    else
      memcpy(row + b, vrow + vo, n);
    b += n;
  }
}

// The bits of byte position p (at depth 1) that hold pixels of [x0, x1).
uint8_t inside_bits(int p, bool swapped, int x0, int x1) {
  const int g = swapped ? p ^ 1 : p;  // the group of 8 pixels the byte holds
  int lo = x0 - 8 * g, hi = x1 - 8 * g;
  if (lo < 0) lo = 0;
  if (hi > 8) hi = 8;
  if (lo >= hi) return 0;
  return uint8_t((0xFFu >> lo) & ~(0xFFu >> hi));
}

}  // namespace

int kx_row_period(int repeat, int depth, int rows, size_t limit) {
  if (repeat <= 0 || rows <= 0) return 0;
  int64_t unit = repeat;
  if (depth == 1)
    while (unit % 16) unit += repeat;
  // Long enough that a stretch is copied in few pieces.
  const int64_t want = depth == 1 ? 1024 : 64;
  int64_t p = unit;
  while (p < want) p += unit;
  const int64_t bytes = p * depth / 8 * 2 * rows;
  if (p > 32767 * 2 || size_t(bytes) > limit) return 0;
  return int(p);
}

bool kx_row_set_alloc(kx_row_set* s, int rows, int period, int depth, bool mask) {
  s->rows = rows, s->period = period, s->period_bytes = period * depth / 8;
  s->bytes = static_cast<uint8_t*>(std::calloc(size_t(rows) * 2, size_t(s->period_bytes)));
  s->kind = mask ? static_cast<uint8_t*>(std::calloc(size_t(rows), 1)) : nullptr;
  if (!s->bytes || (mask && !s->kind)) {
    kx_row_set_free(s);
    return false;
  }
  return true;
}

void kx_row_set_free(kx_row_set* s) {
  std::free(s->bytes);
  std::free(s->kind);
  s->bytes = s->kind = nullptr;
}

void kx_row_mark(const kr_bitmap_format& f, kx_row_set* mask, int r, int i) {
  uint8_t* m = mask->bytes + size_t(r) * 2 * mask->period_bytes;
  if (f.depth == 1)
    m[f.swapped ? (i >> 3) ^ 1 : i >> 3] |= uint8_t(0x80 >> (i & 7));
  else
    memset(m + size_t(i) * (f.depth / 8), 0xFF, f.depth / 8);
}

bool kx_row_put(const kr_bitmap_format& f, kx_row_set* value, kx_row_set* mask, int r, int i, color_index c) {
  uint8_t px[4];
  const int n = kr_bitmap_pixel(f, c, px);
  if (n == 0) return false;
  uint8_t* v = value->bytes + size_t(r) * 2 * value->period_bytes;
  if (f.depth == 1) {
    const int p = f.swapped ? (i >> 3) ^ 1 : i >> 3;
    const uint8_t bit = uint8_t(0x80 >> (i & 7));
    v[p] = px[0] ? uint8_t(v[p] | bit) : uint8_t(v[p] & ~bit);
  } else {
    memcpy(v + size_t(i) * n, px, size_t(n));
  }
  if (mask) kx_row_mark(f, mask, r, i);
  return true;
}

void kx_row_finish(kx_row_set* s) {
  const size_t pb = size_t(s->period_bytes);
  for (int r = 0; r < s->rows; r++) {
    uint8_t* row = s->bytes + size_t(r) * 2 * pb;
    memcpy(row + pb, row, pb);
    if (!s->kind) continue;
    bool any = false, all = true;
    for (size_t i = 0; i < pb; i++) any = any || row[i], all = all && row[i] == 0xFF;
    s->kind[r] = all ? 2 : any ? 1 : 0;
  }
}

void kx_rows_paint(memory_device* md, const kr_bitmap_format& f, int x, int y, int w, int h, const kx_row_set& value,
                   const kx_row_set* mask) {
  const int x1 = x + w;
  size_t b0, b1;
  if (f.depth == 1) {
    b0 = size_t(x >> 4) * 2, b1 = size_t((x1 + 15) >> 4) * 2;
  } else {
    const size_t bpp = f.depth / 8;
    b0 = size_t(x) * bpp, b1 = size_t(x1) * bpp;
  }
  for (int r = y; r < y + h; r++) {
    const uint8_t* mrow = nullptr;
    if (mask) {
      int k = r % mask->rows;
      const uint8_t kind = mask->kind[k < 0 ? k + mask->rows : k];
      if (kind == 0) continue;
      if (kind == 1) mrow = row_of(*mask, r);
    }
    uint8_t* row = md->base + md->line_table[r];
    uint8_t edge[4];
    const size_t ends[4] = {b0, b0 + 1, b1 - 2, b1 - 1};
    if (f.depth == 1)
      for (int e = 0; e < 4; e++) edge[e] = row[ends[e]];
    paint_bytes(row, b0, b1, value, row_of(value, r), mask, mrow);
    if (f.depth == 1)
      for (int e = 0; e < 4; e++) {
        const uint8_t in = inside_bits(int(ends[e]), f.swapped, x, x1);
        row[ends[e]] = uint8_t((row[ends[e]] & in) | (edge[e] & ~in));
      }
  }
}
