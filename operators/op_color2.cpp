// The Level 2 colour operators: setcolorspace, currentcolorspace, setcolor
// and currentcolor.
//
// The space lives in the interpreter's graphics state (gstate_refs.color2)
// beside the Level 1 record of the colour as given; the library holds the
// colour it paints.  Setting a colour converts it through the space
// (op_colorspace.h) and then runs the transfer procedures like every other
// colour change (op_color.h).  Where a conversion needs a PostScript
// procedure - a tint transform, an Indexed lookup procedure - a colour job
// (op_colorjob.h) runs it through the execution stack, and its finish
// installs the space or the colour when the procedure is done, so a
// procedure that fails leaves the graphics state as it was.
//
// Pattern colours.  In a Pattern space setcolor takes a pattern dictionary
// (and for an uncoloured pattern, PaintType 2, the components of a colour
// in the underlying space below it).  The dictionary is kept in
// gstate_refs.color2.pattern; the library's colour becomes a pattern colour
// (kr_setpatterncolor) whose handle is the pattern's (op_pattern.h), and
// which paints from the pattern's cell or shading for the device, in the
// underlying colour of an uncoloured pattern.
#include "operators/op_color2.h"

#include "graphics/color.h"
#include "interp/names.h"
#include "interp/objutil.h"
#include "operators/op_color.h"
#include "operators/op_colorjob.h"
#include "operators/op_gstate.h"
#include "operators/op_pattern.h"
#include "operators/op_support.h"

namespace {

kr_state* gs() { return current_gstate(); }
color_state* state() { return &current_gstate_refs()->color2; }

bool is_special(const cspace& cs) { return cs.family == cs_separation || cs.family == cs_devicen; }

uint32_t pattern_handle(const ref* pattern) { return pattern_handle_of(pattern); }

// The PaintType of a pattern dictionary: 1 coloured, 2 uncoloured; a
// shading pattern paints its own colours.
int paint_type(const ref* dict, int* out) {
  ref* v;
  if (dict_get_text(dict, "PatternType", &v) && r_has_type(v, t_integer) && r_int(v) == 2) {
    *out = 1;
    return 0;
  }
  if (!dict_get_text(dict, "PaintType", &v)) return e_typecheck;
  CHECK_TYPE(v, t_integer);
  if (r_int(v) != 1 && r_int(v) != 2) return e_rangecheck;
  *out = int(r_int(v));
  return 0;
}

// Clamps the components to the space's ranges; Indexed indices are
// rounded to the nearest entry.
void clamp_comps(const cspace& cs, float* v) {
  for (int i = 0; i < cs.ncomp; i++) {
    float x = v[i] >= cs.lo[i] ? v[i] : cs.lo[i];
    if (!(x <= cs.hi[i])) x = cs.hi[i];
    if (cs.family == cs_indexed) x = float(int(x + 0.5f));
    v[i] = x;
  }
}

// The colour of components in a space that needs no procedure.
void immediate_color(const cspace& cs, const float* v, color* out) {
  if (cs.family == cs_indexed) {
    const unsigned i = unsigned(v[0]);
    const ref& t = cs.table;
    if (r_has_type(&t, t_string) && 3 * (i + 1) <= t.size) {
      const uint8_t* rgb = r_bytes(&t) + 3 * i;
      kx_color_set_rgb_levels(out, uint16_t(rgb[0] * 257), uint16_t(rgb[1] * 257), uint16_t(rgb[2] * 257));
    } else {
      kx_color_set_gray_level(out, 0);
    }
    return;
  }
  cspace_device_color(cs.family, cs.ncomp, v, cs.lo, cs.hi, out);
}

// Sets a colour (comps already clamped) in a space: at once, or through a
// job that runs the tint transform.  pattern is the pattern dictionary in
// a Pattern space (null for the null pattern), under says whether the
// components are an uncoloured pattern's.
int set_color(const ref* space, const cspace& cs, bool is_pattern, const ref* pattern, bool under,
              const float* comps, uint8_t finish) {
  if (is_pattern && !under) return color_finish_color(space, cs, true, pattern, nullptr, nullptr);
  if (!is_special(cs)) {
    color c;
    immediate_color(cs, comps, &c);
    return color_finish_color(space, cs, is_pattern, pattern, comps, &c);
  }
  color_job_request request{};
  request.finish = finish;
  request.input = job_input_comps;
  request.is_pattern = is_pattern;
  request.space = space;
  request.extra = pattern;
  request.space_cs = &cs;
  request.eval_cs = &cs;
  request.count = 1;
  request.comps = comps;
  return color_job_start(request);
}

// The initial colour of a space just installed.
int set_initial_color(const ref* space, const cspace& cs, bool is_pattern) {
  ref null_pattern;
  make_null(&null_pattern);
  float v[cs_max_comps];
  for (int i = 0; i < cs_max_comps; i++) v[i] = is_special(cs) ? 1.0f : 0.0f;
  if (cs.family == cs_cmyk && cs.device) v[3] = 1.0f;
  clamp_comps(cs, v);
  return set_color(space, cs, is_pattern, &null_pattern, false, v, job_finish_space_color);
}

// The same array (or name) as the current space.
bool same_space(const ref* a, const ref* b) {
  return a->type_attrs == b->type_attrs && a->size == b->size && a->value == b->value;
}

int op_setcolorspace(ref* op) {
  if (gs()->in_cachedevice) return e_undefined;
  cspace cs, base;
  bool is_pattern;
  KR_TRY(cspace_parse(op, &cs, &base, &is_pattern));
  const ref space = *op;
  if (cs.family == cs_indexed) {
    const color_state* cur = state();
    const unsigned entries = unsigned(cs.hival) + 1;
    if (same_space(&cur->space, &space) && cur->cs.family == cs_indexed && r_has_type(&cur->cs.table, t_string)) {
      cs.table = cur->cs.table;  // the table made for this very array
    } else if (r_has_type(&cs.lookup, t_string) && !is_special(base)) {
      KR_TRY(cspace_table_from_string(base, &cs.lookup, entries, &cs.table));
    } else {
      ref table;
      KR_TRY(cspace_new_string(entries * 3, &table));
      pop_to(op, 1);
      color_job_request request{};
      request.finish = job_finish_indexed;
      request.input = r_has_type(&cs.lookup, t_string) ? job_input_lookup : job_input_index;
      request.is_pattern = is_pattern;
      request.space = &space;
      request.table = &table;
      request.lookup = &cs.lookup;
      request.space_cs = &cs;
      request.eval_cs = &base;
      request.count = entries;
      const int code = color_job_start(request);
      if (code < 0 && os_top == op - 1) *++os_top = space;
      return code;
    }
  }
  pop_to(op, 1);
  return set_initial_color(&space, cs, is_pattern);
}

// The components of setcolor in the current space, checked and clamped:
// how many operands they and the pattern take, and whether they are an
// uncoloured pattern's.
int color_operands(ref* op, const color_state* s, float* v, int* operands, bool* under) {
  *under = false;
  int n = s->cs.ncomp;
  const ref* comps_top = op;
  if (s->is_pattern) {
    CHECK_TYPE(op, t_dict);
    CHECK_READ(op);
    int type;
    KR_TRY(paint_type(op, &type));
    if (type == 1) {
      *operands = 1;
      return 0;
    }
    if (s->cs.family == cs_none) return e_rangecheck;
    *under = true;
    comps_top = op - 1;
  }
  CHECK_DEPTH(comps_top, n);
  KR_TRY(fetch_numbers(comps_top, n, v));
  clamp_comps(s->cs, v);
  *operands = n + (s->is_pattern ? 1 : 0);
  return 0;
}

int op_setcolor(ref* op) {
  if (gs()->in_cachedevice) return e_undefined;
  const color_state s = *state();
  float v[cs_max_comps];
  int operands;
  bool under;
  KR_TRY(color_operands(op, &s, v, &operands, &under));
  ref given[cs_max_comps + 1];
  for (int i = 0; i < operands; i++) given[i] = op[1 - operands + i];
  ref pattern;
  if (s.is_pattern)
    pattern = *op;
  else
    make_null(&pattern);
  pop_to(op, operands);
  const int code = set_color(&s.space, s.cs, s.is_pattern, &pattern, under, v, job_finish_color);
  if (code < 0 && os_top == op - operands)
    for (int i = 0; i < operands; i++) *++os_top = given[i];
  return code;
}

// A new array of n refs.
int new_array(ref* out, unsigned n, const char* client) {
  ref* e = alloc_refs(n, client);
  if (!e) return e_VMerror;
  make_tasv(out, ta_array, static_cast<uint16_t>(n), vm_off(e));
  return 0;
}

int op_currentcolorspace(ref* op) {
  CHECK_OSTACK(op, 1);
  const color_state* s = state();
  if (r_is_array_like(&s->space)) {
    op[1] = s->space;
    os_top = op + 1;
    return 0;
  }
  ref name;
  if (r_has_type(&s->space, t_name)) {
    name = s->space;
  } else {
    const char* device[] = {"DeviceGray", "DeviceRGB", "DeviceCMYK"};
    KR_TRY(name_enter_text(device[s->cs.family <= cs_cmyk ? s->cs.family : 0], &name));
  }
  ref a;
  KR_TRY(new_array(&a, 1, "currentcolorspace"));
  r_refs(&a)[0] = name;
  r_refs(&a)[0].type_attrs |= ref_new_mask;
  op[1] = a;
  os_top = op + 1;
  return 0;
}

int push_reals(ref* op, const float* v, int n) { return color_push_reals(op, v, n); }

int op_currentcolor(ref* op) {
  const gstate_refs* r = current_gstate_refs();
  const color_state* s = &r->color2;
  float v[cs_max_comps];
  int n;
  const uint8_t given = color_given_space();
  switch (given) {
    case given_comps:
      n = s->ncomps;
      for (int i = 0; i < n; i++) v[i] = s->comps[i];
      break;
    case given_gray: n = 1, v[0] = r->given[0]; break;
    case given_rgb: n = 3, v[0] = r->given[0], v[1] = r->given[1], v[2] = r->given[2]; break;
    default:
      if (kr_currentcolorspace(gs()) == color_space_gray) {
        n = 1, v[0] = kr_currentgray(gs());
      } else {
        n = 3;
        kr_currentrgbcolor(gs(), v);
      }
  }
  if (given == given_comps && s->is_pattern) {
    CHECK_OSTACK(op, n + 1);
    KR_TRY(push_reals(op, v, n));
    *++os_top = s->pattern;
    return 0;
  }
  return push_reals(op, v, n);
}

}  // namespace

int color_finish_indexed(const ref* space, const cspace& cs, bool is_pattern, const ref*) {
  return set_initial_color(space, cs, is_pattern);
}

int color_finish_color(const ref* space, const cspace& cs, bool is_pattern, const ref* pattern, const float* comps,
                       const color* c) {
  kr_state* st = gs();
  const int code = is_pattern ? kr_setpatterncolor(st, pattern_handle(pattern), c) : kr_setcolor(st, c);
  if (code < 0) return code;
  gstate_refs* r = current_gstate_refs();
  color_state* s = &r->color2;
  s->space = *space;
  s->cs = cs;
  s->is_pattern = is_pattern;
  if (is_pattern)
    s->pattern = *pattern;
  else
    make_null(&s->pattern);
  s->ncomps = c ? cs.ncomp : 0;
  for (int i = 0; i < s->ncomps; i++) s->comps[i] = comps[i];
  r->given_space = given_comps;
  kr_currentcolor(st, &r->given_color);
  // A pattern's cell is recorded for the device (after the transfer
  // procedures, which run first).
  const int render = is_pattern ? pattern_schedule_render(pattern) : 0;
  if (render < 0) return render;
  const int remap = color_transfer_remap();
  return remap < 0 ? remap : (render | remap);
}

void color2_device_space(uint8_t family) {
  color_state* s = state();
  make_null(&s->space);
  make_null(&s->pattern);
  s->is_pattern = 0;
  cspace_device(&s->cs, family);
}

bool color2_unit_comps(double* d, uint8_t* family) {
  const gstate_refs* r = current_gstate_refs();
  const color_state* s = &r->color2;
  if (color_given_space() != given_comps || s->is_pattern || s->cs.family > cs_cmyk) return false;
  for (int i = 0; i < s->cs.ncomp; i++) {
    const double span = double(s->cs.hi[i]) - s->cs.lo[i];
    d[i] = span > 0 ? (s->comps[i] - s->cs.lo[i]) / span : 0.0;
  }
  *family = s->cs.family;
  return true;
}

const ref* color2_current_pattern() {
  const color_state* s = state();
  if (!s->is_pattern || !r_has_type(&s->pattern, t_dict) || color_given_space() != given_comps) return nullptr;
  return &s->pattern;
}

int color2_init(ref*) {
  color_job_init();
  return 0;
}

extern const op_def op_defs_color2[] = {
    {"0currentcolor", op_currentcolor},
    {"0currentcolorspace", op_currentcolorspace},
    {"1setcolor", op_setcolor},
    {"1setcolorspace", op_setcolorspace},
    {nullptr, color2_init},
};
