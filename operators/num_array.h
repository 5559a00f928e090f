// Number arrays: the operand form rectfill, rectstroke, rectclip and the
// xshow family take for their numbers.
//
// A number array is an array or packed array of numbers, or an encoded
// number string: a string holding a homogeneous number array as a binary
// token encodes it (byte 149, a representation byte, a 16-bit count, then
// the numbers: 32- or 16-bit fixed point with a scale, or 32-bit reals).
#pragma once

#include "interp/ref.h"

// True for the types a number array may have (array, packed array, string).
bool is_num_array(const ref* r);

// Every number of the number array, converted to floats in a block from
// the heap (null when there are none); release it with num_array_free.
// "typecheck" for an element that is not a number or a malformed string,
// "invalidaccess" without read access, "undefinedresult" for a real in a
// string that is not finite, "VMerror".
int num_array_read(const ref* r, float** out, unsigned* count);
void num_array_free(float* numbers);
