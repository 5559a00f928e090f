// Operand-stack operators: pop, exch, dup, index, roll, clear, count,
// cleartomark, counttomark.
//
// Entries are moved as whole refs, attributes included.  pop, exch and dup
// test no types and so test the depth themselves; index and roll test the
// types of their integer operands, which fail on the guard entries below
// the stack.  Counts are compared unsigned, so a negative count is out of
// range.  roll rotates in place by following the cycles of the permutation,
// moving each of the n entries once with no scratch array.
#include <cstdint>

#include "interp/errors.h"
#include "interp/opdef.h"
#include "interp/ref.h"
#include "interp/stacks.h"
#include "operators/op_support.h"

namespace {

int op_pop(ref* op) {
  CHECK_DEPTH(op, 1);
  pop_to(op, 1);
  return 0;
}

int op_exch(ref* op) {
  CHECK_DEPTH(op, 2);
  ref t = op[0];
  op[0] = op[-1];
  op[-1] = t;
  return 0;
}

int op_dup(ref* op) {
  CHECK_DEPTH(op, 1);
  CHECK_OSTACK(op, 1);
  op[1] = op[0];
  os_top = op + 1;
  return 0;
}

// n index: the entry n places below n's own slot replaces n.
int op_index(ref* op) {
  CHECK_TYPE(op, t_integer);
  uint32_t n = op->value;
  uint32_t below = static_cast<uint32_t>(op - os_base);
  if (n >= below) return e_rangecheck;
  op[0] = op[-1 - static_cast<int32_t>(n)];
  return 0;
}

// n j roll: the top n entries below the operands rotate by j places, a
// positive j toward the top.
int op_roll(ref* op) {
  CHECK_TYPE(op - 1, t_integer);
  CHECK_TYPE(op, t_integer);
  uint32_t n = op[-1].value;
  uint32_t below = static_cast<uint32_t>(op - 1 - os_base);
  if (n > below) return e_rangecheck;
  pop_to(op, 2);
  if (n == 0) return 0;
  int32_t count = static_cast<int32_t>(n);
  int32_t d = r_int(op) % count;
  if (d < 0) d += count;
  if (d == 0) return 0;
  // Entry k of the group (0 the deepest) moves to (k + d) mod n: each
  // position e takes the entry from (e - d) mod n, cycle by cycle.
  ref* group = op - 1 - count;
  int32_t moved = 0;
  for (int32_t start = 0; moved < count; start++) {
    ref saved = group[start];
    int32_t e = start;
    for (;;) {
      int32_t from = e - d;
      if (from < 0) from += count;
      if (from == start) break;
      group[e] = group[from];
      e = from;
      moved++;
    }
    group[e] = saved;
    moved++;
  }
  return 0;
}

int op_clear(ref*) {
  os_top = os_base - 1;
  return 0;
}

int op_count(ref* op) {
  CHECK_OSTACK(op, 1);
  make_int(op + 1, static_cast<int32_t>(op - os_base + 1));
  os_top = op + 1;
  return 0;
}

// The topmost mark at or below op, or null.
ref* find_mark(ref* op) {
  for (ref* r = op; r >= os_base; r--)
    if (r_has_type(r, t_mark)) return r;
  return nullptr;
}

int op_cleartomark(ref* op) {
  ref* mark = find_mark(op);
  if (!mark) return e_unmatchedmark;
  os_top = mark - 1;
  return 0;
}

int op_counttomark(ref* op) {
  ref* mark = find_mark(op);
  if (!mark) return e_unmatchedmark;
  CHECK_OSTACK(op, 1);
  make_int(op + 1, static_cast<int32_t>(op - mark));
  os_top = op + 1;
  return 0;
}

}  // namespace

extern const op_def op_defs_stack[];
const op_def op_defs_stack[] = {
    {"0clear", op_clear},
    {"0cleartomark", op_cleartomark},
    {"0count", op_count},
    {"0counttomark", op_counttomark},
    {"1dup", op_dup},
    {"2exch", op_exch},
    {"2index", op_index},
    {"1pop", op_pop},
    {"2roll", op_roll},
    {nullptr, nullptr},
};
