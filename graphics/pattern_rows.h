// Repeating rows in a page bitmap's own format, painted a word at a time.
//
// A row set holds `rows` rows of `period` pixels (a multiple of 16 at depth
// 1) in the bitmap's byte layout, each stored twice over so that any
// stretch of up to one period starting inside the first copy is
// contiguous.  Device pixel (x, y) takes byte position x mod period of row
// y mod rows: whatever phase a picture has is built into the rows.
//
// Painting blends a value set through a mask set (the bits or bytes of the
// pixels to change): dst = (dst & ~mask) | (value & mask), eight bytes at a
// time, or copies the value where a mask row is all set and skips a row
// that is all clear.  Without a mask the value is copied.  At depth 1 the
// words at the two ends of a row are put back outside the rectangle.
#pragma once

#include <cstddef>
#include <cstdint>

#include "devices/page_bitmap.h"

struct kx_row_set {
  uint8_t* bytes;  // rows x 2 period_bytes (malloc'd)
  uint8_t* kind;   // mask sets: per row 0 all clear, 1 mixed, 2 all set
  int rows;
  int period;        // pixels
  int period_bytes;  // period x depth / 8
};

// The period for a picture that repeats every `repeat` pixels across, at
// least `at_least` pixels: 0 when the rows would pass `limit` bytes.
int kx_row_period(int repeat, int depth, int rows, size_t limit);
// Allocates a set's rows (and its row kinds when mask): false on VMerror.
bool kx_row_set_alloc(kx_row_set* s, int rows, int period, int depth, bool mask);
void kx_row_set_free(kx_row_set* s);
// Stores pixel i of row r (0 <= i < period) in a value set (bytes of c) and
// its mask set (when mask, all set where c can be stored).  False: c
// cannot be stored.
bool kx_row_put(const kr_bitmap_format& f, kx_row_set* value, kx_row_set* mask, int r, int i, color_index c);
// Sets every bit of pixel i of row r in a mask set.
void kx_row_mark(const kr_bitmap_format& f, kx_row_set* mask, int r, int i);
// Sets the kinds of a mask set's rows, and completes every row's second copy.
void kx_row_finish(kx_row_set* s);

// Blends the rectangle (inside the bitmap) from value through mask (or
// copies value when mask is null).
void kx_rows_paint(memory_device* md, const kr_bitmap_format& f, int x, int y, int w, int h, const kx_row_set& value,
                   const kx_row_set* mask);
