// Pattern operators: the internal steps that makepattern, setpattern and
// painting with a pattern take (lib/kr_pattern.ps holds the procedures).
//
//   dict matrix  .patternimpl   impl      checks a pattern dictionary and
//                                         makes its Implementation: [serial
//                                         matrix], the matrix from pattern
//                                         space to device space
//   pattern  .patternneeded  pattern bool   whether a tiling cell must be
//                                         recorded for the current device;
//                                         a shading pattern's source is made
//                                         here at once
//   pattern  .patternbegin   pattern      (after gsave) installs the cell
//                                         device and pattern space
//   .patternend, .patternabort            the recording is over (after
//                                         grestore): it goes into the cache,
//                                         or is dropped
//   pattern  .patterndrop                 forgets a pattern's sources
//
// setcolor with a pattern runs lib/kr_pattern.ps's .patternrender after it
// (pattern_schedule_render), which records the cell once per device: so a
// PaintProc runs through the execution stack like every other procedure,
// never through a recursive call of the interpreter.  A PaintProc that
// paints with its own pattern (directly or through others) finds it being
// recorded: "limitcheck".
#include "operators/op_pattern.h"

#include <cmath>

#include "devices/device_manage.h"
#include "graphics/ctm.h"
#include "graphics/path_ops.h"
#include "graphics/pattern.h"
#include "interp/names.h"
#include "interp/objutil.h"
#include "operators/op_color.h"
#include "operators/op_color2.h"
#include "operators/op_colorspace.h"
#include "operators/op_gstate.h"
#include "operators/op_shading.h"
#include "operators/op_support.h"

namespace {

constexpr uint32_t serial_flag = 0x80000000u;
uint32_t next_serial;
// Operand stack depth below the pattern of each recording under way.
int depth_below[kx_pattern_max_nesting];

kr_state* gs() { return current_gstate(); }

int number_of(const ref* dict, const char* key, double* out) {
  ref* v;
  if (!dict_get_text(dict, key, &v)) return e_rangecheck;
  float f;
  KR_TRY(fetch_real(v, &f));
  if (!std::isfinite(f)) return e_rangecheck;
  *out = f;
  return 0;
}

int integer_of(const ref* dict, const char* key, int lo, int hi, int* out) {
  ref* v;
  if (!dict_get_text(dict, key, &v)) return e_rangecheck;
  CHECK_TYPE(v, t_integer);
  if (r_int(v) < lo || r_int(v) > hi) return e_rangecheck;
  *out = int(r_int(v));
  return 0;
}

int numbers_of(const ref* array, int n, double* out) {
  if (!r_is_array_like(array)) return e_typecheck;
  CHECK_READ(array);
  if (array->size != n) return e_rangecheck;
  for (int i = 0; i < n; i++) {
    ref e;
    fetch_element_unchecked(array, unsigned(i), &e);
    float f;
    KR_TRY(fetch_real(&e, &f));
    if (!std::isfinite(f)) return e_rangecheck;
    out[i] = f;
  }
  return 0;
}

int pattern_type(const ref* dict, int* out) { return integer_of(dict, "PatternType", 1, 2, out); }

int check_tiling(const ref* dict) {
  int v;
  KR_TRY(integer_of(dict, "PaintType", 1, 2, &v));
  KR_TRY(integer_of(dict, "TilingType", 1, 3, &v));
  ref* bbox;
  if (!dict_get_text(dict, "BBox", &bbox)) return e_rangecheck;
  double b[4];
  KR_TRY(numbers_of(bbox, 4, b));
  double step;
  KR_TRY(number_of(dict, "XStep", &step));
  if (step == 0) return e_rangecheck;
  KR_TRY(number_of(dict, "YStep", &step));
  if (step == 0) return e_rangecheck;
  ref* proc;
  if (!dict_get_text(dict, "PaintProc", &proc)) return e_rangecheck;
  if (!r_is_array_like(proc) || !r_has_attrs(proc, a_executable)) return e_typecheck;
  return 0;
}

// The Implementation's matrix, as doubles.
int impl_matrix(const ref* pattern, double m[6]) {
  ref* impl;
  if (!dict_get_text(pattern, "Implementation", &impl) || !r_has_type(impl, t_array) || impl->size != 2)
    return e_typecheck;
  ref e;
  fetch_element_unchecked(impl, 1, &e);
  return numbers_of(&e, 6, m);
}

int geometry_of(const ref* pattern, kx_pattern_geometry* g) {
  KR_TRY(check_tiling(pattern));
  KR_TRY(impl_matrix(pattern, g->m));
  ref* bbox;
  (void)dict_get_text(pattern, "BBox", &bbox);
  KR_TRY(numbers_of(bbox, 4, g->bbox));
  KR_TRY(number_of(pattern, "XStep", &g->xstep));
  KR_TRY(number_of(pattern, "YStep", &g->ystep));
  int paint;
  KR_TRY(integer_of(pattern, "PaintType", 1, 2, &paint));
  g->uncoloured = paint == 2;
  return 0;
}

// dict matrix -> impl
int op_patternimpl(ref* op) {
  CHECK_TYPE(op - 1, t_dict);
  CHECK_READ(op - 1);
  int type;
  KR_TRY(pattern_type(op - 1, &type));
  if (type == 1) {
    KR_TRY(check_tiling(op - 1));
  } else {
    ref* shading;
    if (!dict_get_text(op - 1, "Shading", &shading)) return e_rangecheck;
    CHECK_TYPE(shading, t_dict);
  }
  double m[6];
  KR_TRY(numbers_of(op, 6, m));
  ref* cells = alloc_refs(2, "makepattern");
  if (!cells) return e_VMerror;
  next_serial = (next_serial + 1) & ~serial_flag;
  if (next_serial == 0) next_serial = 1;
  make_int(&cells[0], int32_t(next_serial));
  cells[1] = *op;
  make_tasv(op - 1, ta_array, 2, vm_off(cells));
  pop_to(op, 1);
  return 0;
}

bool current_is_pattern_of(uint32_t handle) { return kr_color_is_pattern(gs()) && kr_currentpattern(gs()) == handle; }

// pattern -> pattern bool
int op_patternneeded(ref* op) {
  CHECK_TYPE(op, t_dict);
  CHECK_OSTACK(op, 1);
  const uint32_t handle = pattern_handle_of(op);
  int type;
  KR_TRY(pattern_type(op, &type));
  bool needed = false, made = false;
  if (!kr_pattern_ready(handle, gs())) {
    if (type == 2) {
      double m[6];
      KR_TRY(impl_matrix(op, m));
      KR_TRY(shading_make_source(op, m, handle));
      made = true;
    } else {
      if (kr_pattern_cell_recording(handle)) return e_limitcheck;
      needed = true;
    }
  }
  make_bool(op + 1, needed);
  os_top = op + 1;
  // The current colour finds the source just made.
  return made && current_is_pattern_of(handle) ? color_transfer_remap() : 0;
}

// pattern -> pattern, after gsave.
int op_patternbegin(ref* op) {
  CHECK_TYPE(op, t_dict);
  kx_pattern_geometry g;
  KR_TRY(geometry_of(op, &g));
  device* dev;
  double cm[6];
  KR_TRY(kr_pattern_cell_begin(gs(), pattern_handle_of(op), &g, alloc, &dev, cm));
  depth_below[kr_pattern_cell_depth() - 1] = os_count() - 1;
  int code = kr_setdevice(gs(), dev);
  matrix m;
  kr_make_identity(&m);
  mcoef_set(m.xx, cm[0]), mcoef_set(m.xy, cm[1]), mcoef_set(m.yx, cm[2]), mcoef_set(m.yy, cm[3]);
  mcoef_set(m.tx, cm[4]), mcoef_set(m.ty, cm[5]);
  if (code >= 0) code = kr_setmatrix(gs(), &m);
  if (code >= 0) code = kr_newpath(gs());
  if (code < 0) kr_pattern_cell_abort();
  return code < 0 ? code : 0;
}

// What the PaintProc left on the operand stack goes.
void trim_operands() {
  const int depth = kr_pattern_cell_depth();
  if (depth == 0) return;
  const int below = depth_below[depth - 1];
  if (os_count() > below) os_top = os_base + below - 1;
}

int op_patternend(ref*) {
  trim_operands();
  KR_TRY(kr_pattern_cell_end());
  // The current colour finds its cell now.
  return color_transfer_remap();
}

int op_patternabort(ref*) {
  trim_operands();
  kr_pattern_cell_abort();
  return 0;
}

int op_patterndrop(ref* op) {
  CHECK_TYPE(op, t_dict);
  kr_pattern_forget(pattern_handle_of(op));
  pop_to(op, 1);
  return 0;
}

}  // namespace

uint32_t pattern_handle_of(const ref* dict) {
  if (!r_has_type(dict, t_dict)) return 0;
  ref* impl;
  if (dict_get_text(dict, "Implementation", &impl) && r_has_type(impl, t_array) && impl->size == 2) {
    ref serial;
    fetch_element_unchecked(impl, 0, &serial);
    if (r_has_type(&serial, t_integer)) return uint32_t(r_int(&serial)) | serial_flag;
  }
  return dict->value;
}

int pattern_schedule_render(const ref* pattern) {
  if (!r_has_type(pattern, t_dict) || !(pattern_handle_of(pattern) & serial_flag)) return 0;
  ref name;
  KR_TRY(name_enter_text(".patternrender", &name));
  ref* proc;
  if (dict_find(systemdict_slot(), &name, &proc) != 1) return 0;
  CHECK_ESTACK(1);
  if (os_top >= os_limit) return e_stackoverflow;
  *++os_top = *pattern;
  *++es_top = *proc;
  return estack_changed;
}

int pattern_paint_ready(op_proc self) {
  kr_state* st = gs();
  if (!kr_color_is_pattern(st) || st->in_cachedevice) return 0;
  const ref* pattern = color2_current_pattern();
  if (!pattern) return 0;
  const uint32_t handle = pattern_handle_of(pattern);
  if (!(handle & serial_flag)) return 0;
  if (kr_pattern_ready(handle, st)) {
    kx_pattern_bind(st->dev_color, st);
    return 0;
  }
  // Painting with a pattern from inside its own PaintProc.
  if (kr_pattern_cell_recording(handle)) return e_limitcheck;
  unsigned index = 1;
  while (index < op_def_count && op_def_table[index]->proc != self) index++;
  if (index == op_def_count) return e_undefined;
  CHECK_ESTACK(2);
  make_tasv(++es_top, ta_operator, static_cast<uint16_t>(index), index);
  const int code = pattern_schedule_render(pattern);
  if (code != estack_changed) es_top--;
  return code;
}

extern const op_def op_defs_pattern[] = {
    {"0.patternabort", op_patternabort},
    {"1.patternbegin", op_patternbegin},
    {"1.patterndrop", op_patterndrop},
    {"0.patternend", op_patternend},
    {"2.patternimpl", op_patternimpl},
    {"1.patternneeded", op_patternneeded},
    {nullptr, nullptr},
};
