// Low-level drawing: geometry in device space to device procedure calls.
//
// Filling, stroking and images draw only through these.  A pixel is
// painted when its centre lies inside the shape: for a trapezoid, row iy
// when y0 < iy + 1/2 <= y0 + h and column ix when left < ix + 1/2 <= right
// at the row's centre (sides evaluated with exact floor divisions), so
// shapes that share an edge never paint a pixel twice and never leave a gap.
// Everything is clipped to the device's pixels [0, width) x [0, height)
// before the device sees it (devices do not clip).
//
// Colours: a pure device colour (ht_level 0) goes to the device's
// fill_rectangle; a halftone is copied from its tile (loaded beforehand by
// kx_color_load) with copy_mono, or tiled with tile_rectangle (the default
// tiling when the device refuses), in the state's halftone phase.
//
// Results are 0 or the device's first negative code.
#pragma once

#include <cstdint>

#include "graphics/fixed.h"

struct kr_state;
struct device_color;

// The rectangle x <= px < x + w, y <= py < y + h in pixels.
int kx_fill_rectangle(int x, int y, int w, int h, const device_color* d, kr_state* st);
// The trapezoid with bottom edge [x0, x0 + w0] at y0 and top edge
// [x1, x1 + w1] at y0 + h, straight sides between; with swap_axes set x
// and y (and widths and heights) are exchanged before painting.
int kx_fill_trapezoid(fixed_coord x0, fixed_coord w0, fixed_coord y0, fixed_coord x1, fixed_coord w1,
                      fixed_coord h, bool swap_axes, const device_color* d, kr_state* st);
// One side of a band: the line through (x, y) whose x grows by dx as y
// grows by dy (dy > 0), so that x at any height is x + floor((y' - y) dx /
// dy) however far the band lies from (x, y).
struct kx_fill_side {
  int64_t x, y, dx, dy;
};
// q = floor(a * b / c) and r = a * b - q * c (0 <= r < c), for c > 0,
// exactly (in 128 bits when the product does not fit 64).
void kx_floor_div(int64_t a, int64_t b, int64_t c, int64_t* q, int64_t* r);
// x of the side at height y: x + floor((y - side.y) dx / dy), exactly.
int64_t kx_side_x_at(const kx_fill_side& side, int64_t y);
// The first pixel column (or row) whose centre lies beyond v: a span whose
// side is at v covers the pixels from there on (a centre on the side
// belongs to the span before it).
inline int64_t kx_pixel_after(int64_t v) { return (v + fixed_half) >> fixed_shift; }
// The region between two sides for y_lo < centre <= y_hi, with the pixel
// rule of kx_fill_trapezoid.  Shapes whose shared edge is given as the same
// line paint every pixel centre on it exactly once, wherever their bands
// begin and end.
int kx_fill_between(const kx_fill_side& left, const kx_fill_side& right, int64_t y_lo, int64_t y_hi,
                    bool swap_axes, const device_color* d, kr_state* st);
// The sides of kx_fill_trapezoid's trapezoid, which covers y0 < y <= y0 + h.
void kx_trapezoid_sides(fixed_coord x0, fixed_coord w0, fixed_coord y0, fixed_coord x1, fixed_coord w1,
                        fixed_coord h, kx_fill_side* left, kx_fill_side* right);
// Where pixel rows go instead of the device: kx_fill_between_to hands the
// same pixels kx_fill_between would paint (rows [0, height), columns
// [0, width)) to `rows` as runs of rows that cover the same columns,
// columns x0 <= x < x1 of rows row0 <= y < row1, bottom to top; a negative
// result ends the walk and is returned.
struct kx_row_target {
  int (*rows)(kx_row_target* t, int row0, int row1, int x0, int x1);
  int width, height;
};
int kx_fill_between_to(const kx_fill_side& left, const kx_fill_side& right, int64_t y_lo, int64_t y_hi,
                       kx_row_target* t);
// A thin line: the pixels of a one-pixel-wide band along it, from the
// pixel that holds one end to the pixel that holds the other (a line
// within one pixel row: that row, between those pixels inclusive).
int kx_draw_line(fixed_coord x0, fixed_coord y0, fixed_coord x1, fixed_coord y1, const device_color* d,
                 kr_state* st);
// Lengthens the segment a-b along its major axis (x when |dx| > |dy|, else
// y) so that it runs from the outer edge of the pixel holding one end to
// the outer edge of the pixel holding the other, on the same line.  The
// ends come back ordered along that axis (a first); true when it is x.
bool kx_extend_to_pixels(fixed_point* a, fixed_point* b);

// floor(a * b / c) and a * b - c * floor(a * b / c), computed in double
// precision and truncated to 32 bits (0 when c is 0 or the quotient does
// not fit a 64-bit integer).
int32_t kx_mult_quo(int32_t a, int32_t b, int32_t c);
int32_t kx_mult_rem(int32_t a, int32_t b, int32_t c);
