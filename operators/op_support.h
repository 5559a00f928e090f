// Helpers shared by the operator modules: operand validation and results.
//
// Operators test their operands from the top down before changing anything,
// so a failing operator leaves the operand stack as it found it.
#pragma once

#include "interp/alloc.h"
#include "interp/dict.h"
#include "interp/errors.h"
#include "interp/opdef.h"
#include "interp/ref.h"
#include "interp/stacks.h"

// Compares a with b and answers one bit of mask: 1 a < b, 2 equal, 4 a > b.
// Returns 1 when the outcome is in mask, 0 when not, or typecheck /
// invalidaccess.
int object_order(const ref* a, const ref* b, int mask);

// The access word of a composite: a dictionary's own, else the ref's.
inline uint16_t access_of(const ref* r) {
  return r_has_type(r, t_dict) ? dict_access(r) : r->type_attrs;
}
inline bool has_read(const ref* r) { return (access_of(r) & a_read) != 0; }
inline bool has_write(const ref* r) { return (access_of(r) & a_write) != 0; }

// Type and access checks in the order operators make them.
#define CHECK_TYPE(r, t) \
  do {                   \
    if (!r_has_type((r), (t))) return e_typecheck; \
  } while (0)
#define CHECK_READ(r) \
  do {                \
    if (!has_read(r)) return e_invalidaccess; \
  } while (0)
#define CHECK_WRITE(r) \
  do {                 \
    if (!has_write(r)) return e_invalidaccess; \
  } while (0)
// Room for n more operands above op.
#define CHECK_OSTACK(op, n) \
  do {                      \
    if (os_limit - (op) < (n)) return e_stackoverflow; \
  } while (0)
// At least n operands (for operators that move entries without type tests).
#define CHECK_DEPTH(op, n) \
  do {                     \
    if ((op) < os_floor[n]) return e_stackunderflow; \
  } while (0)
#define CHECK_ESTACK(n) \
  do {                  \
    if (es_limit - es_top < (n)) return e_execstackoverflow; \
  } while (0)

// Pops n operands below and including op.
inline void pop_to(ref* op, int n) { os_top = op - n; }

// An array or string narrowed to `size` elements from its start (s bit set).
inline void narrow(ref* r, uint16_t size) {
  r->size = size;
  r->type_attrs |= a_subrange;
}
