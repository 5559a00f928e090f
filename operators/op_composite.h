// Routines shared by the composite-object operators (arrays, packed arrays,
// strings and dictionaries).
#pragma once

#include <cstdint>

#include "interp/ref.h"

// Copies the elements of src into dest starting at element `index`: arrays
// (from arrays or packed arrays) by the store protocol under `client`,
// strings byte by byte.  Tests: type (typecheck), read access of src and
// write access of dest (invalidaccess), room (rangecheck).  Source and
// destination may overlap.  0 or an error; on error nothing is changed.
int put_elements(const ref* dest, unsigned index, const ref* src, const char* client);

// Element `index` of an array or packed array: rangecheck when index is not
// below the length field, typecheck when the object is neither.
int fetch_element(const ref* array, uint32_t index, ref* out);

// The dictionary form of `copy`: op is dict2, op - 1 must be dict1.
int dict_copy_op(ref* op);

// The rounds of forall over an array and over a string.  The frame below
// the continuation: loop mark, the composite still to go, a position, the
// procedure.  With a procedure that is not empty the _proc forms are used,
// whose rounds the interpreter loop runs in line (interp/exec.cpp).
int forall_array_continue(ref* op);
int forall_array_proc_continue(ref* op);
int forall_string_continue(ref* op);
int forall_string_proc_continue(ref* op);
