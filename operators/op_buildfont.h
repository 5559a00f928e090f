// Font building shared by the .buildfont module and the composite fonts.
#pragma once

#include "fonts/font.h"
#include "interp/ref.h"

// The step every font type shares: FontMatrix and Encoding checked, the
// record and its client data made (or, for a read-only dictionary, the one
// its FID holds taken), FID stored.  "invalidfont", "VMerror".
int build_font_record(const ref* dict, font** out);
// FontBBox (four numbers) and UniqueID checked, then the common step, and
// both stored in the record (types 1, 3 and 42).
int build_base_font(const ref* dict, font** out);
// A composite (FontType 0) font.
int build_type0(const ref* dict, font** out);
// A font of TrueType outlines (FontType 42).
int build_type42(const ref* dict, font** out);
