// The span mask of a complex clipping region: building it, and painting
// row runs through it.
//
// Method (see graphics/clip_mask.h for when it is used): the region's box
// on the device is cut into strips of rows whose bits fit one scratch
// block.  For each strip, a rectangle covering the strip is swept through
// the region's layers exactly as a fill would be, and the rows it would
// paint set bits in the scratch rows.  Each finished row is then kept as
// spans (pairs of 16-bit columns) or as its bits (up to the last non-zero
// word), whichever takes less room; a row equal to the row below it shares
// that row's copy, and each row knows where its run of equal rows ends, so
// painting a run of rows through a clip with vertical sides stays one
// rectangle per span.  Painting intersects a run of rows [row0, row1) x
// [x0, x1) with the rows of the mask: a binary search among the spans, or
// a scan of the bits a word at a time.
#include "graphics/clip_mask.h"

#include <cstring>

#include "graphics/clip.h"
#include "graphics/fill_internal.h"
#include "graphics/gstate.h"
#include "graphics/path.h"
#include "graphics/path_ops.h"
#include "interp/errors.h"

namespace {

constexpr const char* mask_client = "clip mask";
constexpr const char* strip_client = "clip mask strip";
// Blocks stay below the heap's limit for one block.
constexpr unsigned block_bytes = 65000;
constexpr int rows_per_page = 2048;
constexpr int page_limit = 16;  // 32768 rows: every 16-bit device height

int policy;
size_t byte_limit = kx_clip_mask_max_bytes;
unsigned builds;

enum : uint16_t { row_empty = 0, row_spans = 1, row_bits = 2 };

struct mask_row {
  const uint8_t* data;  // spans: uint16_t pairs; bits: uint64_t words
  uint16_t count;       // spans, or words
  uint16_t kind;
  int32_t same_until;   // the first row above this one that differs
};

struct mask_block {
  mask_block* next;
  uint32_t size;  // bytes after the header
  uint32_t used;
};
static_assert(sizeof(mask_block) % 16 == 0, "block data stays aligned");

}  // namespace

struct kx_clip_mask {
  int x0, y0, x1, y1;  // the columns and rows covered
  int dev_width, dev_height;
  fixed_box region_box;
  kr_alloc_proc alloc_proc;
  kr_free_proc free_proc;
  mask_row* pages[page_limit];
  mask_block* blocks;
  size_t bytes;
  int span_rows, bit_rows, distinct_rows;
  bool too_big;  // the build stopped at kx_clip_mask_max_bytes
};

namespace {

mask_row& row_at(const kx_clip_mask* m, int r) {
  const int i = r - m->y0;
  return m->pages[i / rows_per_page][i % rows_per_page];
}

void free_mask(kx_clip_mask* m) {
  for (mask_block* b = m->blocks; b;) {
    mask_block* next = b->next;
    m->free_proc(b, 1, unsigned(sizeof(mask_block) + b->size), mask_client);
    b = next;
  }
  for (mask_row*& p : m->pages)
    if (p) m->free_proc(p, rows_per_page, sizeof(mask_row), mask_client);
  m->free_proc(m, 1, sizeof(kx_clip_mask), mask_client);
}

// n bytes (a multiple of 8, at most a block) from the mask's blocks.
void* take(kx_clip_mask* m, size_t n) {
  mask_block* b = m->blocks;
  if (!b || b->size - b->used < n) {
    if (m->bytes + block_bytes > byte_limit) {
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

void set_bits(uint64_t* w, int a, int b) {
  if (a >= b) return;
  const int ka = a >> 6, kb = (b - 1) >> 6;
  const uint64_t ma = ~uint64_t(0) << (a & 63), mb = ~uint64_t(0) >> (63 - ((b - 1) & 63));
  if (ka == kb) {
    w[ka] |= ma & mb;
    return;
  }
  w[ka] |= ma;
  for (int k = ka + 1; k < kb; k++) w[k] = ~uint64_t(0);
  w[kb] |= mb;
}

// The rows a strip's sweep paints, as bits of the scratch rows.
struct strip_recorder {
  kx_row_target base;
  uint64_t* bits;
  int words;  // per row
  int x0;     // the column of bit 0
  int row0, row1;
};

int record_rows(kx_row_target* t, int row0, int row1, int x0, int x1) {
  auto* s = reinterpret_cast<strip_recorder*>(t);
  if (row0 < s->row0) row0 = s->row0;
  if (row1 > s->row1) row1 = s->row1;
  const int a = (x0 < s->x0 ? s->x0 : x0) - s->x0, b = x1 - s->x0;
  const int limit = s->words * 64;
  for (int r = row0; r < row1; r++) set_bits(s->bits + size_t(r - s->row0) * s->words, a, b < limit ? b : limit);
  return 0;
}

bool same_row(const mask_row& a, const mask_row& b) {
  if (a.kind != b.kind || a.count != b.count) return false;
  if (a.kind == row_empty) return true;
  const size_t n = a.kind == row_spans ? size_t(a.count) * 4 : size_t(a.count) * 8;
  return memcmp(a.data, b.data, n) == 0;
}

// Turns a scratch row into row r of the mask; false when memory runs out.
bool keep_row(kx_clip_mask* m, int r, const uint64_t* w, int words) {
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
  if (r > m->y0 && same_row(row, row_at(m, r - 1))) {
    // Give the copy back when it was the last thing taken, and share.
    const mask_row& below = row_at(m, r - 1);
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
  row_at(m, r) = row;
  return true;
}

// The pixel box of the region on the device.
void pixel_box(const fixed_box& b, const device* dev, int* x0, int* y0, int* x1, int* y1) {
  auto lo = [](fixed_coord v, int limit) {
    int64_t p = int64_t(v) >> fixed_shift;
    return int(p < 0 ? 0 : p > limit ? limit : p);
  };
  auto hi = [](fixed_coord v, int limit) {
    int64_t p = (int64_t(v) >> fixed_shift) + 1;
    return int(p < 0 ? 0 : p > limit ? limit : p);
  };
  *x0 = lo(b.x0, dev->width), *x1 = hi(b.x1, dev->width);
  *y0 = lo(b.y0, dev->height), *y1 = hi(b.y1, dev->height);
  if (*x1 < *x0) *x1 = *x0;
  if (*y1 < *y0) *y1 = *y0;
}

int strip_rows_for(int words) {
  const int n = int(block_bytes / (unsigned(words) * 8));
  return n < 1 ? 1 : n;
}

// Sweeps the region of the state strip by strip into a new mask.
int build(kr_state* st, const fixed_box& region, const device* dev, kx_clip_mask** out) {
  *out = nullptr;
  auto* m = static_cast<kx_clip_mask*>(st->alloc_proc(1, sizeof(kx_clip_mask), mask_client));
  if (!m) return e_VMerror;
  memset(m, 0, sizeof *m);
  m->alloc_proc = st->alloc_proc;
  m->free_proc = st->free_proc;
  m->dev_width = dev->width, m->dev_height = dev->height;
  m->region_box = region;
  m->bytes = sizeof(kx_clip_mask);
  pixel_box(region, dev, &m->x0, &m->y0, &m->x1, &m->y1);
  const int rows = m->y1 - m->y0, words = (m->x1 - m->x0 + 63) / 64;
  if (rows == 0 || words == 0) {
    m->y1 = m->y0;
    *out = m;
    return 0;
  }
  for (int p = 0; p * rows_per_page < rows; p++) {
    m->pages[p] = static_cast<mask_row*>(st->alloc_proc(rows_per_page, sizeof(mask_row), mask_client));
    m->bytes += rows_per_page * sizeof(mask_row);
    if (!m->pages[p]) {
      free_mask(m);
      return e_VMerror;
    }
  }
  const int strip = strip_rows_for(words);
  const unsigned scratch_words = unsigned(strip) * unsigned(words);
  auto* bits = static_cast<uint64_t*>(st->alloc_proc(scratch_words, 8, strip_client));
  if (!bits) {
    free_mask(m);
    return e_VMerror;
  }
  strip_recorder rec{{record_rows, dev->width, dev->height}, bits, words, m->x0, 0, 0};
  int code = 0;
  for (int r0 = m->y0; r0 < m->y1 && code >= 0; r0 += strip) {
    const int r1 = r0 + strip < m->y1 ? r0 + strip : m->y1;
    memset(bits, 0, size_t(scratch_words) * 8);
    rec.row0 = r0, rec.row1 = r1;
    kx_path rect;
    kx_path_init(&rect, st->alloc_proc, st->free_proc);
    code = kx_path_add_rectangle(&rect, fixed_coord(m->x0) << fixed_shift, fixed_coord(r0) << fixed_shift,
                                 fixed_coord(m->x1) << fixed_shift, fixed_coord(r1) << fixed_shift);
    if (code >= 0) code = kx_fill_layers_to(&rect, st, &rec.base);
    kx_path_release(&rect);
    for (int r = r0; r < r1 && code >= 0; r++)
      if (!keep_row(m, r, bits + size_t(r - r0) * words, words)) code = m->too_big ? e_limitcheck : e_VMerror;
  }
  st->free_proc(bits, scratch_words, 8, strip_client);
  if (code < 0) {
    free_mask(m);
    return code;
  }
  for (int r = m->y1 - 2; r >= m->y0; r--) {
    mask_row& row = row_at(m, r);
    const mask_row& above = row_at(m, r + 1);
    if (row.data == above.data && row.kind == above.kind && row.count == above.count) row.same_until = above.same_until;
  }
  *out = m;
  return 0;
}

int paint_rows(kx_row_target* t, int row0, int row1, int x0, int x1) {
  auto* p = reinterpret_cast<kx_masked_rows*>(t);
  const kx_clip_mask* m = p->mask;
  if (row0 < m->y0) row0 = m->y0;
  if (row1 > m->y1) row1 = m->y1;
  if (x0 < m->x0) x0 = m->x0;
  if (x1 > m->x1) x1 = m->x1;
  if (x0 >= x1) return 0;
  for (int r = row0; r < row1;) {
    const mask_row& row = row_at(m, r);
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

device* device_of(const kr_state* st) { return st->device ? st->device->dev : nullptr; }

}  // namespace

const kx_clip_mask* kx_clip_mask_current(kr_state* st) {
  kx_clip_layer* head = st->clip_path->layers;
  if (!head || !head->mask || policy < 0) return nullptr;
  const device* dev = device_of(st);
  if (dev && head->mask->dev_width == dev->width && head->mask->dev_height == dev->height) return head->mask;
  kx_clip_mask_release(head);
  head->mask_debt = 0;
  return nullptr;
}

const fixed_box& kx_clip_mask_region_box(const kx_clip_mask* m) { return m->region_box; }

int kx_clip_mask_consider(kr_state* st, const fixed_box& box, unsigned segments, const kx_clip_mask** out) {
  *out = nullptr;
  kx_clip_layer* head = st->clip_path->layers;
  const device* dev = device_of(st);
  if (!head || !dev || policy < 0 || head->mask_refused) return 0;
  // The region's box: the fill's box is already cut to every layer's, and
  // the region's own path box contains the region.
  fixed_box region;
  if (kx_clip_bbox(st, &region) == 1) return 0;
  for (kx_clip_layer* l = head; l; l = l->next) {
    fixed_box lb;
    if (kx_path_bbox(&l->path, &lb) < 0) return 0;
    if (lb.x0 > region.x0) region.x0 = lb.x0;
    if (lb.y0 > region.y0) region.y0 = lb.y0;
    if (lb.x1 < region.x1) region.x1 = lb.x1;
    if (lb.y1 < region.y1) region.y1 = lb.y1;
  }
  if (policy == 0) {
    if (segments < kx_clip_mask_min_segments) return 0;
    int x0, y0, x1, y1, fx0, fy0, fx1, fy1;
    pixel_box(region, dev, &x0, &y0, &x1, &y1);
    pixel_box(box, dev, &fx0, &fy0, &fx1, &fy1);
    // A merged fill walks every segment of the layers and sweeps its rows;
    // the build walks them once per strip and sweeps and keeps every row.
    const uint64_t words = uint64_t(x1 - x0 + 63) / 64, rows = uint64_t(y1 - y0);
    const uint64_t strips = words ? (rows + strip_rows_for(int(words)) - 1) / strip_rows_for(int(words)) : 0;
    const uint64_t build_cost = uint64_t(segments) * (strips + 1) + rows * (words + 8);
    head->mask_debt += segments + uint64_t(fy1 - fy0);
    if (head->mask_debt < build_cost) return 0;
  }
  kx_clip_mask* m;
  const int code = build(st, region, dev, &m);
  if (code == e_interrupt) return code;
  if (code < 0) {
    // Too large: for good.  Out of memory: after as many fills again.
    if (code == e_limitcheck) head->mask_refused = 1;
    head->mask_debt = 0;
    return 0;
  }
  head->mask = m;
  builds++;
  *out = m;
  return 0;
}

void kx_clip_mask_release(kx_clip_layer* layer) {
  if (!layer->mask) return;
  free_mask(layer->mask);
  layer->mask = nullptr;
}

void kx_masked_rows_init(kx_masked_rows* t, const kx_clip_mask* m, const device_color* d, kr_state* st) {
  t->base.rows = paint_rows;
  t->base.width = m->dev_width;
  t->base.height = m->dev_height;
  t->mask = m;
  t->d = d;
  t->st = st;
}

int kx_clip_mask_set_policy(int p) {
  const int old = policy;
  policy = p < 0 ? -1 : p > 0 ? 1 : 0;
  return old;
}

unsigned kx_clip_mask_builds() { return builds; }

size_t kx_clip_mask_set_byte_limit(size_t bytes) {
  const size_t old = byte_limit;
  byte_limit = bytes;
  return old;
}

int kx_clip_mask_get_info(const kx_clip_layer* layer, kx_clip_mask_info* out) {
  const kx_clip_mask* m = layer ? layer->mask : nullptr;
  if (!m) return 0;
  *out = {m->y1 - m->y0, m->span_rows, m->bit_rows, m->distinct_rows, m->bytes};
  return 1;
}
