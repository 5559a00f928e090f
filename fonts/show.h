// The show machinery: one resumable state machine for show, ashow,
// widthshow, awidthshow, kshow, stringwidth and charpath.
//
// kr_show_next walks the string.  A character found in the cache is copied
// to the device; any other is set up in a graphics state of its own (CTM =
// the character matrix, origin on the current point) and handed to the
// font's build_char, which for every font the interpreter builds asks the
// interpreter to run the font's build procedure: kr_show_next then returns
// 1, and the interpreter calls it again once the procedure has returned.
// kshow returns 2 between characters for its procedure, cshow 3 after
// measuring each character (in a graphics state of its own drawing on the
// null device, as stringwidth does) for its procedure.  xshow, yshow and
// xyshow replace each character's advance by displacements they were
// given; glyphshow shows one glyph, selected by its name when the font can
// render a glyph by name (the cache entry is then keyed by the name).
//
// Composite fonts (FontType 0) are decoded here: each character of the
// string selects a descendant font and a code through the root font's
// FMapType, and the descendant renders the code under the root's matrix.
//
// While a character is built with setcachedevice and the cache can take it,
// the graphics state draws into the show state's cache device: the state's
// device block names `cache_dev` (a one-bit memory device whose 1 bits are
// ink; the pure colour black is index 0 there and paints 1 bits), its
// clipping region is the bitmap's rectangle (the CTM's origin at the
// character origin inside it), `in_cachedevice` is set and the device
// colour is that pure black.  Anything that paints through the graphics
// state (fills, strokes, image masks) thereby lands in the character's
// bitmap, clipped to it; BuildChar procedures paint with the page's own
// rules, the Type 1 renderer fills with a quarter-pixel adjustment.
#pragma once

#include <cstdint>

#include "devices/memory_device.h"
#include "fonts/font.h"
#include "graphics/gstate.h"

enum show_continuation : uint8_t { show_at_loop = 0, show_finish_char = 1 };

struct show_state {
  kr_state* st;
  uint16_t start_level;  // the graphics-state level at the start (after stringwidth's gsave)
  uint16_t entry_level;  // the level before anything was saved
  uint16_t char_level;   // the level before the current character's gsave
  fixed_point origin;    // the current point before the current character
  const uint8_t* string;
  uint16_t length;
  float cx, cy;
  uint16_t wchar;  // widthshow code, 256: none
  float ax, ay;
  uint8_t do_ashow;
  uint8_t do_kshow;
  uint8_t slow_path;
  uint8_t charpath_mode;  // 0 none, 1 charpath false, 2 charpath true
  uint8_t stringwidth;
  uint8_t use_cache;
  int16_t clip_xmin, clip_ymin, clip_xmax, clip_ymax;
  uint8_t composite;
  int32_t pixel_x, pixel_y;  // the font matrix translation in whole pixels
  memory_device cache_dev;
  kx_device_block cache_block;
  uint8_t cache_dev_ready;
  uint16_t index;      // next byte of the string
  uint16_t char_start; // first byte of the current character
  fixed_coord wx, wy;  // width of the current character, device space
  cached_char* cc;     // the entry being built
  float sw_x, sw_y;    // stringwidth result
  uint8_t width_status;  // 0 none, 1 setcachedevice with caching, 2 width only
  uint8_t color_tested;
  uint8_t continuation;
  // Composite fonts.
  font* root;
  font* current;       // the font the current character is rendered in
  font* descendant;    // the descendant selected by the last escape or shift
  matrix root_tm;      // the root's character matrix
  unsigned code;       // the current character's code in its font
  unsigned prev_code;  // kshow: the previous and next codes
  unsigned next_code;
  matrix char_tm;          // the current character's matrix
  const font* char_tm_font;  // the font char_tm was made for
  uint16_t cc_pair;        // the pair the entry being built goes under
  uint32_t cc_generation;  // the cache's generation when it was allocated
  uint8_t no_cache;        // build the rest of the string uncached
  // xshow, yshow, xyshow: the displacements, user space.  The current point
  // after a character is the start point plus the sum of the displacements
  // so far, transformed at once, so rounding does not add up.
  const float* disp;
  uint32_t disp_count, disp_next;
  uint8_t disp_mode;        // 0 none, 1 x, 2 y, 3 x and y
  fixed_point disp_origin;  // the current point at the start
  double disp_x, disp_y;    // the sum so far
  // cshow.
  uint8_t do_cshow;
  uint8_t measuring;        // the measuring gsave is held
  float cw_x, cw_y;         // the character's width, user space
  // glyphshow.
  uint8_t by_name;          // the glyph is given by name (cache key: the name)
  uint16_t glyph_name;      // the name's index
  uint8_t one_char;         // the one-character string glyphshow shows
  uint8_t wmode;            // the root font's writing mode
};

// Initialisers.  They fail with "invalidfont" when there is no font (or
// kshow meets a composite font) and with the errors of gsave.
int kr_show_init(show_state* ss, kr_state* st, const uint8_t* s, unsigned length);
int kr_ashow_init(show_state* ss, kr_state* st, const uint8_t* s, unsigned length, double ax, double ay);
int kr_widthshow_init(show_state* ss, kr_state* st, const uint8_t* s, unsigned length, double cx, double cy,
                      unsigned code);
int kr_awidthshow_init(show_state* ss, kr_state* st, const uint8_t* s, unsigned length, double cx, double cy,
                       unsigned code, double ax, double ay);
int kr_kshow_init(show_state* ss, kr_state* st, const uint8_t* s, unsigned length);
int kr_stringwidth_init(show_state* ss, kr_state* st, const uint8_t* s, unsigned length);
int kr_charpath_init(show_state* ss, kr_state* st, const uint8_t* s, unsigned length, bool stroke);
// xshow (mode 1), yshow (2), xyshow (3): count displacements (numbers), one
// (or for xyshow two) per character; too few is "rangecheck" at the
// character that lacks them, before it is shown.
int kr_xyshow_init(show_state* ss, kr_state* st, const uint8_t* s, unsigned length, const float* disp,
                   unsigned count, int mode);
int kr_cshow_init(show_state* ss, kr_state* st, const uint8_t* s, unsigned length);
// glyphshow of a glyph the font renders by name (name index), or of the
// character code the name has in the font's Encoding (code < 256), or, with
// code 256, of nothing.
int kr_glyphshow_init(show_state* ss, kr_state* st, bool by_name, unsigned name, unsigned code);

// 0 finished, 1 run the build procedure, 2 run the kshow procedure, 3 run
// the cshow procedure, or an error (the interpreter then abandons the state
// with kr_show_abandon).
int kr_show_next(show_state* ss);
int kr_setcachedevice(show_state* ss, kr_state* st, double wx, double wy, double llx, double lly, double urx,
                      double ury);
int kr_setcharwidth(show_state* ss, kr_state* st, double wx, double wy);
// setcachedevice2: in writing mode 0 setcachedevice with w0; in mode 1 the
// character is w1 wide and drawn with its origin 0 at the current point
// minus v (its origin 1 on the current point).  m holds w0x w0y llx lly
// urx ury w1x w1y vx vy.
int kr_setcachedevice2(show_state* ss, kr_state* st, const float m[10]);
// The code handed to the build procedure.
inline unsigned kr_show_current_char(const show_state* ss) { return ss->code; }
// The current character's cache key: its code, or its glyph name.
inline unsigned kr_show_cache_key(const show_state* ss) {
  return (ss->by_name ? cache_name_key | ss->glyph_name : ss->code) | (ss->wmode ? cache_vertical_key : 0);
}
// Undoes the graphics-state levels a show that ends early still holds
// (an error or an exit inside BuildChar or kshow).
void kr_show_abandon(show_state* ss);

// The build_char of every font the interpreter builds: run the build
// procedure.
int kr_build_char_by_procedure(show_state* ss, kr_state* st, font* f, unsigned code, uint32_t datum);

// Copies a cached character to the device at the current point: 0, 1 when
// the current colour is not pure, or an error.
int draw_cached_char(show_state* ss, const cached_char* cc);
