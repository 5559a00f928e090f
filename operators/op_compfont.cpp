// Composite fonts: building the FontType 0 record.
//
// The mapping fields are copied out of the dictionary into VM arrays of the
// record's own (font numbers, descendant records), so that showing never
// looks into the dictionary again.  The show machinery decodes strings with
// them (fonts/show_decode.cpp).
#include "interp/dict.h"
#include "interp/objutil.h"
#include "operators/op_buildfont.h"
#include "operators/op_font.h"
#include "operators/op_support.h"

namespace {

// The result points into the dictionary, so it must not be used after a dict_put that may move the
// entries.
ref* find(const ref* dict, const ref* key) {
  ref* v;
  return dict_find(dict, key, &v) == 1 ? v : nullptr;
}

// A byte-sized entry, put into the dictionary with its default when absent.
int byte_entry(const ref* dict, const ref* key, int dflt, uint8_t* out) {
  const ref* v = find(dict, key);
  if (!v) {
    ref d;
    make_int(&d, dflt);
    KR_TRY(dict_put(dict, key, &d));
    *out = static_cast<uint8_t>(dflt);
    return 0;
  }
  // The bounds keep the cast below from cutting the value: 256 would otherwise become 0.
  if (!r_has_type(v, t_integer) || r_int(v) < 0 || r_int(v) > 255) return e_invalidfont;
  *out = static_cast<uint8_t>(r_int(v));
  return 0;
}

}  // namespace

// Checks the mapping entries first, then builds the record, then fills its arrays. *out is set
// only on success, but defaults may already be in the dictionary when a later step fails.
int build_type0(const ref* dict, font** out) {
  const ref* fmap = find(dict, &fnames.FMapType);
  const ref* fdep_entry = find(dict, &fnames.FDepVector);
  if (!fmap || !r_has_type(fmap, t_integer) || r_int(fmap) < 2 || r_int(fmap) > 8) return e_invalidfont;
  if (!fdep_entry || !r_is_array_like(fdep_entry) || fdep_entry->size == 0) return e_invalidfont;
  // A copy: the defaults and FID put into a full dictionary move its entries.
  const ref fdep_value = *fdep_entry;
  const ref* fdep = &fdep_value;
  // Every descendant is checked before anything is allocated, which is why the loop that fills
  // fonts can ignore the result of font_of_dict.
  for (unsigned i = 0; i < fdep->size; i++) {
    ref e;
    fetch_element_unchecked(fdep, i, &e);
    font* d;
    if (font_of_dict(&e, &d) < 0) return e_invalidfont;
  }
  type0_data t0{};
  // fmap is read for the last time here, because byte_entry may move the entry it points to; the
  // code below uses the copy.
  t0.fmap_type = static_cast<uint16_t>(r_int(fmap));
  if (t0.fmap_type == 3 || t0.fmap_type == 7) KR_TRY(byte_entry(dict, &fnames.EscChar, 255, &t0.esc_char));
  if (t0.fmap_type == 8) {
    KR_TRY(byte_entry(dict, &fnames.ShiftIn, 15, &t0.shift_in));
    KR_TRY(byte_entry(dict, &fnames.ShiftOut, 14, &t0.shift_out));
  }
  if (t0.fmap_type == 6) {
    const ref* sv = find(dict, &fnames.SubsVector);
    if (!sv || !r_has_type(sv, t_string) || sv->size == 0) return e_invalidfont;
    const uint8_t* b = r_bytes(sv);
    // The first byte is the width of a code less one, and the rest must divide evenly: b[0] = 1
    // and a size of 7 give width 2 and (7 - 1) / 2 = 3 entries.
    const unsigned width = b[0] + 1u;
    if (b[0] > 3 || (sv->size - 1u) % width != 0) return e_invalidfont;
    // This points into the bytes of the SubsVector string itself, past the width byte; nothing is
    // copied.
    t0.subs_vector = b + 1;
    t0.subs_width = static_cast<uint16_t>(width);
    t0.subs_count = static_cast<uint16_t>((sv->size - 1u) / width);
  }
  font* f;
  KR_TRY(build_font_record(dict, &f));
  if (!find(dict, &fnames.PrefEnc)) {
    ref n;
    make_null(&n);
    KR_TRY(dict_put(dict, &fnames.PrefEnc, &n));
  }
  const ref* enc = &f->client_data->encoding;
  const unsigned ne = enc->size, nd = fdep->size;
  auto* numbers = static_cast<uint16_t*>(alloc(ne ? ne : 1, sizeof(uint16_t), "buildfont0(Encoding)"));
  if (!numbers) return e_VMerror;
  for (unsigned i = 0; i < ne; i++) {
    ref e;
    fetch_element_unchecked(enc, i, &e);
    // Each Encoding entry is an index into FDepVector: with three descendants only 0 .. 2 are
    // valid.
    if (!r_has_type(&e, t_integer) || r_int(&e) < 0 || r_int(&e) >= int32_t(nd)) {
      alloc_free(numbers, ne ? ne : 1, sizeof(uint16_t), "buildfont0(Encoding)");
      return e_invalidfont;
    }
    numbers[i] = static_cast<uint16_t>(r_int(&e));
  }
  // nd is at least 1, as an empty FDepVector was refused above, so the size needs no guard like
  // the one for ne.
  auto* fonts = static_cast<font**>(alloc(nd, sizeof(font*), "buildfont0(FDepVector)"));
  if (!fonts) {
    alloc_free(numbers, ne ? ne : 1, sizeof(uint16_t), "buildfont0(Encoding)");
    return e_VMerror;
  }
  for (unsigned i = 0; i < nd; i++) {
    ref e;
    fetch_element_unchecked(fdep, i, &e);
    (void)font_of_dict(&e, &fonts[i]);
  }
  t0.encoding = numbers;
  t0.encoding_count = static_cast<uint16_t>(ne);
  t0.fdep_vector = fonts;
  t0.fdep_count = static_cast<uint16_t>(nd);
  // The data is installed in one assignment, after both arrays are complete.
  f->data.type0 = t0;
  KR_TRY(ref_assign(&f->client_data->build_proc, &fnames.Type0BuildChar, "buildfont(data)"));
  *out = f;
  return 0;
}

// Only the terminator: build_type0 is called directly, not as an operator. extern is needed
// because a const array would otherwise be local to its file.
extern const op_def op_defs_compfont[] = {
    {nullptr, nullptr},
};
