// Object utilities: stores, comparisons, text conversion, operand fetching.
#include "interp/objutil.h"

#include <cstdio>
#include <cstring>

#include "interp/alloc.h"
#include "interp/dict.h"
#include "interp/errors.h"
#include "interp/names.h"
#include "interp/opdef.h"
#include "platform/kp.h"

// Stores run from the first element up and stop at the first failure, so after an error the
// earlier elements are already changed. Where the runs overlap, this order is right only if dest
// lies below src.
int store_refs(ref* dest, const ref* src, unsigned count, const char* client) {
  for (unsigned i = 0; i < count; i++) KR_TRY(ref_assign(dest + i, src + i, client));
  return 0;
}

void copy_new_refs(ref* dest, const ref* src, unsigned count) {
  for (unsigned i = 0; i < count; i++) ref_assign_new(dest + i, src + i);
}

void fill_nulls(ref* dest, unsigned count) {
  for (unsigned i = 0; i < count; i++) make_tasv(dest + i, ta_null | ref_new_mask, 0, 0);
}

// Bytes compare as unsigned values. When one text is a prefix of the other, the shorter sorts
// first: "ab" against "abc" gives -1.
int string_compare(const uint8_t* t1, unsigned l1, const uint8_t* t2, unsigned l2) {
  unsigned n = l1 < l2 ? l1 : l2;
  for (unsigned i = 0; i < n; i++)
    if (t1[i] != t2[i]) return t1[i] < t2[i] ? -1 : 1;
  return l1 < l2 ? -1 : l1 > l2 ? 1 : 0;
}

static bool name_equals_string(const ref* name, const ref* string) {
  const name_entry* e = name_entry_of(name);
  return string_compare(name_chars(e), e->size, r_bytes(string), string->size) == 0;
}

// Objects of different types are equal only as an integer with a real or a name with a string; the
// first switch settles those pairs and the second sees equal types.
bool object_equal(const ref* a, const ref* b) {
  int ta = r_btype(a), tb = r_btype(b);
  if (ta != tb) {
    switch (r_type(a)) {
      case t_integer:
        // Single precision would round the integer first, making 16777217 equal to the real
        // 16777216; the wider type holds both exactly.
        return tb == t_real && static_cast<long double>(r_int(a)) == static_cast<long double>(r_real(b));
      case t_real:
        return tb == t_integer && static_cast<long double>(r_real(a)) == static_cast<long double>(r_int(b));
      case t_name:
        return tb == t_string && name_equals_string(a, b);
      case t_string:
        return tb == t_name && name_equals_string(b, a);
      default:
        return false;
    }
  }
  switch (ta) {
    case t_array:
    case t_mixedarray:
    case t_shortarray:
      // Arrays are equal only when they share the same storage and length; separate arrays with
      // equal elements differ.
      return a->value == b->value && a->size == b->size;
    case t_boolean:
      return (a->value & 0xffff) == (b->value & 0xffff);
    case t_mark:
    case t_null:
      return true;
    case t_operator:
    case t_oparray:
      // The size field holds the operator's index. The value would not do for t_oparray, where
      // decode_packed sets it to 0.
      return a->size == b->size;
    case t_real:
      return r_real(a) == r_real(b);
    case t_string:
      return string_compare(r_bytes(a), a->size, r_bytes(b), b->size) == 0;
    case t_color:
      // The value is an offset, so the eight bytes it leads to are compared, and separately stored
      // equal colors match.
      return memcmp(vm_ptr(a->value), vm_ptr(b->value), 8) == 0;
    default:  // dict, file, font, integer, name, save, device
      return a->value == b->value;
  }
}

bool pattern_match(const uint8_t* s, unsigned slen, const uint8_t* p, unsigned plen) {
  return kp_pattern_match(s, slen, p, plen);
}

// Each case only points text at the characters, in tmp or in the object's own storage, and sets n;
// the size check and the copy are shared at the end. No terminating zero is written.
int object_to_text(const ref* r, uint8_t* buffer, unsigned size, unsigned* length) {
  char tmp[64];
  const uint8_t* text = reinterpret_cast<const uint8_t*>(tmp);
  unsigned n;
  switch (r_btype(r)) {
    case t_boolean:
      n = static_cast<unsigned>(snprintf(tmp, sizeof tmp, "%s", r_bool(r) ? "true" : "false"));
      break;
    case t_integer:
      n = static_cast<unsigned>(snprintf(tmp, sizeof tmp, "%ld", static_cast<long>(r_int(r))));
      break;
    case t_real:
      n = static_cast<unsigned>(snprintf(tmp, sizeof tmp, "%g", static_cast<double>(r_real(r))));
      break;
    case t_name: {
      const name_entry* e = name_entry_of(r);
      text = name_chars(e);
      n = e->size;
      break;
    }
    case t_string:
      text = r_bytes(r);
      n = r->size;
      break;
    case t_oparray: {
      // Procedure-defined operators are numbered on from op_def_count. A size below that wraps to
      // a huge k and, like one past the table, selects name index 0, which is never entered and
      // gives an empty text.
      unsigned k = r->size - op_def_count;
      ref name;
      name_index_ref(k < op_array_max ? op_array_names[k] : 0, &name);
      const name_entry* e = name_entry_of(&name);
      text = name_chars(e);
      n = e->size;
      break;
    }
    case t_operator:
      if (r->size == 0) {
        n = static_cast<unsigned>(snprintf(tmp, sizeof tmp, "operator_%lx", static_cast<unsigned long>(r->value)));
      } else {
        const char* s = op_name(r);
        text = reinterpret_cast<const uint8_t*>(s);
        n = static_cast<unsigned>(strlen(s));
      }
      break;
    default:
      n = static_cast<unsigned>(snprintf(tmp, sizeof tmp, "--nostringval--"));
      break;
  }
  if (n > size) return e_rangecheck;
  memmove(buffer, text, n);  // the text may be the buffer's own string
  *length = n;
  return 0;
}

int string_from_text(const char* text, ref* out, const char* client) {
  size_t n = strlen(text);
  // A string's size field has 16 bits, so 65535 bytes is the longest text.
  if (n > 0xffff) return e_limitcheck;
  void* p = alloc(static_cast<unsigned>(n), 1, client);
  if (!p) return e_VMerror;
  memcpy(p, text, n);
  make_string(out, ta_string, static_cast<uint16_t>(n), p);
  return 0;
}

char* text_from_string(const ref* string, const char* client) {
  char* p = static_cast<char*>(alloc(string->size + 1u, 1, client));
  if (!p) return nullptr;
  memcpy(p, r_bytes(string), string->size);
  p[string->size] = 0;
  return p;
}

int fetch_real(const ref* r, float* out) {
  if (r_has_type(r, t_integer)) {
    *out = static_cast<float>(r_int(r));
    return 0;
  }
  if (r_has_type(r, t_real)) {
    *out = r_real(r);
    return 0;
  }
  return e_typecheck;
}

// The operands are read from the top down: for 3 4.5 with n = 2, out[1] is 4.5, out[0] is 3 and
// the mask is 1. All reals give 0, so only a negative result means failure, and by then part of
// out may be filled.
int fetch_numbers(const ref* top, int n, float* out) {
  int mask = 0;
  for (int i = n - 1; i >= 0; i--) {
    const ref* r = top - (n - 1 - i);
    if (r_has_type(r, t_integer)) {
      // An integer becomes the nearest single-precision real.
      out[i] = static_cast<float>(r_int(r));
      mask |= 1 << i;
    } else if (r_has_type(r, t_real)) {
      out[i] = r_real(r);
    } else {
      return e_typecheck;
    }
  }
  return mask;
}

void make_identity_refs(ref out[6]) {
  static const float id[6] = {1, 0, 0, 1, 0, 0};
  for (int i = 0; i < 6; i++) make_real(&out[i], id[i]);
}

// Packed arrays fail the type test. A non-number found midway leaves the earlier slots of out
// already written.
int load_matrix_operand(const ref* array, ref out[6]) {
  if (!r_has_type(array, t_array)) return e_typecheck;
  if (array->size != 6) return e_rangecheck;
  if (!(array->type_attrs & a_read)) return e_invalidaccess;
  const ref* e = r_refs(array);
  for (int i = 0; i < 6; i++) {
    if (r_has_type(&e[i], t_integer))
      make_real(&out[i], static_cast<float>(r_int(&e[i])));
    else if (r_has_type(&e[i], t_real))
      make_real(&out[i], r_real(&e[i]));
    else
      return e_typecheck;
  }
  return 0;
}

// Sets the array to the identity matrix; its old elements are not examined.
int write_matrix(const ref* array) {
  if (!r_has_type(array, t_array)) return e_typecheck;
  if (!(array->type_attrs & a_write)) return e_invalidaccess;
  if (array->size != 6) return e_rangecheck;
  ref* e = r_refs(array);
  // All six old elements are recorded before any is changed, so running out of memory leaves the
  // matrix as it was, and the plain assignments below need no further record.
  for (int i = 0; i < 6; i++) KR_TRY(ref_save_before_change(&e[i], "write_matrix"));
  ref id[6];
  make_identity_refs(id);
  for (int i = 0; i < 6; i++) ref_assign_new(&e[i], &id[i]);
  return 0;
}

unsigned decode_packed(const uint16_t* p, ref* out) {
  uint16_t w = *p;
  // A first word below packed_min starts a full ref, which is copied whole; the returned size lets
  // a caller step to the next element.
  if (w < packed_min) {
    memcpy(out, p, sizeof(ref));
    return 8;
  }
  switch (w >> 13) {
    case 2: {  // operator
      unsigned index = w & 0x1fff;
      if (index < op_def_count)
        make_tasv(out, ta_operator, static_cast<uint16_t>(index), index);
      else
        make_tasv(out, ta_oparray, static_cast<uint16_t>(index), 0);
      return 2;
    }
    case 3:  // small integer
      // Undoes pack_word, which stores 0x7000 + v: -5 becomes 0x6ffb, whose low 13 bits are 4091,
      // and subtracting the bias of 4096 restores -5.
      make_int(out, static_cast<int32_t>(w & 0x1fff) - packed_int_bias);
      return 2;
    default:  // names
      name_index_ref(w & 0x3fff, out);
      // Executable names occupy the upper range of words, so one comparison recovers the attribute
      // that the 14-bit index leaves out.
      if (w >= packed_exec_name) out->type_attrs |= a_executable;
      return 2;
  }
}

// The caller must ensure that i is below the array's size.
void fetch_element_unchecked(const ref* array, unsigned i, ref* out) {
  switch (r_type(array)) {
    case t_array:
      *out = r_refs(array)[i];
      return;
    case t_shortarray:
      // Every element here is one 2-byte word, so element i is found directly.
      decode_packed(vm_ptr<uint16_t>(array->value) + i, out);
      return;
    default: {
      const uint16_t* p = vm_ptr<uint16_t>(array->value);
      // Elements take 2 or 8 bytes, so the position is found by walking from the start, at a cost
      // that grows with i. After four packed words and one full ref, element 5 lies 4 + 4 = 8
      // words in.
      for (unsigned k = 0; k < i; k++) p += packed_elt_size(p) / 2;
      decode_packed(p, out);
      return;
    }
  }
}
