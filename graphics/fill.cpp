// The scan-line filler: set-up and edges.
//
// Method: a path's straight edges are swept in increasing y (fill_sweep.cpp
// does the sweep).  Only the edges that leave a local minimum of their
// chain enter the y list; the sweep follows each chain upward from there
// segment by segment, so a long monotonic chain occupies one edge record.
// Clipping is not done by intersecting geometry: the edges of every layer
// of the clipping region join the same sweep with a tag of their own, and
// each tag has its own winding counter.  A fill whose box lies inside a
// rectangular clipping region skips the region's edges altogether, and
// edges that lie wholly right of the box, or wholly below or above it,
// are ignored.  A complex region painted through often has a span mask
// (clip_mask.h): the fill then sweeps only its own edges and paints its
// rows intersected with the mask's.
//
// Open subpaths are closed for the duration of the fill by linking a
// closing-line record after their last segment (also into clipping layers
// and into paths shared with saved states); every one of them is unlinked
// before the fill returns, whatever the outcome.  The first 20 edges and 5
// closing lines come from the line list itself, the others from the
// state's allocator in chunks.
#include <cmath>

#include "graphics/clip.h"
#include "graphics/clip_mask.h"
#include "graphics/fill_internal.h"
#include "graphics/gstate.h"
#include "graphics/path_ops.h"
#include "interp/errors.h"

struct edge_chunk {
  edge_chunk* next;
  int used;
  active_line lines[64];
};

struct closing_chunk {
  closing_chunk* next;
  int used;
  kx_line_close lines[128];
};

namespace {

constexpr const char* edge_client = "active line";
constexpr const char* closing_client = "closing lines";
constexpr const char* counter_client = "fill winding counters";

template <class T>
int capacity_of(const T& array) {
  return static_cast<int>(sizeof array / sizeof array[0]);
}

active_line* new_edge(line_list* ll) {
  if (ll->local_used < local_edges) return &ll->local[ll->local_used++];
  edge_chunk* c = ll->edge_chunks;
  if (!c || c->used == capacity_of(c->lines)) {
    c = static_cast<edge_chunk*>(ll->st->alloc_proc(1, sizeof(edge_chunk), edge_client));
    if (!c) return nullptr;
    c->next = ll->edge_chunks;
    c->used = 0;
    ll->edge_chunks = c;
  }
  return &c->lines[c->used++];
}

kx_line_close* new_closing(line_list* ll) {
  if (ll->local_close_used < local_closings) return &ll->local_close[ll->local_close_used++];
  closing_chunk* c = ll->closing_chunks;
  if (!c || c->used == capacity_of(c->lines)) {
    c = static_cast<closing_chunk*>(ll->st->alloc_proc(1, sizeof(closing_chunk), closing_client));
    if (!c) return nullptr;
    c->next = ll->closing_chunks;
    c->used = 0;
    ll->closing_chunks = c;
  }
  return &c->lines[c->used++];
}

void unlink_closing(kx_line_close* cl) {
  cl->prev->next = cl->next;
  if (cl->next) cl->next->prev = cl->prev;
  cl->sub->last = cl->prev;
}

void release_line_list(line_list* ll) {
  for (int i = 0; i < ll->local_close_used; i++) unlink_closing(&ll->local_close[i]);
  kr_free_proc release = ll->st->free_proc;
  for (closing_chunk* c = ll->closing_chunks; c;) {
    for (int i = 0; i < c->used; i++) unlink_closing(&c->lines[i]);
    closing_chunk* next = c->next;
    release(c, 1, sizeof(closing_chunk), closing_client);
    c = next;
  }
  for (edge_chunk* c = ll->edge_chunks; c;) {
    edge_chunk* next = c->next;
    release(c, 1, sizeof(edge_chunk), edge_client);
    c = next;
  }
  if (ll->counters != ll->local_counters) {
    release(ll->counters, ll->layer_count + 1u, sizeof(int32_t) + sizeof(int16_t), counter_client);
  }
}

// Inserts into the y list by start.y, searching from the latest insertion.
void insert_y(line_list* ll, active_line* e) {
  active_line* c = ll->y_cursor;
  if (!c) {
    e->prev = e->next = nullptr;
    ll->y_list = ll->y_cursor = e;
    return;
  }
  if (c->start.y > e->start.y) {
    while (c->prev && c->prev->start.y > e->start.y) c = c->prev;
    // before c
    e->next = c;
    e->prev = c->prev;
    if (c->prev) c->prev->next = e; else ll->y_list = e;
    c->prev = e;
  } else {
    while (c->next && c->next->start.y < e->start.y) c = c->next;
    // after c
    e->prev = c;
    e->next = c->next;
    if (c->next) c->next->prev = e;
    c->next = e;
  }
  ll->y_cursor = e;
}

// The edge from segment a's point to segment b's point (b follows a in
// the chain), in direction d.
int add_edge(line_list* ll, const kx_segment* a, const kx_segment* b, int d) {
  active_line* e = new_edge(ll);
  if (!e) return e_VMerror;
  if (d > 0) {
    e->start = a->pt, e->end = b->pt, e->source = b;
  } else {
    e->start = b->pt, e->end = a->pt, e->source = a;
  }
  e->direction = static_cast<int16_t>(d);
  e->tag = ll->tag;
  kx_fill_prepare_edge(ll, e);
  insert_y(ll, e);
  return 0;
}

int direction(const line_list* ll, fixed_point p, fixed_point s) {
  const fixed_box& b = ll->box;
  if (p.x > b.x1 && s.x > b.x1) return 0;
  if (s.y > p.y) return s.y > b.y0 && p.y < b.y1 ? 1 : 0;
  if (s.y < p.y) return p.y > b.y0 && s.y < b.y1 ? -1 : 0;
  return 0;
}

// Adds the edges of every subpath that leave a local minimum.
int add_path(line_list* ll, kx_path* path, uint16_t tag) {
  ll->tag = tag;
  for (kx_subpath* sp = path->first_subpath; sp;) {
    if (sp->last->kind != s_line_close) {
      kx_line_close* cl = new_closing(ll);
      if (!cl) return e_VMerror;
      kx_segment* last = sp->last;
      cl->kind = s_line_close;
      cl->pt = sp->pt;
      cl->sub = sp;
      cl->prev = last;
      cl->next = last->next;
      if (last->next) last->next->prev = cl;
      last->next = cl;
      sp->last = cl;
    }
    int d_prev = 2, d_first = 0;
    const kx_segment* p = sp;
    for (const kx_segment* s = sp->next;; s = s->next) {
      const int d = direction(ll, p->pt, s->pt);
      if (d > d_prev) {
        if (d_prev != 0) KR_TRY(add_edge(ll, p->prev, p, d_prev));
        if (d != 0) KR_TRY(add_edge(ll, p, s, d));
      } else if (d_prev == 2) {
        d_first = d;
      }
      if (s == sp->last) {
        if (d_first > d) {
          if (d != 0) KR_TRY(add_edge(ll, p, s, d));
          if (d_first != 0) KR_TRY(add_edge(ll, sp, sp->next, d_first));
        }
        break;
      }
      d_prev = d;
      p = s;
    }
    sp = static_cast<kx_subpath*>(sp->last->next);
  }
  return 0;
}

void intersect(fixed_box* a, const fixed_box& b) {
  if (b.x0 > a->x0) a->x0 = b.x0;
  if (b.y0 > a->y0) a->y0 = b.y0;
  if (b.x1 < a->x1) a->x1 = b.x1;
  if (b.y1 < a->y1) a->y1 = b.y1;
}

bool empty(const fixed_box& b) { return b.x0 >= b.x1 || b.y0 >= b.y1; }

// Sweeps `path` (lines only) within the box, merging the edges of the
// layers of `clip` when it is given; the trapezoids are painted, or
// appended to `collect`, or their rows handed to `target`.
[[gnu::always_inline]] inline int sweep_lines(kx_path* path, const device_color* d, kr_state* st, int rule, fixed_coord adjust,
                kx_path* collect, kx_row_target* target, const fixed_box& box, const kx_clip_path* clip) {
  line_list ll;
  ll.st = st;
  ll.collect = collect;
  ll.target = target;
  ll.local_used = 0;
  ll.edge_chunks = nullptr;
  ll.local_close_used = 0;
  ll.closing_chunks = nullptr;
  ll.box = box;
  ll.y_list = ll.y_cursor = nullptr;
  ll.x_head = active_line{};
  ll.x_head.x_current = INT32_MIN;
  ll.layer_count = clip ? clip->layer_count : 0;
  ll.counters = ll.local_counters;
  ll.rules = ll.local_rules;
  if (ll.layer_count + 1 > local_tags) {
    const unsigned n = ll.layer_count + 1u;
    void* block = st->alloc_proc(n, sizeof(int32_t) + sizeof(int16_t), counter_client);
    if (!block) return e_VMerror;
    ll.counters = static_cast<int32_t*>(block);
    ll.rules = reinterpret_cast<int16_t*>(ll.counters + n);
  }
  int code = 0;
  ll.rules[0] = static_cast<int16_t>(rule);
  if (clip) {
    uint16_t tag = 1;
    for (kx_clip_layer* l = clip->layers; l && code >= 0; l = l->next, tag++) {
      ll.rules[tag] = l->rule;
      code = add_path(&ll, &l->path, tag);
    }
  }
  if (code >= 0) code = add_path(&ll, path, 0);
  if (code >= 0) code = kx_fill_sweep(&ll, d, rule, adjust);
  release_line_list(&ll);
  return code;
}

// Cuts the box to every layer's own box (edges are ignored only outside
// all of them, since only the layers take part in the sweep) and counts
// the layers' segments; false when a layer is empty.
bool cut_to_layers(const kx_clip_path* clip, fixed_box* box, unsigned* segments) {
  unsigned n = 0;
  for (kx_clip_layer* l = clip->layers; l; l = l->next) {
    fixed_box lb;
    if (!l->path.first_subpath || kx_path_bbox(&l->path, &lb) < 0) return false;
    intersect(box, lb);
    n += l->path.segment_count;
  }
  *segments = n;
  return true;
}

// Fills `path` (lines only) once the box and the clip decision are made,
// or with `collect` set, appends the trapezoids of the fill to it.  A
// complex region is painted through its mask (graphics/clip_mask.h) when
// it has one or it is time to make one.
int fill_lines(kx_path* path, const device_color* d, kr_state* st, int rule, fixed_coord adjust,
               kx_path* collect) {
  fixed_box box;
  if (!path->first_subpath || kx_path_bbox(path, &box) < 0) return 0;
  const kx_clip_path* clip = st->clip_path;
  if (kx_rect_within_clip(&clip->path, box.x0, box.y0, box.x1, box.y1))
    return sweep_lines(path, d, st, rule, adjust, collect, nullptr, box, nullptr);
  fixed_box region;
  if (clip->layer_count == 0 || kx_clip_bbox(st, &region) == 1) return 0;
  fixed_box visible = box;
  intersect(&visible, region);
  if (empty(visible)) return 0;
  const bool maskable = adjust == 0 && !collect;
  const kx_clip_mask* mask = maskable ? kx_clip_mask_current(st) : nullptr;
  fixed_box own = box;  // the path's own box
  if (mask) {
    intersect(&box, kx_clip_mask_region_box(mask));
  } else {
    unsigned segments;
    if (!cut_to_layers(clip, &box, &segments)) return 0;
    if (maskable && !empty(box)) KR_TRY(kx_clip_mask_consider(st, box, segments, &mask));
  }
  if (empty(box)) return 0;
  if (!mask) return sweep_lines(path, d, st, rule, adjust, collect, nullptr, box, clip);
  // Through the mask only the path's edges are swept, in the region's rows
  // (the mask has nothing outside them) and across the path's own width:
  // edges that the merged sweep makes vertical beside the box would break
  // their chains there, which only the region's edges keep out of sight.
  own.y0 = box.y0, own.y1 = box.y1;
  kx_masked_rows through;
  kx_masked_rows_init(&through, mask, d, st);
  return sweep_lines(path, d, st, rule, 0, nullptr, &through.base, own, nullptr);
}

// fill_lines on the path, flattened first when it has curves.
int fill_flattened(kx_path* path, const device_color* d, kr_state* st, int rule, fixed_coord adjust,
                   kx_path* collect) {
  if (!path->curve_count) return fill_lines(path, d, st, rule, adjust, collect);
  kx_path flat;
  kx_path_init(&flat, st->alloc_proc, st->free_proc);
  int code = kx_path_copy_flatten(path, &flat, kx_flatness_fixed(st->flatness));
  if (code >= 0) code = fill_lines(&flat, d, st, rule, adjust, collect);
  kx_path_release(&flat);
  return code;
}

}  // namespace

fixed_coord kx_fill_x_at(const active_line* e, int64_t y) {
  if (y == e->end.y) return e->end.x;
  const int64_t dx = int64_t(e->end.x) - e->start.x, dy = int64_t(e->end.y) - e->start.y;
  const int64_t t = y - e->start.y;
  if (y <= e->y_fast_max) return fixed_wrap(e->start.x + t * dx / dy);
  // floor of the exact quotient, in double precision
  const double q = std::floor(double(dx) * double(t) / double(dy));
  return fixed_wrap(e->start.x + static_cast<int64_t>(q));
}

void kx_fill_set_fast_max(active_line* e) {
  int64_t dx = int64_t(e->end.x) - e->start.x;
  if (dx < 0) dx = -dx;
  e->y_fast_max = e->start.y + 2147483647 / (dx | 1);
}

void kx_fill_prepare_edge(const line_list* ll, active_line* e) {
  kx_fill_set_fast_max(e);
  const fixed_box& b = ll->box;
  const int64_t lo = e->start.y > b.y0 ? e->start.y : b.y0, hi = e->end.y < b.y1 ? e->end.y : b.y1;
  if (lo > hi) return;
  const int64_t x_lo = kx_fill_x_at(e, lo), x_hi = kx_fill_x_at(e, hi);
  fixed_coord x;
  if (x_lo < b.x0 && x_hi < b.x0 && b.x0 > INT32_MIN)
    x = b.x0 - 1;
  else if (x_lo > b.x1 && x_hi > b.x1 && b.x1 < INT32_MAX)
    x = b.x1 + 1;
  else
    return;
  e->start.x = e->end.x = x;
  kx_fill_set_fast_max(e);
}

const kx_segment* kx_fill_next_segment(const active_line* e) {
  const kx_segment* s = e->source;
  if (e->direction > 0) {
    if (s->kind == s_line_close) return static_cast<const kx_line_close*>(s)->sub->next;
    return s->next;
  }
  if (s->kind == s_start) return static_cast<const kx_subpath*>(s)->last->prev;
  return s->prev;
}

int kx_fill_path(kx_path* path, const device_color* d, kr_state* st, int rule, fixed_coord adjust) {
  return fill_flattened(path, d, st, rule, adjust, nullptr);
}

int kx_fill_region_path(kx_path* path, kr_state* st, int rule, kx_path* out) {
  return fill_flattened(path, nullptr, st, rule, 0, out);
}

