// The filler's working records, shared by the edge builder (fill.cpp) and
// the sweep (fill_sweep.cpp).
#pragma once

#include <cstdint>

#include "graphics/draw.h"
#include "graphics/fill.h"
#include "graphics/path.h"

struct kr_state;
struct device_color;

// One edge.  start.y < end.y always; x_current and x_next are its x at the
// bottom and the top of the band being swept.
struct active_line {
  fixed_point start, end;
  int64_t y_fast_max;  // up to here x(y) fits a 32-bit product
  fixed_coord x_current, x_next;
  const kx_segment* source;  // the segment whose point is the end point
  int16_t direction;         // +1: the path runs toward larger y here
  uint16_t tag;              // 0: the filled path; k: clipping layer k
  active_line* prev;
  active_line* next;
};

constexpr int local_edges = 20;
constexpr int local_closings = 5;
constexpr int local_tags = 8;

struct edge_chunk;
struct closing_chunk;

struct line_list {
  kr_state* st;
  // When set, the sweep appends every trapezoid to this path as a closed
  // subpath instead of painting it, and sweeps bands that hold no pixel
  // row as well.
  kx_path* collect;
  // When set (and collect is not), the rows of every trapezoid go to this
  // target instead of the device.
  kx_row_target* target;
  // Allocation.
  active_line local[local_edges];
  int local_used;
  edge_chunk* edge_chunks;
  kx_line_close local_close[local_closings];
  int local_close_used;
  closing_chunk* closing_chunks;
  // Edges outside the box are ignored.
  fixed_box box;
  uint16_t tag;  // of the path whose edges are being added
  // The y list (sorted by start.y), its cursor, and the x list.
  active_line* y_list;
  active_line* y_cursor;
  active_line x_head;  // x_current = INT32_MIN; only a list head
  // Winding: one counter and rule per tag; layer_count clipping layers.
  uint16_t layer_count;
  int32_t* counters;
  int16_t* rules;
  int32_t local_counters[local_tags];
  int16_t local_rules[local_tags];
};

// x of an edge at height y (start.y <= y <= end.y).
fixed_coord kx_fill_x_at(const active_line* e, int64_t y);
// The segment that continues an edge's chain past its end point.
const kx_segment* kx_fill_next_segment(const active_line* e);
void kx_fill_set_fast_max(active_line* e);
// Sets the edge's fast limit; then, when the part of the edge within the
// box's height lies wholly left (right) of the box, makes it vertical just
// left (right) of the box.  Such an edge only adds its winding to the spans
// in the box, and vertical there it crosses no other edge: crossings far
// off the page would each cut a band, and garbage paths have millions.
void kx_fill_prepare_edge(const line_list* ll, active_line* e);
// The sweep: edges from the y list through the x list into trapezoids.
int kx_fill_sweep(line_list* ll, const device_color* d, int rule, fixed_coord adjust);
