// The transfer remap of the colour operators, for the other graphics
// operators that make the library render the current colour again.
//
// The library renders a colour without the PostScript transfer procedures
// (it cannot run them); the interpreter then runs them on the current
// colour through continuations on the execution stack and renders the
// transferred colour into the graphics state's device colour.
#pragma once

#include <cstdint>

#include "interp/ref.h"

// Pushes the transfer procedures of the current device's kind (red, green
// and blue on a colour device, gray otherwise) with the current colour's
// components and the continuation that renders their results: returns
// estack_changed, or execstackoverflow.  A transfer procedure that is still
// null reaches the continuation as a null, which then fails with typecheck.
int color_transfer_remap();

// The same, but only when those transfer procedures are set; 0 (nothing
// done: the library's rendering stands) when one of them is still null.
// For the operators whose own business is not the colour (setdevice, the
// end of setscreen), so that they keep working before the initialization
// file has set the transfer procedures.
int color_transfer_remap_if_set();

// How the current colour was given (given_none, given_gray ... of
// gstate_refs), or given_none when the colour has changed since.
uint8_t color_given_space();

// Pushes n reals above op (stackoverflow).
int color_push_reals(ref* op, const float* v, int n);
// A procedure operand: an array or packed array (typecheck) with the e
// and x bits (invalidaccess).
int color_check_proc(const ref* r);
