// The graphics state and its gsave/grestore chain.
//
// `kr_state` is the one record through which every graphics operation is
// called.  The path, the clipping block, the line parameters, the halftone,
// the colour, the device colour and the device block are separate blocks
// owned by the state that points to them; each state of the chain has its
// own copies.  gsave pushes a copy of the whole record: the saved record
// keeps the existing blocks, the current state gets fresh blocks with the
// same contents, and its path and clipping region share their segments with
// the saved state until one of them changes.  grestore releases the current
// blocks and pops.  A copy of the bottom state always remains below the
// current one once a grestore has run.
//
// The colour, device colour and halftone records belong to the colour and
// halftone code; here they are opaque blocks of a reserved size, allocated
// zero-filled and copied bytewise by gsave.  Their records must fit
// (static_assert against the sizes below) and be plain data.
#pragma once

#include <cstdint>

#include "devices/device.h"
#include "graphics/fixed.h"
#include "graphics/matrix.h"
#include "graphics/memory.h"

struct kx_path;
struct kx_clip_path;
struct color;         // the current colour
struct device_color;  // the current colour resolved for the device
struct halftone;      // the halftone screen
struct font;          // the current font

constexpr unsigned kx_color_block_size = 32;
constexpr unsigned kx_device_color_block_size = 64;
constexpr unsigned kx_halftone_block_size = 64;

using kr_transfer_proc = double (*)(double);     // 0..1 -> 0..1
using kr_spot_proc = double (*)(double, double);  // halftone spot function

// Dash pattern.  The elements live in a reference-counted block made by
// kr_setdash ("dash pattern"): gsave shares it with the saved state, and the
// last state that drops it releases it.
struct kx_dash_block {
  uint32_t refs;
  uint16_t count;
  // count floats follow
};

struct kx_dash {
  float* pattern;       // the elements (inside block), null when count is 0
  kx_dash_block* block;
  uint16_t count;
  float offset;         // as given to kr_setdash
  int16_t init_ink_on;  // 1: the pattern starts inside a dash
  int16_t init_index;   // element the offset falls into
  float init_dist_left; // user-space length left in that element
};

// A state starts or stops sharing a dash block.
void kx_dash_hold(kx_dash* d);
void kx_dash_drop(kx_dash* d, kr_free_proc free_proc);

struct kx_line_params {
  float half_width;   // half the line width, user units
  int16_t cap;        // 0 butt, 1 round, 2 projecting square
  int16_t join;       // 0 miter, 1 round, 2 bevel
  float miter_limit;  // at least 1
  float miter_check;  // tangent of the corner angle at which the miter
                      // reaches the limit (negative below sqrt 2)
  kx_dash dash;
};

// The device block: which device the state draws on, and its white and
// black.  The device layer fills it when it installs a device (setdevice);
// a null dev means "no device yet": the initial matrix is the identity and
// the initial clipping region is empty.
struct kx_device_block {
  device* dev;
  uint16_t unused;
  color_index white;
  color_index black;
};

struct kr_state {
  kr_state* saved;  // the state saved by the latest gsave, null at the bottom
  kr_alloc_proc alloc_proc;
  kr_free_proc free_proc;
  matrix_fixed ctm;
  matrix ctm_inverse;
  uint16_t ctm_inverse_valid;
  kx_path* path;              // the current path
  kx_clip_path* clip_path;    // the clipping region (graphics/clip.h)
  kx_line_params* line_params;
  struct halftone* halftone;
  kr_spot_proc screen_proc;
  int16_t ht_phase[2];        // halftone phase x, y in device pixels
  uint16_t ht_offset[2];      // the phase reduced modulo the halftone cell
  struct color* color;
  struct device_color* dev_color;
  kr_transfer_proc transfer[4];  // red, green, blue, gray
  struct font* font;
  matrix char_tm;             // FontMatrix x ctm, kept by the show machinery
  uint16_t char_tm_valid;
  uint8_t in_cachedevice;
  uint8_t in_charpath;
  uint16_t level;             // number of saved states below this one
  float flatness;             // curve flatness in device pixels, 0.2 .. 100
  kx_device_block* device;
  uint16_t device_is_shared;  // the device block belongs to someone else
};

// A new, fully initialised state (identity transfer, the default halftone
// screen, phase 0, flatness 1, no device, then kr_initgraphics), or null
// when memory runs out.  The device layer then installs a device (the null
// device at start-up: kr_graphics_start, devices/device_manage.h), which
// fills the device block and resets the CTM and the clipping region.
kr_state* kr_state_alloc(kr_alloc_proc alloc_proc, kr_free_proc free_proc);
// Releases the contents and the record (not the saved chain below it).
void kr_state_free(kr_state* st);

int kr_gsave(kr_state* st);       // "VMerror"; the state is then unchanged
int kr_grestore(kr_state* st);    // with nothing saved, behaves as kr_gsave
int kr_grestoreall(kr_state* st);
kr_state* kr_state_swap_saved(kr_state* st, kr_state* new_saved);
// Exchanges the two records except their saved fields.
void kr_state_swap(kr_state* a, kr_state* b);

// Resets the CTM, the path, the clipping region, the line parameters and
// the colour (gray 0, through kr_setgray: "undefined" while a cached
// character is being built).  Flatness, halftone, transfer, font and device
// are kept.
int kr_initgraphics(kr_state* st);

// Line parameters.
int kr_setlinewidth(kr_state* st, double width);
float kr_currentlinewidth(const kr_state* st);
int kr_setlinecap(kr_state* st, int16_t cap);
int16_t kr_currentlinecap(const kr_state* st);
int kr_setlinejoin(kr_state* st, int16_t join);
int16_t kr_currentlinejoin(const kr_state* st);
int kr_setmiterlimit(kr_state* st, double limit);  // "rangecheck" below 1
float kr_currentmiterlimit(const kr_state* st);
// "rangecheck" for a negative element or an all-zero pattern; "VMerror".
int kr_setdash(kr_state* st, const float* pattern, uint16_t count, double offset);
uint16_t kr_currentdash_length(const kr_state* st);
void kr_currentdash_pattern(const kr_state* st, float* out);
float kr_currentdash_offset(const kr_state* st);
int kr_setflat(kr_state* st, double flatness);  // clamped to 0.2 .. 100
float kr_currentflat(const kr_state* st);
