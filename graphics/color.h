// Colour and device colours.
//
// The graphics state holds the current colour twice: as a `color` (what the
// program set, in 16-bit components, 0 .. 65535 for 0.0 .. 1.0) and as a
// `device_color` (what the device paints: one or two device colour indexes
// and a halftone level).  Every change of colour, transfer or device
// renders the current colour again at once (kx_remap_color), so painting
// only has to load the halftone tile (kx_color_load, graphics/halftone.h)
// before drawing.
//
// Rendering (kx_render_color), with m the device's maximum rgb value and n
// the halftone's cell count: black and white greys are the device's black
// and white; a device with m >= 255 gets the exact colour; a grey (or any
// colour on a grey device) with luminance L is level t = ((m n + 1) L) >>
// 16, i.e. device grey t / n mixed with grey t / n + 1 in t mod n cells of
// the cell; other colours on a colour device mix the nearest corner of the
// device's RGB cube with a neighbouring corner.
//
// Numbers in 0 .. 1 become components by clamping and truncating v x 65535.
// The set operations fail with "undefined" while the state is building a
// cached character (in_cachedevice) and then change nothing.
//
// Transfer: the state's four transfer procedures (red, green, blue, gray;
// double -> double) map each component before rendering.  A caller that
// runs its transfer procedures itself (the interpreter runs PostScript
// ones) leaves the library's at the identity and renders the transferred
// colour with kx_render_color into st->dev_color.
#pragma once

#include <cstdint>

#include "devices/device.h"
#include "graphics/gstate.h"

enum : uint8_t {
  color_space_gray = 0,
  color_space_rgb = 1,
  // A pattern colour: `pattern` names the pattern (an opaque handle of the
  // caller's, 0 for the null pattern, which paints nothing), and red, green
  // and blue hold the colour the pattern is painted in (an uncoloured
  // pattern's underlying colour), which is also what the device colour
  // holds, so that painting that does not know patterns still paints.
  color_space_pattern = 2,
};
enum : uint8_t {
  color_is_gray = 0x01,          // red = green = blue
  color_luminance_valid = 0x80,  // `luminance` holds the luminance
};

struct color {
  uint16_t red, green, blue;
  uint16_t luminance;  // valid when color_luminance_valid is set
  uint8_t space;       // color_space_gray, color_space_rgb or color_space_pattern
  uint8_t flags;
  uint32_t pattern;    // color_space_pattern: the pattern's handle
};

struct device_color {
  color_index color0;
  color_index color1;
  int16_t ht_level;         // 0: color0 alone; n > 0: n cells of color1;
                            // < 0: a tile in the device's own format
  const tile_bitmap* tile;  // the halftone tile, set by kx_color_load
};

static_assert(sizeof(color) <= kx_color_block_size, "color fits its block");
static_assert(sizeof(device_color) <= kx_device_color_block_size, "device_color fits its block");

constexpr uint16_t kx_color_max = 65535;
// A number in 0 .. 1 (clamped; NaN is 0) as a component.
uint16_t kx_color_component(double v);

// Colour records.
void kx_color_set_gray(color* c, double gray);
// The grey of 16-bit level g.
void kx_color_set_gray_level(color* c, uint16_t g);
void kx_color_set_rgb(color* c, double r, double g, double b);
// The RGB colour of 16-bit levels (a grey when all three are equal).
void kx_color_set_rgb_levels(color* c, uint16_t r, uint16_t g, uint16_t b);
void kx_color_set_hsb(color* c, uint16_t h, uint16_t s, uint16_t v);
// CMYK by the default conversion with black generation and undercolour
// removal the identity: red = 1 - min(1, cyan + black) and so on, and a
// luminance of 1 - min(1, 0.3 cyan + 0.59 magenta + 0.11 yellow + black),
// the grey a grey device shows.
void kx_color_set_cmyk(color* c, double cyan, double magenta, double yellow, double black);
void kx_color_get_hsb(const color* c, uint16_t* h, uint16_t* s, uint16_t* v);
uint16_t kx_color_luminance(color* c);

// Graphics-state operations.
int kr_setgray(kr_state* st, double gray);
float kr_currentgray(kr_state* st);
int kr_setrgbcolor(kr_state* st, double r, double g, double b);
void kr_currentrgbcolor(const kr_state* st, float out[3]);
int kr_sethsbcolor(kr_state* st, double h, double s, double b);
void kr_currenthsbcolor(const kr_state* st, float out[3]);
int kr_setcmykcolor(kr_state* st, double c, double m, double y, double k);
int kr_setcolor(kr_state* st, const color* c);
// A pattern colour: handle names the pattern (0 the null pattern), under is
// the colour an uncoloured pattern is painted in, or null for a coloured
// pattern (whose device colour is then a mid grey until painting knows
// patterns).
int kr_setpatterncolor(kr_state* st, uint32_t handle, const color* under);
// The current colour's pattern handle, and whether it is a pattern colour.
bool kr_color_is_pattern(const kr_state* st);
uint32_t kr_currentpattern(const kr_state* st);
void kr_currentcolor(const kr_state* st, color* out);
int kr_currentcolorspace(const kr_state* st);
void kr_color_rgb(const color* c, float out[3]);

int kr_settransfer(kr_state* st, kr_transfer_proc proc);
void kr_set_transfer_only(kr_state* st, kr_transfer_proc proc);
kr_transfer_proc kr_currenttransfer(const kr_state* st);
int kr_setcolortransfer(kr_state* st, kr_transfer_proc red, kr_transfer_proc green, kr_transfer_proc blue,
                        kr_transfer_proc gray);
void kr_currentcolortransfer(const kr_state* st, kr_transfer_proc out[4]);

// Transfer, then render into st->dev_color; "undefined" for a colour of
// another space (the colour record stays as set).
int kx_remap_color(kr_state* st);
// Renders colour c (already transferred) for the state's device and
// halftone into d.
void kx_render_color(color* c, device_color* d, const kr_state* st);
