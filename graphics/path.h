// Paths: chains of device-space segments.
//
// A `kx_path` is one doubly linked chain of individually allocated segments:
// each subpath start (`s_start`), then that subpath's lines, closing line and
// curves, then the next subpath start.  The chain's first `prev` and last
// `next` are null; the last segment of the chain is always the last segment
// of the current (last) subpath.  moveto never creates a segment: it only
// sets the position, and the `s_start` is made with the first line or curve.
//
// Sharing: after gsave the current state's path is a flat copy of the saved
// one with `shares_segments` set.  A sharing path never releases its chain,
// and every operation that changes it first copies the chain
// (`kx_path_unshare`); the saved state keeps the original.
//
// Failures: "nocurrentpoint" for a line, curve or relative move without a
// current point; "VMerror" when a segment or an unsharing copy cannot be
// allocated; "limitcheck" when a 16-bit count would overflow (at most 65535
// subpaths and 65535 segments per path).  Every failing operation leaves the
// path exactly as it was.
#pragma once

#include <cstdint>

#include "graphics/fixed.h"
#include "graphics/memory.h"

enum kx_segment_kind : uint16_t {
  s_start = 0,       // point: the subpath's start point
  s_line = 1,        // point: end point
  s_line_close = 2,  // point: the subpath's start point
  s_curve = 3,       // point: end point; p1, p2 the control points
};

struct kx_segment {
  kx_segment* prev;
  kx_segment* next;
  uint16_t kind;
  fixed_point pt;
};

struct kx_subpath : kx_segment {
  kx_segment* last;      // last segment of this subpath (itself when none)
  uint16_t line_count;   // closing lines included
  uint16_t curve_count;
  uint8_t closed;        // ends with an s_line_close
};

struct kx_line_close : kx_segment {
  kx_subpath* sub;  // the subpath it closes
};

struct kx_curve : kx_segment {
  fixed_point p1, p2;
};

struct kx_path {
  kr_alloc_proc alloc_proc;  // copied from the graphics state at kx_path_init
  kr_free_proc free_proc;
  fixed_box bbox;            // cached bounding box (kx_path_bbox)
  kx_segment* box_last;      // last segment covered by bbox; null: nothing cached
  fixed_box rect_box;        // clipping paths: the rectangle when the path is
                             // exactly one of positive area, else all zero
  kx_subpath* first_subpath; // null when the path has no segments
  kx_subpath* current_subpath;
  uint16_t subpath_count;
  uint16_t segment_count;    // lines, closing lines and curves
  uint16_t curve_count;
  fixed_point position;      // current point
  uint8_t position_valid;
  uint8_t subpath_open;      // the last subpath accepts further segments
  uint8_t shares_segments;   // the chain also belongs to a saved state
  uint8_t limit_set;         // setbbox: every point must lie in `limit`
  fixed_box limit;           // the device box of setbbox's corners
};

// Empty path: no segments, no current point, nothing cached, not sharing.
void kx_path_init(kx_path* p, kr_alloc_proc alloc_proc, kr_free_proc free_proc);
// Unless the chain is empty or shared: releases it and sets first_subpath
// to null (other fields unchanged; re-initialise before reuse).
void kx_path_release(kx_path* p);
// Sets shares_segments when the path has segments.
void kx_path_share(kx_path* p);
// Gives the path its own copy of the chain.
int kx_path_unshare(kx_path* p);

// moveto: never fails, allocates nothing.
void kx_path_add_point(kx_path* p, fixed_coord x, fixed_coord y);
int kx_path_add_relative_point(kx_path* p, fixed_coord dx, fixed_coord dy);
// Appends an s_start at the current point.
int kx_path_new_subpath(kx_path* p);
int kx_path_add_line(kx_path* p, fixed_coord x, fixed_coord y);
int kx_path_add_curve(kx_path* p, fixed_coord x1, fixed_coord y1, fixed_coord x2, fixed_coord y2,
                      fixed_coord x3, fixed_coord y3);
// Appends an s_line_close; nothing when no subpath is open.
int kx_path_close_subpath(kx_path* p);
// moveto p0, lineto p1, lineto p2, lineto p0 + p2 - p1, closepath.
int kx_path_add_pgram(kx_path* p, fixed_coord x0, fixed_coord y0, fixed_coord x1, fixed_coord y1,
                      fixed_coord x2, fixed_coord y2);
// The pgram (x0, y0), (x0, y1), (x1, y1).
int kx_path_add_rectangle(kx_path* p, fixed_coord x0, fixed_coord y0, fixed_coord x1, fixed_coord y1);
// One curve from the current point p0 to p3 approximating a circular arc
// whose tangents meet at `corner`: control points p0 + 0.55 (corner - p0)
// and p3 + 0.55 (corner - p3), truncated toward zero per coordinate.
int kx_path_add_arc(kx_path* p, fixed_point p0, fixed_point p3, fixed_point corner);
int kx_path_current_point(const kx_path* p, fixed_point* out);

// Re-creates the source's segments in the destination (which may be the
// source; its old chain then goes to whoever else owns it, or is released).
// The destination takes the source's position, position_valid and
// subpath_open, so a trailing moveto survives.  On failure the destination
// is left as it was.
int kx_path_copy(kx_path* src, kx_path* dst);

// Undo for composite operations (arcs, rectangles, outlines): a mark taken
// before the operation lets a failure put the path back exactly, releasing
// the segments appended since (and an unsharing copy made since).
struct kx_path_mark {
  kx_path record;
  kx_segment* sub_last;  // the current subpath's fields at the mark
  uint16_t sub_line_count;
  uint16_t sub_curve_count;
  uint8_t sub_closed;
};
void kx_path_mark_set(const kx_path* p, kx_path_mark* mark);
void kx_path_rollback(kx_path* p, const kx_path_mark* mark);

// setbbox's check: true when no box is set or the point lies in it (with a
// tolerance of 1/16 pixel for the rounding of points computed in user
// space).
inline bool kx_path_within_limit(const kx_path* p, fixed_point pt) {
  constexpr int64_t slack = fixed_one / 16;
  return !p->limit_set || (pt.x >= int64_t(p->limit.x0) - slack && pt.x <= int64_t(p->limit.x1) + slack &&
                           pt.y >= int64_t(p->limit.y0) - slack && pt.y <= int64_t(p->limit.y1) + slack);
}

// Record size of a segment kind (for release).
unsigned kx_segment_size(uint16_t kind);
