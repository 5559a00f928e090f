// Image to outline conversion: a one-bit bitmap of a character as the
// outline of its inked pixels, written as an unencrypted Type 1 charstring.
#pragma once

#include <cstdint>

struct kr_state;

// bitmap: height rows of width pixels, top row first, each row starting on
// a byte boundary ((width + 7) / 8 bytes), most significant bit leftmost,
// a set bit inked; `bitmap_length` bytes are readable.  (wx, wy) is the
// advance width and (ox, oy) the character origin, in bitmap pixels, the
// origin counted from the bitmap's left and bottom edges.  The outline is
// scaled by the inverse of (a scaling by 4 x height, then the CTM), so one
// bitmap pixel is 4 / (4 x height) units before the CTM's inverse.
//
// Returns the number of bytes written into out, or "rangecheck" (a
// negative size, or a bitmap shorter than its rows), "limitcheck" (a cell
// grid of (width + 2) x (height + 2) above the largest block, or the output
// full), "undefinedresult" (a singular CTM or a height of 0), "VMerror".
int kr_bitmap_to_charstring(kr_state* st, const uint8_t* bitmap, uint32_t bitmap_length, int width, int height,
                            double wx, double wy, double ox, double oy, uint8_t* out, uint32_t out_length);
