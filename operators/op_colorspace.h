// Colour spaces: what setcolorspace was given, resolved into a record that
// the colour operators and the image operators convert colours with.
//
// Every colour ends as a device colour of the graphics library (grey or
// RGB, CMYK converted by the default rule).  The families resolve so:
//
//   DeviceGray, DeviceRGB, DeviceCMYK   their components, clamped to 0 .. 1
//   CIEBasedA, CIEBasedABC, CIEBasedDEF, CIEBasedDEFG, ICCBased
//                                       the device space of as many
//                                       components (1 grey, 3 RGB, 4 CMYK),
//                                       each component's range (RangeA ...,
//                                       an ICC profile's Range) mapped
//                                       onto 0 .. 1: no colour management
//   Indexed                             a table of RGB bytes per index,
//                                       built at setcolorspace (running the
//                                       lookup procedure, and the base's
//                                       tint transform, once per index)
//   Separation, DeviceN                 the tint transform, then the
//                                       alternative space (device or CIE)
//   Pattern                             a pattern dictionary, and for an
//                                       uncoloured pattern a colour in the
//                                       underlying space
//
// The record lives in the interpreter's graphics state (gstate_refs), so
// gsave, grestore, save and restore carry it; its refs (the tint transform,
// the Indexed table) point at objects that the space array itself, or the
// table made for it, keeps alive.
#pragma once

#include <cstdint>

#include "graphics/color.h"
#include "interp/ref.h"

constexpr int cs_max_comps = 8;      // colorants of a DeviceN space
constexpr int cs_max_hival = 4095;   // the largest Indexed hival

enum : uint8_t {
  cs_gray = 0,  // device families first: their codes are the device kinds
  cs_rgb = 1,
  cs_cmyk = 2,
  cs_indexed = 3,
  cs_separation = 4,
  cs_devicen = 5,
  cs_none = 6,  // a Pattern space without an underlying space
};

struct cspace {
  uint8_t family;     // the above; a CIE-based space is its device family
  uint8_t ncomp;      // components of a colour in the space
  uint8_t alt;        // Separation, DeviceN: the alternative's device family
  uint8_t alt_ncomp;  // and its components
  uint16_t hival;     // Indexed
  uint8_t paints;     // 0 for a Separation /None, which paints nothing
  uint8_t device;     // DeviceGray, DeviceRGB or DeviceCMYK itself
  float lo[cs_max_comps], hi[cs_max_comps];  // each component's range
  float alt_lo[4], alt_hi[4];                // the alternative's ranges
  ref tint;    // Separation, DeviceN: the tint transform
  ref table;   // Indexed: a string of 3 bytes (RGB) per index
  ref lookup;  // Indexed: the lookup string or procedure
};

// The Level 2 colour of one graphics state.
struct color_state {
  ref space;    // the space as given to setcolorspace, or null for the
                // device space of `cs`
  ref pattern;  // in a Pattern space: the pattern dictionary, or null for
                // the initial (null) pattern
  ref black_generation, undercolor_removal;  // as set, null until then
  cspace cs;    // the space; in a Pattern space the underlying one
  uint8_t is_pattern;
  uint8_t overprint;
  uint8_t stroke_adjust;
  uint8_t ncomps;  // values in comps (an uncoloured pattern's, or none)
  float comps[cs_max_comps];  // the colour as given (clamped), when the
                              // graphics state's given_space says so
};

// Device spaces: family gray, rgb or cmyk, no refs.
void cspace_device(cspace* cs, uint8_t family);
void color_state_reset(color_state* s);
// DeviceGray with its initial colour; black generation, undercolour
// removal, overprint and stroke adjustment stay (initgraphics).
void color_state_initgraphics(color_state* s);

// Resolves a space operand (a name or an array).  What needs a procedure
// (an Indexed table from a lookup procedure or through a special base) is
// left to the caller: `table` stays null and *indexed_base gets the base.
// Errors: typecheck (not a name or array, parameters of the wrong type),
// undefined (an unknown family), rangecheck (a space not allowed here, a
// short lookup string, a hival beyond 4095), limitcheck (too many DeviceN
// colorants).  A Pattern space's underlying space goes into cs with
// *is_pattern set.
int cspace_parse(const ref* space, cspace* cs, cspace* indexed_base, bool* is_pattern);

// A colour of a device or CIE-based family (the values in the ranges lo ..
// hi) as a library colour.
void cspace_device_color(uint8_t family, int n, const float* v, const float* lo, const float* hi, color* out);
// The same with the values already in 0 .. 1 (clamped here).
void cspace_unit_color(uint8_t family, const double* d, color* out);
// The RGB bytes of a library colour.
void color_rgb_bytes(const color* c, uint8_t out[3]);

// Builds an Indexed table that needs no procedure: the lookup string read
// in the device or CIE-based base space.  0, VMerror.
int cspace_table_from_string(const cspace& base, const ref* lookup, unsigned entries, ref* table);
// A new string of n bytes.
int cspace_new_string(unsigned n, ref* out);

// The name of a family given as text, as used in messages and checks.
bool name_is(const ref* r, const char* text);
// The value of key in dict: true when found.
bool dict_get_text(const ref* dict, const char* key, ref** value);
