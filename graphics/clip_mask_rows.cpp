// The clip mask's rows: keeping them compactly, reading them back, and
// painting row runs through them.
//
// Method: each row is kept as spans (pairs of 16-bit columns) or as its
// bits (up to the last non-zero word), whichever takes less room, in
// blocks below 64 KiB; a row equal to the row below it shares that row's
// copy, and each row knows where its run of equal rows ends, so painting a
// run of rows through a clip with vertical sides stays one rectangle per
// span.  Painting intersects a run of rows [row0, row1) x [x0, x1) with the
// rows of the mask: a binary search among the spans, or a scan of the bits
// a word at a time.
#include <cstring>

#include "graphics/clip_mask_internal.h"
#include "graphics/draw.h"
#include "interp/errors.h"

namespace {

constexpr const char* mask_client = "clip mask";
// Blocks stay below the heap's limit for one block.
constexpr unsigned block_bytes = 65000;
constexpr int rows_per_page = kx_mask_rows_per_page;

using mask_row = kx_mask_row;
constexpr uint16_t row_empty = kx_row_empty, row_spans = kx_row_spans, row_bits = kx_row_bits;

}  // namespace

struct kx_mask_block {
  kx_mask_block* next;
  uint32_t size;  // bytes after the header
  uint32_t used;
};
static_assert(sizeof(kx_mask_block) % 16 == 0, "block data stays aligned");

namespace {

using mask_block = kx_mask_block;


// n bytes (a multiple of 8, at most a block) from the mask's blocks.
void* take(kx_clip_mask* m, size_t n) {
  mask_block* b = m->blocks;
  if (!b || b->size - b->used < n) {
    if (m->bytes + block_bytes > kx_mask_byte_limit()) {
      m->too_big = true;
      return nullptr;
    }
    b = static_cast<mask_block*>(m->alloc_proc(1, block_bytes, mask_client));
    if (!b) return nullptr;
    b->next = m->blocks;
    b->size = block_bytes - sizeof(mask_block);
    b->used = 0;
    m->blocks = b;
    m->bytes += block_bytes;
  }
  void* p = reinterpret_cast<uint8_t*>(b + 1) + b->used;
  b->used += uint32_t(n);
  return p;
}

// The first bit at or after `from` that is set (or clear), or n * 64.
int find_bit(const uint64_t* w, int n, int from, bool set) {
  int k = from >> 6;
  if (k >= n) return n * 64;
  uint64_t x = (set ? w[k] : ~w[k]) & (~uint64_t(0) << (from & 63));
  while (!x) {
    if (++k == n) return n * 64;
    x = set ? w[k] : ~w[k];
  }
  return k * 64 + __builtin_ctzll(x);
}

bool same_row(const mask_row& a, const mask_row& b) {
  if (a.kind != b.kind || a.count != b.count) return false;
  if (a.kind == row_empty) return true;
  const size_t n = a.kind == row_spans ? size_t(a.count) * 4 : size_t(a.count) * 8;
  return memcmp(a.data, b.data, n) == 0;
}

}  // namespace

bool kx_mask_keep_row(kx_clip_mask* m, int r, const uint64_t* w, int words) {
  int used = words;
  while (used > 0 && !w[used - 1]) used--;
  int runs = 0;
  uint64_t carry = 0;
  for (int k = 0; k < used; k++) {
    runs += __builtin_popcountll(w[k] & ~((w[k] << 1) | carry));
    carry = w[k] >> 63;
  }
  mask_row row{nullptr, 0, row_empty, r + 1};
  if (runs > 0 && size_t(runs) * 4 <= size_t(used) * 8) {
    auto* s = static_cast<uint16_t*>(take(m, (size_t(runs) * 4 + 7) & ~size_t(7)));
    if (!s) return false;
    int n = 0;
    for (int i = find_bit(w, used, 0, true); i < used * 64; i = find_bit(w, used, i, true)) {
      const int j = find_bit(w, used, i, false);
      s[2 * n] = uint16_t(m->x0 + i), s[2 * n + 1] = uint16_t(m->x0 + j);
      n++;
      i = j;
    }
    row = {reinterpret_cast<uint8_t*>(s), uint16_t(runs), row_spans, r + 1};
  } else if (runs > 0) {
    auto* b = static_cast<uint64_t*>(take(m, size_t(used) * 8));
    if (!b) return false;
    memcpy(b, w, size_t(used) * 8);
    row = {reinterpret_cast<uint8_t*>(b), uint16_t(used), row_bits, r + 1};
  }
  if (r > m->y0 && same_row(row, kx_mask_row_at(m, r - 1))) {
    // Give the copy back when it was the last thing taken, and share.
    const mask_row& below = kx_mask_row_at(m, r - 1);
    if (row.kind != row_empty) {
      const size_t n = row.kind == row_spans ? (size_t(row.count) * 4 + 7) & ~size_t(7) : size_t(row.count) * 8;
      m->blocks->used -= uint32_t(n);
    }
    row.data = below.data;
  } else {
    m->distinct_rows++;
  }
  if (row.kind == row_spans) m->span_rows++;
  if (row.kind == row_bits) m->bit_rows++;
  kx_mask_row_at(m, r) = row;
  return true;
}

bool kx_mask_row_bits(const kx_clip_mask* m, int r, int x0, uint64_t* bits, int words) {
  memset(bits, 0, size_t(words) * 8);
  if (r < m->y0 || r >= m->y1) return false;
  const mask_row& row = kx_mask_row_at(m, r);
  const int x1 = x0 + words * 64;
  bool any = false;
  if (row.kind == row_spans) {
    const auto* sp = reinterpret_cast<const uint16_t*>(row.data);
    for (int i = 0; i < row.count; i++) {
      const int a = sp[2 * i] > x0 ? sp[2 * i] : x0, b = sp[2 * i + 1] < x1 ? sp[2 * i + 1] : x1;
      for (int x = a; x < b; x++) bits[(x - x0) >> 6] |= uint64_t(1) << ((x - x0) & 63);
      any = any || a < b;
    }
  } else if (row.kind == row_bits) {
    const auto* w = reinterpret_cast<const uint64_t*>(row.data);
    const int shift = x0 - m->x0;  // mask columns from x0 on (x0 >= m->x0)
    for (int k = 0; k < words; k++) {
      const int p = shift + 64 * k, i = p >> 6, o = p & 63;
      uint64_t v = i < row.count ? w[i] >> o : 0;
      if (o && i + 1 < row.count) v |= w[i + 1] << (64 - o);
      bits[k] = v;
      any = any || v;
    }
  }
  return any;
}

void kx_mask_free(kx_clip_mask* m) {
  for (mask_block* b = m->blocks; b;) {
    mask_block* next = b->next;
    m->free_proc(b, 1, unsigned(sizeof(mask_block) + b->size), mask_client);
    b = next;
  }
  for (mask_row*& p : m->pages)
    if (p) m->free_proc(p, rows_per_page, sizeof(mask_row), mask_client);
  m->free_proc(m, 1, sizeof(kx_clip_mask), mask_client);
}

namespace {

int paint_rows(kx_row_target* t, int row0, int row1, int x0, int x1) {
  auto* p = reinterpret_cast<kx_masked_rows*>(t);
  const kx_clip_mask* m = p->mask;
  if (row0 < m->y0) row0 = m->y0;
  if (row1 > m->y1) row1 = m->y1;
  if (x0 < m->x0) x0 = m->x0;
  if (x1 > m->x1) x1 = m->x1;
  if (x0 >= x1) return 0;
  for (int r = row0; r < row1;) {
    const mask_row& row = kx_mask_row_at(m, r);
    const int end = row.same_until < row1 ? row.same_until : row1;
    if (row.kind == row_spans) {
      const auto* s = reinterpret_cast<const uint16_t*>(row.data);
      int lo = 0, hi = row.count;  // the first span that ends after x0
      while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (s[2 * mid + 1] <= x0) lo = mid + 1; else hi = mid;
      }
      for (int i = lo; i < row.count && s[2 * i] < x1; i++) {
        const int a = s[2 * i] > x0 ? s[2 * i] : x0, b = s[2 * i + 1] < x1 ? s[2 * i + 1] : x1;
        KR_TRY(kx_fill_rectangle(a, r, b - a, end - r, p->d, p->st));
      }
    } else if (row.kind == row_bits) {
      const auto* w = reinterpret_cast<const uint64_t*>(row.data);
      const int n = row.count, limit = x1 - m->x0 < n * 64 ? x1 - m->x0 : n * 64;
      for (int i = find_bit(w, n, x0 - m->x0, true); i < limit; i = find_bit(w, n, i, true)) {
        int j = find_bit(w, n, i, false);
        if (j > limit) j = limit;
        KR_TRY(kx_fill_rectangle(m->x0 + i, r, j - i, end - r, p->d, p->st));
        i = j;
      }
    }
    r = end;
  }
  return 0;
}

}  // namespace

void kx_masked_rows_init(kx_masked_rows* t, const kx_clip_mask* m, const device_color* d, kr_state* st) {
  t->base.rows = paint_rows;
  t->base.width = m->dev_width;
  t->base.height = m->dev_height;
  t->mask = m;
  t->d = d;
  t->st = st;
}
