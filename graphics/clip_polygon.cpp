// Clipping polygons by a convex polygon (Sutherland-Hodgman).
//
// Method: the clipper's edges are half-planes; every vertex of a subject
// subpath is pushed through a pipeline with one stage per half-plane.  A
// stage remembers its first and previous vertex; for each edge it receives
// it passes on the crossing point with its line (when the edge crosses it)
// and the vertex itself (when it lies inside), and when the subpath ends it
// closes the ring with the edge from the previous vertex back to the first.
// The pipeline needs no intermediate polygons, only two points per stage.
//
// Clipping a closed ring by a half-plane replaces the parts outside by
// pieces of the boundary line, which changes no winding number strictly
// inside; so the result, filled with the subject's own rule, is exactly the
// intersection, also for self-intersecting and multi-ring subjects.  The
// price is that a subject leaving and re-entering the clipper gets
// zero-width connecting edges along the boundary instead of separate rings.
//
// Inside tests use exact 128-bit cross products; crossing points are
// rounded to the nearest fixed_coord unit.
#include <cmath>

#include "graphics/polygon.h"
#include "interp/errors.h"

namespace {

using wide = __int128;

wide cross(fixed_point a, fixed_point b, fixed_point p) {
  return wide(int64_t(b.x) - a.x) * (int64_t(p.y) - a.y) - wide(int64_t(b.y) - a.y) * (int64_t(p.x) - a.x);
}

// The vertices of the path's first subpath, consecutive duplicates and a
// closing repeat of the first removed; -1 when there are more than max.
int polygon_vertices(const kx_path* p, fixed_point* out, int max) {
  const kx_subpath* sp = p->first_subpath;
  if (!sp) return 0;
  int n = 0;
  for (const kx_segment* s = sp;; s = s->next) {
    if (n == 0 || s->pt.x != out[n - 1].x || s->pt.y != out[n - 1].y) {
      if (n == max) return -1;
      out[n++] = s->pt;
    }
    if (s == sp->last) break;
  }
  while (n > 1 && out[n - 1].x == out[0].x && out[n - 1].y == out[0].y) n--;
  return n;
}

// Twice the signed area.
double area2(const fixed_point* v, int n) {
  double a = 0;
  for (int i = 1; i + 1 < n; i++) a += double(cross(v[0], v[i], v[i + 1]));
  return a;
}

struct stage {
  fixed_point first, prev;
  bool has_first, first_in, prev_in;
};

struct pipeline {
  const fixed_point* v;  // clipper vertices
  int m;
  int orient;            // +1 counter-clockwise (in the cross-product sense), -1 clockwise
  stage* st;
  kx_path* out;
  bool out_started;
  fixed_point out_last;
  int code;
};

bool inside(const pipeline& pl, int i, fixed_point p) {
  wide c = cross(pl.v[i], pl.v[(i + 1) % pl.m], p);
  return pl.orient > 0 ? c >= 0 : c <= 0;
}

fixed_point crossing(const pipeline& pl, int i, fixed_point s, fixed_point e) {
  fixed_point a = pl.v[i], b = pl.v[(i + 1) % pl.m];
  double cs = double(cross(a, b, s)), ce = double(cross(a, b, e));
  double t = cs / (cs - ce);
  return {fixed_wrap(std::llround(s.x + t * (double(e.x) - s.x))),
          fixed_wrap(std::llround(s.y + t * (double(e.y) - s.y)))};
}

void emit(pipeline& pl, fixed_point p) {
  if (!pl.out_started) {
    kx_path_add_point(pl.out, p.x, p.y);
    pl.out_started = true;
  } else if (p.x != pl.out_last.x || p.y != pl.out_last.y) {
    pl.code = kx_path_add_line(pl.out, p.x, p.y);
  }
  pl.out_last = p;
}

void push(pipeline& pl, int i, fixed_point p) {
  if (pl.code < 0) return;
  if (i == pl.m) return emit(pl, p);
  stage& s = pl.st[i];
  bool in = inside(pl, i, p);
  if (!s.has_first) {
    s.first = p;
    s.first_in = in;
    s.has_first = true;
  } else if (in != s.prev_in) {
    push(pl, i + 1, crossing(pl, i, s.prev, p));
  }
  if (in) push(pl, i + 1, p);
  s.prev = p;
  s.prev_in = in;
}

void end_ring(pipeline& pl) {
  for (int i = 0; i < pl.m; i++) {
    stage& s = pl.st[i];
    if (s.has_first && s.prev_in != s.first_in) push(pl, i + 1, crossing(pl, i, s.prev, s.first));
    s.has_first = false;
  }
  if (pl.code >= 0 && pl.out->subpath_open) pl.code = kx_path_close_subpath(pl.out);
  pl.out_started = false;
}

int clip_rings(const kx_path* subject, const fixed_point* v, int m, kx_path* out) {
  kx_path_init(out, subject->alloc_proc, subject->free_proc);
  if (m < 3) return 0;
  double a = area2(v, m);
  if (a == 0) return 0;
  stage stages[kx_convex_vertex_limit];
  for (int i = 0; i < m; i++) stages[i].has_first = false;
  pipeline pl{v, m, a > 0 ? 1 : -1, stages, out, false, {0, 0}, 0};
  for (const kx_segment* s = subject->first_subpath; s && pl.code >= 0; s = s->next) {
    if (s->kind == s_start && s != subject->first_subpath) end_ring(pl);
    push(pl, 0, s->pt);
  }
  if (pl.code >= 0 && subject->first_subpath) end_ring(pl);
  if (pl.code < 0) {
    kx_path_release(out);
    kx_path_init(out, subject->alloc_proc, subject->free_proc);
  }
  return pl.code;
}

}  // namespace

// Cyclic count of sign changes of one coordinate of the edge directions.
static int direction_changes(const fixed_point* v, int n, bool use_x) {
  int first = 0, prev = 0, count = 0;
  for (int i = 0; i < n; i++) {
    fixed_point a = v[i], b = v[(i + 1) % n];
    int64_t d = use_x ? int64_t(b.x) - a.x : int64_t(b.y) - a.y;
    int sign = d > 0 ? 1 : d < 0 ? -1 : 0;
    if (!sign) continue;
    if (!first) first = sign;
    else if (sign != prev) count++;
    prev = sign;
  }
  if (first && prev != first) count++;
  return count;
}

bool kx_path_is_convex(const kx_path* p) {
  if (p->subpath_count != 1 || p->curve_count != 0) return false;
  fixed_point v[kx_convex_vertex_limit];
  int n = polygon_vertices(p, v, kx_convex_vertex_limit);
  if (n < 0) return false;
  if (n < 3) return true;
  int turn = 0;
  for (int i = 0; i < n; i++) {
    fixed_point a = v[i], b = v[(i + 1) % n], c = v[(i + 2) % n];
    double e1 = std::hypot(double(b.x) - a.x, double(b.y) - a.y);
    double e2 = std::hypot(double(c.x) - b.x, double(c.y) - b.y);
    double k = double(cross(a, b, c));
    // |k| / edge length is how far the vertex lies off the straight line.
    if (std::fabs(k) <= 16.0 * (e1 > e2 ? e1 : e2)) continue;
    int t = k > 0 ? 1 : -1;
    if (turn == 0)
      turn = t;
    else if (t != turn)
      return false;
  }
  // Turning one way throughout is not enough (a pentagram does); a ring
  // traversed once also reverses its x and its y direction twice each.
  return direction_changes(v, n, true) <= 2 && direction_changes(v, n, false) <= 2;
}

int kx_path_clip_convex(const kx_path* subject, const kx_path* convex, kx_path* out) {
  fixed_point v[kx_convex_vertex_limit];
  int m = polygon_vertices(convex, v, kx_convex_vertex_limit);
  if (m < 0) {
    kx_path_init(out, subject->alloc_proc, subject->free_proc);
    return e_limitcheck;
  }
  return clip_rings(subject, v, m, out);
}

int kx_path_clip_box(const kx_path* subject, const fixed_box* box, kx_path* out) {
  fixed_point v[4] = {{box->x0, box->y0}, {box->x1, box->y0}, {box->x1, box->y1}, {box->x0, box->y1}};
  return clip_rings(subject, v, 4, out);
}
