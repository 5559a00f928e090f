// The scan-line filler: the sweep.
//
// Method: the sweep moves upward in y from event to event.  An event is
// the start of a pending edge, the end of an active one, or the height at
// which two neighbouring active edges cross; between events the x list is
// in order, so every span between an edge where the winding becomes
// "inside" and the edge where it stops being inside is one trapezoid.
// Crossings are found while the band's top x values are computed: an edge
// that ends up left of its left neighbour has crossed it, and the band is
// cut at the estimated crossing height (at least 1/4096 pixel up, so the
// sweep always advances).  Bands that contain no pixel-centre row are swept
// without drawing and without the crossing search.  At the top of a band
// edges that end either continue along their chain or leave the list, and
// the list is put back in order by insertion.  The sweep looks at the
// interrupt request once a band.
#include <climits>
#include <cstddef>
#include <cmath>

#include "graphics/draw.h"
#include "graphics/fill_internal.h"
#include "interp/errors.h"
#include "platform/kp.h"

namespace {

// The pixel boundary nearest to v, halves going up.
int64_t round_fixed(int64_t v) { return (v + fixed_half) & ~int64_t(fixed_one - 1); }

int64_t mult_quo(int64_t a, int64_t b, int64_t c) {
  const double q = std::floor(double(a) * double(b) / double(c));
  return static_cast<int64_t>(q);
}

void unlink_x(active_line* e) {
  e->prev->next = e->next;
  if (e->next) e->next->prev = e->prev;
}

void insert_after(active_line* at, active_line* e) {
  e->prev = at;
  e->next = at->next;
  if (at->next) at->next->prev = e;
  at->next = e;
}

// True when e belongs after q among edges of equal x_current: q comes from
// the right (its start is right of e's) or heads further left than e.
bool goes_after(const active_line* q, const active_line* e) {
  return q->start.x > e->start.x || q->end.x < e->end.x;
}

void insert_x(line_list* ll, active_line* e) {
  active_line* at = &ll->x_head;
  while (at->next &&
         (at->next->x_current < e->x_current || (at->next->x_current == e->x_current && goes_after(at->next, e))))
    at = at->next;
  insert_after(at, e);
}

int emit(line_list* ll, const active_line* l, const active_line* r, int64_t y, int64_t y1, fixed_coord adjust,
         const device_color* d) {
  const int64_t adj2 = 2 * int64_t(adjust);
  int64_t left_next = l->x_next;
  int64_t top = int64_t(r->x_next) - l->x_next + adj2;
  // Sides that cross at the band's top by rounding meet in the middle.
  const bool crossed = top < 0;
  if (crossed) {
    left_next += top >> 1;
    top = 0;
  }
  if (ll->collect) {
    kx_path* out = ll->collect;
    kx_path_add_point(out, l->x_current, fixed_wrap(y));
    int code = kx_path_add_line(out, r->x_current, fixed_wrap(y));
    if (code >= 0) code = kx_path_add_line(out, fixed_wrap(left_next + top), fixed_wrap(y1));
    if (code >= 0) code = kx_path_add_line(out, fixed_wrap(left_next), fixed_wrap(y1));
    if (code >= 0) code = kx_path_close_subpath(out);
    return code;
  }
  if (adjust == 0 && !crossed) {
    // The sides are the edges' own lines, not the band's corners: an edge
    // shared by two fills (the polygons of a stroke) then puts every pixel
    // centre on it in exactly one of them, however each fill cut it into
    // bands.
    const kx_fill_side left{l->start.x, l->start.y, int64_t(l->end.x) - l->start.x, int64_t(l->end.y) - l->start.y};
    const kx_fill_side right{r->start.x, r->start.y, int64_t(r->end.x) - r->start.x, int64_t(r->end.y) - r->start.y};
    if (ll->target) return kx_fill_between_to(left, right, y, y1, ll->target);
    return kx_fill_between(left, right, y, y1, false, d, ll->st);
  }
  const fixed_coord x0 = fixed_wrap(l->x_current - adjust), w0 = fixed_wrap(int64_t(r->x_current) - l->x_current + adj2);
  const fixed_coord y0 = fixed_wrap(y - adjust), x1 = fixed_wrap(left_next - adjust), w1 = fixed_wrap(top);
  const fixed_coord h = fixed_wrap(y1 - y + adj2);
  if (ll->target) {
    if (h <= 0) return 0;
    kx_fill_side left, right;
    kx_trapezoid_sides(x0, w0, y0, x1, w1, h, &left, &right);
    return kx_fill_between_to(left, right, y0, int64_t(y0) + h, ll->target);
  }
  return kx_fill_trapezoid(x0, w0, y0, x1, w1, h, false, d, ll->st);
}

// Paints the band [y, y1]: spans where the path and every clipping layer
// count as inside.
int draw_band(line_list* ll, int64_t y, int64_t y1, int rule, fixed_coord adjust, const device_color* d) {
  const unsigned tags = ll->layer_count + 1u;
  for (unsigned i = 0; i < tags; i++) ll->counters[i] = 0;
  unsigned layers_inside = 0;
  bool inside = false;
  const active_line* left = nullptr;
  for (const active_line* e = ll->x_head.next; e; e = e->next) {
    int32_t& c = ll->counters[e->tag];
    if (e->tag) {
      const bool was = (c & ll->rules[e->tag]) != 0;
      c += e->direction;
      const bool now = (c & ll->rules[e->tag]) != 0;
      layers_inside = layers_inside + now - was;
    } else {
      c += e->direction;
    }
    const bool now_inside = (ll->counters[0] & rule) != 0 && layers_inside == ll->layer_count;
    if (now_inside && !inside) left = e;
    if (!now_inside && inside) KR_TRY(emit(ll, left, e, y, y1, adjust, d));
    inside = now_inside;
  }
  return 0;
}

// Top x of every active edge at y1, lowering y1 to the first crossing.
// Returns the decision to draw: 1 yes, -1 no, 0 decide again.
int band_top(line_list* ll, int64_t y, int64_t* y1_io, int draw, fixed_coord adjust) {
  int64_t y1 = *y1_io;
  int64_t x = INT64_MIN;
  const active_line* last_cross = nullptr;
  for (active_line* e = ll->x_head.next; e; e = e->next) {
    int64_t nx = kx_fill_x_at(e, y1);
    // Edges that pass each other by one unit only do so by rounding (lines
    // that lie on one another): the band goes on, and advance sorts them.
    // Cutting it would cost a band per unit of height.
    if (nx + 1 < x && draw >= 0) {
      const active_line* n = e->prev;  // a real edge: the first one never lies left of INT64_MIN
      const int64_t dx_old = int64_t(e->x_current) - n->x_current;
      const int64_t dx_den = dx_old + n->x_next - nx;
      if (dx_old >= 0 && dx_den > dx_old) {
        const int64_t dy = y1 - y;
        int64_t y_new = y + ((dy | dx_old) < 32768 ? dy * dx_old / dx_den : mult_quo(dy, dx_old, dx_den));
        if (y_new <= y) y_new = y + 1;
        // No row centre below the crossing: the order of the edges matters
        // only where rows are painted, so the band runs on, unpainted, to
        // just below the next centre.  Dense crossings then cost a few
        // bands a row, not one each.
        const int64_t row = round_fixed(y - adjust);
        const int64_t below_centre = row + fixed_one - fixed_half - adjust - 1;
        if (y_new < y1 && round_fixed(y_new + adjust) == row && below_centre > y && below_centre < y1) {
          y1 = below_centre;
          nx = kx_fill_x_at(e, y1);
          draw = -1;
        } else if (y_new < y1) {
          y1 = y_new;
          nx = kx_fill_x_at(e, y1);
          draw = 0;
        }
        last_cross = e;
      }
    }
    if (nx > x) x = nx;
    e->x_next = fixed_wrap(nx);
  }
  if (last_cross)
    for (active_line* e = ll->x_head.next; e != last_cross; e = e->next) e->x_next = kx_fill_x_at(e, y1);
  *y1_io = y1;
  return draw;
}

// q must come after e in the x list.  Edges that tie in every key (all
// the edges made vertical beside the box share one x) are in order either
// way: counting them as out of order would sort thousands of them on every
// band, and shuffle them, for nothing.
bool out_of_order(const active_line* q, const active_line* e) {
  if (q->x_current != e->x_current) return q->x_current > e->x_current;
  return !goes_after(q, e) && (q->start.x != e->start.x || q->end.x != e->end.x);
}

// Sorts the whole x list (a bottom-up merge sort of the chain), for bands
// in which many edges passed each other: the insertion below would take a
// step for every pair that changed places.
void sort_x_list(line_list* ll) {
  active_line* list = ll->x_head.next;
  for (size_t width = 1;; width *= 2) {
    active_line* p = list;
    active_line* tail = nullptr;
    list = nullptr;
    size_t merges = 0;
    while (p) {
      merges++;
      active_line* q = p;
      size_t p_size = 0;
      while (p_size < width && q) p_size++, q = q->next;
      size_t q_size = width;
      while (p_size > 0 || (q_size > 0 && q)) {
        active_line* e;
        if (p_size == 0 || (q_size > 0 && q && out_of_order(p, q))) {
          e = q, q = q->next, q_size--;
        } else {
          e = p, p = p->next, p_size--;
        }
        if (tail)
          tail->next = e;
        else
          list = e;
        tail = e;
      }
      p = q;
    }
    if (tail) tail->next = nullptr;
    if (merges <= 1) break;
  }
  ll->x_head.next = list;
  active_line* prev = &ll->x_head;
  for (active_line* e = list; e; e = e->next) e->prev = prev, prev = e;
}

// Moves an edge that has reached its end on to the next segment of its
// chain; false when the chain turns down there, or goes on wholly right of
// the box (left out, as when edges are added: following the chain through
// it would count the rest of the chain twice).
bool follow_chain(const line_list* ll, active_line* e) {
  const kx_segment* s = kx_fill_next_segment(e);
  const fixed_point end = e->source->pt;  // the true end, which e->end may not be
  if (s->pt.y <= end.y || (s->pt.x > ll->box.x1 && end.x > ll->box.x1)) return false;
  e->start = end;
  e->end = s->pt;
  e->source = s;
  kx_fill_prepare_edge(ll, e);
  return true;
}

// Moves the x list to y1: edges take their top x, edges that end there go
// on along their chain or leave, and the list is sorted again.
void advance(line_list* ll, int64_t y1) {
  for (active_line* e = ll->x_head.next; e;) {
    active_line* next = e->next;
    e->x_current = e->x_next;
    if (e->end.y == y1 && !follow_chain(ll, e)) unlink_x(e);
    e = next;
  }
  // Few edges out of place: insertion; many: a merge sort.
  unsigned descents = 0;
  for (const active_line* e = ll->x_head.next; e && e->next; e = e->next)
    if (out_of_order(e, e->next) && ++descents > 32) break;
  if (descents > 32) {
    sort_x_list(ll);
    return;
  }
  for (active_line* e = ll->x_head.next; e;) {
    active_line* next = e->next;
    active_line* p = e->prev;
    if (p != &ll->x_head && out_of_order(p, e)) {
      unlink_x(e);
      active_line* q = p->prev;
      while (q != &ll->x_head && out_of_order(q, e)) q = q->prev;
      insert_after(q, e);
    }
    e = next;
  }
}

// Takes the edge at the head of the y list off it.
active_line* pop_y(line_list* ll) {
  active_line* e = ll->y_list;
  ll->y_list = e->next;
  if (ll->y_list) ll->y_list->prev = nullptr;
  if (ll->y_cursor == e) ll->y_cursor = ll->y_list;
  return e;
}

// Starts the sweep at y0, the bottom of the box: edges that begin below it
// follow their chains up to it directly and join the x list where they
// cross it.  Sweeping the bands below, where nothing is painted, would cost
// a band for every crossing there (paths far outside the page can have
// millions).
void start_at(line_list* ll, int64_t y0) {
  while (ll->y_list && ll->y_list->start.y < y0) {
    active_line* e = pop_y(ll);
    bool alive = true;
    while (alive && e->end.y <= y0) alive = follow_chain(ll, e);
    if (!alive) continue;
    e->x_current = kx_fill_x_at(e, y0);
    insert_x(ll, e);
  }
}

}  // namespace

int kx_fill_sweep(line_list* ll, const device_color* d, int rule, fixed_coord adjust) {
  if (!ll->y_list) return 0;
  int64_t y = ll->y_list->start.y;
  ll->x_head.next = nullptr;
  if (y < ll->box.y0) {
    y = ll->box.y0;
    start_at(ll, y);
  }
  while (y < ll->box.y1) {
    // A fill of a huge, dense path can take seconds: Ctrl-C ends it.
    if (kp_interrupt_take()) return e_interrupt;
    while (ll->y_list && ll->y_list->start.y == y) {
      active_line* e = pop_y(ll);
      e->x_current = e->start.x;
      insert_x(ll, e);
    }
    if (!ll->x_head.next) {
      if (!ll->y_list) break;
      y = ll->y_list->start.y;
      continue;
    }
    int64_t y1 = ll->y_list ? ll->y_list->start.y : INT32_MAX;
    for (const active_line* e = ll->x_head.next; e; e = e->next)
      if (e->end.y < y1) y1 = e->end.y;
    auto wanted = [&] { return ll->collect || round_fixed(y - adjust) < round_fixed(y1 + adjust) ? 1 : -1; };
    int draw = band_top(ll, y, &y1, wanted(), adjust);
    if (draw == 0) draw = wanted();
    if (draw > 0) KR_TRY(draw_band(ll, y, y1, rule, adjust, d));
    advance(ll, y1);
    y = y1;
  }
  return 0;
}
