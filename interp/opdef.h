// Operators: procedures, definition tables and registration.
//
// An operator procedure takes the pointer to the topmost operand and returns
// 0, estack_changed (it changed the execution stack) or a negative error
// code.  It tests its operands from the top down before changing anything,
// removes operands by lowering os_top and pushes results by raising it.
//
// Each operator module ends with one op_def table: entries {"<n><name>",
// proc}, n the number of operands the operator needs, closed by an entry
// whose name is null and whose proc is the module's initialization routine
// (called with a null pointer) or null.
#pragma once

#include <cstdint>

#include "interp/ref.h"

using op_proc = int (*)(ref* op);

struct op_def {
  const char* name;
  op_proc proc;
};

// The registered operator tables, in registration order (operators/op_tables.cpp).
extern const op_def* const op_def_tables[];
extern const int op_def_table_count;

// op_def_table[i]: the definition of operator index i (1 .. op_def_count - 1).
extern const op_def** op_def_table;
extern unsigned op_def_count;

// Indices of operators that the interpreter loop runs without a call.  The
// registration order fixes them; a unit test checks them against the names.
enum hot_op_index : uint16_t {
  opx_mul = 7,
  opx_copy = 68,
  opx_get = 70,
  opx_put = 73,
  opx_and = 98,
  opx_index = 117,
  opx_eq = 100,
  opx_ge = 101,
  opx_gt = 102,
  opx_lt = 104,
  opx_ne = 107,
  opx_or = 109,
  opx_xor = 110,
};

// Procedures by id: an operator ref's value is the id of its procedure.  A
// registered operator's id is its index; internal continuation procedures
// get ids from op_internal_base up.
constexpr unsigned op_index_limit = 8192;  // indices packed arrays can hold
constexpr unsigned op_internal_base = op_index_limit;
constexpr unsigned op_internal_max = 256;
extern op_proc op_proc_table[op_internal_base + op_internal_max];
// The id of an internal procedure, registering it when new.
uint32_t op_internal_id(op_proc p);

// Procedure-defined operators (makeoperator).
constexpr unsigned op_array_max = 100;
extern ref* op_array_table;     // op_array_max procedure refs
extern uint16_t* op_array_names;  // name index of each
extern unsigned op_array_count;

// Names kept for the error machinery.
extern ref name_errordict;
extern ref name_ErrorNames;

// Makes the ref of an internal continuation operator (index 0).
void make_internal_op(ref* out, op_proc p);
// Replaces an internal operator by one that only fails (invalidaccess).
// Applied to every copy of an execution-stack entry that PostScript can
// get hold of (execstack, the error object), so that no program can run a
// continuation outside the frame it belongs to.
void disarm_internal_op(ref* r);
// Records which registered operator an internal procedure works for; an
// error raised by the procedure is then reported as that operator's.
void op_set_internal_owner(op_proc continuation, const char* operator_name);
// The registered operator an internal operator ref works for, if recorded.
bool op_internal_owner(const ref* r, ref* out);
// The name of an operator ref (its definition text without the count digit).
const char* op_name(const ref* op);
// The declared operand count of an operator ref, or 0.
int op_operand_count(const ref* op);
inline op_proc op_proc_of(const ref* op) { return op_proc_table[op->value]; }

// Enters a constant text in systemdict at start-up; failure is fatal.
void initial_enter_name(const char* text, const ref* value);

int obj_init();
void op_tables_init();
void op_init();
void mark_inline(ref* op);

// The operator ref registered under a name (for tests and initialisation),
// or null.
const ref* find_operator(const char* name);
