// Halftone screens and the halftone tile cache.
//
// A screen is a cell of width x height device pixels and a threshold order
// of its cells: a halftone of level L paints the first L cells of the order
// with the second colour of a device colour (graphics/color.h).  The order
// comes from a spot function sampled at every cell centre, mapped to
// [-1, 1]^2; the samples are sorted by value (ascending) and each cell
// becomes a word offset and bit mask in the tile layout.
//
// Sampling is driven step by step so that the spot function may be a
// PostScript procedure run by the interpreter between the steps:
//     kr_screen_start(&e, st, frequency, angle);          // errors as below
//     while ((code = kr_screen_next_point(&e, &pt)) == 0)
//       code = kr_screen_set_value(&e, spot(pt.x, pt.y));  // stop on error
//     // code 1: the screen is installed in st; negative: an error
// A sampling abandoned before its end (an error, or the interpreter leaving
// the procedure) must be given back with kr_screen_release; after the last
// point (result 1) the samples belong to the installed halftone and
// kr_screen_release does nothing.  kr_setscreen runs the whole loop with a
// spot function of the library's own.
//
// Order blocks are shared by reference count between the states of a gsave
// chain and released by the last state that drops them.  A new state starts
// with the built-in default screen: a round dot in an 8 x 8 pixel cell
// (64 levels), so that grey paints as a halftone before any screen is set.
//
// Tiles: rows of ceil(width / 32) x 4 bytes; pixel column j is bit
// 0x80 >> (j mod 8) of byte j / 8.  Cells narrower than 9 pixels are
// repeated across 16 pixels (the tile is 16, 16, 15, 16, 15, 12, 14, 16
// pixels wide for widths 1 .. 8).  One static cache of 1000 bytes holds up
// to 25 tiles of the current screen, each re-rendered incrementally when a
// new level is asked of it.
#pragma once

#include <cstdint>

#include "devices/device.h"
#include "graphics/fixed.h"
#include "graphics/gstate.h"
#include "graphics/matrix.h"

struct device_color;

// During sampling: {cell number y * width + x, sample value}; once the
// order is built: {byte offset of a 16-bit word in the tile, bit mask of
// that word, read as little-endian}.
struct ht_order_entry {
  uint16_t a;
  uint16_t b;
};

// A reference-counted array of order entries.
struct ht_order_block {
  uint32_t refs;      // 0: static (never released)
  uint16_t count;
  uint16_t unused;
  // count ht_order_entry follow
  ht_order_entry* entries() { return reinterpret_cast<ht_order_entry*>(this + 1); }
};

struct halftone {
  float frequency;
  float angle;
  uint16_t width;            // cell size in device pixels
  uint16_t height;
  ht_order_entry* order;     // the order entries (inside order_block)
  uint16_t order_size;       // width * height
  ht_order_block* order_block;
};
static_assert(sizeof(halftone) <= kx_halftone_block_size, "halftone fits its block");

struct screen_enum {
  float frequency;
  float angle;
  ht_order_block* samples;  // null once installed or released
  uint16_t width;
  uint16_t height;
  matrix mat;               // cell pixel centres -> [-1, 1]^2
  uint16_t x;
  uint16_t y;
  kr_state* state;
};

// Starts a sampling: "rangecheck" for a frequency that is not positive or
// a cell above 65535 pixels, "limitcheck" for a cell whose tile rows would
// not fit in the tile cache (more than 1000 bytes), "VMerror".
int kr_screen_start(screen_enum* e, kr_state* st, double frequency, double angle);
// 0 and the next sample point, each coordinate in [-1, 1]; after the last
// sample, kr_screen_install's result.
int kr_screen_next_point(screen_enum* e, float_point* point);
// The spot value of the point just given: "rangecheck" outside [-1, 1].
int kr_screen_set_value(screen_enum* e, double value);
// Sorts, builds the order and installs it in the state (which then drops
// its previous screen), recomputes the phase offset and renders the current
// colour again: 1, or "limitcheck" (the previous screen stays).
int kr_screen_install(screen_enum* e);
void kr_screen_release(screen_enum* e);

int kr_setscreen(kr_state* st, double frequency, double angle, kr_spot_proc spot);
int kr_currentscreen(const kr_state* st, float* frequency, float* angle, kr_spot_proc* spot);
int kr_sethalftonephase(kr_state* st, int16_t x, int16_t y);
int kr_currenthalftonephase(const kr_state* st, int16_t* x, int16_t* y);

// Makes the tile of a halftoned device colour ready (d->tile); nothing for
// a pure colour.
void kx_color_load(device_color* d, const kr_state* st);

// Internal: the state's halftone block.
void kx_halftone_init(halftone* h);  // the default screen
void kx_halftone_hold(halftone* h);  // gsave shares the order
void kx_halftone_drop(halftone* h, kr_free_proc free_proc);
// The default round-dot spot function.
double kx_default_spot(double x, double y);
// Sorts entries by their second word (ascending); exactly this heap sort,
// which fixes the order of equal values.
void kx_sort_samples(ht_order_entry* entries, unsigned n);
// Turns cell numbers into tile offsets and masks: "limitcheck" when the
// tile rows exceed the cache.  Invalidates the tile cache.
int kx_ht_construct_order(ht_order_entry* entries, unsigned n, unsigned width, unsigned height);
// The tile cache forgets a released order.
void kx_ht_cache_forget(const ht_order_entry* order);
