// Whole-path queries and transformations: bounding box, rectangle test,
// translation, charpath hand-over, reversal, pathbbox and enumeration.
//
// The bounding box is cached together with the last segment it covers, so
// appending segments extends it incrementally and a repeated query costs
// nothing.  Reversal and enumeration build on copies, never on the chain in
// place, so they cannot disturb a chain shared with a saved state.
#include <cstdio>
#include <cstdlib>

#include "graphics/ctm.h"
#include "graphics/gstate.h"
#include "graphics/path_ops.h"
#include "interp/errors.h"

namespace {

// The else-if needs x0 <= x1 and y0 <= y1, so that no point can lie beyond both sides at once.
// kx_path_bbox ensures this by seeding the box with a real point.
void include(fixed_box* b, fixed_point p) {
  if (p.x < b->x0)
    b->x0 = p.x;
  else if (p.x > b->x1)
    b->x1 = p.x;
  if (p.y < b->y0)
    b->y0 = p.y;
  else if (p.y > b->y1)
    b->y1 = p.y;
}

bool same(fixed_point a, fixed_point b) { return a.x == b.x && a.y == b.y; }

// Appends the reversed form of subpath sp to dst.
int reverse_subpath(const kx_subpath* sp, kx_path* dst) {
  // A subpath whose last segment is its own start draws nothing, and its reverse is the same lone
  // start.
  if (sp->last == sp) {
    kx_path_add_point(dst, sp->pt.x, sp->pt.y);
    return kx_path_new_subpath(dst);
  }
  const bool closed = sp->closed;
  // The closing line is a segment of its own at the end of the chain, so the last drawn segment is
  // the one before it.
  const kx_segment* last = closed ? sp->last->prev : sp->last;
  if (last == sp) {  // a start and its closing line only
    kx_path_add_point(dst, sp->pt.x, sp->pt.y);
    KR_TRY(kx_path_new_subpath(dst));
    return kx_path_close_subpath(dst);
  }
  if (closed) {
    // The closing line becomes the first line, the first segment the closing.
    kx_path_add_point(dst, sp->pt.x, sp->pt.y);
    // Closed A, B, C becomes A, C, B, close: this adds the line to C, the loop adds B, and the
    // close leads back to A. If the program had already drawn back to A before closing, last ends
    // on A and a line here would have zero length.
    if (!same(last->pt, sp->pt)) KR_TRY(kx_path_add_line(dst, last->pt.x, last->pt.y));
  } else {
    kx_path_add_point(dst, last->pt.x, last->pt.y);
  }
  // Walking prev from the end, each segment is drawn backwards to the point where it began, which
  // is the end point of its predecessor. Open A, B, C thus gives C, B, A.
  for (const kx_segment* s = last; s != sp; s = s->prev) {
    fixed_point to = s->prev->pt;
    bool first_segment = s->prev == sp;
    // Reversing a curve swaps its control points. A curve is emitted even as the first segment of
    // a closed subpath, since the closing line can only stand in for a straight one.
    if (s->kind == s_curve) {
      auto* c = static_cast<const kx_curve*>(s);
      KR_TRY(kx_path_add_curve(dst, c->p2.x, c->p2.y, c->p1.x, c->p1.y, to.x, to.y));
    } else if (!(closed && first_segment)) {
      KR_TRY(kx_path_add_line(dst, to.x, to.y));
    }
  }
  if (closed) KR_TRY(kx_path_close_subpath(dst));
  return 0;
}

}  // namespace

int kx_path_bbox(kx_path* p, fixed_box* out) {
  if (!p->first_subpath) {
    if (!p->position_valid) return e_nocurrentpoint;
    *out = {p->position.x, p->position.y, p->position.x, p->position.y};
    return 0;
  }
  kx_segment* last = p->current_subpath->last;
  if (p->box_last == last) {
    *out = p->bbox;
    return 0;
  }
  fixed_box b;
  kx_segment* s;
  // The cached box covers everything up to box_last, so only the segments appended after it are
  // visited. Without a cached box the walk begins at the first start.
  if (p->box_last) {
    b = p->bbox;
    s = p->box_last->next;
  } else {
    fixed_point start = p->first_subpath->pt;
    b = {start.x, start.y, start.x, start.y};
    s = p->first_subpath;
  }
  for (; s; s = s->next) {
    if (s->kind == s_curve) {
      include(&b, static_cast<kx_curve*>(s)->p1);
      include(&b, static_cast<kx_curve*>(s)->p2);
    }
    include(&b, s->pt);
  }
  p->bbox = b;
  p->box_last = last;
  *out = b;
  return 0;
}

int kx_path_is_rectangle(const kx_path* p, fixed_box* out) {
  if (p->subpath_count != 1 || p->segment_count != 4 || p->curve_count != 0) return 0;
  const kx_subpath* sp = p->first_subpath;
  if (!sp || sp->last->kind != s_line_close) return 0;
  fixed_point p0 = sp->pt, p1 = sp->next->pt, p2 = sp->next->next->pt, p3 = sp->next->next->next->pt;
  // The four corners must alternate between the two axes. For (0,0), (0,5), (10,5), (10,0)
  // vertical_first holds; p0 and p2 are opposite corners and give the box 0, 0, 10, 5 whichever
  // way the path runs.
  bool vertical_first = p0.x == p1.x && p1.y == p2.y && p2.x == p3.x && p3.y == p0.y;
  bool horizontal_first = p0.y == p1.y && p1.x == p2.x && p2.y == p3.y && p3.x == p0.x;
  if (!vertical_first && !horizontal_first) return 0;
  *out = {p0.x < p2.x ? p0.x : p2.x, p0.y < p2.y ? p0.y : p2.y, p0.x < p2.x ? p2.x : p0.x,
          p0.y < p2.y ? p2.y : p0.y};
  return 1;
}

void kx_path_rect_box(const kx_path* p, fixed_box* out) { *out = p->rect_box; }

int kx_path_translate(kx_path* p, fixed_coord dx, fixed_coord dy) {
  KR_TRY(kx_path_unshare(p));
  auto move = [dx, dy](fixed_point& q) { q = {fixed_add(q.x, dx), fixed_add(q.y, dy)}; };
  fixed_point c0{p->bbox.x0, p->bbox.y0}, c1{p->bbox.x1, p->bbox.y1};
  move(c0);
  move(c1);
  p->bbox = {c0.x, c0.y, c1.x, c1.y};
  move(p->position);
  for (kx_segment* s = p->first_subpath; s; s = s->next) {
    move(s->pt);
    if (s->kind == s_curve) {
      move(static_cast<kx_curve*>(s)->p1);
      move(static_cast<kx_curve*>(s)->p2);
    }
  }
  return 0;
}

int kx_path_add_path(kx_path* current, kx_path* target) {
  // When the current path still ends where the target does, it is the
  // target's own chain (nothing was appended): nothing to release.
  if (target->current_subpath && target->first_subpath) {
    bool same_chain = current->first_subpath && current->current_subpath &&
                      current->current_subpath->last == target->current_subpath->last;
    if (!same_chain) kx_path_release(target);
  }
  *target = *current;
  // Both records now point at one chain. The mark is set after the record copy so that it lands on
  // current alone and target does not pick it up from here.
  current->shares_segments = 1;
  return 0;
}

int kx_path_reverse(const kx_path* src, kx_path* dst) {
  kx_path_init(dst, src->alloc_proc, src->free_proc);
  // The segment after a subpath's last one is the start of the next subpath, so the subpaths keep
  // their order and only their insides are reversed.
  for (const kx_segment* s = src->first_subpath; s; s = static_cast<const kx_subpath*>(s)->last->next) {
    int code = reverse_subpath(static_cast<const kx_subpath*>(s), dst);
    if (code < 0) {
      kx_path_release(dst);
      kx_path_init(dst, src->alloc_proc, src->free_proc);
      return code;
    }
  }
  // A trailing moveto (a position after the last subpath) is kept.
  bool trailing_move = src->position_valid && !src->subpath_open;
  if (trailing_move && src->first_subpath) {
    const kx_subpath* sp = src->current_subpath;
    // Closing also leaves a valid position with no open subpath, so a position equal to the closed
    // subpath's start is taken as the result of the close, not as a moveto.
    trailing_move = !(sp->closed && same(src->position, sp->pt));
  }
  if (trailing_move) kx_path_add_point(dst, src->position.x, src->position.y);
  return 0;
}

int kr_reversepath(kr_state* st) {
  kx_path reversed;
  // The reversed path is complete before the old one is released, so a failure leaves the current
  // path untouched.
  KR_TRY(kx_path_reverse(st->path, &reversed));
  kx_path_release(st->path);
  *st->path = reversed;
  return 0;
}

int kr_pathbbox(kr_state* st, float_rect* out) {
  fixed_box b;
  // With a setbbox box in force the segments are not looked at, so even an empty path without a
  // current point gets an answer.
  if (st->path->limit_set)
    b = st->path->limit;
  else
    KR_TRY(kx_path_bbox(st->path, &b));
  float_rect r{fixed_to_float(b.x0), fixed_to_float(b.y0), fixed_to_float(b.x1), fixed_to_float(b.y1)};
  return kr_bbox_itransform(&r, &st->ctm.m, out);
}

int kr_path_enum_init(path_enum* e, kr_state* st) {
  kx_path_init(&e->snapshot, st->alloc_proc, st->free_proc);
  // If the copy fails, next and state stay unset, and the enumerator must not be stepped.
  KR_TRY(kx_path_copy(st->path, &e->snapshot));
  e->next = e->snapshot.first_subpath;
  e->state = st;
  return 0;
}

int kr_path_enum_next(path_enum* e, float_point points[3]) {
  kx_segment* s = e->next;
  if (!s) return 0;
  // The step is taken before the points are mapped, so a failing inverse does not make the next
  // call return the same segment again.
  e->next = s->next;
  auto map = [e](fixed_point p, float_point* out) {
    return kr_itransform(e->state, fixed_to_float(p.x), fixed_to_float(p.y), out);
  };
  switch (s->kind) {
    case s_line_close: return 4;
    case s_start: KR_TRY(map(s->pt, &points[0])); return 1;
    case s_line: KR_TRY(map(s->pt, &points[0])); return 2;
    case s_curve: {
      auto* c = static_cast<kx_curve*>(s);
      KR_TRY(map(c->p1, &points[0]));
      KR_TRY(map(c->p2, &points[1]));
      KR_TRY(map(c->pt, &points[2]));
      return 3;
    }
    default:
      fprintf(stderr, "%s(%d): ", "krpath2", 125);
      fprintf(stderr, "bad type %x in kr_path_enum_next!\n", s->kind);
      exit(1);
  }
}

// The snapshot is left empty and next null, so a later kr_path_enum_next reports the end instead
// of reading released segments.
void kr_path_enum_release(path_enum* e) {
  kx_path_release(&e->snapshot);
  kx_path_init(&e->snapshot, e->snapshot.alloc_proc, e->snapshot.free_proc);
  e->next = nullptr;
}
