// The span mask of a complex clipping region.
//
// The filler merges the clipping region's edges into the sweep of every
// fill (graphics/clip.h), which costs each fill the region's whole edge
// list and every crossing of those edges in the fill's rows.  A region of
// thousands of edges painted through many times (the polygons of a stroke,
// the runs of a glyph, the parallelograms of an image, many small fills),
// or once over a large area, would pay that again and again.  Such a region
// is instead scanned once into a mask (clip_mask_scan.cpp): for every
// device row inside its box, the columns whose pixel centres it contains,
// kept as a list of spans or as a row of bits, whichever is smaller, with
// runs of identical rows sharing one copy.  A fill through the mask sweeps
// only its own edges and paints each of its row runs intersected with the
// mask's rows.
//
// Both ways paint the same pixels: a pixel is painted when its centre lies
// inside the path and inside the region, each side of a span being
// evaluated exactly on its own edge's line, so it does not matter whether
// the two sets of edges were swept together or apart.  (Only a centre that
// lies exactly on a clip edge or vertex can differ: the merged sweep puts
// it in or out depending on which other edges share the band, the mask
// decides it once, by the filler's own rule for a centre on a side.)  Fills
// with an adjust (which widens the spans of the clipped shape, clip edges
// included) and the region outlines of clippath keep the merged sweep.
//
// When to build.  A region qualifies when its layers hold at least
// kx_clip_mask_min_segments segments (or when the policy says always).  The
// mask is built once the fills merged with the region have together cost
// about what scanning it costs, both estimated from the segment count, the
// rows the region's edges cross and the rows of each fill: one fill over
// most of a dense region builds it at once, small fills through it build
// it after a number of them, and a region painted through once with a
// small fill never pays for a mask.  The mask lives on the region's newest
// layer: layers never change and are shared by the saved states, so every
// state whose region starts with that layer uses it, and it is released
// with the layer.  It records the device size it was made for and is
// rebuilt when painted through on a device of another size.
//
// Memory comes from the layer's memory procedures in blocks below 64 KiB,
// with the client names "clip mask" (the record and its rows) and "clip
// mask scan" (the scanner's edge table and rows).  A mask that would exceed
// kx_clip_mask_max_bytes (16 MiB), or a region of more than 8000 layers or
// 32000 columns, is never scanned (the region keeps the merged sweep); a
// build that runs out of memory is abandoned and tried again after as many
// fills again.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/draw.h"
#include "graphics/fixed.h"

struct kr_state;
struct kx_clip_layer;
struct kx_clip_mask;
struct device_color;

constexpr unsigned kx_clip_mask_min_segments = 32;
constexpr size_t kx_clip_mask_max_bytes = size_t(16) << 20;  // the default limit

// The mask of the state's region when it has one made for the current
// device (a mask made for a device of another size is released), else null.
const kx_clip_mask* kx_clip_mask_current(kr_state* st);
// The box of the region the mask was made for: the intersection of its
// layers' boxes.
const fixed_box& kx_clip_mask_region_box(const kx_clip_mask* m);
// For a fill of the box (already cut to the layers' boxes) through the
// state's region, whose layers hold `segments` segments and which has no
// mask yet: *out := the mask, when it is time to build it and the build
// succeeds, else null (the fill merges the region's edges).  Returns 0, or
// "interrupt" when Ctrl-C stopped the build (the fill ends with it).
int kx_clip_mask_consider(kr_state* st, const fixed_box& box, unsigned segments, const kx_clip_mask** out);

// Releases a layer's mask (with the layer).
void kx_clip_mask_release(kx_clip_layer* layer);

// A row target that paints the rows it gets, intersected with the mask's
// rows, in a device colour.
struct kx_masked_rows {
  kx_row_target base;
  const kx_clip_mask* mask;
  const device_color* d;
  kr_state* st;
};
void kx_masked_rows_init(kx_masked_rows* t, const kx_clip_mask* m, const device_color* d, kr_state* st);

// When to use masks: 0 as above (the default), 1 for every fill that
// would merge a region's edges, from the region's first fill on, -1
// never.  For tests, which compare the two ways.  Returns the previous
// policy.
int kx_clip_mask_set_policy(int policy);

// The largest mask kept (kx_clip_mask_max_bytes unless a test lowers it to
// see a region refused).  Returns the previous limit.
size_t kx_clip_mask_set_byte_limit(size_t bytes);

// The number of masks built so far, for tests.
unsigned kx_clip_mask_builds();

// Statistics of a built mask, for tests: 0 when the layer has none.
struct kx_clip_mask_info {
  int rows, span_rows, bit_rows, distinct_rows;
  size_t bytes;
};
int kx_clip_mask_get_info(const kx_clip_layer* layer, kx_clip_mask_info* out);
