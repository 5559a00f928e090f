// Object utilities shared by the operators: storing runs of refs, equality
// and ordering, the wildcard matcher, the name hash, conversion of objects
// to text, and fetching numeric and matrix operands.
#pragma once

#include <cstdint>

#include "interp/ref.h"

// Stores count refs by the store protocol.  0 or VMerror.
int store_refs(ref* dest, const ref* src, unsigned count, const char* client);
// Copies into memory allocated since the latest save (nothing recorded).
void copy_new_refs(ref* dest, const ref* src, unsigned count);
void fill_nulls(ref* dest, unsigned count);

bool object_equal(const ref* a, const ref* b);
int string_compare(const uint8_t* t1, unsigned l1, const uint8_t* t2, unsigned l2);
bool pattern_match(const uint8_t* text, unsigned length, const uint8_t* pattern, unsigned plength);
inline uint16_t string_hash(const uint8_t* text, unsigned length) {
  uint16_t h = 0;
  for (unsigned i = 0; i < length; i++) h = static_cast<uint16_t>(h * 19 + text[i]);
  return h;
}

// The text of an object (as cvs gives it).  0, or rangecheck when longer
// than size (nothing copied).
int object_to_text(const ref* r, uint8_t* buffer, unsigned size, unsigned* length);

// A new string (type_attrs 0x0638) holding a zero-terminated text.
int string_from_text(const char* text, ref* out, const char* client);
// A zero-terminated copy of a string in VM, or null; release it with
// alloc_free(p, length + 1, 1, client).
char* text_from_string(const ref* string, const char* client);

// Reads n numeric operands ending at top into out[0 .. n-1] (deepest first).
// Returns the mask of integer operands (bit i: out[i]) or typecheck.
int fetch_numbers(const ref* top, int n, float* out);
int fetch_real(const ref* r, float* out);

// Matrix operands: an array of exactly six numbers.
int load_matrix_operand(const ref* array, ref out[6]);
int write_matrix(const ref* array);
// The identity matrix as six real refs.
void make_identity_refs(ref out[6]);

// Decodes element i of an array or packed array (no checks).
void fetch_element_unchecked(const ref* array, unsigned i, ref* out);
// Decodes the packed or full element at p into out; returns its size in bytes.
unsigned decode_packed(const uint16_t* p, ref* out);
