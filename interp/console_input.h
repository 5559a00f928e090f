// The standard input as kr reads it: line editing with history on a
// terminal, and waits that keep the screen's window alive.
//
// console_input_attach takes over the reading of the %stdin stream: kr then
// reads file descriptor 0 itself (never through the C library's buffer),
// and waits for it with kp_wait_readable, so a window is repainted and
// served while kr waits for a line.  When both the standard input and
// output are terminals and kr is built with libedit, lines are read with
// the editor: emacs-style editing keys, ~/.editrc, and a history kept in
// ~/.kr_history.  The prompt the editor shows is what was last printed on
// the standard output after its last newline ("KR>" at the executive), so
// a program's own prompts are edited after too.
//
// A read that Ctrl-C interrupts delivers nothing and leaves the interrupt
// pending (interp/interrupt.h) for the reader to raise.
#pragma once

struct stream;

void console_input_attach(stream* std_in, stream* std_out);
