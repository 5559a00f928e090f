// Internals shared by the stroker (stroke.cpp) and the outline builder
// (stroke_outline.cpp).
#pragma once

#include <cstdint>

#include "graphics/fixed.h"

struct kr_state;
struct kx_path;
struct kx_line_params;
struct kx_stroke_sink;

// One end of a segment: p the point, co and ce the two cap corners, cdelta
// the cap vector (half the line width along the segment, pointing away from
// it).
struct endpoint {
  fixed_point p, co, ce, cdelta;
};

// One segment being stroked.  width is the half-width vector perpendicular
// to the segment.  Corner rule: o.co = o.p + width, o.ce = o.p - width,
// e.co = e.p - width, e.ce = e.p + width, o.cdelta = -e.cdelta; the
// outline runs o.co -> o.ce -> e.co -> e.ce.
struct partial_line {
  endpoint o, e;
  fixed_point width;
  int16_t thin;  // thinner than three quarters of a pixel
};

struct kx_stroker;
using kx_line_proc = int (*)(kx_stroker* sk, int index, partial_line* line, const partial_line* next);

struct kx_stroker {
  kr_state* st;
  const kx_line_params* lp;
  kx_line_proc line_proc;
  kx_path* target;              // where outlines go
  const kx_stroke_sink* sink;   // kx_stroke only
  bool closed;                  // the subpath being stroked is closed
  // The CTM, as the set-up classified it.
  double xx, xy, yx, yy;
  bool skewed;
  int uniform;  // 1: xx = yy, -1: xx = -yy, 0 otherwise (or skewed)
  bool reflected;
  bool thin_line;
  double hwf;  // half width * 4096
};

void kx_corner_rule(partial_line* pl);
int kx_stroke_add_segment(kx_stroker* sk, int index, partial_line* line, const partial_line* next);
int kx_stroke_fill_segment(kx_stroker* sk, int index, partial_line* line, const partial_line* next);
