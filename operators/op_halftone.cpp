// Halftone-screen operators: setscreen, currentscreen and the halftone
// phase.
//
// setscreen samples its spot procedure once per cell of the new screen
// through a frame on the execution stack, never through a recursive call
// of the interpreter:
//
//   mark (executable null, value 0), procedure, record
//
// where the record is a string ref without access (type_attrs 0x0600,
// size = the record's length, value = its offset) holding the library's
// sampling state.  The sampling step asks the library for the next cell
// centre, pushes its x and y and, above the frame, the value continuation
// and a copy of the procedure; the continuation hands the procedure's
// result to the library and runs the step again.  After the last sample
// the library installs the screen and the frame goes.
//
// Records live on the heap on a list of live samplings, which also lets a
// continuation check that it runs on a genuine frame.  One that an error,
// stop or exit abandoned (its frame is no longer on the execution stack) is
// released, with its samples, by the next setscreen.
#include "graphics/halftone.h"
#include "interp/heap.h"
#include "interp/objutil.h"
#include "interp/frame_owned.h"
#include "operators/op_color.h"
#include "operators/op_gstate.h"
#include "operators/op_support.h"

namespace {

struct screen_record {
  frame_owned base;
  screen_enum e;
};

constexpr const char* record_client = "setscreen";
constexpr uint16_t ta_record = 0x0600;  // a string without access
constexpr int frame_size = 3;            // mark (value 0), procedure, record

kr_state* gs() { return current_gstate(); }

void release_screen(frame_owned* r) {
  auto* s = reinterpret_cast<screen_record*>(r);
  kr_screen_release(&s->e);
  heap_free(s, 1, sizeof(screen_record), record_client);
}

const frame_kind screen_frame = {ta_record, sizeof(screen_record), frame_size - 1, 0, release_screen};

screen_record* screen_of_frame(const ref* handle) {
  return reinterpret_cast<screen_record*>(frame_owned_at(handle, &screen_frame));
}

int screen_value(ref* op);

// The sampling step: es_top is the frame's record.
int screen_step(ref* op) {
  ref* frame = es_top;
  screen_record* s = screen_of_frame(frame);
  if (!s) return e_unknownerror;
  float_point p;
  int code = kr_screen_next_point(&s->e, &p);
  if (code < 0) return code;
  const ref proc = frame[-1];
  if (code > 0) {
    // Installed: the library rendered the colour for the new cell without
    // the PostScript transfer, which runs on it now.
    current_gstate_refs()->screen_proc = proc;
    frame_owned_end(&s->base);
    es_top = frame - frame_size;
    code = color_transfer_remap_if_set();
    return code < 0 ? code : estack_changed;
  }
  CHECK_OSTACK(op, 2);
  CHECK_ESTACK(2);
  make_real(op + 1, p.x);
  make_real(op + 2, p.y);
  os_top = op + 2;
  make_internal_op(++es_top, screen_value);
  *++es_top = proc;
  return estack_changed;
}

// Runs after the spot procedure: its result is on the operand stack.
int screen_value(ref* op) {
  float v;
  KR_TRY(fetch_real(op, &v));
  screen_record* s = screen_of_frame(es_top);
  if (!s) return e_unknownerror;
  KR_TRY(kr_screen_set_value(&s->e, v));
  pop_to(op, 1);
  return screen_step(os_top);
}

// frequency angle proc setscreen
int op_setscreen(ref* op) {
  float v[2];
  KR_TRY(fetch_numbers(op - 1, 2, v));
  if (!r_is_array_like(op)) return e_typecheck;
  if (!r_has_attrs(op, a_executable | a_execute)) return e_invalidaccess;
  auto* s = static_cast<screen_record*>(heap_alloc(1, sizeof(screen_record), record_client));
  if (!s) return e_VMerror;
  int code = kr_screen_start(&s->e, gs(), v[0], v[1]);
  if (code >= 0 && !es_room(frame_size)) {
    kr_screen_release(&s->e);
    code = e_execstackoverflow;
  }
  if (code < 0) {
    heap_free(s, 1, sizeof(screen_record), record_client);
    return code;
  }
  make_tasv(++es_top, ta_exec_null, 0, 0);
  *++es_top = *op;
  frame_owned_add(&s->base, &screen_frame, es_top + 1);
  es_top++;
  pop_to(op, 3);
  return screen_step(os_top);
}

int op_currentscreen(ref* op) {
  CHECK_OSTACK(op, 3);
  float frequency, angle;
  kr_spot_proc spot;
  KR_TRY(kr_currentscreen(gs(), &frequency, &angle, &spot));
  make_real(op + 1, frequency);
  make_real(op + 2, angle);
  op[3] = current_gstate_refs()->screen_proc;
  os_top = op + 3;
  return 0;
}

bool fits_int16(const ref* r) { return r_int(r) >= -32768 && r_int(r) <= 32767; }

int op_sethalftonephase(ref* op) {
  CHECK_TYPE(op - 1, t_integer);
  CHECK_TYPE(op, t_integer);
  if (!fits_int16(op - 1) || !fits_int16(op)) return e_rangecheck;
  KR_TRY(kr_sethalftonephase(gs(), static_cast<int16_t>(r_int(op - 1)), static_cast<int16_t>(r_int(op))));
  pop_to(op, 2);
  return 0;
}

int op_currenthalftonephase(ref* op) {
  CHECK_OSTACK(op, 2);
  int16_t x, y;
  KR_TRY(kr_currenthalftonephase(gs(), &x, &y));
  make_int(op + 1, x);
  make_int(op + 2, y);
  os_top = op + 2;
  return 0;
}

// Errors raised by the continuations are reported as their operators'.
int halftone_init(ref*) {
  op_set_internal_owner(screen_value, "setscreen");
  return 0;
}

}  // namespace

extern const op_def op_defs_halftone[] = {
    {"0currenthalftonephase", op_currenthalftonephase},
    {"0currentscreen", op_currentscreen},
    {"2sethalftonephase", op_sethalftonephase},
    {"3setscreen", op_setscreen},
    {nullptr, halftone_init},
};
