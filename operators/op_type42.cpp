// Type 42 fonts: building the record, and the glyph each character of a
// show selects.
//
// A Type 42 font's sfnts array holds a TrueType font in strings; a string
// of odd length ends with a pad byte that is not part of the data, and the
// tables run on across the strings as they please.  CharStrings maps glyph
// names to glyph indices of the TrueType font (integers), Encoding codes to
// glyph names.  kr draws the glyphs itself (fonts/type42.cpp): the font's
// build_char resolves code or glyph name to an index here, with .notdef
// (else glyph 0) for a name CharStrings lacks, and with the font's Metrics
// and Metrics2 entries for that name, and never runs a procedure.
//
// Values that only matter for one glyph (a CharStrings value, a Metrics
// entry) are checked when that glyph is shown: a bad one is invalidfont
// there, so one damaged entry does not stop a document's other text.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "fonts/show.h"
#include "fonts/type42.h"
#include "interp/dict.h"
#include "interp/names.h"
#include "interp/objutil.h"
#include "operators/op_buildfont.h"
#include "operators/op_font.h"
#include "operators/op_support.h"

namespace {

struct {
  ref sfnts, StrokeWidth, Metrics, Metrics2;
} names42;

const ref* entry(const ref* dict, const ref* key) {
  ref* v;
  return dict_find(dict, key, &v) == 1 ? v : nullptr;
}

// The bytes sfnts holds: every string without the pad byte of an odd one.
int data_length(const ref* sfnts, uint32_t* out) {
  uint64_t n = 0;
  for (unsigned i = 0; i < sfnts->size; i++) {
    ref s;
    fetch_element_unchecked(sfnts, i, &s);
    if (!r_has_type(&s, t_string)) return e_typecheck;
    n += s.size & ~1u;
  }
  if (n == 0 || n > UINT32_MAX) return e_invalidfont;
  *out = static_cast<uint32_t>(n);
  return 0;
}

int copy_data(const ref* sfnts, uint8_t* out, uint32_t length) {
  uint32_t have;
  if (!r_is_array_like(sfnts) || data_length(sfnts, &have) < 0 || have != length) return e_invalidfont;
  for (unsigned i = 0; i < sfnts->size; i++) {
    ref s;
    fetch_element_unchecked(sfnts, i, &s);
    const uint32_t n = s.size & ~1u;
    if (n) memcpy(out, r_bytes(&s), n);
    out += n;
  }
  return 0;
}

int number(const ref* r, double* out) {
  float v;
  if (fetch_real(r, &v) < 0 || !std::isfinite(v)) return e_invalidfont;
  *out = v;
  return 0;
}

// count numbers of an array into out.
int numbers(const ref* a, unsigned count, double* out) {
  for (unsigned i = 0; i < count; i++) {
    ref e;
    fetch_element_unchecked(a, i, &e);
    KR_TRY(number(&e, &out[i]));
  }
  return 0;
}

// Metrics: wx, [sbx wx], [sbx sby wx wy]; Metrics2: [w1x w1y vx vy].
int glyph_metrics(const ref* dict, const ref* name, type42_metrics* m) {
  if (const ref* md = entry(dict, &names42.Metrics); md && r_has_type(md, t_dict)) {
    if (const ref* v = entry(md, name)) {
      double a[4];
      if (r_is_array_like(v) && v->size == 2) {
        KR_TRY(numbers(v, 2, a));
        m->sbx = a[0], m->sby = 0, m->wx = a[1], m->wy = 0;
        m->bearing = 1;
      } else if (r_is_array_like(v) && v->size == 4) {
        KR_TRY(numbers(v, 4, a));
        m->sbx = a[0], m->sby = a[1], m->wx = a[2], m->wy = a[3];
        m->bearing = 1;
      } else {
        KR_TRY(number(v, &m->wx));
        m->wy = 0;
      }
      m->width = 1;
    }
  }
  if (const ref* md = entry(dict, &names42.Metrics2); md && r_has_type(md, t_dict)) {
    if (const ref* v = entry(md, name)) {
      double a[4];
      if (!r_is_array_like(v) || v->size != 4) return e_invalidfont;
      KR_TRY(numbers(v, 4, a));
      m->w1x = a[0], m->w1y = a[1], m->vx = a[2], m->vy = a[3];
      m->vertical = 1;
    }
  }
  return 0;
}

// The glyph of the current character: by its name (glyphshow) or by the
// name its code has in Encoding.
int build_char(show_state* ss, kr_state* st, font* f, unsigned code, uint32_t) {
  const font_client_data* cd = f->client_data;
  ref name;
  if (ss->by_name)
    name_index_ref(ss->glyph_name, &name);
  else if (code < cd->encoding.size)
    fetch_element_unchecked(&cd->encoding, code, &name);
  else
    name = fnames.notdef;
  const ref* v = r_has_type(&name, t_name) ? entry(&cd->charstrings, &name) : nullptr;
  if (!v) {
    name = fnames.notdef;
    v = entry(&cd->charstrings, &name);
  }
  unsigned glyph = 0;
  if (v) {
    if (!r_has_type(v, t_integer) || r_int(v) < 0) return e_invalidfont;
    glyph = static_cast<unsigned>(r_int(v));
  }
  type42_metrics m{};
  KR_TRY(glyph_metrics(&cd->dict, &name, &m));
  return kr_type42_build(ss, st, f, glyph, &m);
}

int type42_init(ref*) {
  name_enter("sfnts", &names42.sfnts);
  name_enter("StrokeWidth", &names42.StrokeWidth);
  name_enter("Metrics", &names42.Metrics);
  name_enter("Metrics2", &names42.Metrics2);
  return 0;
}

}  // namespace

// sfnts (an array of strings), CharStrings (a dictionary), PaintType 0 to
// 2, StrokeWidth, Metrics and Metrics2 (dictionaries) are checked before
// anything is built; then the TrueType data itself, by opening it.
int build_type42(const ref* dict, font** out) {
  int32_t paint_type = 0;
  if (const ref* p = entry(dict, &fnames.PaintType)) {
    if (!r_has_type(p, t_integer) || r_int(p) < 0 || r_int(p) > 2) return e_invalidfont;
    paint_type = r_int(p);
  }
  // Copies: building the record puts FID into the dictionary, which may
  // move its entries.
  const ref* sfnts_entry = entry(dict, &names42.sfnts);
  const ref* charstrings_entry = entry(dict, &fnames.CharStrings);
  if (!sfnts_entry || !charstrings_entry) return e_invalidfont;
  const ref sfnts_value = *sfnts_entry, charstrings_value = *charstrings_entry;
  const ref* sfnts = &sfnts_value;
  const ref* charstrings = &charstrings_value;
  if (!r_is_array_like(sfnts) || !r_has_type(charstrings, t_dict)) return e_typecheck;
  uint32_t length;
  KR_TRY(data_length(sfnts, &length));
  double stroke_width = 0;
  if (const ref* w = entry(dict, &names42.StrokeWidth)) {
    KR_TRY(number(w, &stroke_width));
    if (stroke_width < 0) return e_invalidfont;
  }
  for (const ref* key : {&names42.Metrics, &names42.Metrics2})
    if (const ref* md = entry(dict, key); md && !r_has_type(md, t_dict)) return e_typecheck;
  type42_data t{};
  t.paint_type = static_cast<int16_t>(paint_type);
  t.stroke_width = static_cast<float>(stroke_width);
  t.length = length;
  t.data_proc = copy_data;
  KR_TRY(kr_type42_open(font_directory(), sfnts, &t));
  font* f;
  KR_TRY(build_base_font(dict, &f));
  font_client_data* cd = f->client_data;
  ref none;
  make_null(&none);
  KR_TRY(ref_assign(&cd->charstrings, charstrings, "buildfont(data)"));
  KR_TRY(ref_assign(&cd->subrs, sfnts, "buildfont(data)"));
  KR_TRY(ref_assign(&cd->build_proc, &none, "buildfont(data)"));
  KR_TRY(ref_assign(&cd->build_glyph, charstrings, "buildfont(data)"));
  f->data.base_font.type42 = t;
  f->build_char = build_char;
  *out = f;
  return 0;
}

extern const op_def op_defs_type42[] = {
    {nullptr, type42_init},
};
