// Generic composite operators: copy, forall, get, getinterval, length, put,
// putinterval - over arrays, packed arrays, strings, dictionaries and names.
//
// Subintervals share their parent's storage: a ref with an advanced pointer
// and a smaller size.  Packed arrays hold 2-byte words and 8-byte full
// elements; a short one is indexed directly, a mixed one walked from the
// start.  forall never calls the interpreter: it leaves a frame on the
// execution stack (loop mark, composite, position, procedure) and a
// continuation per composite type pushes one element, then itself and the
// procedure, each round; exit cuts the frame at the loop mark.
#include <cstdint>
#include <cstring>

#include "interp/alloc.h"
#include "interp/exec.h"
#include "interp/dict.h"
#include "interp/errors.h"
#include "interp/names.h"
#include "interp/objutil.h"
#include "interp/opdef.h"
#include "interp/stacks.h"
#include "operators/op_composite.h"
#include "operators/op_support.h"

int put_elements(const ref* dest, unsigned index, const ref* src, const char* client) {
  if (!r_has_type(dest, t_array) && !r_has_type(dest, t_string)) return e_typecheck;
  if (r_type(src) != r_type(dest) && !(r_is_packed(src) && r_has_type(dest, t_array))) return e_typecheck;
  CHECK_READ(src);
  CHECK_WRITE(dest);
  unsigned n = src->size;
  if (index > dest->size || dest->size - index < n) return e_rangecheck;
  if (r_has_type(dest, t_string)) {
    // The two strings may be intervals of one string.
    if (n) memmove(r_bytes(dest) + index, r_bytes(src), n);
    return 0;
  }
  ref* to = r_refs(dest) + index;
  // Record every slot first, so that running out of memory changes nothing.
  for (unsigned i = 0; i < n; i++) KR_TRY(ref_save_before_change(to + i, client));
  if (r_has_type(src, t_array)) {
    const ref* from = r_refs(src);
    // Within one array, copy downwards when the destination lies above the
    // source, so that no source element is overwritten before it is read.
    if (to > from && to < from + n) {
      for (unsigned i = n; i-- > 0;) ref_assign_new(to + i, from + i);
    } else {
      for (unsigned i = 0; i < n; i++) ref_assign_new(to + i, from + i);
    }
  } else {
    const uint16_t* p = vm_ptr<uint16_t>(src->value);
    for (unsigned i = 0; i < n; i++) {
      ref e;
      p += decode_packed(p, &e) / 2;
      ref_assign_new(to + i, &e);
    }
  }
  return 0;
}

int fetch_element(const ref* array, uint32_t index, ref* out) {
  if (index >= array->size) return e_rangecheck;
  if (!r_is_array_like(array)) return e_typecheck;
  fetch_element_unchecked(array, index, out);
  return 0;
}

namespace {

// ---- forall -----------------------------------------------------------------
//
// Frame, with ep = es_top when a continuation runs:
//   ep[-3] loop mark, ep[-2] the composite (advanced each round),
//   ep[-1] the position (dictionaries), ep[0] the procedure.

constexpr int frame_size = 4;

// The frame below a running continuation, or null when there is none of the
// expected shape: a program can take a continuation off the execution stack
// (execstack) and execute it anywhere.
ref* forall_frame(int type1, int type2) {
  ref* ep = es_top;
  if (ep - es_base < frame_size - 1) return nullptr;
  const ref* mark = ep - 3;
  int t = r_type(ep - 2);
  if (!r_has_type(mark, t_null) || mark->value != es_loop_mark || (t != type1 && t != type2) ||
      !r_has_type(ep - 1, t_integer))
    return nullptr;
  return ep;
}

int end_forall(ref* ep) {
  es_top = ep - frame_size;
  return estack_changed;
}

// Schedules the procedure, and this continuation after it.
int next_round(ref* ep, op_proc continuation) {
  if (es_limit - ep < 2) return e_execstackoverflow;
  make_internal_op(ep + 1, continuation);
  ep[2] = ep[0];
  es_top = ep + 2;
  return estack_changed;
}

int forall_array_round(ref* op, op_proc self) {
  ref* ep = forall_frame(t_array, t_array);
  if (!ep) return e_typecheck;
  ref* obj = ep - 2;
  if (obj->size == 0) return end_forall(ep);
  CHECK_OSTACK(op, 1);
  op[1] = *r_refs(obj);
  os_top = op + 1;
  obj->value += sizeof(ref);
  obj->size--;
  return next_round(ep, self);
}

int forall_string_round(ref* op, op_proc self) {
  ref* ep = forall_frame(t_string, t_string);
  if (!ep) return e_typecheck;
  ref* obj = ep - 2;
  if (obj->size == 0) return end_forall(ep);
  CHECK_OSTACK(op, 1);
  make_int(op + 1, *r_bytes(obj));
  os_top = op + 1;
  obj->value++;
  obj->size--;
  return next_round(ep, self);
}

}  // namespace

int forall_array_continue(ref* op) { return forall_array_round(op, forall_array_continue); }
int forall_array_proc_continue(ref* op) { return forall_array_round(op, forall_array_proc_continue); }
int forall_string_continue(ref* op) { return forall_string_round(op, forall_string_continue); }
int forall_string_proc_continue(ref* op) { return forall_string_round(op, forall_string_proc_continue); }

namespace {

int forall_packed_continue(ref* op) {
  ref* ep = forall_frame(t_mixedarray, t_shortarray);
  if (!ep) return e_typecheck;
  ref* obj = ep - 2;
  if (obj->size == 0) return end_forall(ep);
  CHECK_OSTACK(op, 1);
  unsigned step = decode_packed(vm_ptr<uint16_t>(obj->value), op + 1);
  os_top = op + 1;
  obj->value += step;
  obj->size--;
  return next_round(ep, forall_packed_continue);
}


int forall_dict_continue(ref* op) {
  ref* ep = forall_frame(t_dict, t_dict);
  if (!ep) return e_typecheck;
  const ref* dict = ep - 2;
  ref* position = ep - 1;
  // The procedure may have shrunk the dictionary (setmaxlength): never
  // start beyond its current table.
  int index = r_int(position);
  int start = static_cast<int>(dict_maxlength(dict)) + 1;
  if (index > start) index = start;
  ref pair[2];
  int next = dict_next(dict, index, pair);
  if (next < 0) return end_forall(ep);
  CHECK_OSTACK(op, 2);
  op[1] = pair[0];
  op[2] = pair[1];
  os_top = op + 2;
  make_int(position, next);
  return next_round(ep, forall_dict_continue);
}

int op_forall(ref* op) {
  ref* obj = op - 1;
  op_proc continuation;
  int32_t position = 0;
  switch (r_type(obj)) {
    // A procedure that is not empty gets a continuation of its own, whose
    // rounds the interpreter loop runs in line.
    case t_array:
      continuation = r_is_proc(op) && op->size > 0 ? forall_array_proc_continue : forall_array_continue;
      break;
    case t_string:
      continuation = r_is_proc(op) && op->size > 0 ? forall_string_proc_continue : forall_string_continue;
      break;
    case t_mixedarray:
    case t_shortarray:
      continuation = forall_packed_continue;
      break;
    case t_dict:
      continuation = forall_dict_continue;
      position = static_cast<int32_t>(dict_maxlength(obj)) + 1;
      break;
    default:
      return e_typecheck;
  }
  CHECK_READ(obj);
  CHECK_ESTACK(6);
  ref* ep = es_top;
  make_tasv(ep + 1, ta_exec_null, 0, es_loop_mark);
  ep[2] = *obj;
  make_int(ep + 3, position);
  ep[4] = *op;
  es_top = ep + frame_size;
  pop_to(op, 2);
  return continuation(op - 2);
}

// ---- the other operators ----------------------------------------------------

int op_copy(ref* op) {
  switch (r_type(op)) {
    case t_integer: {
      uint32_t n = static_cast<uint32_t>(r_int(op));
      if (n > static_cast<uint32_t>(op - os_base)) return e_rangecheck;
      if (n > 1 && static_cast<uint32_t>(os_limit - op) < n - 1) return e_stackoverflow;
      if (n) memcpy(op, op - n, n * sizeof(ref));
      os_top = op + n - 1;
      return 0;
    }
    case t_array:
    case t_string: {
      const ref* src = op - 1;
      KR_TRY(put_elements(op, 0, src, "copy"));
      ref result = *op;
      narrow(&result, src->size);
      op[-1] = result;
      pop_to(op, 1);
      return 0;
    }
    case t_dict:
      return dict_copy_op(op);
    default:
      return e_typecheck;
  }
}

int op_get(ref* op) {
  ref* obj = op - 1;
  switch (r_type(obj)) {
    case t_dict: {
      CHECK_READ(obj);
      ref* slot;
      int code = dict_find(obj, op, &slot);
      if (code < 0 && code != e_dictfull) return code;
      if (code != 1) return e_undefined;
      *obj = *slot;
      break;
    }
    case t_string: {
      CHECK_TYPE(op, t_integer);
      CHECK_READ(obj);
      uint32_t i = static_cast<uint32_t>(r_int(op));
      if (i >= obj->size) return e_rangecheck;
      make_int(obj, r_bytes(obj)[i]);
      break;
    }
    default: {
      CHECK_TYPE(op, t_integer);
      // The entries below the stack carry no access bits; report them as
      // the missing operand they stand for, not as an access violation.
      if (r_type(obj) == t_guard) return e_stackunderflow;
      // Only arrays remain: other objects have no elements (and no access
      // bits to test), so they are a typecheck, as for put and length.
      if (!r_is_array_like(obj)) return e_typecheck;
      CHECK_READ(obj);
      ref element;
      KR_TRY(fetch_element(obj, static_cast<uint32_t>(r_int(op)), &element));
      *obj = element;
      break;
    }
  }
  pop_to(op, 1);
  return 0;
}

// Pointer to element `index` of an array, string or packed array.
uint32_t element_offset(const ref* obj, unsigned index) {
  switch (r_type(obj)) {
    case t_array:
      return obj->value + index * static_cast<uint32_t>(sizeof(ref));
    case t_string:
      return obj->value + index;
    case t_shortarray:
      return obj->value + 2 * index;
    default: {
      const uint16_t* p = vm_ptr<uint16_t>(obj->value);
      for (unsigned i = 0; i < index; i++) p += packed_elt_size(p) / 2;
      return vm_off(p);
    }
  }
}

int op_getinterval(ref* op) {
  ref* obj = op - 2;
  CHECK_TYPE(op - 1, t_integer);
  CHECK_TYPE(op, t_integer);
  if (!r_is_array_like(obj) && !r_has_type(obj, t_string)) return e_typecheck;
  CHECK_READ(obj);
  uint32_t index = static_cast<uint32_t>(r_int(op - 1));
  uint32_t count = static_cast<uint32_t>(r_int(op));
  if (index > obj->size || count > obj->size - index) return e_rangecheck;
  obj->value = element_offset(obj, index);
  obj->size = static_cast<uint16_t>(count);
  obj->type_attrs |= a_subrange;
  pop_to(op, 2);
  return 0;
}

int op_length(ref* op) {
  int32_t n;
  switch (r_type(op)) {
    case t_array:
    case t_string:
    case t_mixedarray:
    case t_shortarray:
      CHECK_READ(op);
      n = op->size;
      break;
    case t_dict:
      CHECK_READ(op);
      n = static_cast<int32_t>(dict_length(op));
      break;
    case t_name:
      n = name_entry_of(op)->size;
      break;
    default:
      return e_typecheck;
  }
  make_int(op, n);
  return 0;
}

int op_put(ref* op) {
  ref* obj = op - 2;
  ref* key = op - 1;
  switch (r_type(obj)) {
    case t_array: {
      CHECK_TYPE(key, t_integer);
      CHECK_WRITE(obj);
      uint32_t i = static_cast<uint32_t>(r_int(key));
      if (i >= obj->size) return e_rangecheck;
      KR_TRY(ref_assign(r_refs(obj) + i, op, "put"));
      break;
    }
    case t_mixedarray:
    case t_shortarray:
      return e_invalidaccess;
    case t_dict:
      CHECK_WRITE(obj);
      // A null key would look like an empty slot and corrupt the count.
      if (r_has_type(key, t_null)) return e_typecheck;
      KR_TRY(dict_put(obj, key, op));
      break;
    case t_string: {
      CHECK_TYPE(key, t_integer);
      CHECK_WRITE(obj);
      uint32_t i = static_cast<uint32_t>(r_int(key));
      if (i >= obj->size) return e_rangecheck;
      CHECK_TYPE(op, t_integer);
      if (static_cast<uint32_t>(r_int(op)) > 255) return e_rangecheck;
      r_bytes(obj)[i] = static_cast<uint8_t>(r_int(op));
      break;
    }
    default:
      return e_typecheck;
  }
  pop_to(op, 3);
  return 0;
}

int op_putinterval(ref* op) {
  ref* obj = op - 2;
  CHECK_TYPE(op - 1, t_integer);
  switch (r_type(obj)) {
    case t_array:
    case t_string:
      CHECK_WRITE(obj);
      break;
    case t_mixedarray:
    case t_shortarray:
      return e_invalidaccess;
    default:
      return e_typecheck;
  }
  uint32_t index = static_cast<uint32_t>(r_int(op - 1));
  if (index > obj->size) return e_rangecheck;
  KR_TRY(put_elements(obj, index, op, "putinterval"));
  pop_to(op, 3);
  return 0;
}

// Errors raised by the continuations are reported as their operators'.
int generic_init(ref*) {
  op_set_internal_owner(forall_array_continue, "forall");
  op_set_internal_owner(forall_array_proc_continue, "forall");
  op_set_internal_owner(forall_string_proc_continue, "forall");
  op_set_internal_owner(forall_packed_continue, "forall");
  op_set_internal_owner(forall_string_continue, "forall");
  op_set_internal_owner(forall_dict_continue, "forall");
  return 0;
}

}  // namespace

extern const op_def op_defs_generic[];
const op_def op_defs_generic[] = {
    {"1copy", op_copy},
    {"2forall", op_forall},
    {"2get", op_get},
    {"3getinterval", op_getinterval},
    {"1length", op_length},
    {"3put", op_put},
    {"3putinterval", op_putinterval},
    {nullptr, generic_init},
};
