// Colour records and the colour operations of the graphics state.
//
// Components are 16-bit fractions of 65535.  HSB conversions work in the
// same integer scale: hue sectors are 10923 units wide (65535 / 6 + 1) and
// every product and quotient is an integer one (32-bit unsigned from HSB,
// signed 64-bit to HSB, where 65535 x a difference needs more than 31
// bits), so results do not depend on floating point.
#include "graphics/color.h"

#include <cstdint>

#include "interp/errors.h"

namespace {

// Shared tail of the RGB, HSB and CMYK setters. Equal components make the colour a grey whose
// luminance is known exactly; the space still becomes RGB, so greyness is read from the flag and
// not from the space.
void rgb_finish(color* c) {
  if (c->red == c->green && c->green == c->blue) {
    c->luminance = c->red;
    c->flags = color_is_gray | color_luminance_valid;
  } else {
    // Also drops a valid bit left by the previous colour, so kx_color_luminance works out the
    // value when it is next asked for.
    c->flags = 0;
  }
  c->space = color_space_rgb;
  c->pattern = 0;
}

// The colour setters call this before they touch st->color, so a refused call leaves the current
// colour as it was.
int refuse_in_cache(const kr_state* st) { return st->in_cachedevice ? e_undefined : 0; }

float fraction(uint16_t v) { return static_cast<float>(v / 65535.0); }

}  // namespace

uint16_t kx_color_component(double v) {
  // Written as a negated test so that NaN, which fails every comparison, also gives 0 and never
  // reaches the cast.
  if (!(v > 0)) return 0;
  if (v >= 1) return kx_color_max;
  // Truncates: 0.5 gives 32767, not 32768.
  return static_cast<uint16_t>(v * 65535);
}

void kx_color_set_gray(color* c, double gray) { kx_color_set_gray_level(c, kx_color_component(gray)); }

// Writes every field that the other setters write, so it can fill an uninitialised record, as
// kr_setpatterncolor needs.
void kx_color_set_gray_level(color* c, uint16_t g) {
  c->red = c->green = c->blue = c->luminance = g;
  c->space = color_space_gray;
  c->flags = color_is_gray | color_luminance_valid;
  c->pattern = 0;
}

void kx_color_set_rgb(color* c, double r, double g, double b) {
  c->red = kx_color_component(r);
  c->green = kx_color_component(g);
  c->blue = kx_color_component(b);
  rgb_finish(c);
}

void kx_color_set_rgb_levels(color* c, uint16_t r, uint16_t g, uint16_t b) {
  c->red = r, c->green = g, c->blue = b;
  rgb_finish(c);
}

void kx_color_set_hsb(color* c, uint16_t h, uint16_t s, uint16_t v) {
  if (s == 0) {
    c->red = c->green = c->blue = v;
  } else {
    // At most 5, since 65535 / 10923 is 5. The remainder is at most 10922, so f reaches 65532 and
    // fits 16 bits. For h = 21845 with s = v = 65535: sector 1, f = 65532, p = 0, q = 3, giving
    // red 3, green 65535, blue 0.
    const uint16_t sector = h / 10923;
    const uint32_t f = uint16_t((h % 10923) * 6);
    // p is the lowest component, q falls and t rises across a sector. The largest product, 65535 x
    // 65535, still fits 32 unsigned bits.
    const uint32_t p = uint32_t(v) * (65535u - s) / 65535u;
    const uint32_t q = uint32_t(v) * (65535u - f * s / 65535u) / 65535u;
    const uint32_t t = uint32_t(v) * (65535u - (65535u - f) * s / 65535u) / 65535u;
    uint32_t r, g, b;
    switch (sector) {
      case 1: r = q, g = v, b = p; break;
      case 2: r = p, g = v, b = t; break;
      case 3: r = p, g = q, b = v; break;
      case 4: r = t, g = p, b = v; break;
      case 5: r = v, g = p, b = q; break;
      default: r = v, g = t, b = p; break;
    }
    c->red = uint16_t(r), c->green = uint16_t(g), c->blue = uint16_t(b);
  }
  rgb_finish(c);
}

void kx_color_set_cmyk(color* c, double cyan, double magenta, double yellow, double black) {
  auto less = [](double v) { return 1.0 - (v < 1.0 ? v : 1.0); };
  kx_color_set_rgb(c, less(cyan + black), less(magenta + black), less(yellow + black));
  // Taken from the inks rather than from the clamped RGB, and set after kx_color_set_rgb because
  // rgb_finish rewrites luminance and flags. Cyan alone at 1 gives about 0.7 of full scale.
  c->luminance = kx_color_component(less(0.3 * cyan + 0.59 * magenta + 0.11 * yellow + black));
  c->flags |= color_luminance_valid;
}

// Hue is first measured in sectors 65535 wide, offset by 0, 2 or 4 sectors for a red, green or
// blue maximum, then divided by 6. Pure blue gives 4 x 65535 / 6 = 43690.
void kx_color_get_hsb(const color* c, uint16_t* h, uint16_t* s, uint16_t* v) {
  if (c->flags & color_is_gray) {
    *h = 0, *s = 0, *v = c->red;
    return;
  }
  // 65535 x a difference needs more than 31 bits: 64-bit products.
  const int64_t r = c->red, g = c->green, b = c->blue;
  const int64_t max = r > g ? (r > b ? r : b) : (g > b ? g : b);
  const int64_t min = r < g ? (r < b ? r : b) : (g < b ? g : b);
  const int64_t d = max - min;
  int64_t hue;
  if (d == 0)
    hue = 0;  // equal components without the grey flag: treat as grey
  else if (r == max)
    hue = 65535 * (g - b) / d;
  else if (g == max)
    hue = 65535 * (b - r) / d + 2 * 65535;
  else
    hue = 65535 * (r - g) / d + 4 * 65535;
  // Only a red maximum with more blue than green comes out negative; one full turn brings it to
  // the top of the range.
  if (hue < 0) hue += 6 * 65535;
  *h = static_cast<uint16_t>(hue / 6);
  *s = max ? static_cast<uint16_t>(d * 65535 / max) : 0;
  *v = static_cast<uint16_t>(max);
}

// Caches its result in the record, hence the non-const argument. The weights add up to 100 and the
// 50 rounds to nearest.
uint16_t kx_color_luminance(color* c) {
  if (!(c->flags & color_luminance_valid)) {
    c->luminance = static_cast<uint16_t>((30u * c->red + 59u * c->green + 11u * c->blue + 50u) / 100u);
    c->flags |= color_luminance_valid;
  }
  return c->luminance;
}

int kr_setgray(kr_state* st, double gray) {
  KR_TRY(refuse_in_cache(st));
  kx_color_set_gray(st->color, gray);
  return kx_remap_color(st);
}

float kr_currentgray(kr_state* st) { return fraction(kx_color_luminance(st->color)); }

int kr_setrgbcolor(kr_state* st, double r, double g, double b) {
  KR_TRY(refuse_in_cache(st));
  kx_color_set_rgb(st->color, r, g, b);
  return kx_remap_color(st);
}

void kr_currentrgbcolor(const kr_state* st, float out[3]) { kr_color_rgb(st->color, out); }

int kr_sethsbcolor(kr_state* st, double h, double s, double b) {
  KR_TRY(refuse_in_cache(st));
  kx_color_set_hsb(st->color, kx_color_component(h), kx_color_component(s), kx_color_component(b));
  return kx_remap_color(st);
}

void kr_currenthsbcolor(const kr_state* st, float out[3]) {
  uint16_t h, s, v;
  kx_color_get_hsb(st->color, &h, &s, &v);
  out[0] = fraction(h), out[1] = fraction(s), out[2] = fraction(v);
}

int kr_setcmykcolor(kr_state* st, double c, double m, double y, double k) {
  KR_TRY(refuse_in_cache(st));
  kx_color_set_cmyk(st->color, c, m, y, k);
  return kx_remap_color(st);
}

// The result keeps the components, flags and luminance of the underlying colour, or of a mid grey
// when none is given, so RGB and grey queries still answer for a pattern.
int kr_setpatterncolor(kr_state* st, uint32_t handle, const color* under) {
  KR_TRY(refuse_in_cache(st));
  color c;
  if (under)
    c = *under;
  else
    kx_color_set_gray(&c, 0.5);
  // Set last, because both branches above fill in a space and a pattern of their own.
  c.space = color_space_pattern;
  c.pattern = handle;
  *st->color = c;
  return kx_remap_color(st);
}

bool kr_color_is_pattern(const kr_state* st) { return st->color->space == color_space_pattern; }

uint32_t kr_currentpattern(const kr_state* st) {
  return st->color->space == color_space_pattern ? st->color->pattern : 0;
}

// Copies flags and luminance too: a record marked color_luminance_valid must hold the right
// luminance, as it is not recomputed.
int kr_setcolor(kr_state* st, const color* c) {
  KR_TRY(refuse_in_cache(st));
  *st->color = *c;
  return kx_remap_color(st);
}

void kr_currentcolor(const kr_state* st, color* out) { *out = *st->color; }

int kr_currentcolorspace(const kr_state* st) { return st->color->space; }

void kr_color_rgb(const color* c, float out[3]) {
  out[0] = fraction(c->red), out[1] = fraction(c->green), out[2] = fraction(c->blue);
}

int kr_settransfer(kr_state* st, kr_transfer_proc proc) {
  kr_set_transfer_only(st, proc);
  return kx_remap_color(st);
}

// Leaves the current colour unmapped; kr_settransfer is this followed by the remap.
void kr_set_transfer_only(kr_state* st, kr_transfer_proc proc) {
  for (auto& t : st->transfer) t = proc;
}

// Slot 3 is the grey function, so after kr_setcolortransfer the other three may differ from it.
kr_transfer_proc kr_currenttransfer(const kr_state* st) { return st->transfer[3]; }

int kr_setcolortransfer(kr_state* st, kr_transfer_proc red, kr_transfer_proc green, kr_transfer_proc blue,
                        kr_transfer_proc gray) {
  st->transfer[0] = red, st->transfer[1] = green, st->transfer[2] = blue, st->transfer[3] = gray;
  return kx_remap_color(st);
}

// Fills four entries in the order red, green, blue, grey.
void kr_currentcolortransfer(const kr_state* st, kr_transfer_proc out[4]) {
  for (int i = 0; i < 4; i++) out[i] = st->transfer[i];
}
