// Calls one operator procedure directly on a stack set up by a program,
// bypassing the interpreter: its in-line paths for add, sub, dup, exch, pop
// and le, and its rule that turns a typecheck on too few operands into
// stackunderflow.  The result reads like ps_eval's: the operand stack, with
// the error name and a colon first when the procedure failed.
#pragma once

#include <string>

#include "interp/errors.h"
#include "interp/opdef.h"
#include "interp/stacks.h"
#include "ops_fixture.h"

inline std::string op_call(const std::string& setup, const char* name) {
  kr_test_clear();
  if (kr_test_run(setup) != 0) return "setup failed: " + setup;
  const ref* o = find_operator(name);
  if (!o) return std::string("no operator ") + name;
  int code = op_proc_of(o)(os_top);
  std::string stack = kr_test_stack();
  if (code == 0) return stack;
  const char* e = error_name(code);
  std::string out = std::string(e ? e : "error") + ":";
  return stack.empty() ? out : out + " " + stack;
}

struct op_call_case {
  const char* setup;
  const char* op;
  const char* expected;
};
