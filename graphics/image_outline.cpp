// Image to outline conversion: the boundary between inked and clear pixels
// of a bitmap, traced into a Type 1 charstring.
//
// Method.  The bitmap is copied into a grid of cells with a clear border,
// rows counting upward.  Points are in quarter units (4 per pixel).  Each
// contour starts at the bottom edge of an inked cell whose lower neighbour
// is clear, 1 unit left of the cell's lower-right corner, and follows the
// boundary with the ink on its right: straight runs advance 4 units per
// cell, an outer corner is cut by a 1-by-1 diagonal and an inner corner
// (the diagonal neighbour inked) by a 3-by-3 one.  Cells passed along their
// bottom edge are marked, so every boundary is traced once and a trace ends
// when it comes back to a marked bottom edge.  Diagonal neighbours count as
// connected, so the pixels of a checkerboard make one outline.
//
// Collinear moves are merged into one pending segment before anything is
// written.  Each written point is the grid point mapped through the output
// matrix and rounded on its own, and segments are the differences of
// successive rounded points, so rounding never accumulates along a contour.
#include "graphics/image_outline.h"

#include <cmath>
#include <cstring>

#include "graphics/gstate.h"
#include "graphics/image.h"
#include "graphics/matrix.h"
#include "interp/errors.h"

namespace {

constexpr const char* cells_client = "krim2out cells";

// Type 1 charstring commands written here.
enum : uint8_t {
  cs_vmoveto = 4,
  cs_rlineto = 5,
  cs_hlineto = 6,
  cs_vlineto = 7,
  cs_closepath = 9,
  cs_escape = 12,
  cs_sbw = 7,  // after cs_escape
  cs_hsbw = 13,
  cs_endchar = 14,
  cs_rmoveto = 21,
  cs_hmoveto = 22,
};

// Directions 0 up, 1 right, 2 down, 3 left: the unit step, and the
// diagonal neighbour looked at first.
constexpr int step_x[4] = {0, 1, 0, -1}, step_y[4] = {1, 0, -1, 0};
constexpr int diag_x[4] = {-1, 1, 1, -1}, diag_y[4] = {1, 1, -1, -1};

// x rounded to the nearest integer, halves upward, within +-32767.  (x +
// 0.5 truncated toward zero would take -1 to 0: under a CTM that turns y
// downward every coordinate would move.)
int32_t round_out(double x) {
  const double v = std::floor(x + 0.5);
  if (!(v > -32767.0)) return v == v ? -32767 : 0;
  return v < 32767.0 ? int32_t(v) : 32767;
}

struct tracer {
  matrix m;  // quarter units -> output units
  uint8_t* out;
  uint32_t pos, end;
  int64_t gx, gy;          // the grid point, quarter units
  int32_t ox, oy;          // the output point
  int ux = 0, uy = 0;      // pending direction
  int64_t pending = 0;     // pending length
};

void map(const tracer& t, double x, double y, int32_t* ox, int32_t* oy) {
  float_point p;
  kr_transform_distance(x, y, &t.m, &p);
  *ox = round_out(p.x), *oy = round_out(p.y);
}

int put_number(tracer& t, int32_t v) {
  if (t.end - t.pos < 5) return e_limitcheck;
  uint8_t* o = t.out + t.pos;
  if (v >= -107 && v <= 107) {
    o[0] = uint8_t(v + 139), t.pos += 1;
  } else if (v >= 108 && v <= 1131) {
    o[0] = uint8_t(((v - 108) >> 8) + 247), o[1] = uint8_t((v - 108) & 255), t.pos += 2;
  } else if (v >= -1131 && v <= -108) {
    o[0] = uint8_t(((-v - 108) >> 8) + 251), o[1] = uint8_t((-v - 108) & 255), t.pos += 2;
  } else {
    const auto u = uint32_t(v);
    o[0] = 255, o[1] = uint8_t(u >> 24), o[2] = uint8_t(u >> 16), o[3] = uint8_t(u >> 8), o[4] = uint8_t(u);
    t.pos += 5;
  }
  return 0;
}

int put_op(tracer& t, uint8_t op) {
  if (t.pos >= t.end) return e_limitcheck;
  t.out[t.pos++] = op;
  return 0;
}

// Moves the grid point by (a, b) and writes the move or line to the
// rounded output point, choosing the shortest command.
int write_segment(tracer& t, int64_t a, int64_t b, bool move) {
  t.gx += a, t.gy += b;
  int32_t x, y;
  map(t, double(t.gx), double(t.gy), &x, &y);
  const int32_t dx = x - t.ox, dy = y - t.oy;
  t.ox = x, t.oy = y;
  if (dy == 0) {
    KR_TRY(put_number(t, dx));
    return put_op(t, move ? cs_hmoveto : cs_hlineto);
  }
  if (dx == 0) {
    KR_TRY(put_number(t, dy));
    return put_op(t, move ? cs_vmoveto : cs_vlineto);
  }
  KR_TRY(put_number(t, dx));
  KR_TRY(put_number(t, dy));
  return put_op(t, move ? cs_rmoveto : cs_rlineto);
}

// n quarter units along (ux, uy), merged with the pending segment when it
// goes the same way.
int emit(tracer& t, int ux, int uy, int n) {
  if (n == 0) return 0;
  if (ux == t.ux && uy == t.uy) {
    t.pending += n;
    return 0;
  }
  if (t.pending != 0) KR_TRY(write_segment(t, t.ux * t.pending, t.uy * t.pending, false));
  t.ux = ux, t.uy = uy, t.pending = n;
  return 0;
}

// Follows the contour whose start cell is c, from its bottom edge leftward.
// The last side stays pending: closepath draws it.
int trace(tracer& t, uint8_t* grid, int pitch, int c, uint32_t step_limit) {
  int d = 3;
  for (uint32_t steps = 0;; steps++) {
    if (steps > step_limit) return e_limitcheck;  // cannot happen for a consistent grid
    int e = 1;
    for (;; steps++) {
      if (steps > step_limit) return e_limitcheck;
      if (d == 3) {
        if (grid[c] == 2) return 0;
        grid[c] = 2;
      }
      const int diag = c + diag_y[d] * pitch + diag_x[d];
      if (grid[diag]) {  // inner corner
        KR_TRY(emit(t, step_x[d], step_y[d], 1 - e));
        KR_TRY(emit(t, diag_x[d], diag_y[d], 3));
        d = (d + 3) & 3, e = 3, c = diag;
        continue;
      }
      const int next = c + step_y[d] * pitch + step_x[d];
      if (!grid[next]) break;
      KR_TRY(emit(t, step_x[d], step_y[d], 4));
      c = next;
    }
    // Outer corner.
    const int d1 = (d + 1) & 3;
    KR_TRY(emit(t, step_x[d], step_y[d], 3 - e));
    KR_TRY(emit(t, step_x[d] + step_x[d1], step_y[d] + step_y[d1], 1));
    d = d1;
  }
}

int trace_all(tracer& t, uint8_t* grid, int width, int height) {
  const int pitch = width + 2;
  const int cells = pitch * (height + 2);
  const uint32_t step_limit = 16u * uint32_t(cells);
  for (int c = cells - 1; c >= pitch; c--) {
    if (grid[c] != 1 || grid[c - pitch] != 0) continue;
    const int col = c % pitch, row = c / pitch;
    // The start: 1 unit left of the cell's lower-right corner, where the
    // trace below expects it (its first corner cut ends 3 units further).
    t.pending = 0, t.ux = t.uy = 0;  // the last contour's closing side
    KR_TRY(write_segment(t, 4 * int64_t(col - 1) + 3 - t.gx, 4 * int64_t(row - 1) - t.gy, true));
    KR_TRY(trace(t, grid, pitch, c, step_limit));
    KR_TRY(put_op(t, cs_closepath));
  }
  return 0;
}

int header(tracer& t, int leftmost, double wx, double wy, double ox, double oy) {
  int32_t px, py, wxo, wyo, sx, sy;
  map(t, 4 * ox, 4 * oy, &px, &py);
  map(t, 4 * wx, 4 * wy, &wxo, &wyo);
  map(t, 4 * (leftmost - ox), 0, &sx, &sy);
  KR_TRY(put_number(t, sx));
  if (wyo != 0 || sy != 0) {
    KR_TRY(put_number(t, sy));
    KR_TRY(put_number(t, wxo));
    KR_TRY(put_number(t, wyo));
    KR_TRY(put_op(t, cs_escape));
    KR_TRY(put_op(t, cs_sbw));
  } else {
    KR_TRY(put_number(t, wxo));
    KR_TRY(put_op(t, cs_hsbw));
  }
  const double gy = std::trunc(4 * oy);
  t.gx = 4 * int64_t(leftmost);
  t.gy = gy > -1e15 && gy < 1e15 ? int64_t(gy) : 0;
  t.ox = sx + px, t.oy = sy + py;
  return 0;
}

}  // namespace

int kr_bitmap_to_charstring(kr_state* st, const uint8_t* bitmap, uint32_t bitmap_length, int width, int height,
                            double wx, double wy, double ox, double oy, uint8_t* out, uint32_t out_length) {
  if (width < 0 || height < 0) return e_rangecheck;
  const uint32_t raster = (uint32_t(width) + 7) / 8;
  if (uint64_t(raster) * uint32_t(height) > bitmap_length) return e_rangecheck;
  if (uint64_t(width + 2) * uint64_t(height + 2) > kx_image_max_buffer) return e_limitcheck;
  tracer t{};
  matrix scale, both;
  kr_make_scaling(4.0 * height, 4.0 * height, &scale);
  kr_matrix_multiply(&scale, &st->ctm.m, &both);
  KR_TRY(kr_matrix_invert(&both, &t.m));
  t.out = out, t.pos = 0, t.end = out_length;

  const int pitch = width + 2;
  const unsigned cells = unsigned(pitch) * unsigned(height + 2);
  auto* grid = static_cast<uint8_t*>(st->alloc_proc(cells, 1, cells_client));
  if (!grid) return e_VMerror;
  memset(grid, 0, cells);
  int leftmost = width;
  for (int r = 1; r <= height; r++) {
    const uint8_t* row = bitmap + size_t(height - r) * raster;
    for (int x = 0; x < width; x++) {
      if (!((row[x >> 3] >> (7 - (x & 7))) & 1)) continue;
      grid[r * pitch + x + 1] = 1;
      if (x < leftmost) leftmost = x;
    }
  }
  int code = header(t, leftmost, wx, wy, ox, oy);
  if (code >= 0) code = trace_all(t, grid, width, height);
  st->free_proc(grid, cells, 1, cells_client);
  if (code >= 0) code = put_op(t, cs_endchar);
  return code < 0 ? code : int(t.pos);
}
