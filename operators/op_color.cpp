// Colour operators: the current colour, colour objects and the transfer
// procedures.
//
// The graphics state keeps the colour as the program set it; what the
// device paints is that colour passed through the PostScript transfer
// procedures.  The library cannot run PostScript, so its setters render the
// colour untransferred, and every change of colour or transfer then runs
// the transfer procedures through the execution stack (never a recursive
// call of the interpreter):
//
//   colour device:  colour continuation, blue proc, b, green proc, g, red proc, r
//   grey device:    gray continuation, gray proc, gray
//
// (bottom to top).  The interpreter pushes each component, runs its
// procedure, and finally the continuation takes the transferred values from
// the operand stack and renders them into the device colour.  Until the
// continuation has run, the device colour holds the untransferred
// rendering.  The transfer procedures live in gstate_refs, so gsave and
// grestore carry them; the library's own transfer functions stay the
// identity.
#include "operators/op_color.h"

#include "operators/op_color2.h"

#include <algorithm>

#include "devices/device_manage.h"
#include "graphics/color.h"
#include "interp/objutil.h"
#include "operators/op_gstate.h"
#include "operators/op_support.h"

namespace {

constexpr uint16_t ta_color = 0x0780;  // colortype, no access bits

kr_state* gs() { return current_gstate(); }

bool device_is_color() { return kr_currentdevice(gs())->is_color != 0; }

// Renders a transferred colour into the state's device colour.
void render(color* c) {
  kr_state* st = gs();
  kx_render_color(c, st->dev_color, st);
}

// Runs after the red, green and blue transfer procedures: r' g' b'.
// Values that come back as they went in (the identity transfer) keep the
// colour's own components: converting the reals back would truncate some
// of them one unit low.
int color_continue(ref* op) {
  float v[3];
  KR_TRY(fetch_numbers(op, 3, v));
  float given[3];
  kr_currentrgbcolor(gs(), given);
  color c;
  if (v[0] == given[0] && v[1] == given[1] && v[2] == given[2])
    kr_currentcolor(gs(), &c);
  else
    kx_color_set_rgb(&c, v[0], v[1], v[2]);
  render(&c);
  pop_to(op, 3);
  return 0;
}

// Runs after the gray transfer procedure: g'.
int gray_continue(ref* op) {
  float g;
  KR_TRY(fetch_real(op, &g));
  color c;
  if (g == kr_currentgray(gs())) {
    // The grey of the colour's own 16-bit luminance.
    color current;
    kr_currentcolor(gs(), &current);
    kx_color_set_gray_level(&c, kx_color_luminance(&current));
  } else {
    kx_color_set_gray(&c, g);
  }
  render(&c);
  pop_to(op, 1);
  return 0;
}

void push_component(const ref* proc, float value) {
  *++es_top = *proc;
  make_real(++es_top, value);
}

bool transfer_set(int which) { return !r_has_type(&current_gstate_refs()->transfer[which], t_null); }

// ---- setting the colour -------------------------------------------------------

// After a library setter succeeded: the operands go, the transfer runs.
// Records the values a setter was given, with the colour they made.
void remember_given(uint8_t space, const float* v, int n) {
  gstate_refs* r = current_gstate_refs();
  for (int i = 0; i < n; i++) r->given[i] = v[i] > 1 ? 1.0f : v[i] >= 0 ? v[i] : 0.0f;
  r->given_space = space;
  kr_currentcolor(gs(), &r->given_color);
  color2_device_space(space == given_gray ? cs_gray : cs_rgb);
}

int finish_set(ref* op, int operands) {
  pop_to(op, operands);
  return color_transfer_remap();
}

int op_setgray(ref* op) {
  float g;
  KR_TRY(fetch_real(op, &g));
  KR_TRY(kr_setgray(gs(), g));
  remember_given(given_gray, &g, 1);
  return finish_set(op, 1);
}

int op_setrgbcolor(ref* op) {
  float v[3];
  KR_TRY(fetch_numbers(op, 3, v));
  KR_TRY(kr_setrgbcolor(gs(), v[0], v[1], v[2]));
  remember_given(given_rgb, v, 3);
  return finish_set(op, 3);
}

int op_sethsbcolor(ref* op) {
  float v[3];
  KR_TRY(fetch_numbers(op, 3, v));
  KR_TRY(kr_sethsbcolor(gs(), v[0], v[1], v[2]));
  remember_given(given_hsb, v, 3);
  return finish_set(op, 3);
}

int op_setgscolor(ref* op) {
  CHECK_TYPE(op, t_color);
  KR_TRY(kr_setcolor(gs(), vm_ptr<color>(op->value)));
  current_gstate_refs()->given_space = given_none;
  color2_device_space(kr_currentcolorspace(gs()) == color_space_gray ? cs_gray : cs_rgb);
  return finish_set(op, 1);
}

// ---- reading the colour ---------------------------------------------------------

// The grey and the RGB of a colour set in a device or CIE-based space by
// the Level 2 operators, from its components.
bool comps_gray(float* g) {
  double d[4];
  uint8_t family;
  if (!color2_unit_comps(d, &family)) return false;
  if (family == cs_gray)
    *g = float(d[0]);
  else if (family == cs_rgb)
    *g = float(0.3 * d[0] + 0.59 * d[1] + 0.11 * d[2]);
  else
    *g = float(1 - std::min(1.0, 0.3 * d[0] + 0.59 * d[1] + 0.11 * d[2] + d[3]));
  return true;
}

bool comps_rgb(float* v) {
  double d[4];
  uint8_t family;
  if (!color2_unit_comps(d, &family)) return false;
  for (int i = 0; i < 3; i++)
    v[i] = float(family == cs_gray ? d[0] : family == cs_rgb ? d[i] : 1 - std::min(1.0, d[i] + d[3]));
  return true;
}

int push_reals(ref* op, const float* v, int n) { return color_push_reals(op, v, n); }

// Each returns the values given when they answer the question asked (a
// gray as its own gray, RGB or HSB; RGB values as their luminance), and
// otherwise what the library derives from the 16-bit colour.
int op_currentgray(ref* op) {
  const float* v = current_gstate_refs()->given;
  float g;
  switch (color_given_space()) {
    case given_gray:
      g = v[0];
      break;
    case given_rgb:
      g = 0.3f * v[0] + 0.59f * v[1] + 0.11f * v[2];
      break;
    default:
      if (!comps_gray(&g)) g = kr_currentgray(gs());
  }
  return push_reals(op, &g, 1);
}

int op_currentrgbcolor(ref* op) {
  const float* given = current_gstate_refs()->given;
  float v[3];
  switch (color_given_space()) {
    case given_gray:
      v[0] = v[1] = v[2] = given[0];
      break;
    case given_rgb:
      v[0] = given[0], v[1] = given[1], v[2] = given[2];
      break;
    default:
      if (!comps_rgb(v)) kr_currentrgbcolor(gs(), v);
  }
  return push_reals(op, v, 3);
}

int op_currenthsbcolor(ref* op) {
  const float* given = current_gstate_refs()->given;
  float v[3];
  switch (color_given_space()) {
    case given_gray:
      v[0] = v[1] = 0, v[2] = given[0];
      break;
    case given_hsb:
      v[0] = given[0], v[1] = given[1], v[2] = given[2];
      break;
    default:
      kr_currenthsbcolor(gs(), v);
  }
  return push_reals(op, v, 3);
}

int op_currentgscolor(ref* op) {
  CHECK_OSTACK(op, 1);
  auto* c = static_cast<color*>(alloc(1, sizeof(color), "make_color"));
  if (!c) return e_VMerror;
  kr_currentcolor(gs(), c);
  make_tasv(op + 1, ta_color, 0, vm_off(c));
  os_top = op + 1;
  return 0;
}

int op_currentcolorspace(ref* op) {
  CHECK_OSTACK(op, 1);
  make_int(op + 1, kr_currentcolorspace(gs()));
  os_top = op + 1;
  return 0;
}

// ---- transfer procedures ----------------------------------------------------------

int check_proc(const ref* r) { return color_check_proc(r); }

int op_settransfer(ref* op) {
  KR_TRY(check_proc(op));
  for (ref& t : current_gstate_refs()->transfer) t = *op;
  pop_to(op, 1);
  return color_transfer_remap();
}

int op_setcolortransfer(ref* op) {
  for (int i = 0; i < 4; i++) KR_TRY(check_proc(op - 3 + i));
  ref* t = current_gstate_refs()->transfer;
  for (int i = 0; i < 4; i++) t[i] = op[-3 + i];
  pop_to(op, 4);
  return color_transfer_remap();
}

int op_currenttransfer(ref* op) {
  CHECK_OSTACK(op, 1);
  op[1] = current_gstate_refs()->transfer[transfer_gray];
  os_top = op + 1;
  return 0;
}

int op_currentcolortransfer(ref* op) {
  CHECK_OSTACK(op, 4);
  const ref* t = current_gstate_refs()->transfer;
  for (int i = 0; i < 4; i++) op[1 + i] = t[i];
  os_top = op + 4;
  return 0;
}

}  // namespace

// The space of the recorded values, or given_none when the colour has
// changed since they were given.
uint8_t color_given_space() {
  const gstate_refs* r = current_gstate_refs();
  if (r->given_space == given_none) return given_none;
  color c;
  kr_currentcolor(gs(), &c);
  const color& g = r->given_color;
  bool same = c.red == g.red && c.green == g.green && c.blue == g.blue && c.space == g.space &&
              (c.space != color_space_pattern || c.pattern == g.pattern);
  return same ? r->given_space : uint8_t(given_none);
}

int color_push_reals(ref* op, const float* v, int n) {
  CHECK_OSTACK(op, n);
  for (int i = 0; i < n; i++) make_real(op + 1 + i, v[i]);
  os_top = op + n;
  return 0;
}

int color_check_proc(const ref* r) {
  if (!r_is_array_like(r)) return e_typecheck;
  if (!r_has_attrs(r, a_executable | a_execute)) return e_invalidaccess;
  return 0;
}

int color_transfer_remap() {
  const ref* t = current_gstate_refs()->transfer;
  if (device_is_color()) {
    CHECK_ESTACK(7);
    float rgb[3];
    kr_currentrgbcolor(gs(), rgb);
    make_internal_op(++es_top, color_continue);
    push_component(&t[transfer_blue], rgb[2]);
    push_component(&t[transfer_green], rgb[1]);
    push_component(&t[transfer_red], rgb[0]);
  } else {
    CHECK_ESTACK(3);
    make_internal_op(++es_top, gray_continue);
    push_component(&t[transfer_gray], kr_currentgray(gs()));
  }
  return estack_changed;
}

int color_transfer_remap_if_set() {
  bool set = device_is_color()
                 ? transfer_set(transfer_red) && transfer_set(transfer_green) && transfer_set(transfer_blue)
                 : transfer_set(transfer_gray);
  return set ? color_transfer_remap() : 0;
}

extern const op_def op_defs_color[] = {
    {"0.currentcolorspace", op_currentcolorspace},
    {"0currentcolortransfer", op_currentcolortransfer},
    {"0currentgray", op_currentgray},
    {"0currentgscolor", op_currentgscolor},
    {"0currenthsbcolor", op_currenthsbcolor},
    {"0currentrgbcolor", op_currentrgbcolor},
    {"0currenttransfer", op_currenttransfer},
    {"4setcolortransfer", op_setcolortransfer},
    {"1setgray", op_setgray},
    {"1setgscolor", op_setgscolor},
    {"3sethsbcolor", op_sethsbcolor},
    {"3setrgbcolor", op_setrgbcolor},
    {"1settransfer", op_settransfer},
    {nullptr, nullptr},
};
