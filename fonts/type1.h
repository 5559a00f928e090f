// Type 1 charstrings.
//
// kr_type1_interpret runs one encrypted charstring into the current path of
// the character's graphics state (its CTM is the character matrix, its
// origin the character origin) until the character is finished, or until it
// needs its caller: for the accent and base characters of a seac, and for
// an OtherSubr.  The caller performs the OtherSubr with kr_type1_othersubr
// and calls again.
//
// Departures from a full Type 1 renderer: hints are ignored, a flex is drawn
// as the straight line from its start to its end, and fractional operands
// (from div) are used as they are.
#pragma once

#include <cstdint>

#include "graphics/fixed.h"

struct show_state;
struct kr_state;
struct font;
struct type1_data;

constexpr int type1_stack_size = 24;
constexpr int type1_call_depth = 11;  // the charstring and ten subroutines

struct type1_frame {
  const uint8_t* p;
  const uint8_t* end;
  uint16_t key;
  uint16_t skip;  // leading bytes still to discard
};

struct type1_state {
  show_state* ss;
  kr_state* st;
  const font* f;
  const type1_data* data;
  uint16_t charpath_mode;
  int16_t paint_type;
  double xx, xy, yx, yy;       // the character matrix (device fixed units per character unit)
  fixed_point origin;          // device fixed
  int64_t cx, cy;              // current point, character space, 12 fraction bits
  int64_t offset_x, offset_y;  // where the part being drawn has its origin (seac accents)
  int32_t stack[type1_stack_size];
  int sp;
  type1_frame calls[type1_call_depth];
  int depth;
  int32_t sbx, sby, wx, wy;    // side bearing and width, character space
  int seac_base;               // pending base character of a seac, -1 none
  uint8_t seac_stage;          // 0 plain, 1 the accent, 2 the base
  uint8_t width_set;
  // OtherSubrs.
  int othersubr_args[type1_stack_size];
  int othersubr_argc;
  int32_t pops[type1_stack_size];  // what the following pop commands deliver
  int pop_count, pop_next;
  uint8_t flex;                // inside a flex
  uint8_t flex_had_point;
  uint8_t flex_open;           // the subpath the flex continues
  fixed_point flex_start;
};

// Fills the state for one character (call depth 1, key 4330, lenIV bytes to
// skip, no pending seac) from the graphics state's CTM and origin.
void kr_type1_init(type1_state* t, show_state* ss, kr_state* st, const font* f, const uint8_t* cs,
                   unsigned length);
// 0 finished; negative error; 2k + 1: continue with the charstring of the
// character of code k in StandardEncoding; 2(n + 1): perform OtherSubr n,
// then call again with null.  A charstring given replaces the current one.
int kr_type1_interpret(type1_state* t, const uint8_t* cs, unsigned length);
// Performs OtherSubr n (0 flex end, 1 flex start, 2 flex point, 3 hint
// replacement; 12 and 13, counter hints, are ignored): "rangecheck" for
// others.
int kr_type1_othersubr(type1_state* t, int n);
