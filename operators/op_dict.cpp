// Dictionary operators: making dictionaries, reading and changing them, and
// moving them on and off the dictionary stack.
//
// The hash tables themselves live in interp/dict.cpp; these procedures check
// operands and access and pass the work on.  A dictionary's access is that of
// its pair table (dict_access), shared by every ref to it.  The two bottom
// dictionary-stack entries (systemdict, userdict) are never removed.
#include <cstdint>

#include "interp/alloc.h"
#include "interp/dict.h"
#include "interp/errors.h"
#include "interp/names.h"
#include "interp/objutil.h"
#include "interp/opdef.h"
#include "interp/stacks.h"
#include "operators/op_composite.h"
#include "operators/op_support.h"

namespace {

// Largest capacity the operators accept; dict_create refuses what does not
// fit one allocation.
constexpr int32_t max_requested_capacity = 32766;

bool is_null_key(const ref* key) { return r_has_type(key, t_null); }

// Searches the dictionary stack from the top for the dictionary holding key:
// 1 with the dictionary-stack slot and the value slot, 0 when absent, or an
// error (entering a string key's name).
int find_on_dict_stack(const ref* key, ref** out_dict, ref** out_slot) {
  for (ref* d = ds_top; d >= ds_base; d--) {
    int code = dict_find(d, key, out_slot);
    if (code == 1) {
      *out_dict = d;
      return 1;
    }
    if (code < 0 && code != e_dictfull) return code;
  }
  return 0;
}

// A name defined in systemdict or userdict and in no other dictionary has
// its value slot in the name table's cache (see dict_put): store, load and
// where take it from there instead of searching every dictionary on the
// stack.  Returns the value slot and the dictionary-stack slot of its
// dictionary, or null when the key has no such cache.
ref* cached_definition(const ref* key, ref** out_dict) {
  if (!r_has_type(key, t_name)) return nullptr;
  const uint32_t cache = name_entry_of(key)->value_cache;
  if (cache <= name_cache_off) return nullptr;
  ref* slot = vm_ptr<ref>(cache);
  for (ref* d = ds_base; d <= ds_top && d <= userdict_slot(); d++) {
    const dict_record* rec = dict_of(d);
    const ref* pairs = dict_pairs(rec);
    if (slot > pairs && slot < pairs + rec->pairs.size) {
      *out_dict = d;
      return slot;
    }
  }
  return nullptr;
}

// def's work on the current dictionary, after the operand tests.
int define_in_current(ref* op) {
  if (!has_write(ds_top)) return e_invalidaccess;
  KR_TRY(dict_put(ds_top, op - 1, op));
  pop_to(op, 2);
  return 0;
}

int op_begin(ref* op) {
  CHECK_TYPE(op, t_dict);
  CHECK_READ(op);
  if (ds_top >= ds_limit) return e_dictstackoverflow;
  *++ds_top = *op;
  pop_to(op, 1);
  return 0;
}

int op_countdictstack(ref* op) {
  CHECK_OSTACK(op, 1);
  make_int(op + 1, ds_count());
  os_top = op + 1;
  return 0;
}

int op_currentdict(ref* op) {
  CHECK_OSTACK(op, 1);
  op[1] = *ds_top;
  os_top = op + 1;
  return 0;
}

int op_define(ref* op) {
  CHECK_DEPTH(op, 2);
  if (is_null_key(op - 1)) return e_typecheck;
  return define_in_current(op);
}

int op_dict(ref* op) {
  CHECK_TYPE(op, t_integer);
  int32_t n = r_int(op);
  if (n < 0 || n > max_requested_capacity) return e_rangecheck;
  ref d;
  KR_TRY(dict_create(static_cast<unsigned>(n), &d));
  *op = d;
  return 0;
}

int op_dictstack(ref* op) {
  CHECK_TYPE(op, t_array);
  CHECK_WRITE(op);
  int n = ds_count();
  if (op->size < n) return e_rangecheck;
  KR_TRY(store_refs(r_refs(op), ds_base, static_cast<unsigned>(n), "dictstack"));
  narrow(op, static_cast<uint16_t>(n));
  return 0;
}

int op_end(ref* op) {
  if (ds_top <= ds_base + 1) return e_dictstackunderflow;
  ds_top--;
  return 0;
}

int op_known(ref* op) {
  CHECK_TYPE(op - 1, t_dict);
  CHECK_READ(op - 1);
  bool found = false;
  if (!is_null_key(op)) {
    ref* slot;
    int code = dict_find(op - 1, op, &slot);
    if (code < 0 && code != e_dictfull) return code;
    found = code == 1;
  }
  make_bool(op - 1, found);
  pop_to(op, 1);
  return 0;
}

int op_load(ref* op) {
  CHECK_DEPTH(op, 1);
  if (is_null_key(op)) return e_typecheck;
  ref* dict;
  ref* slot = cached_definition(op, &dict);
  if (!slot && dict_lookup(ds_base, ds_top, op, &slot) != 1) return e_undefined;
  *op = *slot;
  return 0;
}

int op_maxlength(ref* op) {
  CHECK_TYPE(op, t_dict);
  CHECK_READ(op);
  make_int(op, static_cast<int32_t>(dict_maxlength(op)));
  return 0;
}

int op_setmaxlength(ref* op) {
  CHECK_TYPE(op - 1, t_dict);
  CHECK_WRITE(op - 1);
  CHECK_TYPE(op, t_integer);
  int32_t n = r_int(op);
  if (n < 0 || n > max_requested_capacity) return e_rangecheck;
  if (static_cast<unsigned>(n) < dict_length(op - 1)) return e_dictfull;
  KR_TRY(dict_resize(op - 1, static_cast<unsigned>(n)));
  pop_to(op, 2);
  return 0;
}

int op_store(ref* op) {
  CHECK_DEPTH(op, 2);
  if (is_null_key(op - 1)) return e_typecheck;
  ref* dict;
  ref* slot = cached_definition(op - 1, &dict);
  if (!slot) {
    int code = find_on_dict_stack(op - 1, &dict, &slot);
    if (code < 0) return code;
    if (code == 0) return define_in_current(op);
  }
  if (!has_write(dict)) return e_invalidaccess;
  KR_TRY(ref_assign(slot, op, "store"));
  pop_to(op, 2);
  return 0;
}

int op_undef(ref* op) {
  CHECK_TYPE(op - 1, t_dict);
  CHECK_WRITE(op - 1);
  if (!is_null_key(op)) {
    // An absent key is no error; a failure to record the change is.
    int code = dict_undef(op - 1, op);
    if (code < 0 && code != e_undefined) return code;
  }
  pop_to(op, 2);
  return 0;
}

int op_where(ref* op) {
  CHECK_DEPTH(op, 1);
  if (!is_null_key(op)) {
    // With a cached definition no dictionary above its own holds the key,
    // so only their access is tested.
    ref* cached;
    const bool is_cached = cached_definition(op, &cached) != nullptr;
    for (ref* d = ds_top; d >= ds_base; d--) {
      if (!has_read(d)) return e_invalidaccess;
      ref* slot;
      int code = is_cached ? (d == cached ? 1 : 0) : dict_find(d, op, &slot);
      if (code < 0 && code != e_dictfull) return code;
      if (code == 1) {
        *op = *d;
        CHECK_OSTACK(op, 1);
        make_bool(op + 1, true);
        os_top = op + 1;
        return 0;
      }
    }
  }
  make_bool(op, false);
  return 0;
}

}  // namespace

int dict_copy_op(ref* op) {
  ref* from = op - 1;
  CHECK_TYPE(from, t_dict);
  CHECK_READ(from);
  CHECK_WRITE(op);
  // Growing dictionaries take any number of entries, so dict2 may hold
  // entries already (dict1's replace them) and be of any capacity.  Fixed
  // ones must be empty and have room for dict1's entries.
  if (!dict_growing()) {
    if (dict_length(op) != 0) return e_rangecheck;
    if (dict_maxlength(op) < dict_length(from)) return e_rangecheck;
  }
  // A failure (to grow, or to record a store under save) is reported.
  KR_TRY(dict_copy_entries(from, op));
  *from = *op;
  pop_to(op, 1);
  return 0;
}

extern const op_def op_defs_dict[];
const op_def op_defs_dict[] = {
    {"1begin", op_begin},
    {"0countdictstack", op_countdictstack},
    {"0currentdict", op_currentdict},
    {"2def", op_define},
    {"1dict", op_dict},
    {"0dictstack", op_dictstack},
    {"0end", op_end},
    {"2known", op_known},
    {"1load", op_load},
    {"1maxlength", op_maxlength},
    {"2setmaxlength", op_setmaxlength},
    {"2store", op_store},
    {"2undef", op_undef},
    {"1where", op_where},
    {nullptr, nullptr},
};
