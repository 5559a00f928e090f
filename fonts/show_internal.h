// Routines the parts of the show machinery share.
#pragma once

#include "fonts/show.h"

// Makes tm the current character matrix: decides whether the cache serves
// it (no skew, no rotation other than by quarter turns) and computes the
// pixel offset of its translation.
void kx_show_set_matrix(show_state* ss, const matrix* tm);
// Decodes the next character of the string into current, code and
// char_tm: 1 done, 0 the string ended (inside a composite code), or an
// error ("rangecheck" for a font number the root font's Encoding lacks).
int kx_show_decode(show_state* ss);
// The entry being built is still where setcachedevice put it.
bool kx_show_entry_intact(const show_state* ss, const cached_char* cc);
