// The span mask of a complex clipping region: its storage, building it,
// and painting row runs through it.
//
// Method (see graphics/clip_mask.h for when it is used): the rows come
// from the row scanner (clip_mask_scan.cpp).  Each row is kept as spans
// (pairs of 16-bit columns) or as its bits (up to the last non-zero word),
// whichever takes less room; a row equal to the row below it shares that
// row's copy, and each row knows where its run of equal rows ends, so
// painting a run of rows through a clip with vertical sides stays one
// rectangle per span.  Painting intersects a run of rows [row0, row1) x
// [x0, x1) with the rows of the mask: a binary search among the spans, or
// a scan of the bits a word at a time.
#include "graphics/clip_mask.h"

#include <cstring>

#include "graphics/clip.h"
#include "graphics/clip_mask_internal.h"
#include "graphics/draw.h"
#include "graphics/gstate.h"
#include "graphics/path.h"
#include "graphics/path_ops.h"
#include "interp/errors.h"

namespace {

constexpr const char* mask_client = "clip mask";
// Blocks stay below the heap's limit for one block.
constexpr unsigned block_bytes = 65000;
constexpr int rows_per_page = kx_mask_rows_per_page;

int policy;
size_t byte_limit = kx_clip_mask_max_bytes;
unsigned builds;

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

size_t kx_mask_byte_limit() { return byte_limit; }

bool kx_mask_row_bits(const kx_clip_mask* m, int r, int x0, uint64_t* bits, int words) {
  memset(bits, 0, size_t(words) * 8);
  if (r < m->y0 || r >= m->y1) return false;
  const mask_row& row = row_at(m, r);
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

namespace {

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

// How many device rows the edges of the region's layers cross, together.
uint64_t edge_rows(const kx_clip_path* clip, const device* dev) {
  uint64_t n = 0;
  for (const kx_clip_layer* l = clip->layers; l; l = l->next)
    for (const kx_segment* seg = l->path.first_subpath; seg; seg = static_cast<const kx_subpath*>(seg)->last->next) {
      const auto* sp = static_cast<const kx_subpath*>(seg);
      fixed_coord prev = sp->pt.y;
      auto add = [&](fixed_coord a, fixed_coord b) {
        int64_t lo = kx_pixel_after(a < b ? a : b), hi = kx_pixel_after(a < b ? b : a);
        if (lo < 0) lo = 0;
        if (hi > dev->height) hi = dev->height;
        if (hi > lo) n += uint64_t(hi - lo);
      };
      for (const kx_segment* t = sp->next; t; t = t->next) {
        add(prev, t->pt.y);
        prev = t->pt.y;
        if (t == sp->last) break;
      }
      add(prev, sp->pt.y);
    }
  return n;
}

// The box of the region made of `layer` and the layers below it: the
// intersection of their boxes (false when one is empty).
bool chain_box(kx_clip_layer* layer, fixed_box* out) {
  bool any = false;
  for (kx_clip_layer* l = layer; l; l = l->next) {
    fixed_box lb;
    if (kx_path_bbox(&l->path, &lb) < 0) return false;
    if (!any) {
      *out = lb, any = true;
      continue;
    }
    if (lb.x0 > out->x0) out->x0 = lb.x0;
    if (lb.y0 > out->y0) out->y0 = lb.y0;
    if (lb.x1 < out->x1) out->x1 = lb.x1;
    if (lb.y1 < out->y1) out->y1 = lb.y1;
  }
  return any;
}

bool valid_for(const kx_clip_mask* m, const device* dev) {
  return m && m->dev_width == dev->width && m->dev_height == dev->height;
}

// Scans `layers` layers from `first` (against `older`, the mask of the
// layers below them, when given) into a new mask for the region of first.
int build(kr_state* st, kx_clip_layer* first, unsigned layers, const kx_clip_mask* older, const device* dev,
          kx_clip_mask** out) {
  *out = nullptr;
  fixed_box region;
  if (!chain_box(first, &region)) return e_limitcheck;
  auto* m = static_cast<kx_clip_mask*>(st->alloc_proc(1, sizeof(kx_clip_mask), mask_client));
  if (!m) return e_VMerror;
  memset(m, 0, sizeof *m);
  m->alloc_proc = st->alloc_proc;
  m->free_proc = st->free_proc;
  m->dev_width = dev->width, m->dev_height = dev->height;
  m->region_box = region;
  m->bytes = sizeof(kx_clip_mask);
  pixel_box(region, dev, &m->x0, &m->y0, &m->x1, &m->y1);
  if (m->x1 == m->x0) m->y1 = m->y0;
  const int rows = m->y1 - m->y0;
  for (int p = 0; p * rows_per_page < rows; p++) {
    m->pages[p] = static_cast<mask_row*>(st->alloc_proc(rows_per_page, sizeof(mask_row), mask_client));
    m->bytes += rows_per_page * sizeof(mask_row);
    if (!m->pages[p]) {
      free_mask(m);
      return e_VMerror;
    }
  }
  const int code = kx_mask_scan(st, m, first, layers, older);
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

// Gives the head layer a mask, making the masks of the layers below it
// first, from the oldest one missing, each from its own layer and the one
// below: nested clips then scan each of their layers once.  At most eight
// layers get masks this way (each holds its memory as long as its layer
// lives); the oldest of them scans all the layers below it.  0, or the
// head's failure.
int build_chain(kr_state* st, kx_clip_layer* head, const device* dev) {
  constexpr unsigned chain_limit = 8;
  kx_clip_layer* chain[chain_limit];
  unsigned n = 0;
  kx_clip_layer* below = head;  // the first layer that keeps its mask (or none)
  for (; below && n < chain_limit; below = below->next) {
    if (valid_for(below->mask, dev) || below->mask_refused) break;
    kx_clip_mask_release(below);
    chain[n++] = below;
  }
  int code = 0;
  for (unsigned i = n; i-- > 0 && code != e_interrupt;) {
    kx_clip_layer* l = chain[i];
    kx_clip_layer* next = i + 1 < n ? chain[i + 1] : below;
    const kx_clip_mask* older = next && valid_for(next->mask, dev) ? next->mask : nullptr;
    unsigned layers = 1;
    if (!older)
      for (const kx_clip_layer* k = l->next; k; k = k->next) layers++;
    kx_clip_mask* m;
    code = build(st, l, layers, older, dev, &m);
    if (code == e_limitcheck) l->mask_refused = 1;
    if (code >= 0) {
      l->mask = m;
      builds++;
    }
    // A layer below that could not get a mask leaves the ones above it to
    // scan all their layers; running out of memory ends the chain.
    if (code == e_VMerror) break;
  }
  if (code == e_interrupt) return code;
  return head->mask ? 0 : code < 0 ? code : e_VMerror;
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
    if (!head->mask_edge_rows) head->mask_edge_rows = edge_rows(st->clip_path, dev) + 1;
    // Costs in steps: a merged fill walks every segment of the layers and
    // sweeps each of its rows through the clip edges crossing it, in a few
    // bands a row; the scan walks the segments, steps each edge down its
    // rows, and sums every row's columns once per layer.
    const uint64_t rows = uint64_t(y1 - y0), columns = uint64_t(x1 - x0), edges = head->mask_edge_rows - 1;
    const uint64_t per_row = rows ? edges / rows : 0;
    const uint64_t fill_cost = segments + uint64_t(fy1 - fy0) * (per_row * 32 + 1);
    const uint64_t build_cost = 2 * uint64_t(segments) + edges + rows * (columns * st->clip_path->layer_count / 4 + 8);
    head->mask_debt += fill_cost;
    if (head->mask_debt < build_cost) return 0;
  }
  const int code = build_chain(st, head, dev);
  if (code == e_interrupt) return code;
  if (code < 0) {
    // Too large: for good.  Out of memory: after as many fills again.
    if (code == e_limitcheck) head->mask_refused = 1;
    head->mask_debt = 0;
    return 0;
  }
  *out = head->mask;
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
