// The scanner: reads one PostScript token from a stream.
//
// Procedures are assembled in the free operand-stack slots above os_top and
// copied into a new array (or a packed array when packing is on) at the
// closing brace.
#pragma once

#include <cstdint>

#include "interp/ref.h"
#include "interp/stream.h"

// Character classes: 0 .. 35 digit values (letters 10 .. 35), 100 regular,
// 101 white space, 102 delimiter, 103 end of data (index -1).
constexpr uint8_t cc_regular = 100;
constexpr uint8_t cc_space = 101;
constexpr uint8_t cc_delimiter = 102;
constexpr uint8_t cc_eof = 103;
// scan_char_class[c + 1] for c = -1 .. 255.
extern uint8_t scan_char_class_table[257];
inline uint8_t scan_char_class(int c) { return scan_char_class_table[c + 1]; }

// The packing flag (setpacking / currentpacking): a boolean ref in VM so that
// save and restore cover it.
extern ref* array_packing;

int scanner_init();
// 0 with a token in out; 1 at end of data with no token; or an error
// (syntaxerror, limitcheck, VMerror, undefined).
int scan_token(stream* s, bool from_string, ref* out);
// Parses a string stream holding exactly one number: 0 with an integer or a
// real, syntaxerror when the text is not a number, or limitcheck.
int scan_number(stream* s, ref* out);

// Builds a packed array from count refs (the scanner when packing is on, and
// packedarray).  0 or VMerror.
int make_packed_array(const ref* src, unsigned count, ref* out, const char* client);
