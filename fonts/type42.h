// Type 42 fonts: TrueType outlines, read by FreeType, drawn by kr.
//
// The font's sfnts strings hold a TrueType font (the interpreter gathers
// its bytes through the font's data_proc).  FreeType reads it from a copy
// in kr's heap and gives each glyph's outline in font units, unscaled and
// unhinted; kr maps the outline through the character matrix into the
// character's path and fills it with its own filler, so TrueType text is
// painted by the same rules as everything else on the page.
//
// Open faces are kept in a small table of the font directory, keyed by the
// bytes they were read from: fonts with the same data (scaled copies,
// re-encoded copies, a font defined again) share one face, and a face is
// read again from the font when it has been pushed out.  Nothing of
// FreeType is touched before the first Type 42 font is built.
#pragma once

#include <cstdint>

struct font;
struct font_dir;
struct show_state;
struct kr_state;
struct type42_data;
struct ref;

// What a font's Metrics and Metrics2 entries say of one glyph, character
// space (one unit is the em).
struct type42_metrics {
  uint8_t width;     // Metrics gave the width wx wy
  uint8_t bearing;   // ... and the side bearing sbx sby
  uint8_t vertical;  // Metrics2 gave w1 and v (used in writing mode 1)
  double wx, wy, sbx, sby;
  double w1x, w1y, vx, vy;
};

// At .buildfont: reads the data of sfnts (t->length bytes through
// t->data_proc) and opens it as TrueType; fills in the key.  "invalidfont" when FreeType cannot read it as a TrueType font
// with outlines, "VMerror".
int kr_type42_open(font_dir* dir, const ref* sfnts, type42_data* t);

// Builds glyph `glyph` (an index into the TrueType font) of font f as the
// current character of the show: its outline, its width from 'hmtx' unless
// m overrides it, painted by kr_glyph_outline_finish.  "invalidfont" for an
// index the font does not have or an outline FreeType cannot read.
int kr_type42_build(show_state* ss, kr_state* st, const font* f, unsigned glyph, const type42_metrics* m);

// Closes every face (the directory is going).
void kr_type42_release(font_dir* dir);
