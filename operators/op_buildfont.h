// Font building shared by the .buildfont module and the composite fonts.
#pragma once

#include "fonts/font.h"
#include "interp/ref.h"

// The step every font type shares: FontMatrix and Encoding checked, the
// record and its client data made (or, for a read-only dictionary, the one
// its FID holds taken), FID stored.  "invalidfont", "VMerror".
int build_font_record(const ref* dict, font** out);
// A composite (FontType 0) font.
int build_type0(const ref* dict, font** out);
