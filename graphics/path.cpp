// Path construction in device space.
//
// Method: every segment is its own allocation, linked after the current
// subpath's last segment, so a path grows without copying and gsave costs
// nothing until one of the two paths changes (then the chain is copied
// once).  Appending is made atomic by doing everything that can fail first:
// the limit checks, the allocation of the segment (and of the subpath start
// it needs), and the unsharing copy; only then is anything linked.
#include "graphics/path.h"

#include "graphics/path_ops.h"
#include "interp/errors.h"

namespace {

// Keeps a path as one doubly linked chain in which a start record heads each subpath and carries
// its counts and last segment. Moving the point adds no segment; the start record follows with the
// first line or curve, through prepare_append, or at once through kx_path_new_subpath. The flags
// position_valid, subpath_open and shares_segments steer this. Copying replays the chain through
// the same append calls, and unsharing is a copy of a path onto itself. kx_path_add_pgram takes a
// mark first and rolls back to it on failure.
constexpr uint16_t count_limit = 0xFFFF;

kx_segment* alloc_segment(kx_path* p, unsigned size, const char* client) {
  return static_cast<kx_segment*>(p->alloc_proc(1, size, client));
}

// The size comes from kind, so kind has to be set before a segment is linked; prepare_append frees
// its unlinked segment by the requested size instead.
void free_segment(kx_path* p, kx_segment* s) {
  p->free_proc(s, 1, kx_segment_size(s->kind), "kx_path_release");
}

// Links a fresh subpath start at the current position.
void link_subpath(kx_path* p, kx_subpath* sp) {
  sp->kind = s_start;
  sp->next = nullptr;
  // A start that is its own last segment is an empty subpath; kx_path_copy_flatten tests for this.
  sp->last = sp;
  sp->line_count = 0;
  sp->curve_count = 0;
  sp->closed = 0;
  sp->pt = p->position;
  if (p->current_subpath) {
    sp->prev = p->current_subpath->last;
    p->current_subpath->last->next = sp;
  } else {
    sp->prev = nullptr;
    p->first_subpath = sp;
  }
  p->current_subpath = sp;
  p->subpath_count++;
  p->subpath_open = 1;
  p->position_valid = 1;
}

// Links s (kind and point already set) as the current subpath's last segment.
void link_segment(kx_path* p, kx_segment* s) {
  kx_subpath* sp = p->current_subpath;
  s->prev = sp->last;
  s->next = nullptr;
  sp->last->next = s;
  sp->last = s;
  p->position = s->pt;
  p->segment_count++;
}

// Everything that can fail before a line or curve is linked: on success *seg
// is allocated and, when no subpath was open, a subpath start is linked.
int prepare_append(kx_path* p, unsigned size, const char* client, kx_segment** seg) {
  bool need_start = !p->subpath_open;
  if (need_start && !p->position_valid) return e_nocurrentpoint;
  if (p->segment_count == count_limit || (need_start && p->subpath_count == count_limit))
    return e_limitcheck;
  kx_segment* s = alloc_segment(p, size, client);
  if (!s) return e_VMerror;
  kx_subpath* sp = nullptr;
  if (need_start) {
    sp = static_cast<kx_subpath*>(p->alloc_proc(1, sizeof(kx_subpath), "kx_path_new_subpath"));
    if (!sp) {
      p->free_proc(s, 1, size, client);
      return e_VMerror;
    }
  }
  // Linking writes into the chain's last segment, so a shared chain has to be copied before it.
  // The copy also replaces current_subpath, which the link functions read afterwards.
  if (p->shares_segments) {
    int code = kx_path_unshare(p);
    if (code < 0) {
      if (sp) p->free_proc(sp, 1, sizeof(kx_subpath), "kx_path_new_subpath");
      p->free_proc(s, 1, size, client);
      return code;
    }
  }
  if (sp) link_subpath(p, sp);
  *seg = s;
  return 0;
}

}  // namespace

// Has to agree with the sizes passed at allocation, because free_proc receives it; s_line falls
// under the default.
unsigned kx_segment_size(uint16_t kind) {
  switch (kind) {
    case s_start: return sizeof(kx_subpath);
    case s_line_close: return sizeof(kx_line_close);
    case s_curve: return sizeof(kx_curve);
    default: return sizeof(kx_segment);
  }
}

void kx_path_init(kx_path* p, kr_alloc_proc alloc_proc, kr_free_proc free_proc) {
  *p = kx_path{};
  p->alloc_proc = alloc_proc;
  p->free_proc = free_proc;
}

// Clears first_subpath alone; the position, the counts and current_subpath keep their values.
void kx_path_release(kx_path* p) {
  if (!p->first_subpath || p->shares_segments) return;
  kx_segment* s = p->first_subpath;
  while (s) {
    kx_segment* next = s->next;
    free_segment(p, s);
    s = next;
  }
  p->first_subpath = nullptr;
}

void kx_path_share(kx_path* p) {
  if (p->first_subpath) p->shares_segments = 1;
}

int kx_path_unshare(kx_path* p) {
  if (!p->shares_segments) return 0;
  // shares_segments is still set during the copy, which stops kx_path_copy_flatten from freeing
  // the chain it replaces. On failure p is unchanged.
  KR_TRY(kx_path_copy(p, p));
  p->shares_segments = 0;
  return 0;
}

void kx_path_add_point(kx_path* p, fixed_coord x, fixed_coord y) {
  p->position = {x, y};
  p->position_valid = 1;
  // Makes the next line or curve begin a new subpath here; repeated points just replace each
  // other.
  p->subpath_open = 0;
}

int kx_path_add_relative_point(kx_path* p, fixed_coord dx, fixed_coord dy) {
  if (!p->position_valid) return e_nocurrentpoint;
  p->position = {fixed_add(p->position.x, dx), fixed_add(p->position.y, dy)};
  p->subpath_open = 0;
  return 0;
}

int kx_path_new_subpath(kx_path* p) {
  if (!p->position_valid) return e_nocurrentpoint;
  if (p->subpath_count == count_limit) return e_limitcheck;
  auto* sp = static_cast<kx_subpath*>(p->alloc_proc(1, sizeof(kx_subpath), "kx_path_new_subpath"));
  if (!sp) return e_VMerror;
  if (p->shares_segments) {
    int code = kx_path_unshare(p);
    if (code < 0) {
      p->free_proc(sp, 1, sizeof(kx_subpath), "kx_path_new_subpath");
      return code;
    }
  }
  link_subpath(p, sp);
  return 0;
}

int kx_path_add_line(kx_path* p, fixed_coord x, fixed_coord y) {
  kx_segment* s;
  KR_TRY(prepare_append(p, sizeof(kx_segment), "kx_path_add_line", &s));
  s->kind = s_line;
  s->pt = {x, y};
  link_segment(p, s);
  p->current_subpath->line_count++;
  return 0;
}

int kx_path_add_curve(kx_path* p, fixed_coord x1, fixed_coord y1, fixed_coord x2, fixed_coord y2,
                      fixed_coord x3, fixed_coord y3) {
  kx_segment* s;
  KR_TRY(prepare_append(p, sizeof(kx_curve), "kx_path_add_curve", &s));
  auto* c = static_cast<kx_curve*>(s);
  c->kind = s_curve;
  c->p1 = {x1, y1};
  c->p2 = {x2, y2};
  c->pt = {x3, y3};
  link_segment(p, c);
  p->current_subpath->curve_count++;
  p->curve_count++;
  return 0;
}

// Closing with no open subpath succeeds and adds nothing, so a second close in a row has no
// effect.
int kx_path_close_subpath(kx_path* p) {
  if (!p->subpath_open) return 0;
  kx_segment* s;
  KR_TRY(prepare_append(p, sizeof(kx_line_close), "kx_path_close_subpath", &s));
  auto* c = static_cast<kx_line_close*>(s);
  // Read after prepare_append, which may have replaced the chain by a private copy.
  kx_subpath* sp = p->current_subpath;
  c->kind = s_line_close;
  c->sub = sp;
  c->pt = sp->pt;
  link_segment(p, c);
  sp->line_count++;
  sp->closed = 1;
  // The position stays valid at the start point, so a following line opens a new subpath there.
  p->subpath_open = 0;
  return 0;
}

// The fourth corner is p0 + p2 - p1, taken in 64 bits before wrapping: (0, 0), (0, 5), (3, 5) give
// (3, 0). The mark is set before kx_path_add_point so that a rollback restores the position too.
int kx_path_add_pgram(kx_path* p, fixed_coord x0, fixed_coord y0, fixed_coord x1, fixed_coord y1,
                      fixed_coord x2, fixed_coord y2) {
  kx_path_mark mark;
  kx_path_mark_set(p, &mark);
  kx_path_add_point(p, x0, y0);
  int code = kx_path_add_line(p, x1, y1);
  if (code >= 0) code = kx_path_add_line(p, x2, y2);
  if (code >= 0) code = kx_path_add_line(p, fixed_wrap(int64_t(x0) + x2 - x1), fixed_wrap(int64_t(y0) + y2 - y1));
  if (code >= 0) code = kx_path_close_subpath(p);
  if (code < 0) kx_path_rollback(p, &mark);
  return code;
}

int kx_path_add_rectangle(kx_path* p, fixed_coord x0, fixed_coord y0, fixed_coord x1, fixed_coord y1) {
  return kx_path_add_pgram(p, x0, y0, x0, y1, x1, y1);
}

// The curve starts at the current position, which therefore has to be p0 already. For p0 = (100,
// 0), corner = (100, 100) and p3 = (0, 100) the control points are (100, 55) and (55, 100).
int kx_path_add_arc(kx_path* p, fixed_point p0, fixed_point p3, fixed_point corner) {
  // Differences are 32-bit, scaled by the double 0.55 and truncated toward zero.
  auto toward = [](fixed_coord from, fixed_coord to) {
    return fixed_add(from, fixed_trunc(double(fixed_sub(to, from)) * 0.55));
  };
  return kx_path_add_curve(p, toward(p0.x, corner.x), toward(p0.y, corner.y), toward(p3.x, corner.x),
                           toward(p3.y, corner.y), p3.x, p3.y);
}

int kx_path_current_point(const kx_path* p, fixed_point* out) {
  if (!p->position_valid) return e_nocurrentpoint;
  *out = p->position;
  return 0;
}

int kx_path_copy(kx_path* src, kx_path* dst) { return kx_path_copy_flatten(src, dst, 0); }

int kx_path_copy_flatten(kx_path* src, kx_path* dst, fixed_coord flatness) {
  const kx_path old = *src;
  kx_path copy;
  kx_path_init(&copy, old.alloc_proc, old.free_proc);
  int code = 0;
  for (kx_segment* s = old.first_subpath; s && code >= 0; s = s->next) {
    switch (s->kind) {
      case s_start:
        kx_path_add_point(&copy, s->pt.x, s->pt.y);
        if (static_cast<kx_subpath*>(s)->last == s) code = kx_path_new_subpath(&copy);
        break;
      case s_line: code = kx_path_add_line(&copy, s->pt.x, s->pt.y); break;
      case s_line_close: code = kx_path_close_subpath(&copy); break;
      case s_curve: {
        auto* c = static_cast<kx_curve*>(s);
        if (flatness)
          code = kx_flatten_curve(&copy, c->p1, c->p2, c->pt, flatness);
        else
          code = kx_path_add_curve(&copy, c->p1.x, c->p1.y, c->p2.x, c->p2.y, c->pt.x, c->pt.y);
        break;
      }
      default: break;
    }
  }
  if (code < 0) {
    kx_path_release(&copy);
    return code;
  }
  copy.position = old.position;
  copy.position_valid = old.position_valid;
  copy.subpath_open = old.subpath_open;
  // Copying a path onto itself: the old chain is released unless a saved
  // state owns it.  The path stays the same path, its setbbox box with it.
  if (src == dst) {
    kx_path_release(src);
    copy.limit_set = old.limit_set;
    copy.limit = old.limit;
  }
  *dst = copy;
  return 0;
}

// Appends change the current subpath's record in place, so its tail, counts and closed flag are
// saved beside the path header.
void kx_path_mark_set(const kx_path* p, kx_path_mark* mark) {
  mark->record = *p;
  mark->sub_last = nullptr;
  mark->sub_line_count = mark->sub_curve_count = 0;
  mark->sub_closed = 0;
  if (kx_subpath* sp = p->current_subpath; sp && p->first_subpath) {
    mark->sub_last = sp->last;
    mark->sub_line_count = sp->line_count;
    mark->sub_curve_count = sp->curve_count;
    mark->sub_closed = sp->closed;
  }
}

void kx_path_rollback(kx_path* p, const kx_path_mark* mark) {
  if (mark->record.shares_segments && !p->shares_segments) {
    // The operation made a private copy: drop it, the shared chain is intact.
    kx_path_release(p);
    *p = mark->record;
    return;
  }
  kx_segment* keep = mark->sub_last;
  // With no kept segment the path was empty at the mark, and the whole chain goes. Subpath starts
  // added since the mark lie in the same chain and are freed with it.
  kx_segment* s = keep ? keep->next : p->first_subpath;
  while (s) {
    kx_segment* next = s->next;
    free_segment(p, s);
    s = next;
  }
  if (keep) {
    keep->next = nullptr;
    kx_subpath* sp = mark->record.current_subpath;
    sp->last = keep;
    sp->line_count = mark->sub_line_count;
    sp->curve_count = mark->sub_curve_count;
    sp->closed = mark->sub_closed;
  }
  *p = mark->record;
}
