// The clipping region.
//
// Representation.  The state's clipping block (`kx_clip_path`) holds the
// region as a list of layers: every path clipped to since the last initclip
// that could not be folded into its predecessor, newest first, each a closed
// polygon path (lines only; subpaths count as closed) with its own fill
// rule.  The region is the intersection of all layers: a point is inside
// when, for every layer, (winding count of that layer AND its rule) != 0.
//
// How the scan-line filler uses it: it merges the edges of every layer into
// its sweep, tagging the edges of layer k (k = 1 for the head of the list)
// with tag k and keeping one winding counter per tag, the filled path's
// edges having tag 0.  A span is painted where the path's counter says
// inside and every layer's counter says inside.  A simple way to keep this
// O(1) per edge is to count the layers currently inside and compare the
// count with layer_count.  Before any of that the filler may skip the layers
// altogether when the fill box lies inside `path.rect_box` (non-zero only
// when the whole region is exactly that rectangle), and may reject a fill
// whose box misses the region's box (kx_clip_bbox).  A region of many
// edges that is painted through often is scanned once into a span mask
// instead (graphics/clip_mask.h), cached on its newest layer.
//
// Folding.  When a path is clipped to, its intersection with the present
// region is computed as a polygon whenever one of the two is convex (a
// rectangle, a flattened circle, the initial page): the convex one clips
// the other polygon edge by edge (Sutherland-Hodgman), which keeps the
// winding number of every point inside the convex polygon, so the result
// under the other one's rule is exactly the intersection.  The list then
// collapses to that single layer.  Rectangle in rectangle, the common case,
// gives an exact rectangle again.  Only when both are non-convex does a new
// layer go on top of the list.
//
// `path` and `rule`: the region as one path, for clippath, pathbbox and the
// filler's fast tests.  When `exact` is set (always while the list has one
// layer) it is exactly the region: the single layer's polygon.  Once two
// non-convex paths have been intersected it is a superset: the newest path
// intersected with the previous region path when one of the two is convex,
// else the newest path clipped to the box of the previous region path.  The
// filler must then use the layers, and clippath and pathbbox give that
// superset.  In every case the polygon may contain zero-width connecting
// edges along the clipping boundary where a clipped path left the clipper
// and re-entered it (stroking the result of clippath shows them).
//
// Ownership and gsave.  Layers are never changed once made (the filler's
// temporary closing lines, unlinked before it returns, aside).  A state owns
// the first `layers_owned` layers of its list; gsave gives the current state
// a copy of the block that owns none (the saved state keeps them) and shares
// the region path, so clipping inside a gsave pushes or replaces layers
// without touching the saved state's, and grestore brings the old list
// back.
#pragma once

#include <cstdint>

#include "graphics/path.h"

struct kr_state;

struct kx_clip_mask;

struct kx_clip_layer {
  kx_clip_layer* next;  // the layer clipped to before, null for the oldest
  kx_path path;         // closed polygons, lines only
  int16_t rule;         // -1 nonzero winding, 1 even-odd
  // The span mask of the region made of this layer and the older ones
  // (graphics/clip_mask.h): a cache, made when the region is painted
  // through often enough and released with the layer.
  kx_clip_mask* mask;
  uint64_t mask_debt;    // what fills merging the edges have cost since
  uint64_t mask_edge_rows;  // 1 + the device rows the edges cross; 0: not counted
  uint8_t mask_refused;  // too large to keep: never built
};

struct kx_clip_path {
  kx_path path;             // the region as one path (above)
  int16_t rule;             // the rule under which `path` describes it
  uint8_t exact;            // `path` is exactly the region
  uint8_t convex;           // `path` is one convex polygon
  kx_clip_layer* layers;    // newest first
  uint16_t layer_count;
  uint16_t layers_owned;    // layers at the head of the list owned here
};

// Lifecycle of the block (used by the graphics state).
void kx_clip_init(kx_clip_path* c, kr_alloc_proc alloc_proc, kr_free_proc free_proc);
void kx_clip_release(kx_clip_path* c);
// Marks a block copied by gsave as owning nothing of what it points to.
void kx_clip_share(kx_clip_path* c);

// Replaces the whole region by path p (lines only) under rule (-1 or 1).
// On success the region takes p's segments (p must not be used afterwards);
// on failure ("VMerror") nothing has changed and p is still the caller's.
int kx_set_clip_path(kr_state* st, kx_path* p, int rule);
// Intersects the region with path p (lines only) under rule; ownership of p
// as for kx_set_clip_path.
int kx_clip_intersect(kr_state* st, kx_path* p, int rule);
// The region := one rectangle, nonzero rule.
int kx_clip_to_rectangle(kr_state* st, fixed_coord x0, fixed_coord y0, fixed_coord x1, fixed_coord y1);

// 1 when the box spanned by the two corners lies inside the rectangle of a
// rectangular region path (bounds included), else 0.
int kx_rect_within_clip(const kx_path* clip, fixed_coord x0, fixed_coord y0, fixed_coord x1, fixed_coord y1);
// The box of the region (a superset when not exact).  Returns 0, or 1 with
// an all-zero box when the region is empty.
int kx_clip_bbox(const kr_state* st, fixed_box* out);

// Graphics-state operations.
int kr_clip(kr_state* st);      // intersect with the current path, nonzero
int kr_eoclip(kr_state* st);    // the same, even-odd; the path is kept
int kr_clippath(kr_state* st);  // current path := the region's path
int kr_initclip(kr_state* st);  // region := the device's imageable area
