// The interpreter loop.
//
// exec_object runs one object to completion on the three stacks and turns
// errors into calls of the handlers in errordict; exec_loop is the engine.
// Operators that must run PostScript procedures never call the interpreter
// recursively: they push their state and a continuation operator onto the
// execution stack and return estack_changed.
#pragma once

#include "interp/ref.h"

// 0 when the object ran to completion (also when errors occurred and their
// handlers finished), or the error code when no handler takes the error.
int exec_object(const ref* obj, int user_errors);

// Returns e_interpreter_exit on normal completion, otherwise an error code
// with error_object set.
int exec_loop(const ref* obj);

// Limits the work of one exec_object call (fuzzing): after n more operator
// and procedure calls the loop stops with e_timeout.  0: no limit.
void exec_set_budget(unsigned long n);
// True when a budget was set and is used up.
bool exec_budget_spent();

// Error handlers in progress.  exec_object pushes a marker below every
// handler it calls; while one is on the execution stack the stack may use
// its reserve, and errors nested too deeply in handlers end the program's
// statement instead of calling yet another handler.  Operators that unwind
// the execution stack past handlers (stop, exit) call this afterwards.
void exec_handlers_unwound();
// True while an error handler is in progress.
bool exec_in_error_handler();
// Errors that exec_object handed to a handler with no stopped context of
// the same call to catch them (the top level reports them), so far.
unsigned long exec_uncaught_errors();

// The stream of an executable file: null (invalidaccess) when the file has
// no stream or is a write stream.  Set by the file operators.
struct stream;
stream* exec_file_stream(const ref* file);
// Closes a file that the interpreter reached the end of.
int exec_close_file(const ref* file);

// Execution-stack marks are executable nulls whose value gives their kind:
// exit unwinds to the topmost loop mark, stop to the topmost stopped mark.
constexpr uint32_t es_loop_mark = 2;
constexpr uint32_t es_stopped_mark = 3;
// The topmost stopped mark at or below es_top, or null.
ref* es_find_stopped_mark();
