/*
 * Builds the small interpreter setting in which operator tests run, and turns the outcome of a
 * program into text. SetUp installs a fresh userdict and enters the helper operators in
 * systemdict, so programs can use them by name. ps_eval clears the operand stack and hands over to
 * ps_continue, whose result goes through result_text. That function reads the operand stack first
 * and then resets the execution and dictionary stacks, leaving the operands for the test to
 * inspect.
 */
#include "ops_fixture.h"

#include <cstring>

#include "interp/alloc.h"
#include "interp/dict.h"
#include "interp/errors.h"
#include "interp/names.h"
#include "interp/objutil.h"
#include "interp/opdef.h"
#include "interp/scanner.h"
#include "interp/stacks.h"

namespace {

int close_array(ref* op) {
  ref* m = op;
  while (m >= os_base && !r_has_type(m, t_mark)) m--;
  if (m < os_base) return e_unmatchedmark;
  // The mark itself is not counted: with three values above it, op - m is 3. The new array then
  // replaces the mark.
  unsigned n = static_cast<unsigned>(op - m);
  ref* a = alloc_refs(n, "test ]");
  if (!a) return e_VMerror;
  copy_new_refs(a, m + 1, n);
  make_tasv(m, ta_array, static_cast<uint16_t>(n), vm_off(a));
  os_top = m;
  return 0;
}

// A dictionary keeps its access bits in the shared record, so a change shows through all refs to
// it; for arrays and strings it affects this ref alone.
uint16_t* access_word(ref* op) {
  if (r_has_type(op, t_dict)) return &dict_of(op)->pairs.type_attrs;
  if (r_is_array_like(op) || r_has_type(op, t_string)) return &op->type_attrs;
  return nullptr;
}

int make_readonly(ref* op) {
  uint16_t* w = access_word(op);
  if (!w) return e_typecheck;
  *w &= static_cast<uint16_t>(~a_write);
  return 0;
}

int make_noaccess(ref* op) {
  uint16_t* w = access_word(op);
  if (!w) return e_typecheck;
  *w &= static_cast<uint16_t>(~a_access);
  return 0;
}

int make_literal(ref* op) {
  op->type_attrs &= static_cast<uint16_t>(~a_executable);
  return 0;
}

int make_executable(ref* op) {
  op->type_attrs |= a_executable;
  return 0;
}

int pack(ref* op) {
  if (!r_has_type(op, t_array)) return e_typecheck;
  ref out;
  KR_TRY(make_packed_array(r_refs(op), op->size, &out, "test .pack"));
  out.type_attrs |= a_executable | a_execute | a_read;
  *op = out;
  return 0;
}

void define(const char* name, const ref* value) {
  ref n;
  name_enter(name, &n);
  (void)dict_put(systemdict_slot(), &n, value);
}

void define_op(const char* name, op_proc p) {
  ref op;
  make_internal_op(&op, p);
  define(name, &op);
}

std::string result_text(int code) {
  std::string stack = kr_test_stack();
  // An error can leave both stacks part-way through a program, so they are reset for failures as
  // well as successes.
  es_top = es_base - 1;
  ds_top = ds_base + 1;
  if (code == 0) return stack;
  const char* name = error_name(code);
  std::string out = name ? name : "error " + std::to_string(code);
  out += ":";
  if (!stack.empty()) out += " " + stack;
  return out;
}

}  // namespace

void OpsTest::SetUp() {
  KrTest::SetUp();
  ref userdict;
  ASSERT_EQ(dict_create(200, &userdict), 0);
  ds_base[1] = userdict;
  ds_top = ds_base + 1;
  ref mark, b;
  make_mark(&mark);
  make_bool(&b, true);
  define("true", &b);
  make_bool(&b, false);
  define("false", &b);
  define("[", &mark);
  define_op("]", close_array);
  define_op(".ro", make_readonly);
  define_op(".noaccess", make_noaccess);
  define_op(".lit", make_literal);
  define_op(".exec", make_executable);
  define_op(".pack", pack);
}

std::string ps_eval(const std::string& program) {
  kr_test_clear();
  return ps_continue(program);
}

std::string ps_continue(const std::string& program) { return result_text(kr_test_run(program)); }

void ps_fill_stack(int n) {
  for (int i = 0; i < n; i++) make_int(++os_top, i);
}
