// Ctrl-C: the interrupt error.
//
// When the standard input is a terminal, SIGINT no longer ends kr: it marks
// an interrupt, which the interpreter loop raises as the PostScript error
// `interrupt` at its next procedure call, loop round or token read from a
// file, and which a read from the terminal raises at once.  The executive
// reports it and prompts again.  A second Ctrl-C while the first has not
// been taken (the program is stuck in a long operation) ends kr as SIGINT
// does by default.
#pragma once

#include <csignal>

#include "platform/kp.h"

// The platform's request flag, which the graphics library and the devices
// look at in their long loops.
inline volatile sig_atomic_t& interrupt_flag = kp_interrupt_flag;
// While set (the default), Ctrl-C on a terminal output also ends the line
// after the "^C" that the terminal echoes; the line editor, which echoes
// nothing, clears it while it reads.
extern volatile sig_atomic_t interrupt_newline;

// Installs the handler when the standard input is a terminal.
void interrupt_install();
// True once for each interrupt, which it clears.
bool interrupt_take();
inline bool interrupt_pending() { return interrupt_flag != 0; }
