// The interpreter loop.
//
// Method.  The loop walks procedures element by element with `cur` (the
// element being executed) and `remaining` (how many follow it).  While
// remaining is positive the topmost execution-stack entry is the procedure
// being walked; its slot is brought up to date ("storing the continuation")
// only when something is pushed above it.  A procedure is popped before its
// last element runs, so tail calls - and loops written as tail recursion -
// run in constant execution-stack space.
//
// Dispatch is on type_attrs >> 5 = type * 4 + e * 2 + x, which separates
// executable objects with and without execute access; with computed gotos
// one table maps every first word of an element (packed words included)
// to its label.  Every element ends by stepping 8 bytes; a packed word
// moves cur back by 6 first.  The stack tops live in locals and are
// written back around calls.  Executable names use the name table's value
// cache before any dictionary search; add, sub, le, dup, exch, pop, if,
// ifelse, get and put have types of their own and labels of their own, and
// run without the general operator call - get and put, and the integer
// comparisons and logic and n copy, when nothing can fail - and so do the
// rounds of integer for, repeat, loop and forall over arrays and strings.
// Short cuts across two elements: an integer literal and the operator after
// it (found through a table by the next element's key and another by the
// operator's index), a procedure literal and the if (or the two and the
// ifelse) after them.
#include "interp/exec.h"

#include <cstring>
#include <initializer_list>

#include "interp/alloc.h"
#include "interp/dict.h"
#include "interp/errors.h"
#include "interp/interrupt.h"
#include "interp/names.h"
#include "interp/objutil.h"
#include "interp/opdef.h"
#include "interp/scanner.h"
#include "interp/stacks.h"
#include "interp/stream.h"
#include "interp/stream_filter.h"
#include "operators/op_composite.h"
#include "operators/op_control.h"
#include "operators/op_filter.h"
#include "operators/op_support.h"

// The operation budget (exec_set_budget) is compiled into fuzzing builds only,
// to keep its test off the hot path of the program.
#ifndef KR_EXEC_BUDGET
#define KR_EXEC_BUDGET 0
#endif

#ifndef KR_COMPUTED_GOTO
#if defined(__GNUC__)
#define KR_COMPUTED_GOTO 1
#else
#define KR_COMPUTED_GOTO 0
#endif
#endif

#if defined(__GNUC__)
#define KR_LIKELY(x) __builtin_expect(!!(x), 1)
#define KR_UNLIKELY(x) __builtin_expect(!!(x), 0)
#else
#define KR_LIKELY(x) (x)
#define KR_UNLIKELY(x) (x)
#endif

namespace {

unsigned long budget;  // 0: unlimited
bool budget_on;

// Dispatch keys.
constexpr int key(int type, bool e, bool x) { return type * 4 + (e ? 2 : 0) + (x ? 1 : 0); }

// What the loop does with an element, by dispatch key.  Keys from 104 on are
// packed elements and never reach these tables.
enum action : uint8_t {
  A_PUSH,
  A_NOACCESS,
  A_FILE,
  A_NAME,
  A_NOP,
  A_OPERATOR,
  A_STRING,
  A_OPARRAY,
  A_PROC,
  A_REDISPATCH,
  A_ADD,
  A_DUP,
  A_EXCH,
  A_IFELSE,
  A_LE,
  A_POP,
  A_SUB,
  A_IF,
  A_GET,
  A_PUT,
  A_INT,
  A_PROC_LITERAL,
  A_COUNT
};
constexpr int key_count = 112;  // key(t_inline_last, true, true) + 1
static_assert(key_count == t_inline_last * 4 + 4);

struct action_table {
  uint8_t a[key_count];
};

// Elements of a procedure, tokens and execution-stack entries.
constexpr action_table element_actions() {
  action_table t{};
  for (int k = 0; k < key_count; k++) t.a[k] = A_PUSH;
  for (int ty : {t_array, t_dict, t_file, t_string, t_mixedarray, t_shortarray}) t.a[key(ty, true, false)] = A_NOACCESS;
  t.a[key(t_file, true, true)] = A_FILE;
  t.a[key(t_name, true, false)] = A_NAME;
  t.a[key(t_null, true, false)] = A_NOP;
  t.a[key(t_operator, true, false)] = A_OPERATOR;
  t.a[key(t_string, true, true)] = A_STRING;
  t.a[key(t_oparray, true, false)] = A_OPARRAY;
  for (int i = 0; i <= t_inline_last - t_add; i++) t.a[key(t_add + i, true, false)] = static_cast<uint8_t>(A_ADD + i);
  t.a[key(t_integer, false, false)] = A_INT;
  for (int ty : {t_array, t_mixedarray, t_shortarray}) t.a[key(ty, true, true)] = A_PROC_LITERAL;
  return t;
}

// The value of an executable name: procedures are called, operators run
// without re-dispatching, literals are pushed at once; anything else is
// dispatched like an element.
constexpr action_table name_value_actions() {
  action_table t{};
  for (int k = 0; k < key_count; k++) t.a[k] = A_REDISPATCH;
  for (int ty : {t_array, t_mixedarray, t_shortarray}) t.a[key(ty, true, true)] = A_PROC;
  t.a[key(t_operator, true, false)] = A_OPERATOR;
  for (int i = 0; i <= t_inline_last - t_add; i++) t.a[key(t_add + i, true, false)] = static_cast<uint8_t>(A_ADD + i);
  // Every literal is pushed.
  for (int k = 0; k < key_count; k++)
    if (!(k & 2)) t.a[k] = A_PUSH;
  return t;
}

constexpr action_table element_action = element_actions();
constexpr action_table name_value_action = name_value_actions();

// Execution-stack entries that are procedures to walk.
struct proc_key_table {
  bool p[128];
};
constexpr proc_key_table proc_keys() {
  proc_key_table t{};
  for (int ty : {t_array, t_mixedarray, t_shortarray}) t.p[key(ty, true, true)] = true;
  return t;
}
constexpr proc_key_table proc_key = proc_keys();
inline bool is_proc_key(unsigned k) { return proc_key.p[k & 127]; }

// The value slot of a name or string key in a dictionary, or null when it
// is not there (or the string names nothing yet).
inline ref* find_key(const ref* dict, const ref* key) {
  if (r_has_type(key, t_name)) return dict_find_name(dict, key);
  ref name;
  if (r_has_type(key, t_string) && name_find(r_bytes(key), key->size, &name))
    return dict_find_name(dict, &name);
  return nullptr;
}

// The first 16-bit word of an element, zero-extended.  On x86-64 with gcc
// it is loaded by hand: left to itself gcc extracts the dispatch key with a
// second extension or two shifts, an instruction more on every element.
inline uint64_t load_word(const void* p) {
#if defined(__GNUC__) && defined(__x86_64__)
  uint64_t w;
  asm("movzwl %1, %k0" : "=r"(w) : "m"(*static_cast<const uint16_t*>(p)));
  return w;
#else
  uint16_t w;
  memcpy(&w, p, sizeof w);
  return w;
#endif
}

// The operators run after an integer literal have indices below this.
constexpr unsigned int_op_count = 128;
static_assert(opx_mul < int_op_count && opx_and < int_op_count && opx_or < int_op_count && opx_xor < int_op_count &&
              opx_eq < int_op_count && opx_ne < int_op_count && opx_lt < int_op_count && opx_gt < int_op_count &&
              opx_ge < int_op_count && opx_copy < int_op_count && opx_index < int_op_count);

inline bool add_overflows(int32_t a, int32_t b, int32_t s) { return ((a ^ s) & (b ^ s)) < 0; }
inline bool sub_overflows(int32_t a, int32_t b, int32_t d) { return ((a ^ b) & (a ^ d)) < 0; }

}  // namespace

void exec_set_budget(unsigned long n) {
  budget = n;
  budget_on = n != 0;
}

bool exec_budget_spent() { return budget_on && budget == 0; }

int exec_loop(const ref* obj) {
  ref* osp = os_top;
  ref* esp = es_top;
  const uint8_t* cur;  // the element being executed
  int remaining;
  ref token;          // a token read from a file or string
  ref decoded;        // an operator or name decoded from a packed word
  const ref* o;       // the operator being called
  const ref* p;       // the procedure being called
  const ref* val = nullptr;  // the value of an executable name
  int code;
  static const uint32_t for_id = op_internal_id(for_int_continue);
  static const uint32_t for_proc_id = op_internal_id(for_int_proc_continue);
  static const uint32_t repeat_id = op_internal_id(repeat_continue);
  static const uint32_t loop_id = op_internal_id(loop_continue);
  static const uint32_t forall_array_id = op_internal_id(forall_array_proc_continue);
  static const uint32_t forall_string_id = op_internal_id(forall_string_proc_continue);

  // Dispatch through label tables (a computed-goto build) or switches.
#if KR_COMPUTED_GOTO
  static void* const element_labels[A_COUNT] = {
      &&push,    &&act_noaccess, &&execute_file, &&execute_name, &&act_nop, &&act_operator,
      &&execute_string, &&act_oparray, &&push, &&push, &&act_add, &&act_dup,
      &&act_exch, &&act_ifelse, &&act_le, &&act_pop, &&act_sub, &&act_if, &&act_get, &&act_put, &&push_int,
      &&push_proc};
  static void* const value_labels[A_COUNT] = {
      &&nv_push, &&nv_redispatch, &&nv_redispatch, &&nv_redispatch, &&nv_redispatch, &&nv_operator,
      &&nv_redispatch, &&nv_redispatch, &&nv_proc, &&nv_redispatch, &&act_add, &&nv_dup,
      &&nv_exch, &&act_ifelse, &&act_le, &&nv_pop, &&act_sub, &&act_if, &&act_get, &&act_put, &&nv_push,
      &&nv_redispatch};
  // The same as one jump per first word of an element: every value of
  // w >> 5 (packed words included) and of a value's type_attrs >> 5 leads
  // straight to its label, without a range test or a second table.
  static void* element_jump[0x10000 >> 5];
  static void* value_jump[0x1000 >> 5];
  if (KR_UNLIKELY(!element_jump[0])) {
    for (int k = 0; k < (0x10000 >> 5); k++)
      element_jump[k] = k < key_count ? element_labels[element_action.a[k]] : &&packed_element;
    for (int k = 0; k < (0x1000 >> 5); k++)
      value_jump[k] = k < key_count ? value_labels[name_value_action.a[k]] : &&nv_redispatch;
  }
  // After an integer literal: the next element's key, then an operator's
  // index.
  static void* int_next_jump[0x10000 >> 5];
  static void* int_op_jump[int_op_count];
  if (KR_UNLIKELY(!int_next_jump[0])) {
    for (auto& l : int_next_jump) l = &&push;
    int_next_jump[key(t_operator, true, false)] = &&int_operator;
    int_next_jump[key(t_add, true, false)] = &&int_add;
    int_next_jump[key(t_sub, true, false)] = &&int_sub;
    for (auto& l : int_op_jump) l = &&push;
    int_op_jump[opx_mul] = &&int_mul;
    int_op_jump[opx_and] = &&int_and;
    int_op_jump[opx_or] = &&int_or;
    int_op_jump[opx_xor] = &&int_xor;
    int_op_jump[opx_eq] = &&int_eq;
    int_op_jump[opx_ne] = &&int_ne;
    int_op_jump[opx_lt] = &&int_lt;
    int_op_jump[opx_gt] = &&int_gt;
    int_op_jump[opx_ge] = &&int_ge;
    int_op_jump[opx_copy] = &&int_copy;
    int_op_jump[opx_index] = &&int_index;
  }
#define DISPATCH_WORD(w) goto* element_jump[(w) >> 5]
// A full ref's type_attrs is below 0x1000.
#define DISPATCH_VALUE_WORD(w) goto* value_jump[(w) >> 5]
#else
#define DISPATCH(a)                  \
  switch (a) {                       \
    case A_NOACCESS: goto act_noaccess; \
    case A_FILE: goto execute_file;  \
    case A_NAME: goto execute_name;  \
    case A_NOP: goto act_nop;        \
    case A_OPERATOR: goto act_operator; \
    case A_STRING: goto execute_string; \
    case A_OPARRAY: goto act_oparray; \
    case A_ADD: goto act_add;        \
    case A_DUP: goto act_dup;        \
    case A_EXCH: goto act_exch;      \
    case A_IFELSE: goto act_ifelse;  \
    case A_LE: goto act_le;          \
    case A_POP: goto act_pop;        \
    case A_SUB: goto act_sub;        \
    case A_IF: goto act_if;          \
    case A_GET: goto act_get;        \
    case A_PUT: goto act_put;        \
    case A_INT: goto push_int;       \
    case A_PROC_LITERAL: goto push_proc; \
    default: goto push;              \
  }
#define DISPATCH_VALUE(a)            \
  switch (a) {                       \
    case A_PUSH: goto nv_push;       \
    case A_PROC: goto nv_proc;       \
    case A_OPERATOR: goto nv_operator; \
    case A_ADD: goto act_add;        \
    case A_DUP: goto nv_dup;         \
    case A_EXCH: goto nv_exch;       \
    case A_IFELSE: goto act_ifelse;  \
    case A_LE: goto act_le;          \
    case A_POP: goto nv_pop;         \
    case A_SUB: goto act_sub;        \
    case A_IF: goto act_if;          \
    case A_GET: goto act_get;        \
    case A_PUT: goto act_put;        \
    default: goto nv_redispatch;     \
  }
#define DISPATCH_WORD(w)                                 \
  do {                                                   \
    if (KR_UNLIKELY((w) >= key_count << 5)) goto packed_element; \
    DISPATCH(element_action.a[(w) >> 5]);                \
  } while (0)
#define DISPATCH_VALUE_WORD(w)                           \
  do {                                                   \
    if (KR_UNLIKELY((w) >= key_count << 5)) goto nv_redispatch; \
    DISPATCH_VALUE(name_value_action.a[(w) >> 5]);       \
  } while (0)
#endif

  if (esp >= es_limit) {
    error_object = *obj;
    return e_execstackoverflow;
  }
  *++esp = *obj;
  remaining = 0;
  goto from_estack;

#define CUR (reinterpret_cast<const ref*>(cur))
#define STORE_CONTINUATION()                                          \
  do {                                                                \
    if (remaining > 0) {                                              \
      esp->value = vm_off(cur + 8);                                   \
      esp->size = static_cast<uint16_t>(remaining);                   \
    }                                                                 \
  } while (0)
#define ERROR(c, obj_ptr)   \
  do {                      \
    code = (c);             \
    error_object = *(obj_ptr); \
    goto error_exit;        \
  } while (0)

// get and put when nothing can fail and no store has to be recorded for a
// save: get from an array or a string, or a key that is in a dictionary
// with read access; put into an array or a string, or a new value for a
// key already in a dictionary with write access.  Each falls through when
// the operator's own procedure has to run.
#define TRY_GET()                                                                              \
  do {                                                                                         \
    ref* a = osp - 1;                                                                          \
    if (osp->type_attrs == ta_integer) {                                                       \
      const uint32_t i = r_int(osp);                                                           \
      if (i < a->size && (a->type_attrs & (type_mask | a_read)) == (type_bits(t_array) | a_read)) { \
        *a = vm_ptr<ref>(a->value)[i];                                                         \
        osp = a;                                                                               \
        goto next;                                                                             \
      }                                                                                        \
      if (i < a->size && (a->type_attrs & (type_mask | a_read)) == (type_bits(t_string) | a_read)) { \
        make_int(a, vm_ptr<uint8_t>(a->value)[i]);                                             \
        osp = a;                                                                               \
        goto next;                                                                             \
      }                                                                                        \
    } else if (r_has_type(a, t_dict) && (dict_access(a) & a_read)) {                           \
      const ref* slot = find_key(a, osp);                                                      \
      if (slot) {                                                                              \
        *a = *slot;                                                                            \
        osp = a;                                                                               \
        goto next;                                                                             \
      }                                                                                        \
    }                                                                                          \
  } while (0)
#define TRY_PUT()                                                                              \
  do {                                                                                         \
    ref* dest = osp - 2;                                                                       \
    if (osp[-1].type_attrs == ta_integer) {                                                    \
      const uint32_t i = r_int(osp - 1);                                                       \
      if (i < dest->size && (dest->type_attrs & (type_mask | a_write)) == (type_bits(t_array) | a_write)) { \
        ref* slot = vm_ptr<ref>(dest->value) + i;                                              \
        if ((slot->type_attrs & a_new) != ref_test_mask) {                                     \
          *slot = *osp;                                                                        \
          slot->type_attrs = static_cast<uint16_t>((slot->type_attrs & ~a_new) | ref_new_mask); \
          osp -= 3;                                                                            \
          goto next;                                                                           \
        }                                                                                      \
      } else if (i < dest->size && osp->type_attrs == ta_integer &&                            \
                 static_cast<uint32_t>(r_int(osp)) <= 255 &&                                   \
                 (dest->type_attrs & (type_mask | a_write)) == (type_bits(t_string) | a_write)) { \
        vm_ptr<uint8_t>(dest->value)[i] = static_cast<uint8_t>(r_int(osp));                    \
        osp -= 3;                                                                              \
        goto next;                                                                             \
      }                                                                                        \
    } else if ((r_has_type(osp - 1, t_name) || r_has_type(osp - 1, t_string)) &&               \
               r_has_type(dest, t_dict) && (dict_access(dest) & a_write)) {                    \
      ref* slot = find_key(dest, osp - 1);                                                     \
      if (slot && (slot->type_attrs & a_new) != ref_test_mask) {                               \
        *slot = *osp;                                                                          \
        slot->type_attrs = static_cast<uint16_t>((slot->type_attrs & ~a_new) | ref_new_mask);  \
        osp -= 3;                                                                              \
        goto next;                                                                             \
      }                                                                                        \
    }                                                                                          \
  } while (0)

next:
  if (KR_LIKELY(--remaining > 0)) goto advance;
  if (remaining < 0) goto from_estack;
  esp--;  // the procedure's last element runs with the procedure gone
advance:
  cur += 8;

dispatch: {
  const uint64_t w = load_word(cur);
  DISPATCH_WORD(w);
}
for_done:  // an integer for past its limit: its frame goes
  esp -= 6;
from_estack:
  // The topmost execution-stack entry decides.
  // A round of an integer for, repeat or loop: the continuation stays on
  // the execution stack and a copy of the procedure goes above it - what the
  // continuation operator itself would do, without the call.
  if (esp->type_attrs == ta_operator) {
    // Ctrl-C is taken between the rounds of every loop.
    if (KR_UNLIKELY(interrupt_flag)) {
      interrupt_flag = 0;
      remaining = 0;  // esp is a continuation, not a procedure
      code = e_interrupt;
      error_object = *esp;
      goto error_exit;
    }
#if KR_EXEC_BUDGET
    if (budget_on && (esp->value == for_id || esp->value == for_proc_id || esp->value == repeat_id ||
                      esp->value == loop_id)) {
      if (budget == 0) {
        remaining = 0;  // esp is the loop's continuation, not a procedure
        code = e_timeout;
        error_object = *esp;
        goto error_exit;
      }
      budget--;
    }
#endif
    // The two integer for rounds are written out separately: sharing their
    // code costs the benchmark loop several instructions per round.
    if (esp->value == for_proc_id) {
      // The frame's procedure is known to be one of two or more elements.
      ref* proc = esp - 1;
      int32_t c = r_int(proc - 3), i = r_int(proc - 2), l = r_int(proc - 1);
      // (Two tests, not a conditional expression, which gcc turns into a
      // flag stored and tested again.)
      if (KR_LIKELY(i >= 0)) {
        if (c > l) goto for_done;
      } else if (c < l) {
        goto for_done;
      }
      if (KR_LIKELY(osp < os_limit)) {
        make_int(++osp, c);
        proc[-3].value = static_cast<uint32_t>(c) + static_cast<uint32_t>(i);
        *++esp = *proc;
        cur = vm_ptr<uint8_t>(proc->value);
        remaining = proc->size - 1;
        goto dispatch;
      }
    } else if (esp->value == for_id) {
      ref* proc = esp - 1;
      int32_t c = r_int(proc - 3), i = r_int(proc - 2), l = r_int(proc - 1);
      if (KR_LIKELY(i >= 0)) {
        if (c > l) goto for_done;
      } else if (c < l) {
        goto for_done;
      }
      if (KR_LIKELY(osp < os_limit)) {
        make_int(++osp, c);
        proc[-3].value = static_cast<uint32_t>(c) + static_cast<uint32_t>(i);
        esp[1] = *proc;
        esp++;
        if (KR_LIKELY(is_proc_key(esp->type_attrs >> 5) && esp->size > 1)) {
          cur = vm_ptr<uint8_t>(esp->value);
          remaining = esp->size - 1;
          goto dispatch;
        }
        goto from_estack;
      }
    } else if (esp->value == forall_array_id || esp->value == forall_string_id) {
      // A round of forall over an array or a string with a procedure that
      // is not empty; the frame below the continuation: loop mark, the part
      // still to go, position, procedure.
      ref* rest = esp - 3;
      if (rest->size == 0) {
        esp -= 5;
        goto from_estack;
      }
      if (KR_LIKELY(osp < os_limit)) {
        if (esp->value == forall_array_id) {
          *++osp = *vm_ptr<ref>(rest->value);
          rest->value += sizeof(ref);
        } else {
          make_int(++osp, *vm_ptr<uint8_t>(rest->value));
          rest->value++;
        }
        rest->size--;
        if (esp[-1].size == 1) {
          // The only element runs with the continuation on top.
          cur = vm_ptr<uint8_t>(esp[-1].value);
          remaining = 0;
          goto dispatch;
        }
        esp[1] = esp[-1];
        esp++;
        cur = vm_ptr<uint8_t>(esp->value);
        remaining = esp->size - 1;
        goto dispatch;
      }
    } else if (esp->value == repeat_id) {
      ref* proc = esp - 1;
      if (proc[-1].value == 0) {
        esp -= 4;
        goto from_estack;
      }
      proc[-1].value--;
      esp[1] = *proc;
      esp++;
      goto from_estack;
    } else if (esp->value == loop_id) {
      esp[1] = esp[-1];
      esp++;
      goto from_estack;
    }
  }
  if (is_proc_key(esp->type_attrs >> 5)) {
    cur = vm_ptr<uint8_t>(esp->value);
    remaining = esp->size - 1;
    if (remaining > 0) goto dispatch;
    esp--;
    if (remaining == 0) goto dispatch;
    goto from_estack;
  }
  cur = reinterpret_cast<const uint8_t*>(esp);
  esp--;
  remaining = 0;
  goto dispatch;


act_noaccess:
  ERROR(e_invalidaccess, CUR);
act_nop:
  goto next;
act_oparray:
  p = op_array_table + (CUR->size - op_def_count);
  goto call_procedure;
  // dup, exch and pop are written out for elements and for name values
  // alike (obj is what an error reports): the jump to shared code costs
  // them a fifth of their time.
#define INLINE_DUP(obj)                                                \
  if (KR_UNLIKELY(osp < os_floor[1])) ERROR(e_stackunderflow, obj);    \
  if (KR_UNLIKELY(osp >= os_limit)) ERROR(e_stackoverflow, obj);       \
  osp[1] = osp[0];                                                     \
  osp++;                                                               \
  goto next
#define INLINE_EXCH(obj)                                               \
  if (KR_UNLIKELY(osp < os_floor[2])) ERROR(e_stackunderflow, obj);    \
  const ref t = osp[0];                                                \
  osp[0] = osp[-1];                                                    \
  osp[-1] = t;                                                         \
  goto next
#define INLINE_POP(obj)                                                \
  if (KR_UNLIKELY(osp < os_floor[1])) ERROR(e_stackunderflow, obj);    \
  osp--;                                                               \
  goto next
act_dup:
  INLINE_DUP(CUR);
act_exch: {
  INLINE_EXCH(CUR);
}
act_pop:
  INLINE_POP(CUR);

  // The inline operators, reached from the element itself or from the name
  // that led here; cur stays where it was.  The operator is looked for only
  // when the operator's own procedure has to run: the element, or the
  // name's value (setting it on every entry costs register copies).
#define OPERATOR_HERE() (r_has_type(CUR, t_name) ? val : CUR)
act_add: {
  ref* a = osp - 1;
  if (KR_LIKELY(a->type_attrs == ta_integer && osp->type_attrs == ta_integer)) {
    int32_t x = r_int(a), y = r_int(osp);
    int32_t sum = static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(y));
    if (KR_LIKELY(!add_overflows(x, y, sum))) {
      a->value = static_cast<uint32_t>(sum);
      osp = a;
      goto next;
    }
  }
  o = OPERATOR_HERE();
  code = op_proc_of(o)(osp);
  if (code < 0) ERROR(code, o);
  osp--;
  goto next;
}
act_sub: {
  ref* a = osp - 1;
  if (KR_LIKELY(a->type_attrs == ta_integer && osp->type_attrs == ta_integer)) {
    int32_t x = r_int(a), y = r_int(osp);
    int32_t d = static_cast<int32_t>(static_cast<uint32_t>(x) - static_cast<uint32_t>(y));
    if (KR_LIKELY(!sub_overflows(x, y, d))) {
      a->value = static_cast<uint32_t>(d);
      osp = a;
      goto next;
    }
  }
  o = OPERATOR_HERE();
  code = op_proc_of(o)(osp);
  if (code < 0) ERROR(code, o);
  osp--;
  goto next;
}
act_le:
  code = object_order(osp - 1, osp, 3);
  if (code < 0) ERROR(code, OPERATOR_HERE());
  osp--;
  make_bool(osp, code != 0);
  goto next;
act_ifelse:
  if (!r_has_type(osp - 2, t_boolean)) ERROR(e_typecheck, OPERATOR_HERE());
  if (esp >= es_limit) ERROR(e_execstackoverflow, OPERATOR_HERE());
  STORE_CONTINUATION();
  esp[1] = r_bool(osp - 2) ? osp[-1] : osp[0];
  osp -= 3;
  goto run_chosen;
act_if:
  if (osp < os_floor[2]) ERROR(e_stackunderflow, OPERATOR_HERE());
  if (!r_has_type(osp - 1, t_boolean)) ERROR(e_typecheck, OPERATOR_HERE());
  if (!r_bool(osp - 1)) {
    osp -= 2;
    goto next;
  }
  if (esp >= es_limit) ERROR(e_execstackoverflow, OPERATOR_HERE());
  STORE_CONTINUATION();
  esp[1] = *osp;
  osp -= 2;
  // The chosen object, copied just above the execution stack's top: a
  // procedure is walked (and kept there while more than one element is
  // left), anything else executed as an element.
run_chosen:
  if (r_is_proc(esp + 1)) {
    cur = vm_ptr<uint8_t>(esp[1].value);
    remaining = esp[1].size - 1;
    if (remaining > 0) {
      esp++;
      goto dispatch;
    }
    if (remaining == 0) goto dispatch;
    goto from_estack;
  }
  cur = reinterpret_cast<const uint8_t*>(esp + 1);
  remaining = 0;
  goto dispatch;

  // An integer literal followed by an operator on two integers, with an
  // integer below it, or by n copy or n index: the literal is not pushed,
  // the operator runs at once and both elements are done - what pushing and
  // then calling would give, in a fraction of the time.  The operator is
  // found by the key of its first word and then by its index.  Anything
  // else, and every case that would fail, is pushed and runs as usual.
push_int:
  if (KR_UNLIKELY(remaining <= 0)) goto push;
#if KR_COMPUTED_GOTO
  goto* int_next_jump[load_word(cur + 8) >> 5];
#else
  switch (load_word(cur + 8) >> 5) {
    case key(t_operator, true, false): goto int_operator;
    case key(t_add, true, false): goto int_add;
    case key(t_sub, true, false): goto int_sub;
    default: goto push;
  }
#endif
int_operator:
#if KR_COMPUTED_GOTO
  if (CUR[1].size >= int_op_count) goto push;
  goto* int_op_jump[CUR[1].size];
#else
  switch (CUR[1].size) {
    case opx_mul: goto int_mul;
    case opx_and: goto int_and;
    case opx_or: goto int_or;
    case opx_xor: goto int_xor;
    case opx_eq: goto int_eq;
    case opx_ne: goto int_ne;
    case opx_lt: goto int_lt;
    case opx_gt: goto int_gt;
    case opx_ge: goto int_ge;
    case opx_copy: goto int_copy;
    case opx_index: goto int_index;
    default: goto push;
  }
#endif
  // Both elements done: the procedure goes before its last element runs,
  // or after its last two.
#define PAIR_DONE()                  \
  remaining -= 2;                    \
  if (KR_LIKELY(remaining > 0)) {    \
    cur += 16;                       \
    goto dispatch;                   \
  }                                  \
  goto pair_done_last
#define INT_OPERATION(result)                         \
  if (osp->type_attrs != ta_integer) goto push;       \
  {                                                   \
    const int32_t x = r_int(osp), y = r_int(CUR);     \
    result;                                           \
  }                                                   \
  PAIR_DONE()
int_add:
  INT_OPERATION(const int32_t r = static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(y));
                if (add_overflows(x, y, r)) goto push; osp->value = static_cast<uint32_t>(r));
int_sub:
  INT_OPERATION(const int32_t r = static_cast<int32_t>(static_cast<uint32_t>(x) - static_cast<uint32_t>(y));
                if (sub_overflows(x, y, r)) goto push; osp->value = static_cast<uint32_t>(r));
int_mul:
  INT_OPERATION(const int64_t prod = static_cast<int64_t>(x) * y; if (prod != static_cast<int32_t>(prod)) goto push;
                osp->value = static_cast<uint32_t>(prod));
int_and:
  INT_OPERATION(osp->value = static_cast<uint32_t>(x & y));
int_or:
  INT_OPERATION(osp->value = static_cast<uint32_t>(x | y));
int_xor:
  INT_OPERATION(osp->value = static_cast<uint32_t>(x ^ y));
int_eq:
  INT_OPERATION(make_bool(osp, x == y));
int_ne:
  INT_OPERATION(make_bool(osp, x != y));
int_lt:
  INT_OPERATION(make_bool(osp, x < y));
int_gt:
  INT_OPERATION(make_bool(osp, x > y));
int_ge:
  INT_OPERATION(make_bool(osp, x >= y));
#undef INT_OPERATION
int_copy: {
  // n copy and n index take the literal as their count.
  const uint32_t n = static_cast<uint32_t>(r_int(CUR));
  if (n == 2 && osp >= os_floor[2] && os_limit - osp >= 2) {  // the usual 2 copy
    osp[1] = osp[-1];
    osp[2] = osp[0];
    osp += 2;
    PAIR_DONE();
  }
  if (n > static_cast<uint32_t>(osp - os_base + 1) || static_cast<uint32_t>(os_limit - osp) < n) goto push;
  const ref* from = osp + 1 - n;
  for (uint32_t k = 0; k < n; k++) osp[1 + k] = from[k];
  osp += n;
  PAIR_DONE();
}
int_index: {
  const uint32_t n = static_cast<uint32_t>(r_int(CUR));
  if (n >= static_cast<uint32_t>(osp - os_base + 1) || osp >= os_limit) goto push;
  osp[1] = osp[-static_cast<int>(n)];
  osp++;
  PAIR_DONE();
}
#undef PAIR_DONE
pair_done_last:
  esp--;
  if (remaining < 0) goto from_estack;
  cur += 16;
  goto dispatch;

  // A procedure literal followed by if, or two followed by ifelse, with a
  // boolean on the operand stack: the chosen procedure is called at once,
  // with the continuation after the operator - what pushing and running the
  // operator would do.  Anything else (no boolean: the operator reports it)
  // is pushed.
push_proc:
  if (KR_LIKELY(remaining > 0) && r_has_type(osp, t_boolean)) {
    uint16_t nw;
    memcpy(&nw, cur + 8, sizeof nw);
    nw &= static_cast<uint16_t>(~a_new);
    if (nw == (type_bits(t_if) | a_executable)) {
      const bool run = r_bool(osp);
      osp--;
      cur += 8;
      if (--remaining == 0) esp--;
      if (!run) goto next;
      p = CUR - 1;
      goto call_procedure;
    }
    if (remaining > 1 && nw < packed_min && is_proc_key(nw >> 5)) {
      uint16_t nnw;
      memcpy(&nnw, cur + 16, sizeof nnw);
      if ((nnw & ~a_new) == (type_bits(t_ifelse) | a_executable)) {
        p = r_bool(osp) ? CUR : CUR + 1;
        osp--;
        cur += 16;
        remaining -= 2;
        if (remaining == 0) esp--;
        goto call_procedure;
      }
    }
  }
push:
  if (KR_UNLIKELY(osp >= os_limit)) ERROR(e_stackoverflow, CUR);
  *++osp = *CUR;
  goto next;

  // A packed word: cur is moved back by 6 bytes at once, so that cur + 8 -
  // where every element's end steps to - is the element after it.
packed_element: {
  const uint16_t* const pw = reinterpret_cast<const uint16_t*>(cur);
  const uint16_t w = *pw;
  cur -= 6;
  switch (w >> 13) {
    case 0:
    case 1:  // a full ref of an invalid type
      cur += 6;
      goto push;
    case 2:  // operator
      decode_packed(pw, &decoded);
      STORE_CONTINUATION();
      remaining = 0;
      if (r_has_type(&decoded, t_oparray)) {
        p = op_array_table + (decoded.size - op_def_count);
        goto call_procedure;
      }
      o = &decoded;
      goto call_operator;
    case 3:  // small integer
      if (KR_UNLIKELY(osp >= os_limit)) {
        decode_packed(pw, &decoded);
        ERROR(e_stackoverflow, &decoded);
      }
      ++osp;
      make_int(osp, static_cast<int32_t>(w & 0x1fff) - packed_int_bias);
      goto next;
    case 4:
    case 5:  // literal name
      if (KR_UNLIKELY(osp >= os_limit)) {
        decode_packed(pw, &decoded);
        ERROR(e_stackoverflow, &decoded);
      }
      name_index_ref(w & 0x3fff, ++osp);
      goto next;
    default: {  // executable name
      name_index_ref(w & 0x3fff, &decoded);
      decoded.type_attrs |= a_executable;
      const name_entry* e = name_entry_of(&decoded);
      if (e->value_cache > name_cache_off) {
        val = vm_ptr<ref>(e->value_cache);
      } else {
        os_top = osp;
        val = dict_stack_find(&decoded);
        if (!val) ERROR(e_undefined, &decoded);
      }
      if (r_is_proc(val)) {
        p = val;
        goto call_procedure;
      }
      STORE_CONTINUATION();
      remaining = 0;
      cur = reinterpret_cast<const uint8_t*>(val);
      goto dispatch;
    }
  }
}

execute_name: {
  const name_entry* e = vm_ptr<name_entry>(CUR->value);
  if (KR_LIKELY(e->value_cache > name_cache_off)) {
    val = vm_ptr<ref>(e->value_cache);
  } else {
    os_top = osp;
    val = dict_stack_find(CUR);
    if (!val) ERROR(e_undefined, CUR);
  }
}
  DISPATCH_VALUE_WORD(load_word(val));
nv_proc:
  p = val;
  goto call_procedure;
nv_operator:
  o = val;
  goto call_operator;
nv_dup:
  INLINE_DUP(val);
nv_exch: {
  INLINE_EXCH(val);
}
nv_pop:
  INLINE_POP(val);
#undef INLINE_DUP
#undef INLINE_EXCH
#undef INLINE_POP
nv_push:
  if (KR_UNLIKELY(osp >= os_limit)) ERROR(e_stackoverflow, val);
  *++osp = *val;
  goto next;
nv_redispatch:
  STORE_CONTINUATION();
  remaining = 0;
  cur = reinterpret_cast<const uint8_t*>(val);
  goto dispatch;

act_operator:
  o = CUR;
call_operator: {
#if KR_EXEC_BUDGET
  if (KR_UNLIKELY(budget_on)) {
    if (budget == 0) ERROR(e_timeout, o);
    budget--;
  }
#endif
  // The most frequent operators on integers, and get, put and n copy when
  // nothing can fail, run here; anything else, and every error, goes
  // through the operator's own procedure.
  // put is tested for first, get second: they are the most frequent.
  if (o->size == opx_put) {
    TRY_PUT();
    goto general_call;
  }
  if (o->size == opx_get) {
    TRY_GET();
    goto general_call;
  }
  {
    ref* a = osp - 1;
#define INTEGER_PAIR() \
  if (a->type_attrs != ta_integer || osp->type_attrs != ta_integer) break; \
  const int32_t x = r_int(a), y = r_int(osp)
    switch (o->size) {
      case opx_mul: {
        INTEGER_PAIR();
        int64_t prod = static_cast<int64_t>(x) * y;
        if (prod != static_cast<int32_t>(prod)) break;
        a->value = static_cast<uint32_t>(prod);
        osp = a;
        goto next;
      }
      case opx_and: {
        INTEGER_PAIR();
        a->value = static_cast<uint32_t>(x & y);
        osp = a;
        goto next;
      }
      case opx_or: {
        INTEGER_PAIR();
        a->value = static_cast<uint32_t>(x | y);
        osp = a;
        goto next;
      }
      case opx_xor: {
        INTEGER_PAIR();
        a->value = static_cast<uint32_t>(x ^ y);
        osp = a;
        goto next;
      }
      case opx_eq: {
        INTEGER_PAIR();
        make_bool(a, x == y);
        osp = a;
        goto next;
      }
      case opx_ne: {
        INTEGER_PAIR();
        make_bool(a, x != y);
        osp = a;
        goto next;
      }
      case opx_lt: {
        INTEGER_PAIR();
        make_bool(a, x < y);
        osp = a;
        goto next;
      }
      case opx_gt: {
        INTEGER_PAIR();
        make_bool(a, x > y);
        osp = a;
        goto next;
      }
      case opx_ge: {
        INTEGER_PAIR();
        make_bool(a, x >= y);
        osp = a;
        goto next;
      }
#undef INTEGER_PAIR
      case opx_copy:
        if (osp->type_attrs == ta_integer) goto fast_copy;
        break;
      default:
        break;
    }
  }
  goto general_call;
  // n copy when nothing can fail.
fast_copy: {
  const uint32_t n = r_int(osp);
  if (n <= static_cast<uint32_t>(osp - os_base) && static_cast<uint32_t>(os_limit - osp) >= n) {
    for (uint32_t k = 0; k < n; k++) osp[k] = osp[static_cast<int>(k) - static_cast<int>(n)];
    osp += static_cast<int>(n) - 1;
    goto next;
  }
  goto general_call;
}
act_get:
  TRY_GET();
  o = OPERATOR_HERE();
  goto general_call;
act_put:
  TRY_PUT();
  o = OPERATOR_HERE();
  goto general_call;
general_call:
  ref* before = esp;
  os_top = osp;
  es_top = esp;
  code = op_proc_of(o)(osp);
  osp = os_top;
  if (KR_LIKELY(code == 0)) goto next;
  if (code == estack_changed) {
    ref* after = es_top;
    if (after > before) {
      if (remaining > 0) {
        before->value = vm_off(cur + 8);
        before->size = static_cast<uint16_t>(remaining);
      }
      esp = after;
      goto from_estack;
    }
    esp = after;
    if (after == before) goto next;
    goto from_estack;
  }
  if (code == e_typecheck && os_count() < op_operand_count(o)) code = e_stackunderflow;
  esp = es_top;
  ERROR(code, o);
}

call_procedure:
#if KR_EXEC_BUDGET
  if (KR_UNLIKELY(budget_on)) {
    if (budget == 0) ERROR(e_timeout, p);
    budget--;
  }
#endif
  if (KR_UNLIKELY(interrupt_flag)) {
    interrupt_flag = 0;
    ERROR(e_interrupt, p);
  }
  STORE_CONTINUATION();
  if (KR_UNLIKELY(esp >= es_limit)) ERROR(e_execstackoverflow, p);
  *++esp = *p;
  cur = vm_ptr<uint8_t>(p->value);
  remaining = p->size - 1;
  if (remaining > 0) goto dispatch;
  esp--;
  if (remaining == 0) goto dispatch;
  goto from_estack;

execute_file: {
  stream* s = exec_file_stream(CUR);
  if (!s) ERROR(e_invalidaccess, CUR);
  if (KR_UNLIKELY(interrupt_flag)) {
    interrupt_flag = 0;
    ERROR(e_interrupt, CUR);
  }
  os_top = osp;
  es_top = esp;
  stream_read_begin(s);
  code = scan_token(s, false, &token);
  if (KR_UNLIKELY(s->filter != nullptr)) {
    // A filter's bad data is an ioerror; a filter whose source is a
    // procedure may have to run it and scan the token again.
    const int fc = stream_read_end(s);
    if (fc == filter_wait) {
      STORE_CONTINUATION();
      ref file = *CUR;
      es_top = esp;
      code = filter_call_out(s, &file);
      if (code < 0) ERROR(code, &file);
      esp = es_top;
      goto from_estack;
    }
    if (fc < 0) ERROR(fc, CUR);
  }
  if (code == 0) {
    STORE_CONTINUATION();
    if (esp >= es_limit) ERROR(e_execstackoverflow, CUR);
    ref file = *CUR;
    *++esp = file;
    cur = reinterpret_cast<const uint8_t*>(&token);
    remaining = 0;
    goto dispatch;
  }
  if (code == 1) {
    ref file = *CUR;
    code = exec_close_file(&file);
    if (code < 0) ERROR(code, &file);
    goto next;
  }
  ERROR(code, CUR);
}

execute_string: {
  stream ss;
  ref str = *CUR;
  stream_open_string_read(&ss, r_bytes(&str), str.size);
  os_top = osp;
  es_top = esp;
  code = scan_token(&ss, true, &token);
  if (code == 0) {
    STORE_CONTINUATION();
    if (esp >= es_limit) ERROR(e_execstackoverflow, &str);
    unsigned used = static_cast<unsigned>(ss.cptr + 1 - ss.cbuf);
    ++esp;
    make_tasv(esp, str.type_attrs, static_cast<uint16_t>(str.size - used), str.value + used);
    cur = reinterpret_cast<const uint8_t*>(&token);
    remaining = 0;
    goto dispatch;
  }
  if (code == 1) goto next;
  ERROR(code, &str);
}

error_exit:
  // The procedure being walked goes on after the failing element when the
  // handler returns instead of stopping, as after any other element; left
  // at its last stored position it would run that element again.
  STORE_CONTINUATION();
  os_top = osp;
  es_top = esp;
  return code;

#undef CUR
#undef STORE_CONTINUATION
#undef ERROR
#undef TRY_GET
#undef TRY_PUT
#undef OPERATOR_HERE
#undef DISPATCH
#undef DISPATCH_VALUE
#undef DISPATCH_WORD
#undef DISPATCH_VALUE_WORD
}

ref* es_find_stopped_mark() {
  for (ref* e = es_top; e >= es_base; e--)
    if (r_has_type(e, t_null) && e->value == es_stopped_mark) return e;
  return nullptr;
}

