// Type, attribute and conversion operators: type, cvlit, cvx, xcheck,
// executeonly, noaccess, readonly, rcheck, wcheck, cvi, cvn, cvr, cvrs, cvs.
//
// The access of arrays, packed arrays, strings and files lives in the ref
// itself, so changing it changes only that copy; a dictionary's access (and
// its e bit) lives in the dictionary, where every ref to it sees the change,
// and is recorded for restore before it is changed.  Access can only be
// reduced.  Numbers are read from strings by the scanner's number parser,
// which must consume the whole string.
#include <cstdint>
#include <cstring>

#include "interp/alloc.h"
#include "interp/dict.h"
#include "interp/errors.h"
#include "interp/names.h"
#include "interp/objutil.h"
#include "interp/opdef.h"
#include "interp/ref.h"
#include "interp/scanner.h"
#include "interp/stacks.h"
#include "interp/stream.h"
#include "operators/op_convert.h"
#include "operators/op_support.h"

namespace {

// ---- type -------------------------------------------------------------------

constexpr int type_name_count = 18;
const char* const type_name_texts[type_name_count] = {
    "arraytype",       "booleantype",     "dicttype",     "filetype",      "fonttype",
    "integertype",     "marktype",        "nametype",     "nulltype",      "operatortype",
    "realtype",        "savetype",        "stringtype",   "packedarraytype", "packedarraytype",
    "colortype",       "devicetype",      "operatortype",
};
// The executable names that type returns, by type code.
ref type_names[type_name_count];

int type_init(ref*) {
  for (int i = 0; i < type_name_count; i++) {
    name_enter(type_name_texts[i], &type_names[i]);
    type_names[i].type_attrs |= a_executable;
  }
  return 0;
}

int op_type(ref* op) {
  CHECK_DEPTH(op, 1);
  int t = r_type(op);
  *op = type_names[t >= type_name_count ? t_operator : t];
  return 0;
}

// ---- executable and literal -------------------------------------------------

// The word that holds a composite's attributes: a dictionary's own, else
// the operand's.
uint16_t* attribute_word(ref* op) {
  return r_has_type(op, t_dict) ? &dict_of(op)->pairs.type_attrs : &op->type_attrs;
}

// Sets or clears the e bit; a dictionary's word is recorded first.
int set_executable(ref* op, bool executable, const char* client) {
  CHECK_DEPTH(op, 1);
  if (r_has_type(op, t_dict)) KR_TRY(ref_save_before_change(&dict_of(op)->pairs, client));
  uint16_t* w = attribute_word(op);
  *w = static_cast<uint16_t>(executable ? *w | a_executable : *w & ~a_executable);
  return 0;
}

int op_cvlit(ref* op) { return set_executable(op, false, "cvlit"); }
int op_cvx(ref* op) { return set_executable(op, true, "cvx"); }

int op_xcheck(ref* op) {
  CHECK_DEPTH(op, 1);
  bool e = (*attribute_word(op) & a_executable) != 0;
  make_bool(op, e);
  return 0;
}

// ---- access -----------------------------------------------------------------

bool has_access_word(const ref* op) {
  return r_is_array_like(op) || r_has_type(op, t_string) || r_has_type(op, t_file) ||
         r_has_type(op, t_dict);
}

// Test mode (modify false): replaces the operand by whether all the
// requested access bits are present.  Modify mode: reduces the access to
// exactly the requested bits, which must all be present already.
int access_check(ref* op, uint16_t access, bool modify) {
  if (!has_access_word(op)) return e_typecheck;
  uint16_t* w = attribute_word(op);
  bool present = (*w & access) == access;
  if (!modify) {
    make_bool(op, present);
    return 0;
  }
  if (!present) return e_invalidaccess;
  if (r_has_type(op, t_dict))
    KR_TRY(ref_save_before_change(&dict_of(op)->pairs, "access_check(modify)"));
  *w = static_cast<uint16_t>((*w & ~a_access) | access);
  return 0;
}

int op_rcheck(ref* op) { return access_check(op, a_read, false); }
int op_wcheck(ref* op) { return access_check(op, a_write, false); }
int op_noaccess(ref* op) { return access_check(op, 0, true); }
int op_readonly(ref* op) { return access_check(op, a_read | a_execute, true); }

int op_executeonly(ref* op) {
  CHECK_DEPTH(op, 1);
  if (r_has_type(op, t_dict)) return e_typecheck;
  return access_check(op, a_execute, true);
}

// ---- numbers ----------------------------------------------------------------

// The number that a readable string holds as its whole text.
// The number a string holds, as the scanner reads it: white space around
// the number is allowed (producers write fields padded with blanks), anything
// else is syntaxerror.
bool is_white(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == 0; }

int string_number(const ref* string, ref* out) {
  if (!(string->type_attrs & a_read)) return e_invalidaccess;
  const uint8_t* p = r_bytes(string);
  unsigned first = 0, end = string->size;
  while (first < end && is_white(p[first])) first++;
  while (end > first && is_white(p[end - 1])) end--;
  stream s;
  stream_open_string_read(&s, p + first, end - first);
  KR_TRY(scan_number(&s, out));
  if (stream_getc(&s) >= 0) return e_syntaxerror;
  return 0;
}

int op_cvi(ref* op) {
  ref n;
  if (r_has_type(op, t_integer)) return 0;
  if (r_has_type(op, t_real)) {
    n = *op;
  } else if (r_has_type(op, t_string)) {
    KR_TRY(string_number(op, &n));
    if (r_has_type(&n, t_integer)) {
      make_int(op, r_int(&n));
      return 0;
    }
  } else {
    return e_typecheck;
  }
  int32_t v;
  KR_TRY(real_to_integer(r_real(&n), &v));
  make_int(op, v);
  return 0;
}

int op_cvr(ref* op) {
  ref n;
  if (r_has_type(op, t_real)) return 0;
  if (r_has_type(op, t_integer)) {
    n = *op;
  } else if (r_has_type(op, t_string)) {
    KR_TRY(string_number(op, &n));
  } else {
    return e_typecheck;
  }
  make_real(op, r_has_type(&n, t_integer) ? static_cast<float>(r_int(&n)) : r_real(&n));
  return 0;
}

int op_cvn(ref* op) {
  CHECK_TYPE(op, t_string);
  CHECK_READ(op);
  ref name;
  KR_TRY(name_from_string(op, &name));
  *op = name;
  return 0;
}

// ---- text -------------------------------------------------------------------

// Writes the text of obj into the storage of string (whose type and write
// access the caller has checked) and replaces obj by string narrowed to the
// text.  A string's bytes may overlap the destination, so they are moved.
int convert_to_string(ref* obj, const ref* string) {
  unsigned length;
  if (r_has_type(obj, t_string)) {
    if (!(obj->type_attrs & a_read)) return e_invalidaccess;
    if (obj->size > string->size) return e_rangecheck;
    length = obj->size;
    if (length) memmove(r_bytes(string), r_bytes(obj), length);
  } else {
    KR_TRY(object_to_text(obj, r_bytes(string), string->size, &length));
  }
  ref result = *string;
  narrow(&result, static_cast<uint16_t>(length));
  *obj = result;
  return 0;
}

// any string cvs.  Below a lone string lies a guard entry, not an object
// whose text could be written.
int op_cvs(ref* op) {
  CHECK_TYPE(op, t_string);
  CHECK_WRITE(op);
  CHECK_DEPTH(op, 2);
  KR_TRY(convert_to_string(op - 1, op));
  pop_to(op, 1);
  return 0;
}

// num radix string cvrs.  Outside radix 10 the number is shown as an
// unsigned 32-bit value, digits above 9 as upper-case letters.
int op_cvrs(ref* op) {
  ref* num = op - 2;
  CHECK_TYPE(op - 1, t_integer);
  int32_t radix = r_int(op - 1);
  if (radix < 2 || radix > 36) return e_rangecheck;
  CHECK_TYPE(op, t_string);
  CHECK_WRITE(op);
  if (radix == 10) {
    if (!r_is_number(num)) return e_typecheck;
    KR_TRY(convert_to_string(num, op));
    pop_to(op, 2);
    return 0;
  }
  uint32_t v;
  if (r_has_type(num, t_integer)) {
    v = num->value;
  } else if (r_has_type(num, t_real)) {
    int32_t i;
    KR_TRY(real_to_integer(r_real(num), &i));
    v = static_cast<uint32_t>(i);
  } else {
    return e_typecheck;
  }
  char digits[32];
  unsigned n = 0;
  do {
    unsigned d = v % static_cast<uint32_t>(radix);
    digits[n++] = static_cast<char>(d <= 9 ? '0' + d : 'A' + d - 10);
    v /= static_cast<uint32_t>(radix);
  } while (v != 0);
  if (n > op->size) return e_rangecheck;
  uint8_t* out = r_bytes(op);
  for (unsigned i = 0; i < n; i++) out[i] = static_cast<uint8_t>(digits[n - 1 - i]);
  ref result = *op;
  narrow(&result, static_cast<uint16_t>(n));
  *num = result;
  pop_to(op, 2);
  return 0;
}

}  // namespace

extern const op_def op_defs_type[];
const op_def op_defs_type[] = {
    {"1cvi", op_cvi},
    {"1cvlit", op_cvlit},
    {"1cvn", op_cvn},
    {"1cvr", op_cvr},
    {"3cvrs", op_cvrs},
    {"2cvs", op_cvs},
    {"1cvx", op_cvx},
    {"1executeonly", op_executeonly},
    {"1noaccess", op_noaccess},
    {"1rcheck", op_rcheck},
    {"1readonly", op_readonly},
    {"1type", op_type},
    {"1wcheck", op_wcheck},
    {"1xcheck", op_xcheck},
    {nullptr, type_init},
};
