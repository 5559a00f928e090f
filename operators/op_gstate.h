// The interpreter's graphics state, shared by every graphics operator.
//
// There is one current `kr_state` (the graphics library's state with its
// gsave chain) and beside it `gstate_refs`, the PostScript objects that
// belong to each graphics state but that the library cannot hold: the
// screen procedure, the transfer procedures and the font.  Both move
// together: every gsave adds one level to each, every grestore removes one,
// and save/restore keep and put back both.
//
// The current state's address never changes (save and restore exchange
// contents, not records), but operators should still fetch it through
// current_gstate() each time rather than keep it.
#pragma once

#include "graphics/color.h"
#include "interp/ref.h"
#include "operators/op_colorspace.h"

struct kr_state;

struct gstate_refs {
  gstate_refs* saved;  // the copy made by the latest gsave, null when none
  ref screen_proc;     // the procedure given to the latest setscreen
  ref transfer[4];     // red, green, blue, gray transfer procedures
  ref font;            // used by the font operators
  ref font_extra;
  // The colour as the program gave it (clamped to 0..1), so that the
  // current-colour operators return what was set rather than its 16-bit
  // rendering; it holds while the library's colour is still given_color.
  float given[3];
  uint8_t given_space;  // given_none, given_gray, given_rgb, given_hsb, given_comps
  color given_color;
  // The colour space, the colour in it (given_comps: color2.comps hold the
  // colour), and the other Level 2 colour parameters.
  color_state color2;
};

enum : uint8_t { given_none = 0, given_gray = 1, given_rgb = 2, given_hsb = 3, given_comps = 4 };

enum : int { transfer_red = 0, transfer_green = 1, transfer_blue = 2, transfer_gray = 3 };

kr_state* current_gstate();
gstate_refs* current_gstate_refs();

// gsave and grestore of the interpreter: the library's level and the
// gstate_refs level together.  gsave fails with limitcheck when memory is
// short; grestore passes on the library's failure.
int gstate_gsave();
int gstate_grestore();

// Creates the current state (no device selected yet: identity matrix and an
// empty clipping region), resets gstate_refs and installs the graphics part
// of save and restore.  Run once per start-up, before any graphics operator
// (the graphics-state operator table's initialization routine does it).
void gstate_startup();
