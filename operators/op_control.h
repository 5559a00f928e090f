// The loop continuations, which the interpreter loop recognises so that it
// can run a round of the most common loops without an operator call.
#pragma once

#include "interp/ref.h"

int for_int_continue(ref* op);
// The same, for a procedure of two or more elements.
int for_int_proc_continue(ref* op);
// The same, for a loop that can reach the end of the integer range.
int for_int_checked_continue(ref* op);
int repeat_continue(ref* op);
int loop_continue(ref* op);
