// Resolving colour-space operands, and the conversions that need no
// PostScript procedure.
//
// A space is a name (DeviceGray, DeviceRGB, DeviceCMYK, Pattern) or an
// array whose first element names the family.  Parsing checks every
// parameter before anything is installed, so a refused space leaves the
// graphics state as it was.  The nesting a space may have is fixed (an
// Indexed base or a Separation's alternative is not itself Indexed or
// special, a Pattern's underlying space is not a Pattern), so parsing
// recurses at most three levels, whatever a hostile array refers to.
#include "operators/op_colorspace.h"

#include <cstring>

#include "interp/names.h"
#include "interp/objutil.h"
#include "operators/op_support.h"

namespace {

// The families a nested space may belong to.
enum : unsigned {
  // The values are bits, so a caller combines them: an Indexed base is parsed with 1 | 4 = 5, and
  // an underlying space of a Pattern with 15 & ~8 = 7.
  allow_device = 1,    // device and CIE-based spaces
  allow_indexed = 2,
  allow_special = 4,   // Separation, DeviceN
  allow_pattern = 8,
  allow_all = 15,
};

constexpr const char* string_client = "setcolorspace(table)";

// With 0 .. 1 in place, cspace_device_color leaves a value unchanged, so a space that gives no
// ranges needs no special case.
void full_ranges(cspace* cs) {
  for (int i = 0; i < cs_max_comps; i++) cs->lo[i] = 0, cs->hi[i] = 1;
  for (int i = 0; i < 4; i++) cs->alt_lo[i] = 0, cs->alt_hi[i] = 1;
}

// The memset comes first because it would wipe the null refs and ranges set after it. paints
// starts at 1; parse_special turns it off for a Separation named None.
void clear(cspace* cs) {
  memset(cs, 0, sizeof *cs);
  full_ranges(cs);
  make_null(&cs->tint);
  make_null(&cs->table);
  make_null(&cs->lookup);
  cs->paints = 1;
}

// Expects a device family code; whatever is neither grey nor RGB counts as four components.
uint8_t device_components(uint8_t family) { return family == cs_gray ? 1 : family == cs_rgb ? 3 : 4; }

// Element i of an array or packed array.
void element(const ref* a, unsigned i, ref* out) { fetch_element_unchecked(a, i, out); }

// An optional Range-like array of 2n numbers in dict: into lo and hi.
int read_ranges(const ref* dict, const char* key, int n, float* lo, float* hi) {
  ref* v;
  // An absent key is no error: lo and hi keep the 0 .. 1 that clear() gave them.
  if (!dict_get_text(dict, key, &v)) return 0;
  if (!r_is_array_like(v)) return e_typecheck;
  // A longer array is accepted and its tail ignored. The pairs lie as lo, hi, lo, hi, so with n =
  // 3 the elements 4 and 5 are the range of component 2.
  if (v->size < 2 * n) return e_rangecheck;
  for (int j = 0; j < n; j++) {
    ref e;
    element(v, unsigned(2 * j), &e);
    KR_TRY(fetch_real(&e, &lo[j]));
    element(v, unsigned(2 * j + 1), &e);
    KR_TRY(fetch_real(&e, &hi[j]));
  }
  return 0;
}

// A CIE-based space's dictionary: the device family of n components and
// its ranges.
int parse_cie(const ref* a, const char* range_key, uint8_t family, cspace* cs) {
  if (a->size < 2) return e_rangecheck;
  ref d;
  element(a, 1, &d);
  CHECK_TYPE(&d, t_dict);
  CHECK_READ(&d);
  cs->family = family;
  // ncomp has to be set before the ranges are read, since it is the number of pairs read_ranges
  // expects.
  cs->ncomp = device_components(family);
  return read_ranges(&d, range_key, cs->ncomp, cs->lo, cs->hi);
}

// ICCBased: the profile's dictionary gives the number of components (N).
int parse_icc(const ref* a, cspace* cs) {
  if (a->size < 2) return e_rangecheck;
  ref d;
  element(a, 1, &d);
  CHECK_TYPE(&d, t_dict);
  CHECK_READ(&d);
  ref* n;
  if (!dict_get_text(&d, "N", &n)) return e_rangecheck;
  CHECK_TYPE(n, t_integer);
  // N picks the device family that stands in for the profile. Two components, or more than four,
  // match no device family and are refused.
  switch (r_int(n)) {
    case 1: cs->family = cs_gray; break;
    case 3: cs->family = cs_rgb; break;
    case 4: cs->family = cs_cmyk; break;
    default: return e_rangecheck;
  }
  cs->ncomp = device_components(cs->family);
  return read_ranges(&d, "Range", cs->ncomp, cs->lo, cs->hi);
}

// Declared ahead because parse, parse_array and the two functions below call each other. base
// receives an Indexed space's base and may be null where allow excludes Indexed.
int parse(const ref* space, unsigned allow, int depth, cspace* cs, cspace* base, bool* is_pattern);

// The tint transform and alternative space of Separation and DeviceN.
int parse_special(const ref* a, cspace* cs, int depth) {
  // The four elements are the family name, the colorant name or names, the alternative space and
  // the tint transform. The caller has already set cs->family, which decides how the names are
  // checked.
  if (a->size < 4) return e_rangecheck;
  ref names, alt, tint;
  element(a, 1, &names);
  element(a, 2, &alt);
  element(a, 3, &tint);
  if (cs->family == cs_separation) {
    if (!r_has_type(&names, t_name) && !r_has_type(&names, t_string)) return e_typecheck;
    cs->ncomp = 1;
    if (name_is(&names, "None")) cs->paints = 0;
  } else {
    if (!r_is_array_like(&names)) return e_typecheck;
    if (names.size == 0) return e_rangecheck;
    // The limit is the size of the lo, hi and comps arrays, and it also keeps the count within the
    // uint8_t of ncomp.
    if (names.size > cs_max_comps) return e_limitcheck;
    for (unsigned i = 0; i < names.size; i++) {
      ref e;
      element(&names, i, &e);
      if (!r_has_type(&e, t_name) && !r_has_type(&e, t_string)) return e_typecheck;
    }
    cs->ncomp = static_cast<uint8_t>(names.size);
  }
  if (!r_is_array_like(&tint)) return e_typecheck;
  // An array that is not a procedure has the right type but could not be run later, hence
  // invalidaccess and not typecheck.
  if (!r_is_proc(&tint)) return e_invalidaccess;
  cspace alt_space;
  bool pattern = false;
  // Only device and CIE-based spaces pass here, so the alternative has at most four components and
  // fits alt_lo and alt_hi.
  KR_TRY(parse(&alt, allow_device, depth + 1, &alt_space, nullptr, &pattern));
  cs->alt = alt_space.family;
  cs->alt_ncomp = alt_space.ncomp;
  for (int i = 0; i < 4; i++) cs->alt_lo[i] = alt_space.lo[i], cs->alt_hi[i] = alt_space.hi[i];
  cs->tint = tint;
  return 0;
}

// Checks the whole space but builds no table: the lookup goes into cs, the base into *base, and
// cs->table stays null for the caller to fill.
int parse_indexed(const ref* a, cspace* cs, cspace* base, int depth) {
  if (a->size < 4) return e_rangecheck;
  ref base_space, hival, lookup;
  element(a, 1, &base_space);
  element(a, 2, &hival);
  element(a, 3, &lookup);
  cspace b;
  bool pattern = false;
  KR_TRY(parse(&base_space, allow_device | allow_special, depth + 1, &b, nullptr, &pattern));
  CHECK_TYPE(&hival, t_integer);
  if (r_int(&hival) < 0 || r_int(&hival) > cs_max_hival) return e_rangecheck;
  // hival is the highest index, not the count: 255 means 256 entries. At the 4095 limit there are
  // 4096, whose RGB table of 12288 bytes still fits a string's 16-bit length.
  const unsigned entries = unsigned(r_int(&hival)) + 1;
  cs->family = cs_indexed;
  cs->ncomp = 1;
  cs->hival = static_cast<uint16_t>(entries - 1);
  cs->lo[0] = 0, cs->hi[0] = float(entries - 1);
  if (r_has_type(&lookup, t_string)) {
    CHECK_READ(&lookup);
    // Each entry takes one byte per base component, so hival 1 over DeviceRGB needs 2 x 3 = 6
    // bytes. Extra bytes are allowed.
    if (lookup.size < entries * b.ncomp) return e_rangecheck;
  } else if (r_is_array_like(&lookup)) {
    if (!r_is_proc(&lookup)) return e_invalidaccess;
  } else {
    return e_typecheck;
  }
  cs->lookup = lookup;
  if (base) *base = b;
  return 0;
}

int parse_array(const ref* a, unsigned allow, int depth, cspace* cs, cspace* base, bool* is_pattern) {
  CHECK_READ(a);
  if (a->size == 0) return e_rangecheck;
  ref family;
  element(a, 0, &family);
  CHECK_TYPE(&family, t_name);
  const struct {
    const char* name;
    uint8_t family;
    const char* range;  // CIE-based: the ranges' key
  } cie[] = {{"CIEBasedA", cs_gray, "RangeA"},
             {"CIEBasedABC", cs_rgb, "RangeABC"},
             {"CIEBasedDEF", cs_rgb, "RangeDEF"},
             {"CIEBasedDEFG", cs_cmyk, "RangeDEFG"}};
  for (const auto& c : cie)
    if (name_is(&family, c.name)) {
      if (!(allow & allow_device)) return e_rangecheck;
      return parse_cie(a, c.range, c.family, cs);
    }
  if (name_is(&family, "ICCBased")) {
    if (!(allow & allow_device)) return e_rangecheck;
    return parse_icc(a, cs);
  }
  if (name_is(&family, "Indexed")) {
    if (!(allow & allow_indexed)) return e_rangecheck;
    return parse_indexed(a, cs, base, depth);
  }
  if (name_is(&family, "Separation") || name_is(&family, "DeviceN")) {
    if (!(allow & allow_special)) return e_rangecheck;
    cs->family = name_is(&family, "Separation") ? cs_separation : cs_devicen;
    return parse_special(a, cs, depth);
  }
  if (name_is(&family, "Pattern")) {
    if (!(allow & allow_pattern)) return e_rangecheck;
    *is_pattern = true;
    // A Pattern without an underlying space keeps ncomp 0 from clear().
    if (a->size < 2) {
      cs->family = cs_none;
      return 0;
    }
    ref under;
    element(a, 1, &under);
    // The inner flag is thrown away: with allow_pattern masked out, a Pattern inside a Pattern
    // ends in rangecheck, and *is_pattern already holds the outer answer.
    bool nested = false;
    return parse(&under, allow_all & ~allow_pattern, depth + 1, cs, base, &nested);
  }
  // A device family in an array.
  return parse(&family, allow, depth + 1, cs, base, is_pattern);
}

// Clears cs at every level, so fields a family does not set have known defaults. A name is
// resolved here; an array goes to parse_array, which may come back with a nested space.
int parse(const ref* space, unsigned allow, int depth, cspace* cs, cspace* base, bool* is_pattern) {
  clear(cs);
  // The deepest accepted nesting just fits: Pattern at 0, Indexed at 1, Separation at 2, the array
  // [/DeviceRGB] at 3 and its name at 4.
  if (depth > 4) return e_rangecheck;
  if (r_has_type(space, t_name)) {
    const char* device[] = {"DeviceGray", "DeviceRGB", "DeviceCMYK"};
    for (uint8_t f = 0; f < 3; f++)
      if (name_is(space, device[f])) {
        if (!(allow & allow_device)) return e_rangecheck;
        cspace_device(cs, f);
        cs->device = 1;
        return 0;
      }
    if (name_is(space, "Pattern")) {
      if (!(allow & allow_pattern)) return e_rangecheck;
      *is_pattern = true;
      cs->family = cs_none;
      return 0;
    }
    const char* with_parameters[] = {"Indexed", "Separation", "DeviceN", "CIEBasedA", "CIEBasedABC",
                                     "CIEBasedDEF", "CIEBasedDEFG", "ICCBased"};
    // These families are known but useless as a bare name, so they give rangecheck; undefined is
    // kept for names that are no family at all.
    for (const char* p : with_parameters)
      if (name_is(space, p)) return e_rangecheck;
    return e_undefined;
  }
  if (r_is_array_like(space)) return parse_array(space, allow, depth, cs, base, is_pattern);
  return e_typecheck;
}

}  // namespace

// The lengths are compared first, so a mere prefix does not match. An object that is not a name, a
// string included, gives false.
bool name_is(const ref* r, const char* text) {
  if (!r_has_type(r, t_name)) return false;
  const name_entry* e = name_entry_of(r);
  const size_t n = strlen(text);
  return e->size == n && memcmp(name_chars(e), text, n) == 0;
}

// A failed name lookup and any dict_find result other than 1 both count as absent, so callers see
// no error from here.
bool dict_get_text(const ref* dict, const char* key, ref** value) {
  ref name;
  if (name_ref(reinterpret_cast<const uint8_t*>(key), static_cast<unsigned>(strlen(key)), &name,
               name_lookup_only) < 0)
    return false;
  return dict_find(dict, &name, value) == 1;
}

void cspace_device(cspace* cs, uint8_t family) {
  clear(cs);
  cs->device = 1;
  cs->family = family;
  cs->ncomp = device_components(family);
}

void color_state_reset(color_state* s) {
  memset(s, 0, sizeof *s);
  make_null(&s->space);
  make_null(&s->pattern);
  make_null(&s->black_generation);
  make_null(&s->undercolor_removal);
  cspace_device(&s->cs, cs_gray);
}

void color_state_initgraphics(color_state* s) {
  // The copy must be taken before the reset, which wipes the four settings put back below.
  color_state kept = *s;
  color_state_reset(s);
  s->black_generation = kept.black_generation;
  s->undercolor_removal = kept.undercolor_removal;
  s->overprint = kept.overprint;
  s->stroke_adjust = kept.stroke_adjust;
}

// On an error cs may already be partly written, while *indexed_base is untouched. For a space
// without an Indexed part *indexed_base gets a cleared record.
int cspace_parse(const ref* space, cspace* cs, cspace* indexed_base, bool* is_pattern) {
  *is_pattern = false;
  cspace base;
  clear(&base);
  KR_TRY(parse(space, allow_all, 0, cs, &base, is_pattern));
  if (indexed_base) *indexed_base = base;
  return 0;
}

// Any family other than grey and RGB is read as CMYK, so d must then hold four values.
void cspace_unit_color(uint8_t family, const double* d, color* out) {
  switch (family) {
    case cs_gray: kx_color_set_gray(out, d[0]); break;
    case cs_rgb: kx_color_set_rgb(out, d[0], d[1], d[2]); break;
    default: kx_color_set_cmyk(out, d[0], d[1], d[2], d[3]); break;
  }
}

void cspace_device_color(uint8_t family, int n, const float* v, const float* lo, const float* hi, color* out) {
  double d[4] = {0, 0, 0, 0};
  for (int i = 0; i < n && i < 4; i++) {
    const double span = double(hi[i]) - double(lo[i]);
    // Maps lo .. hi onto 0 .. 1: with the range -100 .. 100 the value 0 becomes 100 / 200 = 0.5.
    // An empty or reversed range gives 0 and avoids a division by zero.
    d[i] = span > 0 ? (double(v[i]) - lo[i]) / span : 0.0;
  }
  cspace_unit_color(family, d, out);
}

void color_rgb_bytes(const color* c, uint8_t out[3]) {
  const uint16_t v[3] = {c->red, c->green, c->blue};
  // Scales 16 bits to 8, with 32767 added to round to nearest: 65535 gives 255 and 32768 gives
  // 128.
  for (int i = 0; i < 3; i++) out[i] = static_cast<uint8_t>((uint32_t(v[i]) * 255 + 32767) / 65535);
}

int cspace_new_string(unsigned n, ref* out) {
  // For n = 0 one byte is still requested, though the string made has length 0. n must fit 16
  // bits.
  auto* p = static_cast<uint8_t*>(alloc(n ? n : 1, 1, string_client));
  if (!p) return e_VMerror;
  memset(p, 0, n ? n : 1);
  make_tasv(out, ta_string, static_cast<uint16_t>(n), vm_off(p));
  return 0;
}

// The base must be a device or CIE-based one, as d holds four values, and lookup must hold entries
// x ncomp bytes, which parse_indexed has checked.
int cspace_table_from_string(const cspace& base, const ref* lookup, unsigned entries, ref* table) {
  KR_TRY(cspace_new_string(entries * 3, table));
  const uint8_t* in = r_bytes(lookup);
  uint8_t* out = r_bytes(table);
  const int n = base.ncomp;
  for (unsigned i = 0; i < entries; i++, in += n, out += 3) {
    double d[4] = {0, 0, 0, 0};
    // A byte spans its component's whole range, which would be mapped back onto 0 .. 1, so
    // dividing by 255 suffices and base.lo and base.hi are not needed: 51 gives 0.2.
    for (int k = 0; k < n; k++) d[k] = in[k] / 255.0;
    color c;
    cspace_unit_color(base.family, d, &c);
    color_rgb_bytes(&c, out);
  }
  return 0;
}
