// The error path: exec_object runs an object to completion and turns every
// error the loop returns into a call of its handler in errordict.
//
// Method.  The handler receives the error object on the operand stack and
// runs in the same loop as the program; a marker below it on the execution
// stack says that a handler is in progress.  The markers bound the error
// machinery however a program breaks it:
//   - while a handler runs, the execution stack may grow into its reserve,
//     so an error raised at the stack's limit can still be handled (and a
//     handler never fails merely for lack of room);
//   - an error raised while max_handler_depth handlers are in progress, or
//     an execution-stack overflow that would cut a running handler away, is
//     a failure of the error machinery itself.  It is reported here, without
//     running any PostScript, and the statement being run is abandoned back
//     to the outermost `stopped` (the top level's), which returns true with
//     $error repaired and holding the error the first handler was called
//     for, marked as reported (newerror false): the top level neither
//     reports it again through the handlers that just failed nor misses an
//     end of input it waits for.
// Handlers that fail and are entered again therefore end after a few rounds
// instead of looping between the loop and this path; should the machinery
// fail max_failures times without one handler finishing in between, the
// error is given up to the caller (the program ends with its report).
#include <cstdio>

#include "interp/alloc.h"
#include "interp/dict.h"
#include "interp/errors.h"
#include "interp/exec.h"
#include "interp/frame_owned.h"
#include "interp/names.h"
#include "interp/objutil.h"
#include "interp/opdef.h"
#include "interp/stacks.h"
#include "interp/stream.h"
#include "operators/op_file.h"

namespace {

constexpr int max_handler_depth = 8;
constexpr int max_failures = 100;
int handler_markers;  // handler markers believed to be on the execution stack
int failures;         // machinery failures since a handler last finished
unsigned long uncaught_errors;
// The error the outermost handler in progress was called for: its code, its
// object's text, and the object itself when it holds no memory that a
// restore inside the handlers could take away.
int first_code;
char first_text[128];
int first_length;
ref first_object;

int exit_marker_proc(ref*) { return e_interpreter_exit; }

// Runs when a handler returns instead of stopping; it is off the stack by then.
int handler_end_proc(ref*) {
  exec_handlers_unwound();
  return 0;
}

bool is_handler_marker(const ref* e) {
  return e->type_attrs == ta_operator && e->value == op_internal_id(handler_end_proc);
}

void set_es_limit() { es_limit = es_base + es_size - 1 + (handler_markers > 0 ? es_reserve : 0); }

// The innermost handler marker above `floor`, or null.
ref* innermost_handler(ref* floor) {
  for (ref* e = es_top; e > floor; e--)
    if (is_handler_marker(e)) return e;
  return nullptr;
}

int handlers_above(ref* floor) {
  int n = 0;
  for (ref* e = es_top; e > floor; e--) n += is_handler_marker(e);
  return n;
}

ref* innermost_stopped(ref* floor) {
  ref* mark = es_find_stopped_mark();
  return mark && mark > floor ? mark : nullptr;
}

ref* outermost_stopped(ref* floor) {
  for (ref* e = floor + 1; e <= es_top; e++)
    if (r_has_type(e, t_null) && e->value == es_stopped_mark) return e;
  return nullptr;
}

// Puts $error back into a state the handlers can work with and records
// the error there as a handler would have (best effort: the report has been
// printed already).  The top level reads the error name from it: the
// executive ends at the end of its input that way.
void repair_error_state(const ref* name) {
  ref dict_name;
  name_enter("$error", &dict_name);
  ref* dict;
  if (dict_find(systemdict_slot(), &dict_name, &dict) != 1 || !r_has_type(dict, t_dict)) return;
  ref* access = &dict_of(dict)->pairs;
  if ((access->type_attrs & a_access) != a_access && ref_save_before_change(access, "error machinery") == 0)
    access->type_attrs |= a_access;
  auto set = [dict](const char* key, const ref* value, bool only_if_not_boolean) {
    ref key_name;
    name_enter(key, &key_name);
    ref* slot;
    if (dict_find(dict, &key_name, &slot) == 1) {
      if (!only_if_not_boolean || !r_has_type(slot, t_boolean)) (void)ref_assign(slot, value, "error machinery");
    } else {
      (void)dict_put(dict, &key_name, value);
    }
  };
  ref no, yes;
  make_bool(&no, false);
  make_bool(&yes, true);
  set("newerror", &no, false);
  set(".inerror", &no, false);
  set("recordstacks", &yes, true);
  set("errorname", name, false);
  set("command", &error_object, false);
}

// The text of an object for a report, as cvs gives it.
int report_text(const ref* r, char* buffer, unsigned size) {
  unsigned len = 0;
  if (object_to_text(r, reinterpret_cast<uint8_t*>(buffer), size, &len) < 0) len = 0;
  return static_cast<int>(len);
}

void print_failure_report(const ref* first_name, const ref* name) {
  char t[3][128];
  int n[3] = {report_text(first_name, t[0], sizeof t[0]), report_text(name, t[1], sizeof t[1]),
              report_text(&error_object, t[2], sizeof t[2])};
  if (stream* out = std_out_stream()) out->procs->flush(out);
  printf("%%%%[ Error: %.*s; OffendingCommand: %.*s ]%%%%\n", n[0], t[0], first_length, first_text);
  printf("%%%%[ The error handlers failed (%.*s in %.*s); the statement is abandoned ]%%%%\n", n[1], t[1], n[2],
         t[2]);
  fflush(stdout);
}

ref error_name(int code, const ref* error_names) {
  ref name;
  make_null(&name);
  if (-code >= 1 && -code <= error_names->size)
    fetch_element_unchecked(error_names, static_cast<unsigned>(-code - 1), &name);
  return name;
}

// Replaces a continuation by the operator it works for, and makes sure no
// copy of it can run outside its frame.
void public_error_object(ref* obj) {
  ref owner;
  if (op_internal_owner(obj, &owner)) *obj = owner;
  disarm_internal_op(obj);
}

// The error machinery itself failed: report, and return to the outermost
// stopped context of this exec_object call, which ends as stopped by the
// error.  False when there is none (the caller then gives the error up).
bool abandon_statement(int code, ref* recovery, const ref* error_names) {
  public_error_object(&error_object);
  ref name = error_name(code, error_names);
  ref first_name = error_name(first_code, error_names);
  print_failure_report(&first_name, &name);
  ref* mark = outermost_stopped(recovery);
  bool give_up = !mark || ++failures >= max_failures;
  es_top = give_up ? recovery : mark - 1;
  frame_owned_release_abandoned();
  handler_markers = handlers_above(es_base - 1);
  set_es_limit();
  if (give_up) return false;
  if (os_top >= os_limit) os_top = os_base - 1;
  make_bool(++os_top, true);
  error_object = first_object;
  repair_error_state(&first_name);
  return true;
}

// Moves the whole overflowed operand stack into one array, the handler's
// operand.  False when there is no memory for it (the stack is dropped).
bool pack_operand_stack() {
  int n = os_count();
  ref* a = alloc_refs(static_cast<unsigned>(n), "overflowed stack");
  if (!a) {
    os_top = os_base - 1;
    return false;
  }
  copy_new_refs(a, os_base, static_cast<unsigned>(n));
  os_top = os_base;
  make_tasv(os_top, ta_array, static_cast<uint16_t>(n), vm_off(a));
  return true;
}

}  // namespace

void exec_handlers_unwound() {
  if (handler_markers == 0 && es_limit == es_base + es_size - 1) return;
  handler_markers = handlers_above(es_base - 1);
  if (handler_markers == 0) failures = 0;  // the handlers in progress finished
  set_es_limit();
}

bool exec_in_error_handler() {
  if (handler_markers == 0) return false;
  exec_handlers_unwound();
  return handler_markers > 0;
}

unsigned long exec_uncaught_errors() { return uncaught_errors; }

int exec_object(const ref* obj_in, int user_errors_flag) {
  ref marker;
  make_internal_op(&marker, exit_marker_proc);
  *++es_top = marker;  // no limit test: this call's own frame
  ref* recovery = es_top;
  ref obj = *obj_in;
  int code;
  while (true) {
    code = exec_loop(&obj);
    if (code == e_interpreter_exit) {
      exec_handlers_unwound();
      return 0;
    }
    if (os_top < os_base - 1) os_top = os_base - 1;
    if (!user_errors_flag || exec_budget_spent()) {
      exec_handlers_unwound();
      return code;
    }
    ref* errordict;
    ref* error_names;
    if (dict_find(systemdict_slot(), &name_errordict, &errordict) != 1 ||
        dict_find(systemdict_slot(), &name_ErrorNames, &error_names) != 1 || !r_has_type(errordict, t_dict) ||
        !r_is_array_like(error_names)) {
      exec_handlers_unwound();
      return code;
    }
    if (!innermost_stopped(recovery)) uncaught_errors++;
    ref* handler_below = innermost_handler(recovery);
    bool machinery_failed = handlers_above(recovery) >= max_handler_depth;
    if (!machinery_failed && (code == e_execstackoverflow || code == e_dictstackoverflow)) {
      // The array of the overflowed stack needs a slot of its own.
      if (os_top + 1 >= os_limit) {
        code = e_stackoverflow;
      } else {
        bool exec = code == e_execstackoverflow;
        ref* mark = exec ? innermost_stopped(recovery) : nullptr;
        // An overflow that would cut a running handler away is the
        // handler's own: it cannot be handled by calling it again.
        if (exec && handler_below && (!mark || mark < handler_below)) {
          machinery_failed = true;
        } else {
          ref* base = exec ? es_base : ds_base;
          int n = static_cast<int>((exec ? es_top : ds_top) - base + 1);
          ref* a = alloc_refs(static_cast<unsigned>(n), "overflowed stack");
          if (a) copy_new_refs(a, base, static_cast<unsigned>(n));
          if (exec) {
            // The execution stack is cut back to the innermost stopped
            // context of this call, which the handler's stop then ends, as
            // it would any other error; only without one does it go back to
            // where this call began.  The interrupted work above that
            // context would have been unwound by the stop in any case.
            es_top = mark ? mark + 1 : recovery;
            frame_owned_release_abandoned();
            exec_handlers_unwound();
          } else {
            ds_top = ds_base + 1;
          }
          if (a) {
            ++os_top;
            make_tasv(os_top, ta_array, static_cast<uint16_t>(n), vm_off(a));
          } else {
            code = e_VMerror;
          }
        }
      }
    }
    if (machinery_failed) {
      if (!abandon_statement(code, recovery, error_names)) return code;
      make_tasv(&obj, ta_exec_null, 0, 0);  // resume with what is on the stacks
      continue;
    }
    // The handler receives the error object on the operand stack.  A full
    // stack (handlers that leave their operand behind, errors raised inside
    // handlers) is an operand-stack overflow first, so that the push below
    // never runs past the spare slots.  Without memory for the stack's
    // array the stack is dropped, and the handler hears of the memory
    // shortage instead of the program ending.
    if (code != e_stackoverflow && os_top >= os_limit) code = e_stackoverflow;
    if (code == e_stackoverflow && !pack_operand_stack()) code = e_VMerror;
    if (code >= 0 || -code > error_names->size) {
      exec_handlers_unwound();
      return code;
    }
    ref name;
    fetch_element_unchecked(error_names, static_cast<unsigned>(-code - 1), &name);
    ref* handler;
    if (dict_find(errordict, &name, &handler) != 1) {
      exec_handlers_unwound();
      return code;
    }
    // A continuation's error is its operator's: the report names `for`,
    // not the procedure that runs its rounds.
    public_error_object(&error_object);
    if (!handler_below) {
      first_code = code;
      first_length = report_text(&error_object, first_text, sizeof first_text);
      first_object = error_object;
      int t = r_btype(&first_object);
      if (t != t_operator && t != t_integer && t != t_real && t != t_boolean) make_null(&first_object);
    }
    *++os_top = error_object;  // the spare slots above os_limit take it
    // The marker goes below the handler; the spare slots above the reserve
    // take it when the stack is full.
    make_internal_op(++es_top, handler_end_proc);
    handler_markers++;
    set_es_limit();
    obj = *handler;
  }
}
