// The ref: kr's tagged 8-byte PostScript object.
//
//   type_attrs (16 bits)                      size (16)   value (32)
//   15 14 13 12 | 11 10  9  8  7 | 6 5 4 3 2 1 0
//    0  0  0  0 |   type code    | e x r w s n m
//
//   m  0x01  unused, always 0
//   n  0x02  the slot holding this ref was stored into since the latest save
//   s  0x04  an array or string narrowed to the part an operator filled
//   w  0x08  write access        r  0x10  read access
//   x  0x20  execute access      e  0x40  executable (clear: literal)
//
// A full ref keeps type_attrs below 0x4000, so inside a packed array a first
// 16-bit word of 0x4000 or more is a 2-byte packed element instead:
//   010ooooo oooooooo  operator, index o          (0x4000 .. 0x5FFF)
//   011iiiii iiiiiiii  integer i - 4096           (0x6000 .. 0x7FFF)
//   10nnnnnn nnnnnnnn  literal name, index n      (0x8000 .. 0xBFFF)
//   11nnnnnn nnnnnnnn  executable name, index n   (0xC000 .. 0xFFFF)
//
// `value` holds an integer, the bits of an IEEE single, a boolean, or - for
// the composite types - the offset of the object from the arena base (see
// interp/heap.h).  Offsets rather than pointers keep the ref at 8 bytes on a
// 64-bit machine.  Operators hold the index of their procedure in the
// procedure table (interp/opdef.h); names the offset of their table entry.
#pragma once

#include <bit>
#include <cstdint>

#include "interp/heap.h"

struct ref {
  uint16_t type_attrs;
  uint16_t size;
  uint32_t value;
};
static_assert(sizeof(ref) == 8, "a ref is 8 bytes");

// Attribute bits.
enum : uint16_t {
  a_unused = 0x01,
  a_new = 0x02,
  a_subrange = 0x04,
  a_write = 0x08,
  a_read = 0x10,
  a_execute = 0x20,
  a_executable = 0x40,
  a_access = a_write | a_read | a_execute,
  a_all = 0x7f,
};

// Type codes.
enum ref_type : int {
  t_array = 0,
  t_boolean = 1,
  t_dict = 2,
  t_file = 3,
  t_font = 4,
  t_integer = 5,
  t_mark = 6,
  t_name = 7,
  t_null = 8,
  t_operator = 9,
  t_real = 10,
  t_save = 11,
  t_string = 12,
  t_mixedarray = 13,
  t_shortarray = 14,
  t_color = 15,
  t_device = 16,
  t_oparray = 17,
  // Operators executed in line by the interpreter loop.
  t_add = 18,
  t_dup = 19,
  t_exch = 20,
  t_ifelse = 21,
  t_le = 22,
  t_pop = 23,
  t_sub = 24,
  t_if = 25,
  t_get = 26,
  t_put = 27,
  t_inline_last = t_put,
  t_guard = 31,  // the entries below the operand stack: matches no type
};

constexpr uint16_t type_mask = 0xF80;
constexpr uint16_t type_bits(int t) { return static_cast<uint16_t>(t << 7); }

// Frequently written type_attrs values.
enum : uint16_t {
  ta_boolean = 0x0080,
  ta_integer = 0x0280,
  ta_real = 0x0500,
  ta_mark = 0x0300,
  ta_null = 0x0400,
  ta_exec_null = 0x0440,
  ta_name = 0x0380,
  ta_operator = 0x04C0,
  ta_oparray = 0x08C0,
  ta_save = 0x0580,
  ta_string_exec_ro = 0x0670,
  ta_string_ro = 0x0630,
  ta_string = 0x0638,
  ta_array = 0x0038,
  ta_array_ro = 0x0030,
  ta_proc = 0x0078,
  ta_dict = 0x0138,
  ta_file_read = 0x01B0,
  ta_file_write = 0x01A8,
  ta_guard = 0xFF80,
};

// Raw type code of a full ref (5 bits).
constexpr int r_type(const ref* r) { return (r->type_attrs >> 7) & 0x1f; }
constexpr bool r_has_type(const ref* r, int t) { return (r->type_attrs & type_mask) == type_bits(t); }
// Type as the language sees it: every inline operator code counts as operatortype.
constexpr int r_btype(const ref* r) {
  int t = r_type(r);
  return t >= t_add && t != t_guard ? t_operator : t;
}
constexpr bool r_is_operator(const ref* r) {
  int t = r_type(r);
  return t == t_operator || t == t_oparray || (t >= t_add && t <= t_inline_last);
}
constexpr bool r_is_array_like(const ref* r) {
  int t = r_type(r);
  return t == t_array || t == t_mixedarray || t == t_shortarray;
}
constexpr bool r_is_packed(const ref* r) {
  int t = r_type(r);
  return t == t_mixedarray || t == t_shortarray;
}
constexpr bool r_is_number(const ref* r) {
  return r_has_type(r, t_integer) || r_has_type(r, t_real);
}
constexpr bool r_has_attrs(const ref* r, uint16_t bits) { return (r->type_attrs & bits) == bits; }
constexpr bool r_is_executable(const ref* r) { return (r->type_attrs & a_executable) != 0; }
// An executable array or packed array with execute access: a procedure.
constexpr bool r_is_proc(const ref* r) {
  return r_is_array_like(r) && r_has_attrs(r, a_executable | a_execute);
}

// Values.
inline int32_t r_int(const ref* r) { return static_cast<int32_t>(r->value); }
inline float r_real(const ref* r) { return std::bit_cast<float>(r->value); }
inline bool r_bool(const ref* r) { return (r->value & 0xffff) != 0; }
template <class T = void>
inline T* r_ptr(const ref* r) {
  return vm_ptr<T>(r->value);
}
// Elements of an array, bytes of a string.
inline ref* r_refs(const ref* r) { return vm_ptr<ref>(r->value); }
inline uint8_t* r_bytes(const ref* r) { return vm_ptr<uint8_t>(r->value); }

// Constructors: results made by operators carry no attribute bits.
inline void make_int(ref* r, int32_t v) {
  r->type_attrs = ta_integer;
  r->size = 0;
  r->value = static_cast<uint32_t>(v);
}
inline void make_real(ref* r, float v) {
  r->type_attrs = ta_real;
  r->size = 0;
  r->value = std::bit_cast<uint32_t>(v);
}
inline void make_bool(ref* r, bool v) {
  r->type_attrs = ta_boolean;
  r->size = 0;
  r->value = v ? 1 : 0;
}
inline void make_null(ref* r) {
  r->type_attrs = ta_null;
  r->size = 0;
  r->value = 0;
}
inline void make_mark(ref* r) {
  r->type_attrs = ta_mark;
  r->size = 0;
  r->value = 0;
}
inline void make_tasv(ref* r, uint16_t type_attrs, uint16_t size, uint32_t value) {
  r->type_attrs = type_attrs;
  r->size = size;
  r->value = value;
}
inline void make_string(ref* r, uint16_t type_attrs, uint16_t size, const void* chars) {
  make_tasv(r, type_attrs, size, vm_off(chars));
}

// Packed elements.
constexpr uint16_t packed_min = 0x4000;
constexpr uint16_t packed_op = 0x4000;
constexpr uint16_t packed_int = 0x6000;
constexpr uint16_t packed_lit_name = 0x8000;
constexpr uint16_t packed_exec_name = 0xC000;
constexpr int packed_int_bias = 4096;
// Size in bytes of the element at p (2 for a packed word, 8 for a full ref).
inline unsigned packed_elt_size(const uint16_t* p) { return *p >= packed_min ? 2u : 8u; }
