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
#include "operators/op_color.h"
#include "operators/op_gstate.h"
#include "operators/op_support.h"

namespace {

struct screen_record {
  screen_record* next;  // the list of live samplings
  screen_enum e;
};

screen_record* live_screens;

constexpr const char* record_client = "setscreen";
constexpr uint16_t ta_record = 0x0600;  // a string without access
constexpr int frame_size = 3;

kr_state* gs() { return current_gstate(); }

bool is_frame_top(const ref* r, const screen_record* s) {
  if (r->type_attrs != ta_record || r->value != vm_off(s) || r->size != sizeof(screen_record)) return false;
  const ref* mark = r - (frame_size - 1);
  return mark >= es_base && r_has_type(mark, t_null) && r_is_executable(mark) && mark->value == 0;
}

bool frame_on_estack(const screen_record* s) {
  for (const ref* r = es_base + (frame_size - 1); r <= es_top; r++)
    if (is_frame_top(r, s)) return true;
  return false;
}

void unlink_and_release(screen_record** link) {
  screen_record* s = *link;
  *link = s->next;
  kr_screen_release(&s->e);
  heap_free(s, 1, sizeof(screen_record), record_client);
}

void release_abandoned() {
  for (screen_record** link = &live_screens; *link;) {
    if (frame_on_estack(*link))
      link = &(*link)->next;
    else
      unlink_and_release(link);
  }
}

// The live sampling whose frame ends at r, or null.
screen_record** record_link_of_frame(const ref* r) {
  for (screen_record** link = &live_screens; *link; link = &(*link)->next)
    if (is_frame_top(r, *link)) return link;
  return nullptr;
}

int screen_value(ref* op);

// The sampling step: es_top is the frame's record.
int screen_step(ref* op) {
  ref* frame = es_top;
  screen_record** link = record_link_of_frame(frame);
  if (!link) return e_unknownerror;
  float_point p;
  int code = kr_screen_next_point(&(*link)->e, &p);
  if (code < 0) return code;
  const ref proc = frame[-1];
  if (code > 0) {
    // Installed: the library rendered the colour for the new cell without
    // the PostScript transfer, which runs on it now.
    current_gstate_refs()->screen_proc = proc;
    unlink_and_release(link);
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
  screen_record** link = record_link_of_frame(es_top);
  if (!link) return e_unknownerror;
  KR_TRY(kr_screen_set_value(&(*link)->e, v));
  pop_to(op, 1);
  return screen_step(os_top);
}

// frequency angle proc setscreen
int op_setscreen(ref* op) {
  float v[2];
  KR_TRY(fetch_numbers(op - 1, 2, v));
  if (!r_is_array_like(op)) return e_typecheck;
  if (!r_has_attrs(op, a_executable | a_execute)) return e_invalidaccess;
  release_abandoned();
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
  s->next = live_screens;
  live_screens = s;
  make_tasv(++es_top, ta_exec_null, 0, 0);
  *++es_top = *op;
  make_tasv(++es_top, ta_record, sizeof(screen_record), vm_off(s));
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

int halftone_init(ref*) {
  // Samplings of a previous start-up went with its heap.
  live_screens = nullptr;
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
