// The clip mask's row scanner: which pixel centres of each device row lie
// inside every layer of a clipping region.
//
// Method: the layers' edges go into a table, bucketed by the first row
// whose centre they pass.  Row by row, each layer keeps a list of the
// edges that cross the row's centre line, whose x there is stepped from
// row to row with an exact carry; every such edge adds its winding
// at the first column whose centre lies right of it (the same exact floor
// division as the filler's sides, and the same rule: a centre on an edge
// belongs to the span on its left), and a running sum over the columns
// gives each pixel centre's winding number in that layer.  No sorting and
// no crossing search is needed, so a region of thousands of crossing edges
// costs one pass over its edges per row it covers plus one pass over the
// columns per layer and row.  A region of stacked layers is scanned one
// new layer at a time against the mask of the layers below (made first),
// so nested clips share the work of their common layers.  Winding numbers
// are summed in 16 bits: a
// layer has at most 65535 edges, so a count that wraps to zero was zero.
#include <cstring>
#include <utility>

#include "graphics/clip.h"
#include "graphics/clip_mask_internal.h"
#include "graphics/draw.h"
#include "graphics/gstate.h"
#include "graphics/path.h"
#include "interp/errors.h"
#include "platform/kp.h"

namespace {

constexpr const char* scan_client = "clip mask scan";
constexpr int layer_limit = 8000;   // active-list heads of one block
constexpr int width_limit = 32000;  // one block of 16-bit counts
constexpr int bucket_page = 16000;

struct scan_edge {
  int32_t x0, y0, x1, y1;  // lower end first
  int32_t last_row;        // the first row it no longer crosses
  int32_t next;            // in its row bucket, then in its layer's list
  int16_t dir;
  uint16_t layer;
  int32_t row;             // the row x is at (-1: not yet)
  int64_t x, rem;          // x at that row's centre, and the remainder over dy
  int64_t step, step_rem;  // one row down: floor(4096 dx / dy) and its remainder
};
constexpr unsigned edges_per_chunk = 65000 / sizeof(scan_edge);
constexpr unsigned chunk_limit = 8000;  // pointers in one block

struct scanner {
  kr_state* st;
  kx_clip_mask* m;
  scan_edge** chunks;  // chunk_limit pointers
  unsigned edges;
  int32_t* buckets[kx_mask_page_limit * kx_mask_rows_per_page / bucket_page + 1];
  int32_t* active;  // per layer
  int16_t* rules;
  uint16_t* counts;
  uint64_t* bits;
  const kx_clip_mask* older;
  int layers, words;
};

scan_edge& edge_at(const scanner& s, int32_t i) { return s.chunks[unsigned(i) / edges_per_chunk][unsigned(i) % edges_per_chunk]; }
int32_t& bucket(const scanner& s, int row) {
  const int i = row - s.m->y0;
  return s.buckets[i / bucket_page][i % bucket_page];
}

// Adds the edge from p to q of a layer; false when memory runs out.
bool add(scanner& s, fixed_point p, fixed_point q, int layer) {
  if (p.y == q.y) return true;
  const int16_t dir = q.y > p.y ? 1 : -1;
  if (q.y < p.y) std::swap(p, q);
  int64_t first = kx_pixel_after(p.y), last = kx_pixel_after(q.y);
  if (first < s.m->y0) first = s.m->y0;
  if (last > s.m->y1) last = s.m->y1;
  if (first >= last) return true;
  const unsigned c = s.edges / edges_per_chunk;
  if (s.edges % edges_per_chunk == 0) {
    if (c == chunk_limit || (size_t(c) + 1) * 65000 > kx_mask_byte_limit()) {
      s.m->too_big = true;
      return false;
    }
    s.chunks[c] = static_cast<scan_edge*>(s.st->alloc_proc(edges_per_chunk, sizeof(scan_edge), scan_client));
    if (!s.chunks[c]) return false;
  }
  const int32_t i = int32_t(s.edges++);
  int32_t& head = bucket(s, int(first));
  edge_at(s, i) = {p.x, p.y, q.x, q.y, int32_t(last), head, dir, uint16_t(layer), -1, 0, 0, 0, 0};
  head = i;
  return true;
}

// Every edge of a layer, subpaths taken as closed.
bool add_layer(scanner& s, const kx_path* path, int layer) {
  for (const kx_segment* seg = path->first_subpath; seg; seg = static_cast<const kx_subpath*>(seg)->last->next) {
    const auto* sp = static_cast<const kx_subpath*>(seg);
    fixed_point prev = sp->pt;
    for (const kx_segment* t = sp->next; t; t = t->next) {
      if (!add(s, prev, t->pt, layer)) return false;
      prev = t->pt;
      if (t == sp->last) break;
    }
    if (!add(s, prev, sp->pt, layer)) return false;
  }
  return true;
}

// x of the edge at the centre c of row r, stepped from the row before
// with an exact carry, or computed afresh.
int64_t x_at(scan_edge& e, int64_t c, int r) {
  const int64_t dx = int64_t(e.x1) - e.x0, dy = int64_t(e.y1) - e.y0;
  if (e.row >= 0 && r == e.row + 1) {
    e.x += e.step, e.rem += e.step_rem;
    if (e.rem >= dy) e.rem -= dy, e.x++;
  } else {
    int64_t q, m;
    kx_floor_div(dx, c - e.y0, dy, &q, &m);
    e.x = e.x0 + q, e.rem = m;
    if (e.row < 0) kx_floor_div(dx, fixed_one, dy, &e.step, &e.step_rem);
  }
  e.row = r;
  return e.x;
}

// The layer's winding at every column of row r (centre c) into the bits:
// set where inside for the first layer, cleared where outside for the
// others.  False when no edge of the layer crosses the row (the row is
// then empty).
bool scan_layer(scanner& s, int layer, int64_t c, int r, bool first) {
  const kx_clip_mask* m = s.m;
  const int width = m->x1 - m->x0;
  uint16_t base = 0;
  memset(s.counts, 0, size_t(width) * sizeof(uint16_t));
  bool any = false;
  for (int32_t* link = &s.active[layer]; *link >= 0;) {
    scan_edge& e = edge_at(s, *link);
    if (e.last_row <= r) {
      *link = e.next;  // passed: off the list
      continue;
    }
    any = true;
    const int64_t col = kx_pixel_after(x_at(e, c, r));
    if (col <= m->x0)
      base = uint16_t(base + e.dir);
    else if (col < m->x1)
      s.counts[col - m->x0] = uint16_t(s.counts[col - m->x0] + e.dir);
    link = &e.next;
  }
  if (!any) return false;
  const uint16_t rule = uint16_t(s.rules[layer]);
  uint16_t w = base;
  for (int k = 0; k < s.words; k++) {
    uint64_t word = 0;
    const int end = width - k * 64 < 64 ? width - k * 64 : 64;
    for (int j = 0; j < end; j++) {
      w = uint16_t(w + s.counts[k * 64 + j]);
      if (w & rule) word |= uint64_t(1) << j;
    }
    s.bits[k] = first ? word : s.bits[k] & word;
  }
  return true;
}

int scan_rows(scanner& s) {
  kx_clip_mask* m = s.m;
  for (int r = m->y0; r < m->y1; r++) {
    if (kp_interrupt_take()) return e_interrupt;
    for (int32_t i = bucket(s, r); i >= 0;) {
      scan_edge& e = edge_at(s, i);
      const int32_t next = e.next;
      e.next = s.active[e.layer];
      s.active[e.layer] = i;
      i = next;
    }
    const int64_t c = int64_t(r) * fixed_one + fixed_half;
    // The older layers' mask first: where it is empty, nothing to count.
    bool inside = !s.older || kx_mask_row_bits(s.older, r, m->x0, s.bits, s.words);
    for (int l = 0; l < s.layers && inside; l++) inside = scan_layer(s, l, c, r, l == 0 && !s.older);
    if (!inside) memset(s.bits, 0, size_t(s.words) * 8);
    if (!kx_mask_keep_row(m, r, s.bits, s.words)) return m->too_big ? e_limitcheck : e_VMerror;
  }
  return 0;
}

template <class T>
T* take(scanner& s, unsigned count) {
  return static_cast<T*>(s.st->alloc_proc(count, sizeof(T), scan_client));
}
template <class T>
void give(scanner& s, T* p, unsigned count) {
  if (p) s.st->free_proc(p, count, sizeof(T), scan_client);
}

}  // namespace

int kx_mask_scan(kr_state* st, kx_clip_mask* m, const kx_clip_layer* first, unsigned layers,
                 const kx_clip_mask* older) {
  const int rows = m->y1 - m->y0, width = m->x1 - m->x0;
  if (rows <= 0 || width <= 0) return 0;
  if (layers > unsigned(layer_limit) || width > width_limit) return e_limitcheck;
  scanner s{};
  s.st = st;
  s.m = m;
  s.older = older;
  s.layers = int(layers);
  s.words = (width + 63) / 64;
  const int pages = (rows + bucket_page - 1) / bucket_page;
  int code = e_VMerror;
  s.chunks = take<scan_edge*>(s, chunk_limit);
  s.active = take<int32_t>(s, unsigned(s.layers));
  s.rules = take<int16_t>(s, unsigned(s.layers));
  s.counts = take<uint16_t>(s, unsigned(width));
  s.bits = take<uint64_t>(s, unsigned(s.words));
  bool ok = s.chunks && s.active && s.rules && s.counts && s.bits;
  for (int p = 0; ok && p < pages; p++) {
    s.buckets[p] = take<int32_t>(s, bucket_page);
    if (!s.buckets[p]) ok = false;
    else for (int i = 0; i < bucket_page; i++) s.buckets[p][i] = -1;
  }
  if (ok) {
    int l = 0;
    for (const kx_clip_layer* layer = first; layer && l < s.layers && ok; layer = layer->next, l++) {
      s.active[l] = -1;
      s.rules[l] = layer->rule;
      ok = add_layer(s, &layer->path, l);
    }
    code = ok ? scan_rows(s) : m->too_big ? e_limitcheck : e_VMerror;
  }
  const unsigned chunks = (s.edges + edges_per_chunk - 1) / edges_per_chunk;
  for (unsigned c = 0; s.chunks && c < chunks; c++) give(s, s.chunks[c], edges_per_chunk);
  for (int p = 0; p < pages; p++) give(s, s.buckets[p], bucket_page);
  give(s, s.bits, unsigned(s.words));
  give(s, s.counts, unsigned(width));
  give(s, s.rules, unsigned(s.layers));
  give(s, s.active, unsigned(s.layers));
  give(s, s.chunks, chunk_limit);
  return code;
}
