// Insideness tests on flattened paths.
//
// Method: both paths are flattened (a stroke first becomes its outline,
// which is then tested under the nonzero rule).  Whether a region touches a
// closed pixel box is decided exactly, up to the rounding of doubles: the
// region touches the box when one of its edges (the closing lines of open
// subpaths included) meets the box, or else, when no edge meets it, when
// the box's centre is inside under the rule, since the winding number is
// then the same all over the box.
//
// For an aperture path A and a tested region P: when some pixel is touched
// by both, either that pixel holds part of A's boundary (then walking the
// pixels each edge of A passes through finds it), or the pixel lies wholly
// inside A and P touches it; then P's boundary, or all of P, is inside A,
// and one of P's vertices is inside A.  So the test walks A's edges pixel by
// pixel, inside the box of P widened by a pixel, asking whether P touches
// each, and then tests one vertex of every subpath of P against A.  The
// cost is the pixels along A's boundary near P times P's edges: small for
// the apertures of hit detection.
#include "graphics/inside.h"

#include <algorithm>
#include <cmath>

#include "graphics/ctm.h"
#include "graphics/gstate.h"
#include "graphics/path.h"
#include "graphics/path_aside.h"
#include "graphics/path_ops.h"
#include "graphics/stroke.h"
#include "interp/errors.h"

namespace {

struct edge {
  double x0, y0, x1, y1;
};

// Calls f(edge) for every edge of the lines-only path, closing open
// subpaths; stops early when f returns true (and returns true then).
template <class F>
bool any_edge(const kx_path* p, F f) {
  fixed_point start{}, cur{};
  bool open = false;
  auto close = [&] {
    bool hit = open && (cur.x != start.x || cur.y != start.y) && f(edge{double(cur.x), double(cur.y),
                                                                          double(start.x), double(start.y)});
    open = false;
    return hit;
  };
  for (const kx_segment* s = p->first_subpath; s; s = s->next) {
    if (s->kind == s_start) {
      if (close()) return true;
      start = cur = s->pt;
      continue;
    }
    open = s->kind != s_line_close;
    if (f(edge{double(cur.x), double(cur.y), double(s->pt.x), double(s->pt.y)})) return true;
    cur = s->pt;
  }
  return close();
}

// Liang-Barsky: does the segment meet the closed box?
bool segment_meets_box(const edge& e, const fixed_box& b) {
  double t0 = 0, t1 = 1;
  const double dx = e.x1 - e.x0, dy = e.y1 - e.y0;
  auto clip = [&](double p, double q) {
    if (p == 0) return q >= 0;
    const double r = q / p;
    if (p < 0) {
      if (r > t1) return false;
      t0 = std::max(t0, r);
    } else {
      if (r < t0) return false;
      t1 = std::min(t1, r);
    }
    return true;
  };
  return clip(-dx, e.x0 - b.x0) && clip(dx, b.x1 - e.x0) && clip(-dy, e.y0 - b.y0) && clip(dy, b.y1 - e.y0);
}

int winding_at(const kx_path* p, double x, double y) {
  int w = 0;
  any_edge(p, [&](const edge& e) {
    if ((e.y0 <= y) != (e.y1 <= y)) {
      const double cross = (e.x1 - e.x0) * (y - e.y0) - (x - e.x0) * (e.y1 - e.y0);
      if (e.y1 > e.y0 && cross > 0) w++;
      if (e.y1 <= e.y0 && cross < 0) w--;
    }
    return false;
  });
  return w;
}

bool inside_rule(int winding, int rule) { return (winding & rule) != 0; }

bool boxes_meet(const fixed_box& a, const fixed_box& b) {
  return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}

// A flattened path and its box.
struct region {
  kx_path* flat;
  int rule;
  fixed_box box;
  bool empty;
};

bool touches(const region& r, const fixed_box& pixel) {
  if (r.empty || !boxes_meet(r.box, pixel)) return false;
  if (any_edge(r.flat, [&](const edge& e) { return segment_meets_box(e, pixel); })) return true;
  const double cx = (double(pixel.x0) + pixel.x1) / 2, cy = (double(pixel.y0) + pixel.y1) / 2;
  return inside_rule(winding_at(r.flat, cx, cy), r.rule);
}

fixed_box pixel_box(int64_t ix, int64_t iy) {
  return {fixed_wrap(ix * fixed_one), fixed_wrap(iy * fixed_one), fixed_wrap((ix + 1) * fixed_one),
          fixed_wrap((iy + 1) * fixed_one)};
}

// Walks the pixels the edge passes through, inside the box `within`; true
// as soon as the region touches one.
bool edge_pixels_touch(const edge& e, const fixed_box& within, const region& r) {
  // Clip the edge to the box first (Liang-Barsky again, keeping the part).
  double t0 = 0, t1 = 1;
  const double dx = e.x1 - e.x0, dy = e.y1 - e.y0;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {e.x0 - within.x0, within.x1 - e.x0, e.y0 - within.y0, within.y1 - e.y0};
  for (int i = 0; i < 4; i++) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0) t0 = std::max(t0, t);
    else t1 = std::min(t1, t);
  }
  if (t0 > t1) return false;
  const double sx = (e.x0 + t0 * dx) / fixed_one, sy = (e.y0 + t0 * dy) / fixed_one;
  const double ex = (e.x0 + t1 * dx) / fixed_one, ey = (e.y0 + t1 * dy) / fixed_one;
  int64_t ix = int64_t(std::floor(sx)), iy = int64_t(std::floor(sy));
  const int64_t jx = int64_t(std::floor(ex)), jy = int64_t(std::floor(ey));
  const int step_x = ex > sx ? 1 : -1, step_y = ey > sy ? 1 : -1;
  const double ddx = std::fabs(ex - sx), ddy = std::fabs(ey - sy);
  const double delta_x = ddx > 0 ? 1 / ddx : INFINITY, delta_y = ddy > 0 ? 1 / ddy : INFINITY;
  double next_x = ddx > 0 ? (step_x > 0 ? ix + 1 - sx : sx - ix) * delta_x : INFINITY;
  double next_y = ddy > 0 ? (step_y > 0 ? iy + 1 - sy : sy - iy) * delta_y : INFINITY;
  // Every step moves one pixel nearer the end pixel, so this many suffice.
  for (int64_t n = std::abs(jx - ix) + std::abs(jy - iy); n >= 0; n--) {
    if (touches(r, pixel_box(ix, iy))) return true;
    if (ix == jx && iy == jy) break;
    if (next_x < next_y) {
      ix += step_x;
      next_x += delta_x;
    } else {
      iy += step_y;
      next_y += delta_y;
    }
  }
  return false;
}

bool region_meets_aperture(const region& tested, const region& aperture) {
  if (tested.empty || aperture.empty) return false;
  fixed_box within = tested.box;
  within.x0 = fixed_sub(within.x0, fixed_one);
  within.y0 = fixed_sub(within.y0, fixed_one);
  within.x1 = fixed_add(within.x1, fixed_one);
  within.y1 = fixed_add(within.y1, fixed_one);
  if (!boxes_meet(within, aperture.box)) return false;
  if (any_edge(aperture.flat, [&](const edge& e) { return edge_pixels_touch(e, within, tested); })) return true;
  for (const kx_segment* s = tested.flat->first_subpath; s; s = s->next)
    if (s->kind == s_start && static_cast<const kx_subpath*>(s)->last != s &&
        inside_rule(winding_at(aperture.flat, s->pt.x, s->pt.y), aperture.rule))
      return true;
  return false;
}

// The flattened form of p in tmp (or p itself when it has no curves).
int make_region(kr_state* st, kx_path* p, int rule, kx_path* tmp, region* out) {
  kx_path_init(tmp, st->alloc_proc, st->free_proc);
  out->flat = p;
  if (kx_path_has_curves(p)) {
    KR_TRY(kx_path_copy_flatten(p, tmp, kx_flatness_fixed(st->flatness)));
    out->flat = tmp;
  }
  out->rule = rule;
  out->empty = kx_path_has_no_segments(out->flat);
  out->box = {};
  if (!out->empty) KR_TRY(kx_path_bbox(out->flat, &out->box));
  return 0;
}

int test(kr_state* st, kx_path* path, int rule, const kr_aperture* a, bool* inside) {
  kx_path tmp, atmp;
  region r, ar;
  int code = make_region(st, path, rule, &tmp, &r);
  if (code >= 0) {
    if (!a->path) {
      *inside = touches(r, a->pixel);
    } else {
      code = make_region(st, a->path, -1, &atmp, &ar);
      if (code >= 0) *inside = region_meets_aperture(r, ar);
      kx_path_release(&atmp);
    }
  }
  kx_path_release(&tmp);
  return code;
}

struct outline_job {
  const kx_path* path;
  kx_path* outline;
};

}  // namespace

void kr_aperture_point(kr_state* st, double x, double y, kr_aperture* out) {
  fixed_point p;
  kr_transform_to_fixed(&st->ctm, x, y, &p);
  const fixed_coord px = p.x & ~(fixed_one - 1), py = p.y & ~(fixed_one - 1);
  out->path = nullptr;
  out->pixel = {px, py, fixed_add(px, fixed_one), fixed_add(py, fixed_one)};
}

void kr_aperture_path(kx_path* path, kr_aperture* out) {
  out->path = path;
  out->pixel = {};
}

int kr_inside_fill(kr_state* st, kx_path* path, int rule, const kr_aperture* a, bool* inside) {
  *inside = false;
  return test(st, path, rule, a, inside);
}

int kr_inside_stroke(kr_state* st, const kx_path* path, const matrix* m, const kr_aperture* a, bool* inside) {
  *inside = false;
  kx_path outline;
  kx_path_init(&outline, st->alloc_proc, st->free_proc);
  outline_job job{path, &outline};
  int code = kr_under_matrix(
      st, m,
      [](kr_state* s, void* closure) {
        auto* j = static_cast<outline_job*>(closure);
        return kx_stroke_add(j->path, j->outline, s);
      },
      &job);
  if (code >= 0) code = test(st, &outline, -1, a, inside);
  kx_path_release(&outline);
  return code;
}
