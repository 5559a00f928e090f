// What the file operators, the interpreter loop and the image operators ask
// of filters (operators/op_filter.cpp).
#pragma once

#include "interp/ref.h"
#include "interp/stream_filter.h"

// Runs the procedure of the procedure source under s through the
// interpreter loop, and then `resume` (the operator, or the file, that
// read s), with the operands as they are: estack_changed, or an error.
int filter_call_out(stream* s, const ref* resume);
// After an operator read s: 0, an error (ioerror for bad data), or, when a
// procedure source must run first, the callout with the registered
// operator `name` to run again afterwards (estack_changed).
int filter_read_result(stream* s, const char* name);
// After an operator wrote to s (or flushed it): what reached a procedure
// target is handed to its procedure.  0, estack_changed or an error.
int filter_after_write(stream* s);
// closefile of a filter: closes it (and what CloseSource or CloseTarget
// closes with it) and hands the rest of a procedure target's data, and
// then an empty string, to the procedure.  0, estack_changed or an error.
int filter_closefile(stream* s);
// flushfile of a decoding filter: reads it to its end.
int filter_flush_input(stream* s);
// Records the continuations' operators (the filter table's initialization).
void filter_callout_init();
