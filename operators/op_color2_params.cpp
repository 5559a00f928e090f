// The Level 2 colour parameters beside the colour space: setcmykcolor and
// currentcmykcolor, black generation and undercolour removal, overprint and
// stroke adjustment.
//
// CMYK colours are painted through the default conversion (graphics/color.h,
// kx_color_set_cmyk), with black generation and undercolour removal taken
// as the identity: the procedures a program sets are kept and given back,
// never run.  The other way, currentcmykcolor of a colour set otherwise is
// c = 1 - red (and so on), k = min(c, m, y) taken out of each, or for a grey
// g: 0 0 0 1-g.  Overprint and stroke adjustment are recorded and reported:
// kr paints opaquely and strokes without adjustment.
#include "graphics/color.h"
#include "interp/objutil.h"
#include "operators/op_color.h"
#include "operators/op_color2.h"
#include "operators/op_gstate.h"
#include "operators/op_support.h"

namespace {

kr_state* gs() { return current_gstate(); }
color_state* state() { return &current_gstate_refs()->color2; }

float clamp01(float v) { return v > 1 ? 1.0f : v >= 0 ? v : 0.0f; }

int op_setcmykcolor(ref* op) {
  float v[4];
  KR_TRY(fetch_numbers(op, 4, v));
  KR_TRY(kr_setcmykcolor(gs(), v[0], v[1], v[2], v[3]));
  gstate_refs* r = current_gstate_refs();
  color2_device_space(cs_cmyk);
  r->color2.ncomps = 4;
  for (int i = 0; i < 4; i++) r->color2.comps[i] = clamp01(v[i]);
  r->given_space = given_comps;
  kr_currentcolor(gs(), &r->given_color);
  pop_to(op, 4);
  return color_transfer_remap();
}

int op_currentcmykcolor(ref* op) {
  CHECK_OSTACK(op, 4);
  double d[4];
  uint8_t family;
  float v[4];
  const gstate_refs* r = current_gstate_refs();
  const uint8_t given = color_given_space();
  const bool levels = color2_unit_comps(d, &family);
  if (levels && family == cs_cmyk) {
    for (int i = 0; i < 4; i++) v[i] = float(d[i]);
  } else if ((levels && family == cs_gray) || given == given_gray ||
             (given == given_none && kr_currentcolorspace(gs()) == color_space_gray)) {
    const float g = levels ? float(d[0]) : given == given_gray ? r->given[0] : kr_currentgray(gs());
    v[0] = v[1] = v[2] = 0, v[3] = 1 - g;
  } else {
    float rgb[3];
    if (levels)
      for (int i = 0; i < 3; i++) rgb[i] = float(d[i]);
    else if (given == given_rgb)
      for (int i = 0; i < 3; i++) rgb[i] = r->given[i];
    else
      kr_currentrgbcolor(gs(), rgb);
    for (int i = 0; i < 3; i++) v[i] = 1 - rgb[i];
    const float k = v[0] < v[1] ? (v[0] < v[2] ? v[0] : v[2]) : (v[1] < v[2] ? v[1] : v[2]);
    for (int i = 0; i < 3; i++) v[i] -= k;
    v[3] = k;
  }
  for (int i = 0; i < 4; i++) make_real(op + 1 + i, v[i]);
  os_top = op + 4;
  return 0;
}

int set_proc(ref* op, ref* slot) {
  KR_TRY(color_check_proc(op));
  *slot = *op;
  pop_to(op, 1);
  return 0;
}

// The procedure set, or an empty one before any was.
int push_proc(ref* op, const ref* slot) {
  CHECK_OSTACK(op, 1);
  if (r_has_type(slot, t_null))
    make_tasv(op + 1, ta_proc, 0, 0);
  else
    op[1] = *slot;
  os_top = op + 1;
  return 0;
}

int op_setblackgeneration(ref* op) { return set_proc(op, &state()->black_generation); }
int op_currentblackgeneration(ref* op) { return push_proc(op, &state()->black_generation); }
int op_setundercolorremoval(ref* op) { return set_proc(op, &state()->undercolor_removal); }
int op_currentundercolorremoval(ref* op) { return push_proc(op, &state()->undercolor_removal); }

int set_flag(ref* op, uint8_t* flag) {
  CHECK_TYPE(op, t_boolean);
  *flag = r_bool(op) ? 1 : 0;
  pop_to(op, 1);
  return 0;
}

int push_flag(ref* op, uint8_t flag) {
  CHECK_OSTACK(op, 1);
  make_bool(op + 1, flag != 0);
  os_top = op + 1;
  return 0;
}

int op_setoverprint(ref* op) { return set_flag(op, &state()->overprint); }
int op_currentoverprint(ref* op) { return push_flag(op, state()->overprint); }
int op_setstrokeadjust(ref* op) { return set_flag(op, &state()->stroke_adjust); }
int op_currentstrokeadjust(ref* op) { return push_flag(op, state()->stroke_adjust); }

}  // namespace

extern const op_def op_defs_color2_params[] = {
    {"0currentblackgeneration", op_currentblackgeneration},
    {"0currentcmykcolor", op_currentcmykcolor},
    {"0currentoverprint", op_currentoverprint},
    {"0currentstrokeadjust", op_currentstrokeadjust},
    {"0currentundercolorremoval", op_currentundercolorremoval},
    {"1setblackgeneration", op_setblackgeneration},
    {"4setcmykcolor", op_setcmykcolor},
    {"1setoverprint", op_setoverprint},
    {"1setstrokeadjust", op_setstrokeadjust},
    {"1setundercolorremoval", op_setundercolorremoval},
    {nullptr, nullptr},
};
