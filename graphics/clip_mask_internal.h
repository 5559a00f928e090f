// The clip mask's record, shared by its storage and painting
// (clip_mask.cpp) and its row scanner (clip_mask_scan.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/clip_mask.h"
#include "graphics/memory.h"

constexpr int kx_mask_rows_per_page = 2048;
constexpr int kx_mask_page_limit = 16;  // 32768 rows: every 16-bit device height

enum : uint16_t { kx_row_empty = 0, kx_row_spans = 1, kx_row_bits = 2 };

struct kx_mask_row {
  const uint8_t* data;  // spans: uint16_t pairs [x0, x1); bits: uint64_t words from column x0
  uint16_t count;       // spans, or words
  uint16_t kind;
  int32_t same_until;   // the first row above this one that differs
};

struct kx_mask_block;

struct kx_clip_mask {
  int x0, y0, x1, y1;  // the columns and rows covered
  int dev_width, dev_height;
  fixed_box region_box;
  kr_alloc_proc alloc_proc;
  kr_free_proc free_proc;
  kx_mask_row* pages[kx_mask_page_limit];
  kx_mask_block* blocks;
  size_t bytes;
  int span_rows, bit_rows, distinct_rows;
  bool too_big;  // the build stopped at the byte limit
};

inline kx_mask_row& kx_mask_row_at(const kx_clip_mask* m, int r) {
  const int i = r - m->y0;
  return m->pages[i / kx_mask_rows_per_page][i % kx_mask_rows_per_page];
}
// Releases the mask and everything it holds.
void kx_mask_free(kx_clip_mask* m);
// Keeps row r (the next row of the mask, rows kept in order) from its bits
// (bit i of word i / 64 is column x0 + i); false when memory runs out or
// the mask would grow past the byte limit (too_big is then set).
bool kx_mask_keep_row(kx_clip_mask* m, int r, const uint64_t* bits, int words);
// The byte limit of masks and their scratch (kx_clip_mask_set_byte_limit).
size_t kx_mask_byte_limit();

// Fills the rows of the mask (its box and pages set up) from `layers`
// layers starting with `first`, intersected with the rows of `older` (the
// mask of the layers below them, covering at least this mask's box) when
// it is given.  0, "VMerror", "limitcheck" (too large: the region never
// gets a mask) or "interrupt".
int kx_mask_scan(kr_state* st, kx_clip_mask* m, const kx_clip_layer* first, unsigned layers, const kx_clip_mask* older);
// Row r of the mask as bits from column x0 on (words words): 0 when the
// row is empty within them.
bool kx_mask_row_bits(const kx_clip_mask* m, int r, int x0, uint64_t* bits, int words);
