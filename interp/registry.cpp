// systemdict, the error names and the registration of operators.
//
// Operators are numbered from 1 in the order of the registered tables; the
// index is what packed arrays store and what names an operator in messages.
// An entry without a procedure keeps its number but is not entered (its
// module is not part of this build yet).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "interp/alloc.h"
#include "interp/dict.h"
#include "interp/errors.h"
#include "interp/kr.h"
#include "interp/names.h"
#include "interp/objutil.h"
#include "interp/opdef.h"
#include "interp/stacks.h"

// Builds systemdict and the tables that tie an operator's number to its definition and procedure.
// obj_init must run first, since it creates the dictionary that initial_enter_name writes to;
// op_tables_init and then op_init follow in the second start-up stage. Registered operators carry
// their index in both size and value, while internal procedures carry size 0 and an id from
// op_internal_base upwards, so one procedure table serves both. The look-ups by name, operand
// count and owner rely on that difference.
const op_def** op_def_table;
// One more than the number of registered entries, because index 0 is reserved; valid indexes run
// from 1 to op_def_count - 1.
unsigned op_def_count;
op_proc op_proc_table[op_internal_base + op_internal_max];
ref* op_array_table;
uint16_t* op_array_names;
unsigned op_array_count;
ref name_errordict;
ref name_ErrorNames;

namespace {
// Internal procedures keep their ids for the life of the process (they are
// only function addresses), so a restart of the interpreter needs no reset.
unsigned internal_count;
// Direct-mapped cache from procedure address to id: continuations make an
// operator ref on every round of a loop.
struct id_cache_entry {
  op_proc proc;
  uint32_t id;
};
id_cache_entry id_cache[64];
}  // namespace

// Looks in the cache, then searches the ids given out so far, and only then assigns a new one. Two
// procedures sharing a cache slot merely evict each other, since an id, once given, never changes.
uint32_t op_internal_id(op_proc p) {
  id_cache_entry& c = id_cache[(reinterpret_cast<uintptr_t>(p) >> 4) & 63];
  if (c.proc == p) return c.id;
  for (unsigned i = 0; i < internal_count; i++) {
    if (op_proc_table[op_internal_base + i] == p) {
      c = {p, op_internal_base + i};
      return c.id;
    }
  }
  if (internal_count == op_internal_max) {
    fprintf(stderr, "%s(%d): too many internal operators\n", "iinit", 90);
    program_exit(1);
  }
  op_proc_table[op_internal_base + internal_count] = p;
  c = {p, op_internal_base + internal_count};
  return op_internal_base + internal_count++;
}

void make_internal_op(ref* out, op_proc p) { make_tasv(out, ta_operator, 0, op_internal_id(p)); }

namespace {
// The operator each internal procedure works for, by name, for reports.
const char* internal_owner[op_internal_max];
}  // namespace

// Assigns the continuation an id if it has none yet. Only the name pointer is kept, so the text
// must outlive its use in reports.
void op_set_internal_owner(op_proc continuation, const char* operator_name) {
  internal_owner[op_internal_id(continuation) - op_internal_base] = operator_name;
}

// Turns an internal operator into a ref for the registered operator it works for; out is written
// only when the result is true.
bool op_internal_owner(const ref* r, ref* out) {
  if (!r_has_type(r, t_operator) || r->size != 0 || r->value < op_internal_base ||
      r->value >= op_internal_base + op_internal_max)
    return false;
  const char* name = internal_owner[r->value - op_internal_base];
  if (!name) return false;
  for (unsigned i = 1; i < op_def_count; i++) {
    if (op_def_table[i]->proc && strcmp(op_def_table[i]->name + 1, name) == 0) {
      make_tasv(out, ta_operator, static_cast<uint16_t>(i), i);
      mark_inline(out);
      return true;
    }
  }
  return false;
}

static int disarmed_op(ref*) { return e_invalidaccess; }

// Only the value changes, so the ref stays an internal operator, but running it now yields
// e_invalidaccess.
void disarm_internal_op(ref* r) {
  if (r_has_type(r, t_operator) && r->size == 0) r->value = op_internal_id(disarmed_op);
}

const char* op_name(const ref* op) {
  if (op->size == 0 || op->size >= op_def_count) return "";
  return op_def_table[op->size]->name + 1;
}

int op_operand_count(const ref* op) {
  if (op->size == 0 || op->size >= op_def_count) return 0;
  // A definition's name starts with its operand count as one digit, which is why the other
  // functions use name + 1.
  return op_def_table[op->size]->name[0] - '0';
}

void initial_enter_name(const char* text, const ref* value) {
  ref name;
  name_enter(text, &name);
  if (dict_put(systemdict_slot(), &name, value) < 0) {
    fprintf(stderr, "%s(%d): ", "iinit", 54);
    fprintf(stderr, "dict_put failed!\n");
    program_exit(1);
  }
}

// systemdict holds the Level 1 and Level 2 operators and procedures (about
// 400 names) with room to spare, so that probes stay short; it is read-only
// once the initialization files have run.
constexpr unsigned systemdict_capacity = 1000;

int obj_init() {
  ref sd;
  KR_TRY(dict_create(systemdict_capacity, &sd));
  ds_base[0] = sd;
  ds_base[1] = sd;
  ds_top = ds_base;
  ref v;
  make_mark(&v);
  initial_enter_name("mark", &v);
  make_null(&v);
  initial_enter_name("null", &v);
  name_enter("errordict", &name_errordict);
  name_enter("ErrorNames", &name_ErrorNames);
  ref* names = alloc_refs(kr_error_count, "obj_init(ErrorNames)");
  if (!names) return e_VMerror;
  for (int i = 0; i < kr_error_count; i++) {
    name_enter(error_name(-1 - i), &names[i]);
    names[i].type_attrs |= ref_new_mask;
  }
  ref array;
  make_tasv(&array, ta_array_ro, kr_error_count, vm_off(names));
  return dict_put(systemdict_slot(), &name_ErrorNames, &array);
}

// The entry that ends each table has no name but may have a procedure, which is called once with a
// null operand pointer to set up its module. This happens before op_init, so operators cannot be
// looked up yet.
void op_tables_init() {
  for (int t = 0; t < op_def_table_count; t++) {
    const op_def* d = op_def_tables[t];
    while (d->name) d++;
    if (d->proc) d->proc(nullptr);
  }
}

void mark_inline(ref* op) {
  // In the order of their type codes, from t_add.
  static const char* const inline_names[] = {"add", "dup", "exch", "ifelse", "le", "pop", "sub", "if", "get", "put"};
  if (op->size == 0 || op->size >= op_def_count) return;
  const char* name = op_name(op);
  static_assert(sizeof inline_names / sizeof *inline_names == t_inline_last - t_add + 1);
  for (int i = 0; i <= t_inline_last - t_add; i++) {
    if (strcmp(name, inline_names[i]) == 0) {
      op->type_attrs = static_cast<uint16_t>(type_bits(t_add + i) | a_executable);
      return;
    }
  }
}

void op_init() {
  unsigned count = 0;
  for (int t = 0; t < op_def_table_count; t++)
    for (const op_def* d = op_def_tables[t]; d->name; d++) count++;
  op_def_count = count + 1;
  op_def_table = static_cast<const op_def**>(heap_alloc(op_def_count, sizeof(op_def*), "op_init(op_def_table)"));
  // The highest index is op_def_count - 1, so a count equal to the limit still leaves every index
  // below it, as pack_word requires.
  if (!op_def_table || op_def_count > op_index_limit) {
    fprintf(stderr, "%s(%d): ", "iinit", 60);
    fprintf(stderr, "op_init failed!\n");
    program_exit(1);
  }
  op_def_table[0] = nullptr;
  unsigned index = 1;
  for (int t = 0; t < op_def_table_count; t++) {
    for (const op_def* d = op_def_tables[t]; d->name; d++, index++) {
      // Must be filled before mark_inline, which reads the name back through this table.
      op_def_table[index] = d;
      op_proc_table[index] = d->proc;
      if (!d->proc) continue;
      ref op;
      make_tasv(&op, ta_operator, static_cast<uint16_t>(index), index);
      mark_inline(&op);
      initial_enter_name(d->name + 1, &op);
    }
  }
  op_array_table = alloc_refs(op_array_max, "op_array table");
  op_array_names = static_cast<uint16_t*>(alloc(op_array_max, sizeof(uint16_t), "op_array nx table"));
  if (!op_array_table || !op_array_names) {
    fprintf(stderr, "%s(%d): ", "iinit", 61);
    fprintf(stderr, "op_init failed!\n");
    program_exit(1);
  }
  fill_nulls(op_array_table, op_array_max);
  memset(op_array_names, 0, op_array_max * sizeof(uint16_t));
  op_array_count = 0;
}

// Returns the slot inside systemdict, not a copy, or null if the name is unknown or its value is
// not an operator. The look-up creates no new name.
const ref* find_operator(const char* name) {
  ref n;
  if (name_ref(reinterpret_cast<const uint8_t*>(name), static_cast<unsigned>(strlen(name)), &n,
               name_lookup_only) < 0)
    return nullptr;
  ref* slot;
  if (dict_find(systemdict_slot(), &n, &slot) != 1 || !r_is_operator(slot)) return nullptr;
  return slot;
}

