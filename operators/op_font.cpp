// Font operators: makefont, scalefont, setfont, currentfont and the cache
// parameters; the font directory and the font names.
#include "operators/op_font.h"

#include <cstdio>
#include <cstring>

#include "fonts/show.h"
#include "interp/dict.h"
#include "interp/heap.h"
#include "interp/kr.h"
#include "interp/names.h"
#include "interp/objutil.h"
#include "operators/op_gstate.h"
#include "operators/op_support.h"

// Makes, selects and reports fonts for PostScript programs, and holds the limits of the character
// cache. A program handles a font as a dictionary, and font_of_dict gets from it to the font
// structure through the VM offset in its FID entry. makefont and scalefont both reduce to a matrix
// and end in make_font. The start-up entry of the operator table must run before the operators,
// since it fills the names and creates the directory they share.
font_names fnames;

namespace {

font_dir* directory;

// Fonts and name keys that the directory refers to may go with a restore, so both are purged
// through this hook.
void purge_on_restore(const alloc_save* s) {
  if (!directory) return;
  purge_fonts_on_restore(directory, s);
  purge_name_keys(directory, alloc_save_name_count(s));
}

// The operand count locates the dictionary: with 2, it lies one below op. The result replaces it
// only after the last step that can fail, so an error leaves the operands in place.
int make_font(ref* op, const matrix* m, int operands) {
  ref* fdict = op - operands + 1;
  font* f;
  KR_TRY(font_of_dict(fdict, &f));
  font* scaled;
  font* evicted;
  KR_TRY(kr_makefont(directory, f, m, &scaled, &evicted, alloc));
  ref nd;
  KR_TRY(dict_create(dict_maxlength(fdict), &nd));
  KR_TRY(dict_copy_entries(fdict, &nd));
  ref* cells = alloc_refs(6, "make_font");
  if (!cells) return e_VMerror;
  const matrix& fm = scaled->FontMatrix;
  // The order is that of a PostScript matrix array: a b c d tx ty.
  const ref* src[6] = {&fm.xx, &fm.xy, &fm.yx, &fm.yy, &fm.tx, &fm.ty};
  for (int i = 0; i < 6; i++) {
    ref v;
    make_real(&v, mcoef(*src[i]));
    ref_assign_new(&cells[i], &v);
  }
  ref array;
  make_tasv(&array, ta_array, 6, vm_off(cells));
  KR_TRY(dict_put(&nd, &fnames.FontMatrix, &array));
  ref fid;
  make_tasv(&fid, type_bits(t_font), 0, vm_off(scaled));
  KR_TRY(dict_put(&nd, &fnames.FID, &fid));
  // The access bit sits in the dictionary itself, not in the ref nd, so it holds for each ref to
  // this dictionary.
  dict_of(&nd)->pairs.type_attrs &= static_cast<uint16_t>(~a_write);
  *fdict = nd;
  pop_to(op, operands - 1);
  return 0;
}

int op_makefont(ref* op) {
  ref cells[6];
  KR_TRY(load_matrix_operand(op, cells));
  CHECK_TYPE(op - 1, t_dict);
  matrix m;
  static_assert(sizeof cells == sizeof m, "a matrix is six refs");
  memcpy(&m, cells, sizeof m);
  return make_font(op, &m, 2);
}

// A scale of 12 becomes the matrix [12 0 0 12 0 0].
int op_scalefont(ref* op) {
  float s;
  KR_TRY(fetch_real(op, &s));
  CHECK_TYPE(op - 1, t_dict);
  matrix m;
  kr_make_scaling(s, s, &m);
  return make_font(op, &m, 2);
}

int op_setfont(ref* op) {
  font* f;
  KR_TRY(font_of_dict(op, &f));
  kr_setfont(current_gstate(), f);
  // The dictionary is kept beside the font, because currentfont must give back the dictionary and
  // not the structure.
  current_gstate_refs()->font = *op;
  pop_to(op, 1);
  return 0;
}

int op_currentfont(ref* op) {
  CHECK_OSTACK(op, 1);
  op[1] = current_gstate_refs()->font;
  os_top = op + 1;
  return 0;
}

int op_cachestatus(ref* op) {
  CHECK_OSTACK(op, 7);
  int32_t v[7];
  cache_status(directory, v);
  for (int i = 0; i < 7; i++) make_int(op + 1 + i, v[i]);
  os_top = op + 7;
  return 0;
}

// 65535 passes and 65536 is a rangecheck; without negatives, the callers' casts to unsigned keep
// the value.
int check_limit(const ref* r) {
  CHECK_TYPE(r, t_integer);
  if (r_int(r) < 0 || r_int(r) > 65535) return e_rangecheck;
  return 0;
}

int op_setcachelimit(ref* op) {
  KR_TRY(check_limit(op));
  directory->upper_limit = static_cast<uint32_t>(r_int(op));
  pop_to(op, 1);
  return 0;
}

// Reads from the top down: "mark 100 2000" sets lower to 100 and upper to 2000, while "mark 2000"
// sets upper alone. Numbers deeper than these two are dropped unread. Both are checked before
// either is stored, so an error changes neither limit.
int op_setcacheparams(ref* op) {
  ref* mark = op;
  while (mark >= os_base && !r_has_type(mark, t_mark)) mark--;
  if (mark < os_base) return e_unmatchedmark;
  const int n = static_cast<int>(op - mark);
  const ref* upper = n >= 1 ? op : nullptr;
  const ref* lower = n >= 2 ? op - 1 : nullptr;
  if (upper) KR_TRY(check_limit(upper));
  if (lower) KR_TRY(check_limit(lower));
  if (lower) directory->lower_limit = static_cast<uint32_t>(r_int(lower));
  if (upper) directory->upper_limit = static_cast<uint32_t>(r_int(upper));
  os_top = mark - 1;
  return 0;
}

// Pushes mark, lower, upper: the layout that setcacheparams takes back.
int op_currentcacheparams(ref* op) {
  CHECK_OSTACK(op, 3);
  make_mark(op + 1);
  make_int(op + 2, static_cast<int32_t>(directory->lower_limit));
  make_int(op + 3, static_cast<int32_t>(directory->upper_limit));
  os_top = op + 3;
  return 0;
}

int font_init(ref*) {
  font_names_init();
  directory = font_dir_alloc(heap_alloc, heap_free, 10, 25000, 20, 500, 100);
  // The operators use the directory without a null test, so start-up can't go on without it.
  if (!directory) {
    fprintf(stderr, "%s(%d): ", "zfont", 1);
    fprintf(stderr, "Can't allocate the font directory!\n");
    program_exit(1);
  }
  directory->gsave = gstate_gsave;
  directory->grestore = gstate_grestore;
  alloc_set_purge_fonts_hook(purge_on_restore);
  return 0;
}

}  // namespace

font_dir* font_directory() { return directory; }

int font_of_dict(const ref* dict, font** out) {
  CHECK_TYPE(dict, t_dict);
  ref* fid;
  // A zero offset counts as no font, and out is then left unset.
  if (dict_find(dict, &fnames.FID, &fid) != 1 || !r_has_type(fid, t_font) || fid->value == 0) return e_invalidfont;
  *out = vm_ptr<font>(fid->value);
  return 0;
}

void font_names_init() {
  struct entry {
    ref* r;
    const char* text;
  };
  const entry entries[] = {
      {&fnames.FID, "FID"},
      {&fnames.FontMatrix, "FontMatrix"},
      {&fnames.FontType, "FontType"},
      {&fnames.FontBBox, "FontBBox"},
      {&fnames.Encoding, "Encoding"},
      {&fnames.PaintType, "PaintType"},
      {&fnames.UniqueID, "UniqueID"},
      {&fnames.BuildChar, "BuildChar"},
      {&fnames.Type1BuildChar, "Type1BuildChar"},
      {&fnames.Private, "Private"},
      {&fnames.CharStrings, "CharStrings"},
      {&fnames.Subrs, "Subrs"},
      {&fnames.lenIV, "lenIV"},
      {&fnames.EscChar, "EscChar"},
      {&fnames.FDepVector, "FDepVector"},
      {&fnames.FMapType, "FMapType"},
      {&fnames.PrefEnc, "PrefEnc"},
      {&fnames.ShiftIn, "ShiftIn"},
      {&fnames.ShiftOut, "ShiftOut"},
      {&fnames.SubsVector, "SubsVector"},
      {&fnames.Type0BuildChar, "Type0BuildChar"},
      {&fnames.StandardEncoding, "StandardEncoding"},
      {&fnames.notdef, ".notdef"},
      {&fnames.BuildGlyph, "BuildGlyph"},
      {&fnames.Type1BuildGlyph, "Type1BuildGlyph"},
      {&fnames.WMode, "WMode"},
  };
  for (const entry& e : entries) name_enter(e.text, e.r);
  // Executable names are looked up and run when the interpreter meets them, where literal ones
  // would just be pushed.
  fnames.Type1BuildChar.type_attrs |= a_executable;
  fnames.Type0BuildChar.type_attrs |= a_executable;
  fnames.Type1BuildGlyph.type_attrs |= a_executable;
}

// The digit is the number of operands needed; setcacheparams counts just its mark, as the numbers
// above it are optional. The entry without a name carries the start-up function.
extern const op_def op_defs_font[] = {
    {"0currentfont", op_currentfont},
    {"2makefont", op_makefont},
    {"2scalefont", op_scalefont},
    {"1setfont", op_setfont},
    {"0cachestatus", op_cachestatus},
    {"1setcachelimit", op_setcachelimit},
    {"1setcacheparams", op_setcacheparams},
    {"0currentcacheparams", op_currentcacheparams},
    {nullptr, font_init},
};
