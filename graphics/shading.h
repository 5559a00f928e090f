// Smooth shadings as paint sources: function-based (type 1), axial (2) and
// radial (3).
//
// Every device pixel painted takes the colour of the shading at its centre,
// mapped back into shading space.  Axial and radial shadings take it from a
// table of kx_shading_steps + 1 colours over the parameter t0 .. t1, made
// when the shading is set up, and render each table entry for the device
// once (halftoned on a device of few colours); a function-based shading
// asks its colour procedure at every pixel and renders it when it differs
// from its neighbour's.  Runs of pixels of one device colour go to the
// device as one rectangle.
//
// Where the shading is not defined - beyond the ends of an axial or radial
// shading without Extend, outside the Domain of a function-based one,
// outside the BBox - nothing is painted, or the Background colour when the
// shading has one to use (a shading pattern).  Degenerate shadings (an
// axis of length zero, two circles where no circle between them passes
// through a point, a singular matrix) paint nothing there.
#pragma once

#include <cstdint>

#include "graphics/color.h"

constexpr int kx_shading_steps = 1024;

struct kx_shading {
  uint8_t type;          // 1, 2 or 3
  double inv[6];         // device space to shading space
  double coords[6];      // 2: x0 y0 x1 y1; 3: x0 y0 r0 x1 y1 r1
  bool extend[2];
  double domain[4];      // 1: x0 x1 y0 y1
  double to_domain[6];   // 1: shading space to the domain (Matrix inverted)
  bool has_bbox;
  double bbox[4];
  bool has_background;
  color background;
  color table[kx_shading_steps + 1];  // 2, 3: the colours at s = k / steps
  // 1: the colour at a point of the domain.
  void (*color_at)(const void* ctx, double x, double y, color* out);
  void* ctx;
  void (*release_ctx)(void* ctx);
  // The table rendered for the device, filled as it is needed.
  device_color rendered[kx_shading_steps + 1];
  uint8_t rendered_valid[kx_shading_steps + 1];
};

// The inverse of an affine matrix [a b c d tx ty]: false when it has none
// (or it is not finite).
bool kx_invert_affine(const double m[6], double out[6]);
// The matrix m maps shading space to device space: inv gets its inverse;
// false when it has none.
bool kx_shading_set_matrix(kx_shading* sh, const double m[6]);
int kx_shading_paint(const kx_paint_source* s, const device_color* d, int x, int y, int w, int h, kr_state* st);
void kx_shading_free(void* sh);

// The parameter s (0 .. 1 between the ends, beyond them where extended) of
// a point of shading space, for axial and radial shadings; false where the
// shading does not reach.
bool kx_shading_parameter(const kx_shading* sh, double x, double y, double* s);
