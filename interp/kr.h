// The program: start-up stages, running texts, the library search path and
// the orderly exit.
#pragma once

#include "interp/ref.h"

// Ends the program: closes the devices, releases the heap, exits with code.
[[noreturn]] void program_exit(int code);
// Test and fuzz harnesses divert program_exit (they must not return).
using exit_hook = void (*)(int code);
void set_program_exit_hook(exit_hook hook);

// Runs a zero-terminated text as PostScript; an error that no handler takes
// prints the error report and ends the program with code 2.
void execute_text(const char* text);

void init_stage1();
void init_stage2();
bool init_stage1_done();
bool init_stage2_done();

// The library search path: a null-terminated list of texts, each a list of
// directories separated by ":" or ";".
const char* const* library_search_list();
void library_add_prefix(const char* prefix);

// Passed to the interpreter so that errors go to the handlers in errordict.
extern int user_errors;

// The error report of an error that reached the top.
void print_error_report(int code);

// Run-time pieces that later layers install: called by init_stage2 and by
// execute_text / program_exit.
struct program_hooks {
  void (*graphics_init)();   // graphics-state initialisation before the operators
  int (*flushpage)();        // flush the current device after each text
  void (*close_devices)();   // at exit
};
extern program_hooks kr_hooks;

// Releases every interpreter state so that start-up can run again (test and
// fuzz harnesses).  Leaves the heap empty.
void kr_reset();
