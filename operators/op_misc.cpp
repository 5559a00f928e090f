// Miscellaneous operators: bind, currenttime, getenv, makeoperator,
// setdebug, type1encrypt, type1decrypt, usertime.
//
// bind walks a procedure depth first without recursion: its stack of
// cursors (array-like refs whose size counts the elements left and whose
// value points at the next one) lives in the free operand-stack slots above
// the operand, so the depth it can reach is what the stack has room for;
// deeper procedures are left as they are.  Each procedure entered loses its
// w bit, which both marks it as bound and stops the walk from entering it
// again (procedures that contain themselves terminate).  Executable names
// whose value is an executable operator are replaced by that operator: in
// arrays by the store protocol (the w bit is cleared the same way), in
// packed arrays in place, unrecorded (a packed word becomes the packed
// operator word).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "interp/alloc.h"
#include "interp/dict.h"
#include "interp/errors.h"
#include "interp/names.h"
#include "interp/objutil.h"
#include "interp/opdef.h"
#include "interp/stacks.h"
#include "interp/stream.h"
#include "operators/op_support.h"
#include "platform/kp.h"

namespace {

// ---- bind -------------------------------------------------------------------

// A procedure that bind enters: an executable array that is still
// writable, or an executable packed array.
bool bind_enters(const ref* e) {
  if (!r_is_executable(e)) return false;
  if (r_has_type(e, t_array)) return (e->type_attrs & a_write) != 0;
  return r_is_packed(e);
}

// The value of an executable name when it is an executable operator.
const ref* bound_operator(const ref* name) {
  const ref* v = dict_stack_find(name);
  if (v && r_is_operator(v) && r_is_executable(v)) return v;
  return nullptr;
}

// Makes a procedure in an array slot (or the procedure table) read-only,
// recording the slot for restore like any other store into it.
int clear_write_in_slot(ref* slot) {
  KR_TRY(ref_save_before_change(slot, "bind"));
  slot->type_attrs = static_cast<uint16_t>((slot->type_attrs & ~a_write) | ref_new_mask);
  return 0;
}

void make_cursor(ref* cursor, const ref* proc) {
  make_tasv(cursor, type_bits(r_type(proc)), proc->size, proc->value);
}

int op_bind(ref* op) {
  ref* target;
  if (r_is_array_like(op)) {
    target = op;
  } else if (r_has_type(op, t_oparray)) {
    unsigned k = static_cast<unsigned>(op->size) - op_def_count;
    if (op->size < op_def_count || k >= op_array_count) return e_typecheck;
    target = op_array_table + k;
  } else {
    return e_typecheck;
  }
  ref* sp = op;  // the cursors occupy op + 1 .. sp
  if (!bind_enters(target) || sp >= os_limit) return 0;
  if (target == op)
    op->type_attrs &= static_cast<uint16_t>(~a_write);
  else
    KR_TRY(clear_write_in_slot(target));
  make_cursor(++sp, target);
  while (sp > op) {
    if (sp->size == 0) {
      sp--;
      continue;
    }
    sp->size--;
    uint8_t* p = vm_ptr<uint8_t>(sp->value);
    if (r_has_type(sp, t_array)) {
      sp->value += sizeof(ref);
      ref* e = reinterpret_cast<ref*>(p);
      if (bind_enters(e)) {
        if (sp < os_limit) {
          KR_TRY(clear_write_in_slot(e));
          make_cursor(sp + 1, e);
          sp++;
        }
      } else if (r_has_type(e, t_name) && r_is_executable(e)) {
        if (const ref* v = bound_operator(e)) KR_TRY(ref_assign(e, v, "bind"));
      }
      continue;
    }
    // A packed array: 2-byte words and unaligned 8-byte full elements,
    // rewritten in place.
    uint16_t w;
    memcpy(&w, p, sizeof w);
    if (w >= packed_min) {
      sp->value += 2;
      if (w >= packed_exec_name) {
        ref name;
        name_index_ref(w & 0x3fff, &name);
        name.type_attrs |= a_executable;
        const ref* v = bound_operator(&name);
        // Index 0 (the internal continuations) has no packed form.
        if (v && v->size != 0 && v->size < op_index_limit) {
          uint16_t packed = static_cast<uint16_t>(packed_op + v->size);
          memcpy(p, &packed, sizeof packed);
        }
      }
      continue;
    }
    sp->value += sizeof(ref);
    ref e;
    memcpy(&e, p, sizeof e);
    if (bind_enters(&e)) {
      if (sp < os_limit) {
        e.type_attrs &= static_cast<uint16_t>(~a_write);
        memcpy(p, &e, sizeof e);
        make_cursor(sp + 1, &e);
        sp++;
      }
    } else if (r_has_type(&e, t_name) && r_is_executable(&e)) {
      if (const ref* v = bound_operator(&e)) {
        ref replacement = *v;
        replacement.type_attrs &= static_cast<uint16_t>(~a_new);
        memcpy(p, &replacement, sizeof replacement);
      }
    }
  }
  return 0;
}

// ---- clock --------------------------------------------------------------------

// The clock's day count runs from year 0: some 740000 days, whose minutes
// (about 1e9) a single-precision real holds only to the nearest 64.  Minutes
// are therefore counted from the day of the first reading, which keeps the
// fraction; only differences of times are meaningful anyway.
int32_t first_day;
bool first_day_known;

int op_currenttime(ref* op) {
  CHECK_OSTACK(op, 1);
  int32_t clock[2];
  kp_get_clock(clock);
  if (!first_day_known) {
    first_day = clock[0];
    first_day_known = true;
  }
  double minutes = (clock[0] - first_day) * 1440.0 + clock[1] / 60000.0;
  make_real(op + 1, static_cast<float>(minutes));
  os_top = op + 1;
  return 0;
}

int op_usertime(ref* op) {
  CHECK_OSTACK(op, 1);
  int32_t clock[2];
  kp_get_clock(clock);
  uint32_t ms = static_cast<uint32_t>(clock[0]) * 86400000u + static_cast<uint32_t>(clock[1]);
  make_int(op + 1, static_cast<int32_t>(ms));
  os_top = op + 1;
  return 0;
}

// ---- environment ------------------------------------------------------------

int op_getenv(ref* op) {
  CHECK_TYPE(op, t_string);
  CHECK_READ(op);
  const char* value = nullptr;
  // A name with a zero byte in it names no variable (the C text would stop
  // there and find another one).
  if (!memchr(r_bytes(op), 0, op->size)) {
    char* name = text_from_string(op, "getenv name");
    if (!name) return e_VMerror;
    value = getenv(name);
    alloc_free(name, op->size + 1u, 1, "getenv name");
  }
  if (!value) {
    make_bool(op, false);
    return 0;
  }
  ref s;
  KR_TRY(string_from_text(value, &s, "getenv value"));
  *op = s;
  CHECK_OSTACK(op, 1);
  make_bool(op + 1, true);
  os_top = op + 1;
  return 0;
}

// ---- makeoperator -------------------------------------------------------------

int op_makeoperator(ref* op) {
  CHECK_TYPE(op - 1, t_name);
  if (!r_is_array_like(op)) return e_typecheck;
  if (!r_has_attrs(op, a_executable | a_execute)) return e_invalidaccess;
  if (op_array_count >= op_array_max) return e_limitcheck;
  unsigned k = op_array_count;
  KR_TRY(ref_assign(op_array_table + k, op, "makeoperator"));
  op_array_names[k] = static_cast<uint16_t>(name_index(op - 1));
  make_tasv(op - 1, ta_oparray, static_cast<uint16_t>(op_def_count + k), 0);
  op_array_count = k + 1;
  pop_to(op, 1);
  return 0;
}

// ---- setdebug -----------------------------------------------------------------

int op_setdebug(ref* op) {
  CHECK_TYPE(op - 1, t_string);
  CHECK_READ(op - 1);
  CHECK_TYPE(op, t_boolean);
  pop_to(op, 2);
  return 0;
}

// ---- type1encrypt, type1decrypt ----------------------------------------------

using cipher_proc = uint16_t (*)(uint8_t* dest, const uint8_t* src, unsigned n, uint16_t key);

int type1_crypt(ref* op, cipher_proc cipher) {
  ref* key = op - 2;
  ref* src = op - 1;
  CHECK_TYPE(key, t_integer);
  if (static_cast<uint32_t>(r_int(key)) > 0xffff) return e_rangecheck;
  CHECK_TYPE(src, t_string);
  CHECK_READ(src);
  CHECK_TYPE(op, t_string);
  CHECK_WRITE(op);
  unsigned n = src->size;
  if (op->size < n) return e_rangecheck;
  uint8_t* to = r_bytes(op);
  const uint8_t* from = r_bytes(src);
  // The cipher runs forwards and may work in place; when the destination
  // overlaps the source elsewhere, move the source there first.
  if (to != from && to < from + n && from < to + n) {
    memmove(to, from, n);
    from = to;
  }
  uint16_t k = cipher(to, from, n, static_cast<uint16_t>(r_int(key)));
  make_int(key, k);
  ref result = *op;
  narrow(&result, static_cast<uint16_t>(n));
  *src = result;
  pop_to(op, 1);
  return 0;
}

int op_type1encrypt(ref* op) { return type1_crypt(op, kr_type1encrypt); }
int op_type1decrypt(ref* op) { return type1_crypt(op, kr_type1decrypt); }

}  // namespace

extern const op_def op_defs_misc[];
const op_def op_defs_misc[] = {
    {"1bind", op_bind},
    {"0currenttime", op_currenttime},
    {"1getenv", op_getenv},
    {"2makeoperator", op_makeoperator},
    {"2setdebug", op_setdebug},
    {"3type1encrypt", op_type1encrypt},
    {"3type1decrypt", op_type1decrypt},
    {"0usertime", op_usertime},
    {nullptr, nullptr},
};
