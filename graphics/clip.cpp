// The clipping region: installation, intersection, clip, eoclip, clippath,
// initclip.
//
// Method: see graphics/clip.h for the representation.  Intersection folds
// the new path into the present region with a polygon clip whenever one of
// the two is convex, else it stacks a new layer; rectangle in rectangle is a
// box intersection.  Everything that can fail (copies, polygon clipping, the
// layer record) happens before the old region is released, so a failure
// leaves the region as it was.
#include "graphics/clip.h"

#include "graphics/clip_mask.h"
#include "graphics/ctm.h"
#include "graphics/fill.h"
#include "graphics/gstate.h"
#include "graphics/path_ops.h"
#include "graphics/polygon.h"
#include "interp/errors.h"

namespace {

constexpr const char* layer_client = "kx_clip_layer";

bool has_rect_box(const kx_path* p) {
  const fixed_box& b = p->rect_box;
  return (b.x0 | b.y0 | b.x1 | b.y1) != 0;
}

// Sets the cached box and, for a rectangle of positive area, rect_box.
void finish_region(kx_path* p) {
  fixed_box b;
  p->rect_box = {0, 0, 0, 0};
  if (kx_path_is_rectangle(p, &b) && b.x0 < b.x1 && b.y0 < b.y1) p->rect_box = b;
  if (p->first_subpath) kx_path_bbox(p, &b);
}

bool all_subpaths_closed(const kx_path* p) {
  for (const kx_subpath* sp = p->first_subpath; sp; sp = static_cast<const kx_subpath*>(sp->last->next))
    if (!sp->closed) return false;
  return true;
}

bool box_within(const fixed_box& inner, const fixed_box& outer) {
  return outer.x0 <= inner.x0 && outer.y0 <= inner.y0 && outer.x1 >= inner.x1 && outer.y1 >= inner.y1;
}

kx_clip_layer* new_layer(kr_state* st) {
  auto* l = static_cast<kx_clip_layer*>(st->alloc_proc(1, sizeof(kx_clip_layer), layer_client));
  if (l) l->mask = nullptr, l->mask_debt = 0, l->mask_edge_rows = 0, l->mask_refused = 0;
  return l;
}

// The region := `region` alone, exactly, under `rule`.  Takes region's
// segments on success.
int install_single(kr_state* st, kx_path* region, int rule) {
  kx_clip_layer* layer = new_layer(st);
  if (!layer) return e_VMerror;
  finish_region(region);
  bool convex = kx_path_is_convex(region);
  kx_clip_path* c = st->clip_path;
  kx_clip_release(c);
  layer->next = nullptr;
  layer->path = *region;
  layer->rule = static_cast<int16_t>(rule);
  c->path = *region;
  c->path.shares_segments = 1;  // the layer owns the segments
  c->rule = static_cast<int16_t>(rule);
  c->exact = 1;
  c->convex = convex;
  c->layers = layer;
  c->layer_count = 1;
  c->layers_owned = 1;
  return 0;
}

// Stacks `p` under `rule` as a new layer; `region` becomes the (superset)
// region path.  Takes the segments of both on success.
int install_layer(kr_state* st, kx_path* p, int rule, kx_path* region, int region_rule) {
  kx_clip_path* c = st->clip_path;
  if (c->layer_count == 0xFFFF) return e_limitcheck;
  kx_clip_layer* layer = new_layer(st);
  if (!layer) return e_VMerror;
  finish_region(p);
  finish_region(region);
  region->rect_box = {0, 0, 0, 0};  // not exact: never a fast path
  layer->next = c->layers;
  layer->path = *p;
  layer->rule = static_cast<int16_t>(rule);
  kx_path_release(&c->path);
  c->path = *region;
  c->rule = static_cast<int16_t>(region_rule);
  c->exact = 0;
  c->convex = kx_path_is_convex(region);
  c->layers = layer;
  c->layer_count++;
  c->layers_owned++;
  return 0;
}

// Region := rectangle a intersected with rectangle b (degenerate when they
// do not overlap, so that clippath still has a place).
int install_box_intersection(kr_state* st, const fixed_box& a, const fixed_box& b) {
  fixed_coord x0 = a.x0 > b.x0 ? a.x0 : b.x0, y0 = a.y0 > b.y0 ? a.y0 : b.y0;
  fixed_coord x1 = a.x1 < b.x1 ? a.x1 : b.x1, y1 = a.y1 < b.y1 ? a.y1 : b.y1;
  if (x1 < x0) x1 = x0;
  if (y1 < y0) y1 = y0;
  kx_path q;
  kx_path_init(&q, st->alloc_proc, st->free_proc);
  KR_TRY(kx_path_add_rectangle(&q, x0, y0, x1, y1));
  int code = install_single(st, &q, -1);
  if (code < 0) kx_path_release(&q);
  return code;
}

int clip_current_path(kr_state* st, int rule) {
  kx_path p;
  kx_path_init(&p, st->alloc_proc, st->free_proc);
  KR_TRY(kx_path_copy_flatten(st->path, &p, kx_flatness_fixed(st->flatness)));
  int code = kx_clip_intersect(st, &p, rule);
  if (code < 0) kx_path_release(&p);
  return code;
}

}  // namespace

void kx_clip_init(kx_clip_path* c, kr_alloc_proc alloc_proc, kr_free_proc free_proc) {
  kx_path_init(&c->path, alloc_proc, free_proc);
  c->rule = -1;
  c->exact = 1;
  c->convex = 0;
  c->layers = nullptr;
  c->layer_count = 0;
  c->layers_owned = 0;
}

void kx_clip_release(kx_clip_path* c) {
  kx_clip_layer* l = c->layers;
  for (unsigned i = 0; i < c->layers_owned && l; i++) {
    kx_clip_layer* next = l->next;
    kx_clip_mask_release(l);
    kx_path_release(&l->path);
    c->path.free_proc(l, 1, sizeof(kx_clip_layer), "kx_clip_release");
    l = next;
  }
  kx_path_release(&c->path);
  kx_clip_init(c, c->path.alloc_proc, c->path.free_proc);
}

void kx_clip_share(kx_clip_path* c) {
  c->layers_owned = 0;
  kx_path_share(&c->path);
}

int kx_set_clip_path(kr_state* st, kx_path* p, int rule) { return install_single(st, p, rule); }

int kx_clip_intersect(kr_state* st, kx_path* p, int rule) {
  kx_clip_path* c = st->clip_path;
  if (c->layer_count == 0) return install_single(st, p, rule);
  // An empty region stays empty.
  if (!c->path.first_subpath) {
    kx_path_release(p);
    return 0;
  }
  fixed_box pb;
  if (has_rect_box(&c->path)) {
    if (kx_path_is_rectangle(p, &pb)) {
      KR_TRY(install_box_intersection(st, c->path.rect_box, pb));
      kx_path_release(p);
      return 0;
    }
    // A closed path inside the rectangle is its own intersection with it.
    if (p->first_subpath && all_subpaths_closed(p) && kx_path_bbox(p, &pb) >= 0 &&
        box_within(pb, c->path.rect_box))
      return install_single(st, p, rule);
  }
  kx_path q;
  int q_rule;
  bool exact = c->exact;
  if (c->convex) {
    KR_TRY(kx_path_clip_convex(p, &c->path, &q));
    q_rule = rule;
  } else if (kx_path_is_convex(p)) {
    KR_TRY(kx_path_clip_convex(&c->path, p, &q));
    q_rule = c->rule;
  } else {
    fixed_box rb;
    kx_path_bbox(&c->path, &rb);
    KR_TRY(kx_path_clip_box(p, &rb, &q));
    q_rule = rule;
    exact = false;
  }
  int code = exact ? install_single(st, &q, q_rule) : install_layer(st, p, rule, &q, q_rule);
  if (code < 0) {
    kx_path_release(&q);
    return code;
  }
  if (exact) kx_path_release(p);
  return 0;
}

int kx_clip_to_rectangle(kr_state* st, fixed_coord x0, fixed_coord y0, fixed_coord x1, fixed_coord y1) {
  kx_path p;
  kx_path_init(&p, st->alloc_proc, st->free_proc);
  KR_TRY(kx_path_add_rectangle(&p, x0, y0, x1, y1));
  int code = kx_set_clip_path(st, &p, -1);
  if (code < 0) kx_path_release(&p);
  return code;
}

int kx_rect_within_clip(const kx_path* clip, fixed_coord x0, fixed_coord y0, fixed_coord x1, fixed_coord y1) {
  if (!has_rect_box(clip)) return 0;
  fixed_box b{x0 < x1 ? x0 : x1, y0 < y1 ? y0 : y1, x0 < x1 ? x1 : x0, y0 < y1 ? y1 : y0};
  return box_within(b, clip->rect_box) ? 1 : 0;
}

int kx_clip_bbox(const kr_state* st, fixed_box* out) {
  kx_path* region = &st->clip_path->path;
  if (!region->first_subpath) {
    *out = {0, 0, 0, 0};
    return 1;
  }
  return kx_path_bbox(region, out);
}

int kr_clip(kr_state* st) { return clip_current_path(st, -1); }

int kr_eoclip(kr_state* st) { return clip_current_path(st, 1); }

int kr_clippath(kr_state* st) {
  kx_path copy;
  kx_path_init(&copy, st->alloc_proc, st->free_proc);
  kx_clip_path* c = st->clip_path;
  // A stacked region keeps only an outline that contains it; the region
  // itself comes from sweeping that outline through the layers.
  int code = c->exact ? kx_path_copy(&c->path, &copy) : kx_fill_region_path(&c->path, st, c->rule, &copy);
  if (code < 0) {
    kx_path_release(&copy);
    return code;
  }
  kx_path_release(st->path);
  *st->path = copy;
  return 0;
}

int kr_initclip(kr_state* st) {
  matrix_fixed m;
  kx_state_initial_matrix(st, &m.m);
  kx_matrix_fixed_update(&m);
  double right = 0, top = 0, left = 0, bottom = 0;
  if (device* dev = st->device ? st->device->dev : nullptr) {
    left = dev->left_margin * 72.0;
    bottom = dev->bottom_margin * 72.0;
    double width = dev->x_resolution > 0 ? dev->width / double(dev->x_resolution) : 0.0;
    double height = dev->y_resolution > 0 ? dev->height / double(dev->y_resolution) : 0.0;
    right = (width - dev->right_margin) * 72.0;
    top = (height - dev->top_margin) * 72.0;
  }
  fixed_point a, b;
  kr_transform_to_fixed(&m, left, bottom, &a);
  kr_transform_to_fixed(&m, right, top, &b);
  // The page never reaches past the device's pixels.  A device whose
  // matrix is not its resolution's (an image device's, given by its maker)
  // would otherwise get a page of another size, and clippath would say so.
  // Such a page can lie far outside fixed_coord's range (an image device's
  // resolution is 1 dpi, so its "page" is width inches wide): a corner is
  // judged on its exact device position, not on the wrapped fixed value.
  if (device* dev = st->device ? st->device->dev : nullptr) {
    const int64_t w = int64_t(dev->width) * fixed_one, h = int64_t(dev->height) * fixed_one;
    float_point fa, fb;
    kr_transform_point(left, bottom, &m.m, &fa);
    kr_transform_point(right, top, &m.m, &fb);
    auto clamp = [](fixed_coord v, double exact, int64_t hi) {
      if (exact * fixed_one <= 0) return fixed_coord(0);
      if (exact * fixed_one >= double(hi)) return fixed_wrap(hi);
      return fixed_wrap(v < 0 ? 0 : v > hi ? hi : v);
    };
    a.x = clamp(a.x, fa.x, w), b.x = clamp(b.x, fb.x, w);
    a.y = clamp(a.y, fa.y, h), b.y = clamp(b.y, fb.y, h);
  }
  return kx_clip_to_rectangle(st, a.x, a.y, b.x, b.y);
}
