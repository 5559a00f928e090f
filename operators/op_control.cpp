// Control operators.  Loops are frames on the execution stack - a mark, the
// loop state and the procedure - kept alive by an internal continuation
// operator pushed above the frame with a copy of the procedure: when the
// procedure finishes, the continuation tests the condition and pushes the
// next round.  Nothing here calls the interpreter recursively.
#include <cstdint>
#include <cstring>

#include "interp/exec.h"
#include "interp/frame_owned.h"
#include "interp/kr.h"
#include "interp/objutil.h"
#include "operators/op_control.h"
#include "operators/op_support.h"

namespace {

constexpr uint32_t loop_mark = es_loop_mark;
constexpr uint32_t stopped_mark = es_stopped_mark;

void push_mark(uint32_t kind) { make_tasv(++es_top, ta_exec_null, 0, kind); }

// The topmost mark of either kind at or below es_top, or null.
ref* find_mark(uint32_t* kind) {
  for (ref* e = es_top; e >= es_base; e--) {
    if (r_has_type(e, t_null) && (e->value == loop_mark || e->value == stopped_mark)) {
      *kind = e->value;
      return e;
    }
  }
  return nullptr;
}

// Pushes the continuation and a copy of the procedure at es_top.
int next_round(op_proc cont) {
  ref* proc = es_top;
  make_internal_op(es_top + 1, cont);
  es_top[2] = *proc;
  es_top += 2;
  return estack_changed;
}

int op_exec(ref* op) {
  CHECK_DEPTH(op, 1);
  CHECK_ESTACK(1);
  *++es_top = *op;
  pop_to(op, 1);
  return estack_changed;
}

int op_if(ref* op) {
  CHECK_TYPE(op - 1, t_boolean);
  if (!r_bool(op - 1)) {
    pop_to(op, 2);
    return 0;
  }
  CHECK_ESTACK(1);
  *++es_top = *op;
  pop_to(op, 2);
  return estack_changed;
}

int op_ifelse(ref* op) {
  CHECK_TYPE(op - 2, t_boolean);
  CHECK_ESTACK(1);
  *++es_top = r_bool(op - 2) ? op[-1] : op[0];
  pop_to(op, 3);
  return estack_changed;
}

// for: mark, control value, increment, limit, procedure.

int for_real_continue(ref*) {
  ref* proc = es_top;
  float c = r_real(proc - 3), i = r_real(proc - 2), l = r_real(proc - 1);
  if (i < 0 ? c < l : c > l) {
    es_top -= 5;
    return estack_changed;
  }
  if (os_top >= os_limit) return e_stackoverflow;
  make_real(++os_top, c);
  make_real(proc - 3, c + i);
  return next_round(for_real_continue);
}

int op_for(ref* op) {
  bool ints = r_has_type(op - 3, t_integer) && r_has_type(op - 2, t_integer) && r_has_type(op - 1, t_integer);
  float v[3];
  if (!ints) KR_TRY(fetch_numbers(op - 1, 3, v));
  CHECK_ESTACK(7);
  push_mark(loop_mark);
  for (int k = 0; k < 3; k++) {
    ++es_top;
    if (ints)
      make_int(es_top, r_int(op - 3 + k));
    else
      make_real(es_top, v[k]);
  }
  *++es_top = *op;
  pop_to(op, 4);
  if (!ints) return for_real_continue(os_top);
  int64_t beyond = static_cast<int64_t>(r_int(es_top - 1)) + r_int(es_top - 2);
  if (beyond != static_cast<int32_t>(beyond)) return for_int_checked_continue(os_top);
  // A procedure of two or more elements gets its own continuation, which
  // tells the interpreter loop that it may walk it without further tests.
  const ref* proc = es_top;
  if (r_is_proc(proc) && proc->size > 1) return for_int_proc_continue(os_top);
  return for_int_continue(os_top);
}

// repeat: mark, remaining count, procedure.

int op_repeat(ref* op) {
  CHECK_TYPE(op - 1, t_integer);
  if (r_int(op - 1) < 0) return e_rangecheck;
  CHECK_ESTACK(5);
  push_mark(loop_mark);
  make_int(++es_top, r_int(op - 1));
  *++es_top = *op;
  pop_to(op, 2);
  return repeat_continue(os_top);
}

// loop: mark, procedure.

int op_loop(ref* op) {
  CHECK_DEPTH(op, 1);
  CHECK_ESTACK(4);
  push_mark(loop_mark);
  *++es_top = *op;
  pop_to(op, 1);
  return loop_continue(os_top);
}

int op_exit(ref*) {
  uint32_t kind;
  ref* mark = find_mark(&kind);
  if (!mark || kind != loop_mark) return e_invalidexit;
  es_top = mark - 1;
  // Frames cut away now give back what they hold (a show its graphics
  // states) before anything else runs.
  frame_owned_release_abandoned();
  exec_handlers_unwound();
  return estack_changed;
}

int op_stop(ref* op) {
  ref* mark = es_find_stopped_mark();
  if (!mark) return e_invalidexit;
  es_top = mark - 1;
  frame_owned_release_abandoned();
  exec_handlers_unwound();
  if (op >= os_limit) return e_stackoverflow;
  make_bool(++os_top, true);
  return estack_changed;
}

int op_stopped(ref* op) {
  CHECK_DEPTH(op, 1);
  CHECK_ESTACK(3);
  push_mark(stopped_mark);
  make_bool(++es_top, false);
  *++es_top = *op;
  pop_to(op, 1);
  return estack_changed;
}

int op_instopped(ref* op) {
  CHECK_OSTACK(op, 1);
  make_bool(++os_top, es_find_stopped_mark() != nullptr);
  return 0;
}

int op_countexecstack(ref* op) {
  CHECK_OSTACK(op, 1);
  make_int(++os_top, es_count());
  return 0;
}

int execstack_continue(ref* op) {
  if (!r_has_type(op, t_array) || op->size > es_count()) return e_typecheck;
  KR_TRY(store_refs(r_refs(op), es_base, op->size, "execstack"));
  // The copy must not hand out live continuations: run out of place they
  // would act on whatever the execution stack then holds.
  ref* a = r_refs(op);
  for (unsigned i = 0; i < op->size; i++) disarm_internal_op(&a[i]);
  return 0;
}

int op_execstack(ref* op) {
  CHECK_TYPE(op, t_array);
  if (!(op->type_attrs & a_write)) return e_invalidaccess;
  int n = es_count();
  if (op->size < n) return e_rangecheck;
  CHECK_ESTACK(1);
  narrow(op, static_cast<uint16_t>(n));
  make_internal_op(++es_top, execstack_continue);
  return estack_changed;
}

int op_quit(ref*) { program_exit(0); }

}  // namespace

// The loop continuations (the interpreter loop runs rounds of these loops
// itself; see exec.cpp).  The integer for loop has two, which differ only in
// their ids.
// A loop whose limit lies within one increment of the integer range gets
// the checked continuation: when the next control value would leave the
// range, the round just begun is the last, and the frame is set so that
// the next test ends the loop (the wrapped value would never pass the limit).
static int for_int_round(op_proc self, bool checked) {
  ref* proc = es_top;
  int32_t c = r_int(proc - 3), i = r_int(proc - 2), l = r_int(proc - 1);
  if (i < 0 ? c < l : c > l) {
    es_top -= 5;
    return estack_changed;
  }
  if (os_top >= os_limit) return e_stackoverflow;
  make_int(++os_top, c);
  int64_t next = static_cast<int64_t>(c) + i;
  if (checked && next != static_cast<int32_t>(next)) {
    make_int(proc - 3, i < 0 ? INT32_MIN : INT32_MAX);
    make_int(proc - 1, i < 0 ? INT32_MAX : INT32_MIN);
  } else {
    proc[-3].value = static_cast<uint32_t>(next);
  }
  return next_round(self);
}

int for_int_continue(ref*) { return for_int_round(for_int_continue, false); }
int for_int_proc_continue(ref*) { return for_int_round(for_int_proc_continue, false); }
int for_int_checked_continue(ref*) { return for_int_round(for_int_checked_continue, true); }

int repeat_continue(ref*) {
  ref* proc = es_top;
  if (r_int(proc - 1) == 0) {
    es_top -= 3;
    return estack_changed;
  }
  proc[-1].value--;
  return next_round(repeat_continue);
}

int loop_continue(ref*) { return next_round(loop_continue); }

// Errors raised by the continuations are reported as their operators'.
int control_init(ref*) {
  op_set_internal_owner(for_real_continue, "for");
  op_set_internal_owner(for_int_continue, "for");
  op_set_internal_owner(for_int_proc_continue, "for");
  op_set_internal_owner(for_int_checked_continue, "for");
  op_set_internal_owner(repeat_continue, "repeat");
  op_set_internal_owner(loop_continue, "loop");
  op_set_internal_owner(execstack_continue, "execstack");
  return 0;
}

extern const op_def op_defs_control[] = {
    {"0countexecstack", op_countexecstack},
    {"1exec", op_exec},
    {"0execstack", op_execstack},
    {"0exit", op_exit},
    {"2if", op_if},
    {"3ifelse", op_ifelse},
    {"0.instopped", op_instopped},
    {"4for", op_for},
    {"1loop", op_loop},
    {"0quit", op_quit},
    {"2repeat", op_repeat},
    {"0stop", op_stop},
    {"1stopped", op_stopped},
    {nullptr, control_init},
};
