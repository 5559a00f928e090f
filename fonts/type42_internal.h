// What the two halves of the Type 42 code share: the faces (type42_face.cpp)
// and the glyphs drawn from them (type42.cpp).
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H
#include FT_OUTLINE_H

#include "graphics/fixed.h"

// The FreeType functions kr calls (type42_ft.cpp loads them).
#define KR_FREETYPE_FUNCTIONS(X) \
  X(FT_New_Library)              \
  X(FT_Add_Default_Modules)      \
  X(FT_Get_Module)               \
  X(FT_Done_Library)             \
  X(FT_Open_Face)                \
  X(FT_Done_Face)                \
  X(FT_Load_Glyph)               \
  X(FT_Outline_Decompose)

struct freetype_table {
#define KR_FT(name) decltype(&::name) name;
  KR_FREETYPE_FUNCTIONS(KR_FT)
#undef KR_FT
};

// FreeType's functions, loaded on first use; null when it cannot be had.
const freetype_table* kx_freetype();

struct font;
struct font_dir;

// The open face of font f, read again from the font when the table no
// longer has it, and FreeType's functions: 0, "invalidfont", "VMerror".
int kx_type42_face(font_dir* dir, const font* f, FT_Face* out, const freetype_table** ft);
// A FreeType result as kr's: 0, "VMerror" for memory, else "invalidfont".
int kx_type42_error(FT_Error error);
// How a TrueType glyph is filled.  Its trapezoids are not widened: a
// pixel is ink when its centre is inside the outline, as on the rest of
// the page.  Its curves are flattened to a fifth of a pixel whatever the
// graphics state's flatness (the bitmap is cached for later shows, which
// may have another).  Against the ideal glyph (a pixel is ink when the
// outline covers at least half of it; DejaVu Sans, 15 glyphs) the default
// flatness of 1 makes 226 wrong pixels of 3258 at 40 pixels per em, this
// one 38 (at 13: 37 and 25 of 344); the quarter-pixel widening that Type 1
// glyphs get doubles the wrong pixels at every size from 7 to 72 (443 at
// 40, 131 at 13), all of them ink added.
constexpr fixed_coord kx_type42_adjust = 0;
constexpr double kx_type42_flatness = 0.2;
