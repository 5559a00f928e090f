// The span mask of a complex clipping region: when to make one, making it
// (the masks of a stacked region's layers one on another), and the
// interface of clip_mask.h.  The rows themselves are kept and painted by
// clip_mask_rows.cpp and found by clip_mask_scan.cpp.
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
constexpr int rows_per_page = kx_mask_rows_per_page;

int policy;
size_t byte_limit = kx_clip_mask_max_bytes;
unsigned builds;

using mask_row = kx_mask_row;

device* device_of(const kr_state* st) { return st->device ? st->device->dev : nullptr; }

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
      kx_mask_free(m);
      return e_VMerror;
    }
  }
  const int code = kx_mask_scan(st, m, first, layers, older);
  if (code < 0) {
    kx_mask_free(m);
    return code;
  }
  for (int r = m->y1 - 2; r >= m->y0; r--) {
    mask_row& row = kx_mask_row_at(m, r);
    const mask_row& above = kx_mask_row_at(m, r + 1);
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

}  // namespace

size_t kx_mask_byte_limit() { return byte_limit; }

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
  kx_mask_free(layer->mask);
  layer->mask = nullptr;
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
