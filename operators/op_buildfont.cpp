// .buildfont: a font dictionary becomes a font record (types 1 and 3 here,
// type 0 in op_compfont.cpp, type 42 in op_type42.cpp).
//
// The record and its client data are allocated in VM, so that they die with
// the dictionary at a restore; the dictionary's FID links the two.  A
// read-only dictionary that already has an FID is built again onto its
// existing record (definefont of a font that was defined before).
#include <cstring>

#include "fonts/show.h"
#include "interp/dict.h"
#include "interp/objutil.h"
#include "operators/op_buildfont.h"
#include "operators/op_font.h"
#include "operators/op_support.h"

namespace {

// Looks up a key and gives a pointer into the dictionary's own storage, or null for any result of
// dict_find other than 1. The pointer goes stale once something is put into that dictionary.
ref* find(const ref* dict, const ref* key) {
  ref* v;
  return dict_find(dict, key, &v) == 1 ? v : nullptr;
}

// An absent entry yields dflt without a range test, so a default may lie outside lo..hi: UniqueID
// allows 0 to 0xffffff but defaults to -1, which then means "none". A present entry must be an
// integer in range; a real such as 4.0 is an invalidfont.
int integer_entry(const ref* dict, const ref* key, int32_t lo, int32_t hi, int32_t dflt, int32_t* out) {
  const ref* v = find(dict, key);
  if (!v) {
    *out = dflt;
    return 0;
  }
  if (!r_has_type(v, t_integer) || r_int(v) < lo || r_int(v) > hi) return e_invalidfont;
  *out = r_int(v);
  return 0;
}

// Installed by build_type1 as the record's subr_proc. It reads Subrs through the client data on
// each call and hands back a pointer to the string's own bytes, not a copy. Testing n < 0 first
// keeps the later cast to unsigned from turning a negative index into a huge one.
int subr_of(const font* f, int n, const uint8_t** bytes, unsigned* length) {
  const ref* subrs = &f->client_data->subrs;
  if (!r_is_array_like(subrs) || n < 0 || n >= subrs->size) return e_rangecheck;
  ref e;
  fetch_element_unchecked(subrs, static_cast<unsigned>(n), &e);
  if (!r_has_type(&e, t_string)) return e_typecheck;
  *bytes = r_bytes(&e);
  *length = e.size;
  return 0;
}

}  // namespace

// FontBBox and UniqueID are read into locals before build_font_record runs: that call may move the
// dictionary's entries, and a bad value found here leaves the dictionary without an FID.
int build_base_font(const ref* dict, font** out) {
  const ref* bbox = find(dict, &fnames.FontBBox);
  if (!bbox || !r_is_array_like(bbox) || bbox->size != 4) return e_invalidfont;
  float box[4];
  for (unsigned i = 0; i < 4; i++) {
    ref e;
    fetch_element_unchecked(bbox, i, &e);
    if (fetch_real(&e, &box[i]) < 0) return e_invalidfont;
  }
  int32_t uid;
  KR_TRY(integer_entry(dict, &fnames.UniqueID, 0, 0xffffff, -1, &uid));
  font* f;
  KR_TRY(build_font_record(dict, &f));
  memcpy(f->data.base_font.FontBBox, box, sizeof box);
  f->data.base_font.UniqueID = uid;
  *out = f;
  return 0;
}

namespace {

// Failures here keep their own codes, typecheck or invalidaccess, while a font with neither
// procedure is an invalidfont.
int check_procedure(const ref* proc) {
  if (!r_is_array_like(proc)) return e_typecheck;
  if (!r_has_attrs(proc, a_executable | a_execute)) return e_invalidaccess;
  return 0;
}

// A Type 3 font has BuildGlyph, BuildChar or both; show prefers BuildGlyph.
// The entries are copied before the record is built: putting FID into a
// full dictionary moves its entries.
int build_type3(const ref* dict, font** out) {
  const ref* proc_entry = find(dict, &fnames.BuildChar);
  const ref* glyph_entry = find(dict, &fnames.BuildGlyph);
  if (!proc_entry && !glyph_entry) return e_invalidfont;
  if (proc_entry) KR_TRY(check_procedure(proc_entry));
  if (glyph_entry) KR_TRY(check_procedure(glyph_entry));
  ref proc, glyph_proc;
  // Null marks a missing procedure. Both values are stored below even when null, so rebuilding
  // onto an existing record clears a procedure the dictionary lacks.
  make_null(&proc);
  make_null(&glyph_proc);
  if (proc_entry) proc = *proc_entry;
  if (glyph_entry) glyph_proc = *glyph_entry;
  KR_TRY(build_base_font(dict, out));
  font_client_data* cd = (*out)->client_data;
  KR_TRY(ref_assign(&cd->build_proc, &proc, "buildfont(data)"));
  return ref_assign(&cd->build_glyph, &glyph_proc, "buildfont(data)");
}

// PaintType, CharStrings, Private, Subrs and lenIV are checked before build_base_font, the step
// that can put an FID into the dictionary.
int build_type1(const ref* dict, font** out) {
  int32_t paint_type;
  KR_TRY(integer_entry(dict, &fnames.PaintType, 0, 2, 0, &paint_type));
  const ref* charstrings_entry = find(dict, &fnames.CharStrings);
  const ref* priv_entry = find(dict, &fnames.Private);
  if (!charstrings_entry || !r_has_type(charstrings_entry, t_dict) || !priv_entry || !r_has_type(priv_entry, t_dict))
    return e_invalidfont;
  // Copies, as for Type 3.
  const ref charstrings_value = *charstrings_entry, priv_value = *priv_entry;
  const ref* charstrings = &charstrings_value;
  const ref* priv = &priv_value;
  ref subrs;
  if (const ref* s = find(priv, &fnames.Subrs)) {
    if (!r_is_array_like(s)) return e_invalidfont;
    subrs = *s;
  } else {
    // Subrs is optional. The empty string stored in its place is not array-like, so subr_of
    // answers rangecheck for any number.
    make_tasv(&subrs, ta_string_ro, 0, 0);
  }
  int32_t len_iv;
  KR_TRY(integer_entry(priv, &fnames.lenIV, 0, 255, 4, &len_iv));
  font* f;
  KR_TRY(build_base_font(dict, &f));
  font_client_data* cd = f->client_data;
  KR_TRY(ref_assign(&cd->charstrings, charstrings, "buildfont(data)"));
  KR_TRY(ref_assign(&cd->subrs, &subrs, "buildfont(data)"));
  // These fill the same two fields that a Type 3 font fills with its own procedures.
  KR_TRY(ref_assign(&cd->build_proc, &fnames.Type1BuildChar, "buildfont(data)"));
  KR_TRY(ref_assign(&cd->build_glyph, &fnames.Type1BuildGlyph, "buildfont(data)"));
  type1_data& t1 = f->data.base_font.type1;
  t1.paint_type = static_cast<int16_t>(paint_type);
  t1.subr_proc = subr_of;
  t1.lenIV = static_cast<uint16_t>(len_iv);
  // UniqueID is kept only if Private holds the same integer. With 5000 in the font and 5001 or
  // nothing in Private, the record gets -1.
  if (f->data.base_font.UniqueID != -1) {
    const ref* pu = find(priv, &fnames.UniqueID);
    if (!pu || !r_has_type(pu, t_integer) || r_int(pu) != f->data.base_font.UniqueID)
      f->data.base_font.UniqueID = -1;
  }
  *out = f;
  return 0;
}

// The dictionary stays on the operand stack as the result. FontType is written into the record
// only after the chosen builder has succeeded.
int op_buildfont(ref* op) {
  CHECK_TYPE(op, t_dict);
  const ref* type = find(op, &fnames.FontType);
  if (!type || !r_has_type(type, t_integer)) return e_invalidfont;
  const int32_t font_type = r_int(type);  // building may move the entries
  font* f;
  switch (font_type) {
    case 0:
      KR_TRY(build_type0(op, &f));
      break;
    case 1:
      KR_TRY(build_type1(op, &f));
      break;
    case 3:
      KR_TRY(build_type3(op, &f));
      break;
    case 42:
      KR_TRY(build_type42(op, &f));
      break;
    default:
      return e_invalidfont;
  }
  f->FontType = static_cast<int16_t>(font_type);
  return 0;
}

}  // namespace

// FontMatrix, Encoding and WMode are checked before anything is allocated. A writable dictionary
// then gets a new record, a read-only one yields the record its FID names, and both paths meet to
// store the current values.
int build_font_record(const ref* dict, font** out) {
  ref cells[6];
  const ref* fm = find(dict, &fnames.FontMatrix);
  if (!fm || load_matrix_operand(fm, cells) < 0) return e_invalidfont;
  const ref* enc_entry = find(dict, &fnames.Encoding);
  if (!enc_entry || !r_is_array_like(enc_entry)) return e_invalidfont;
  const ref enc_value = *enc_entry;  // putting FID may move the entries
  const ref* enc = &enc_value;
  int32_t wmode;
  KR_TRY(integer_entry(dict, &fnames.WMode, 0, 1, 0, &wmode));
  font* f;
  if (dict_access(dict) & a_write) {
    // A writable dictionary must not hold an FID yet, so a font cannot be built twice while it is
    // still writable.
    if (find(dict, &fnames.FID)) return e_invalidfont;
    f = static_cast<font*>(alloc(1, sizeof(font), "buildfont(font)"));
    if (!f) return e_VMerror;
    // The client data is a block of six refs viewed as font_client_data: dict, encoding,
    // charstrings, subrs, build_proc and build_glyph. The count here and in fill_nulls must follow
    // that struct.
    ref* data = alloc_refs(6, "buildfont(data)");
    if (!data) {
      alloc_free(f, 1, sizeof(font), "buildfont(font)");
      return e_VMerror;
    }
    // The record is zeroed and the refs nulled before the FID makes them reachable. Fields a
    // builder does not set, such as charstrings for Type 3, therefore read as null.
    memset(static_cast<void*>(f), 0, sizeof *f);
    fill_nulls(data, 6);
    ref fid;
    make_tasv(&fid, type_bits(t_font), 0, vm_off(f));
    KR_TRY(dict_put(dict, &fnames.FID, &fid));
    f->client_data = reinterpret_cast<font_client_data*>(data);
    f->base = f;
    f->dir = font_directory();
    f->build_char = kr_build_char_by_procedure;
  } else {
    // The reused record keeps its client data block, base, dir and build_char; the matrix, WMode,
    // dict and encoding are overwritten below.
    KR_TRY(font_of_dict(dict, &f));
  }
  static_assert(sizeof cells == sizeof f->FontMatrix, "a matrix is six refs");
  memcpy(&f->FontMatrix, cells, sizeof cells);
  f->WMode = static_cast<uint8_t>(wmode);
  font_client_data* cd = f->client_data;
  KR_TRY(ref_assign(&cd->dict, dict, "buildfont(data)"));
  KR_TRY(ref_assign(&cd->encoding, enc, "buildfont(data)"));
  *out = f;
  return 0;
}

// Without extern, a const array at namespace scope would have internal linkage and other source
// files could not refer to it.
extern const op_def op_defs_buildfont[] = {
    {"1.buildfont", op_buildfont},
    {nullptr, nullptr},
};
