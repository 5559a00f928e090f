// Fonts, the font directory and the character cache.
//
// Every font, whatever its type, is a `font` record: its matrix, its type,
// the procedure that renders one of its characters and type-specific data.
// The PostScript font dictionary stays with the interpreter and is reached
// through the client data (six refs: the dictionary, the build procedure,
// Encoding, CharStrings, Subrs, the glyph procedure).  Font records live in VM, so that a fonttype
// ref reaches them and a restore discards them with their dictionaries.
//
// One `font_dir` exists for the life of the program.  It keeps the short
// list of recently scaled fonts that makefont and scalefont search, and the
// character cache: 20 font/matrix pairs, 500 characters and 25000 bytes of
// bitmaps in one arena that is emptied as a whole when anything runs out.
#pragma once

#include <cstdint>

#include "graphics/fixed.h"
#include "graphics/matrix.h"
#include "graphics/memory.h"
#include "interp/ref.h"

struct font;
struct font_dir;
struct show_state;
struct kr_state;
struct alloc_save;

// Renders one character: negative error, 0 rendered (the width declared),
// 1 the interpreter must run the font's build procedure.
using build_char_proc = int (*)(show_state* ss, kr_state* st, font* f, unsigned code, uint32_t datum);

// What the charstring interpreter needs of a Type 1 font.
struct type1_data {
  int16_t paint_type;
  // Subrs entry n: its bytes, "rangecheck" for a bad index, "typecheck"
  // when the entry is not a string.
  int (*subr_proc)(const font* f, int n, const uint8_t** bytes, unsigned* length);
  uint16_t lenIV;
};

// What kr needs of a Type 42 font (fonts/type42.h).
struct type42_data {
  int16_t paint_type;
  uint32_t length;        // bytes of TrueType data in sfnts
  uint64_t key;           // a hash of those bytes: the open face's key
  float stroke_width;     // PaintType 2: StrokeWidth, character space
  // Copies the TrueType data (length bytes) of a font's sfnts array into
  // out: 0, or "invalidfont" when it no longer holds that many.
  int (*data_proc)(const ref* sfnts, uint8_t* out, uint32_t length);
};

struct font_client_data {
  ref dict;         // the font dictionary
  ref build_proc;   // BuildChar, or the names Type1BuildChar / Type0BuildChar
  ref encoding;
  ref charstrings;  // Types 1 and 42
  ref subrs;        // Type 1: an array, or an empty string when absent;
                    // Type 42: the sfnts array
  ref build_glyph;  // what renders a glyph given by name: a Type 3 font's
                    // BuildGlyph, the name Type1BuildGlyph, for Type 42
                    // (which kr draws itself) its CharStrings; null when none
};

struct type0_data {
  uint16_t fmap_type;  // 2 .. 8
  uint8_t esc_char;
  uint8_t shift_in;
  uint8_t shift_out;
  const uint8_t* subs_vector;  // the ranges after the width byte
  uint16_t subs_count;
  uint16_t subs_width;         // bytes per code
  uint16_t* encoding;          // font numbers
  uint16_t encoding_count;
  font** fdep_vector;          // descendant fonts
  uint16_t fdep_count;
};

struct font {
  font* next;  // the directory's scaled-font list; null when not listed
  font* prev;
  font* base;  // the unscaled font; a built font points at itself
  font_dir* dir;
  font_client_data* client_data;
  matrix FontMatrix;
  int16_t FontType;  // 0, 1, 3 or 42
  uint8_t listed;    // in the scaled-font list
  uint8_t WMode;     // writing mode: 0 horizontal, 1 vertical
  build_char_proc build_char;
  uint32_t build_data;
  union {
    struct {
      float FontBBox[4];
      int32_t UniqueID;  // -1: none
      union {
        type1_data type1;
        type42_data type42;
      };
    } base_font;          // types 1, 3 and 42
    type0_data type0;     // type 0
  } data;
};

// ---- the character cache ---------------------------------------------------

struct fm_pair {
  struct font* scaled;  // the scaled font
  float xx, xy, yx, yy;  // the character matrix's linear part
  uint16_t count;         // characters cached under the pair
};

// A 32-byte header in the cache arena, followed by the bitmap: height rows
// of raster bytes, standard bit order, 1 = ink.
struct cached_char {
  uint32_t next;  // arena offset + 1 of the next entry in its chain, 0: none
  uint16_t pair;  // index of its fm_pair
  uint16_t code;    // the key's low half: a character code, or a glyph name
  uint16_t raster;  // bytes per row (a multiple of 4)
  uint16_t height, width;
  uint16_t code_high;  // the key's high half
  fixed_coord wx, wy;              // width vector, device space
  fixed_coord offset_x, offset_y;  // the origin inside the bitmap
  uint8_t* bits() { return reinterpret_cast<uint8_t*>(this + 1); }
  const uint8_t* bits() const { return reinterpret_cast<const uint8_t*>(this + 1); }
};
static_assert(sizeof(cached_char) == 32, "a cache entry header is 32 bytes");

constexpr unsigned char_hash_size = 128;

struct font_dir {
  kr_alloc_proc alloc_proc;
  kr_free_proc free_proc;
  // Scaled fonts, most recent first.
  font* scaled_head;
  uint16_t scaled_count, scaled_max;
  // Cache figures.
  uint32_t bitmap_used, bitmap_max;
  uint16_t pairs_used, pairs_max;
  uint16_t chars_used, chars_max;
  uint32_t lower_limit, upper_limit;
  uint32_t chains[char_hash_size];  // arena offset + 1 of the first entry, 0: none
  fm_pair* pairs;
  uint16_t next_pair;
  uint8_t* data;         // the arena
  uint32_t data_size;    // bytes
  uint32_t data_free;    // offset of the first free byte
  uint32_t data_end;     // offset that ends the usable part
  cached_char* last_alloc;  // the entry alloc_cached_char handed out last
  // Entries keyed by a glyph name (glyphshow): the highest name index among
  // them, so that a restore that discards that name empties the cache.
  uint8_t has_name_keys;
  uint16_t name_key_max;
  uint32_t generation;      // counts the times the cache was emptied
  // Graphics-state nesting for the show machinery: the interpreter's
  // gsave/grestore, which keep its own records in step with the library's.
  int (*gsave)();
  int (*grestore)();
  // The open TrueType faces of Type 42 fonts (fonts/type42.cpp), made when
  // the first Type 42 font is built.
  struct type42_faces* type42;
};

font_dir* font_dir_alloc(kr_alloc_proc alloc_proc, kr_free_proc free_proc, unsigned scaled_max,
                         unsigned bitmap_max, unsigned pairs_max, unsigned chars_max, unsigned upper_limit);
void font_dir_free(font_dir* dir);

// 0: an existing scaled font was found; 1: a new one was made; "VMerror".
// The font is allocated with alloc_proc (the interpreter's VM).
int kr_makefont(font_dir* dir, font* f, const matrix* m, font** out, font** evicted, kr_alloc_proc alloc_proc);
int kr_scalefont(font_dir* dir, font* f, double scale, font** out, font** evicted, kr_alloc_proc alloc_proc);
void kr_setfont(kr_state* st, font* f);
font* kr_currentfont(const kr_state* st);
void purge_font(font_dir* dir, font* f);
// Drops the fonts a restore to save s discards.
void purge_fonts_on_restore(font_dir* dir, const alloc_save* s);

// Cache operations.  An entry's key is its character code, or for a glyph
// shown by name cache_name_key of the name's index; cache_vertical_key is
// added for a character shown in writing mode 1 (its bitmap sits elsewhere
// around the origin, and its width differs).
constexpr uint32_t cache_name_key = 0x80000000u;
constexpr uint32_t cache_vertical_key = 0x40000000u;
fm_pair* lookup_fm_pair(font_dir* dir, const font* f, const matrix* char_tm);
cached_char* lookup_cached_char(font_dir* dir, const fm_pair* pair, unsigned code);
struct memory_device;
cached_char* alloc_cached_char(font_dir* dir, memory_device* cache_dev, unsigned width, unsigned height);
void add_cached_char(font_dir* dir, memory_device* cache_dev, cached_char* cc, fm_pair* pair);
void unalloc_cached_char(font_dir* dir, cached_char* cc);
void purge_font_from_cache(font_dir* dir, const font* f);
// Empties the cache when an entry is keyed by a name of index name_count or
// above (names a restore discards).
void purge_name_keys(font_dir* dir, unsigned name_count);
void clear_cache(font_dir* dir);
// bsize bmax msize mmax csize cmax blimit.
void cache_status(const font_dir* dir, int32_t out[7]);
