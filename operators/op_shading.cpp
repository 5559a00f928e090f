// Shading dictionaries: ShadingType 1 (function-based), 2 (axial) and 3
// (radial), read into the library's shading record (graphics/shading.h)
// for a shading pattern or shfill (lib/kr_pattern.ps paints shfill as a
// shading pattern filling the clipping region).
//
// The colour space is a device space or a CIE-based one (painted as its
// device counterpart); other spaces are "rangecheck", as are the other
// shading types.  Coordinates, Domain, BBox, Background and the function
// results are checked to be finite numbers; a radius below zero is
// "rangecheck".  Background paints where a shading pattern's shading does
// not reach; shfill ignores it.  The transfer procedures are not applied
// to shaded colours.
#include "operators/op_shading.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "graphics/pattern.h"
#include "graphics/shading.h"
#include "interp/objutil.h"
#include "operators/op_colorspace.h"
#include "operators/op_function.h"
#include "operators/op_gstate.h"
#include "operators/op_support.h"

namespace {

struct function_ctx {
  shading_function fn;
  cspace cs;
};

int numbers(const ref* dict, const char* key, double* out, int n, bool required) {
  return dict_numbers(dict, key, out, n, n, nullptr, required);
}

int extend_of(const ref* dict, bool out[2]) {
  out[0] = out[1] = false;
  ref* v;
  if (!dict_get_text(dict, "Extend", &v)) return 0;
  if (!r_is_array_like(v)) return e_typecheck;
  CHECK_READ(v);
  if (v->size != 2) return e_rangecheck;
  for (unsigned i = 0; i < 2; i++) {
    ref e;
    fetch_element_unchecked(v, i, &e);
    CHECK_TYPE(&e, t_boolean);
    out[i] = e.value != 0;
  }
  return 0;
}

void components_color(const cspace& cs, const double* v, color* out) {
  float f[cs_max_comps];
  for (int i = 0; i < cs.ncomp; i++) {
    const double x = v[i];
    f[i] = std::isfinite(x) ? float(x) : cs.lo[i];
  }
  cspace_device_color(cs.family, cs.ncomp, f, cs.lo, cs.hi, out);
}

void function_color(const void* ctx, double x, double y, color* out) {
  const auto* fc = static_cast<const function_ctx*>(ctx);
  const double in[2] = {x, y};
  double v[function_max_outputs];
  shading_function_eval(&fc->fn, in, v);
  components_color(fc->cs, v, out);
}

void free_ctx(void* ctx) {
  auto* fc = static_cast<function_ctx*>(ctx);
  if (!fc) return;
  shading_function_free(&fc->fn);
  std::free(fc);
}

// The 1-input shadings: coordinates, extent and the colour table.
int build_1d(const ref* shading, const cspace& cs, int type, kx_shading* sh) {
  KR_TRY(numbers(shading, "Coords", sh->coords, type == 2 ? 4 : 6, true));
  if (type == 3 && (sh->coords[2] < 0 || sh->coords[5] < 0)) return e_rangecheck;
  double domain[2] = {0, 1};
  int r = numbers(shading, "Domain", domain, 2, false);
  if (r < 0) return r;
  KR_TRY(extend_of(shading, sh->extend));
  ref* entry;
  if (!dict_get_text(shading, "Function", &entry)) return e_rangecheck;
  shading_function fn;
  KR_TRY(shading_function_build(entry, 1, cs.ncomp, &fn));
  for (int k = 0; k <= kx_shading_steps; k++) {
    const double t = domain[0] + (domain[1] - domain[0]) * k / kx_shading_steps;
    double v[function_max_outputs];
    shading_function_eval(&fn, &t, v);
    components_color(cs, v, &sh->table[k]);
  }
  shading_function_free(&fn);
  return 0;
}

int build_function_based(const ref* shading, const cspace& cs, kx_shading* sh) {
  sh->domain[0] = 0, sh->domain[1] = 1, sh->domain[2] = 0, sh->domain[3] = 1;
  int r = numbers(shading, "Domain", sh->domain, 4, false);
  if (r < 0) return r;
  if (sh->domain[0] > sh->domain[1] || sh->domain[2] > sh->domain[3]) return e_rangecheck;
  double m[6] = {1, 0, 0, 1, 0, 0};
  r = numbers(shading, "Matrix", m, 6, false);
  if (r < 0) return r;
  if (!kx_invert_affine(m, sh->to_domain)) return e_undefinedresult;
  ref* entry;
  if (!dict_get_text(shading, "Function", &entry)) return e_rangecheck;
  auto* fc = static_cast<function_ctx*>(std::calloc(1, sizeof(function_ctx)));
  if (!fc) return e_VMerror;
  fc->cs = cs;
  const int code = shading_function_build(entry, 2, cs.ncomp, &fc->fn);
  if (code < 0) {
    std::free(fc);
    return code;
  }
  sh->color_at = function_color;
  sh->ctx = fc;
  sh->release_ctx = free_ctx;
  return 0;
}

int build(const ref* shading, const double m[6], bool use_background, kx_shading* sh) {
  CHECK_TYPE(shading, t_dict);
  CHECK_READ(shading);
  ref* v;
  if (!dict_get_text(shading, "ShadingType", &v)) return e_rangecheck;
  CHECK_TYPE(v, t_integer);
  const int type = int(r_int(v));
  if (type < 1 || type > 3) return e_rangecheck;
  if (!dict_get_text(shading, "ColorSpace", &v)) return e_rangecheck;
  cspace cs, base;
  bool is_pattern = false;
  KR_TRY(cspace_parse(v, &cs, &base, &is_pattern));
  if (is_pattern || cs.family > cs_cmyk) return e_rangecheck;
  double bg[cs_max_comps];
  int r = numbers(shading, "Background", bg, cs.ncomp, false);
  if (r < 0) return r;
  if (r == 0 && use_background) {
    sh->has_background = true;
    components_color(cs, bg, &sh->background);
  }
  r = numbers(shading, "BBox", sh->bbox, 4, false);
  if (r < 0) return r;
  sh->has_bbox = r == 0;
  if (sh->has_bbox) {
    if (sh->bbox[0] > sh->bbox[2]) std::swap(sh->bbox[0], sh->bbox[2]);
    if (sh->bbox[1] > sh->bbox[3]) std::swap(sh->bbox[1], sh->bbox[3]);
  }
  KR_TRY(type == 1 ? build_function_based(shading, cs, sh) : build_1d(shading, cs, type, sh));
  sh->type = uint8_t(type);
  // A singular matrix paints nothing.
  if (!kx_shading_set_matrix(sh, m)) sh->type = 0;
  return 0;
}

// shading .shfillcheck shading: shfill's checks before it changes anything.
int op_shfillcheck(ref* op) {
  double identity[6] = {1, 0, 0, 1, 0, 0};
  auto* sh = static_cast<kx_shading*>(std::calloc(1, sizeof(kx_shading)));
  if (!sh) return e_VMerror;
  const int code = build(op, identity, false, sh);
  kx_shading_free(sh);
  return code;
}

int shading_init(ref*) {
  ref op;
  make_internal_op(&op, op_shfillcheck);
  op_set_internal_owner(op_shfillcheck, "shfill");
  initial_enter_name(".shfillcheck", &op);
  return 0;
}

}  // namespace

int shading_make_source(const ref* pattern, const double m[6], uint32_t handle) {
  ref* shading;
  if (!dict_get_text(pattern, "Shading", &shading)) return e_rangecheck;
  ref* own;
  const bool for_shfill = dict_get_text(pattern, ".shfill", &own) && r_has_type(own, t_boolean) && own->value;
  auto* sh = static_cast<kx_shading*>(std::calloc(1, sizeof(kx_shading)));
  if (!sh) return e_VMerror;
  const int code = build(shading, m, !for_shfill, sh);
  if (code < 0) {
    kx_shading_free(sh);
    return code;
  }
  return kr_pattern_store(handle, current_gstate(), kx_shading_paint, sh, sizeof(kx_shading), kx_shading_free);
}

extern const op_def op_defs_shading[] = {
    {nullptr, shading_init},
};
