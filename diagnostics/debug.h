// Debug printing of interpreter objects on the error output, for the error
// report of an error that no PostScript handler took.
#pragma once

#include <cstdint>

#include "interp/ref.h"

// One line (no newline) describing a ref.
void debug_print_ref(const ref* r);
// Every ref from `from` up to (not including) `to`, one line each.
void debug_dump_refs(const ref* from, const ref* to, const char* title);
// Hexadecimal dump of raw memory.
void debug_dump_bytes(const uint8_t* from, const uint8_t* to, const char* title);
