// What the text and font operator modules share: the font directory, the
// font of a dictionary, and the names they look up.
#pragma once

#include "fonts/font.h"
#include "interp/ref.h"

struct show_state;

// The one font directory (made at start-up by the font operators).
font_dir* font_directory();

// The font a font dictionary's FID holds: "typecheck" for a non-dictionary,
// "invalidfont" when FID is absent or holds no font.
int font_of_dict(const ref* dict, font** out);

// The show operation in progress (the topmost show frame on the execution
// stack), or null.
show_state* current_show();

// Names the font operators use, made at start-up.
struct font_names {
  ref FID, FontMatrix, FontType, FontBBox, Encoding, PaintType, UniqueID, BuildChar, Type1BuildChar, Private,
      CharStrings, Subrs, lenIV, EscChar, FDepVector, FMapType, PrefEnc, ShiftIn, ShiftOut, SubsVector,
      Type0BuildChar, StandardEncoding, notdef, BuildGlyph, Type1BuildGlyph, WMode;
};
extern font_names fnames;
void font_names_init();
