// The show operators, setcachedevice, setcharwidth and type1addpath.
//
// A show operation runs as a frame of five entries on the execution stack:
//
//   executable null, value 1     the mark setcachedevice and type1addpath look for
//   the font dictionary          the current font at the start
//   end procedure                pushes stringwidth's result; a no-op for the others
//   kshow or cshow procedure, glyphshow's name, or null
//   string handle (size 242)     value: the show record (interp/frame_owned.h)
//
// and the continuation, which calls kr_show_next and, when a character
// needs its build procedure, kshow its procedure between characters or
// cshow its procedure after measuring one, pushes itself and that procedure
// above the frame.  The build procedure is BuildGlyph (font, glyph name)
// where the font has one, else BuildChar (font, code).
//
// The frame holds the font and the glyph name as refs, so that a restore
// inside a build procedure or a kshow or cshow procedure cannot discard
// them while the show still uses them (it is an invalidrestore, as for
// any object the execution stack refers to).  A frame that an error,
// a stop or an exit abandons is released as soon as it is gone: its record
// undoes the graphics-state levels the show still held.
#include <cstring>

#include "fonts/show.h"
#include "fonts/type1.h"
#include "interp/dict.h"
#include "interp/frame_owned.h"
#include "interp/heap.h"
#include "interp/objutil.h"
#include "operators/op_font.h"
#include "operators/op_gstate.h"
#include "interp/names.h"
#include "operators/num_array.h"
#include "operators/op_image.h"
#include "operators/op_show.h"
#include "operators/op_pattern.h"
#include "operators/op_support.h"

namespace {

struct show_record {
  frame_owned base;
  show_state ss;
  float* numbers;      // xshow's displacements, released with the frame
  ref font;            // the frame's font dictionary (kept there against restore)
  uint8_t cshow_font;  // the cshow procedure runs with the character's font
};

constexpr uint32_t show_mark = 1;
constexpr uint16_t handle_size = 242;
constexpr int frame_size = 5;

// The show's font comes back with a cshow that an exit or an error ends
// inside its procedure.
void restore_cshow_font(show_record* rec) {
  if (!rec->cshow_font) return;
  rec->cshow_font = 0;
  kr_setfont(current_gstate(), rec->ss.root);
  current_gstate_refs()->font = rec->font;
}

void release_show(frame_owned* r) {
  auto* rec = reinterpret_cast<show_record*>(r);
  kr_show_abandon(&rec->ss);
  restore_cshow_font(rec);
  num_array_free(rec->numbers);
  heap_free(rec, 1, sizeof(show_record), "free_show");
}

const frame_kind show_frame = {0x0600, handle_size, frame_size - 1, show_mark, release_show};

int end_nothing(ref*) { return 0; }

show_record* record_at(ref* handle) { return reinterpret_cast<show_record*>(frame_owned_at(handle, &show_frame)); }

int end_stringwidth(ref* op) {
  show_record* rec = record_at(es_top);
  if (!rec) return e_unknownerror;
  CHECK_OSTACK(op, 2);
  make_real(op + 1, rec->ss.sw_x);
  make_real(op + 2, rec->ss.sw_y);
  os_top = op + 2;
  return 0;
}

// Ends the frame whose handle is at es_top.
void free_show(show_record* rec, ref* handle) {
  frame_owned_end(&rec->base);
  es_top = handle - frame_size;
}

// What the build procedure of the current character gets besides the font
// (a glyph name or the code), and which procedure it is.
void build_operands(const show_state* ss, ref* operand, ref* proc) {
  const font_client_data* cd = ss->current->client_data;
  if (ss->by_name) {
    name_index_ref(ss->glyph_name, operand);
    *proc = cd->build_glyph;
    return;
  }
  if (ss->current->FontType == 3 && !r_has_type(&cd->build_glyph, t_null)) {
    const ref* enc = &cd->encoding;
    if (ss->code < enc->size)
      fetch_element_unchecked(enc, ss->code, operand);
    else
      *operand = fnames.notdef;
    *proc = cd->build_glyph;
    return;
  }
  make_int(operand, static_cast<int32_t>(kr_show_current_char(ss)));
  *proc = cd->build_proc;
}

int show_continue(ref* op) {
  ref* handle = es_top;
  show_record* rec = record_at(handle);
  if (!rec) return e_unknownerror;
  show_state* ss = &rec->ss;
  restore_cshow_font(rec);  // cshow's procedure has returned
  int code = kr_show_next(ss);
  if (code < 0) {
    free_show(rec, handle);
    return code;
  }
  if (code == 0) {
    op_proc end = op_proc_of(handle - 2);
    code = end(op);
    free_show(rec, handle);
    return code < 0 ? code : estack_changed;
  }
  CHECK_OSTACK(op, 3);
  CHECK_ESTACK(2);
  if (code == 1) {
    // The build procedure gets the current font: the dictionary setfont
    // was given, or for a composite font the descendant's (which is then
    // the current font while the character is built).
    const font_client_data* cd = ss->current->client_data;
    gstate_refs* refs = current_gstate_refs();
    if (ss->current != ss->root) refs->font = cd->dict;
    *(op + 1) = refs->font;
    build_operands(ss, op + 2, &es_top[2]);
    make_internal_op(es_top + 1, show_continue);
  } else if (code == 3) {
    // cshow: code and width, and the character's own font (a composite
    // font's descendant, under the root's matrix) while the procedure runs.
    make_int(op + 1, static_cast<int32_t>(ss->code));
    make_real(op + 2, ss->cw_x);
    make_real(op + 3, ss->cw_y);
    kr_state* st = current_gstate();
    if (ss->current != ss->root) {
      kr_setfont(st, ss->current);
      st->char_tm = ss->char_tm;
      st->char_tm_valid = 1;
      current_gstate_refs()->font = ss->current->client_data->dict;
    }
    rec->cshow_font = 1;
    make_internal_op(es_top + 1, show_continue);
    es_top[2] = handle[-1];
    os_top = op + 3;
    es_top += 2;
    return estack_changed;
  } else {
    make_int(op + 1, static_cast<int32_t>(ss->prev_code));
    make_int(op + 2, static_cast<int32_t>(ss->next_code));
    make_internal_op(es_top + 1, show_continue);
    es_top[2] = handle[-1];
  }
  os_top = op + 2;
  es_top += 2;
  return estack_changed;
}

// Checks the string (unless there is none), pushes the frame; the caller
// initialises the state.
int setup_show(const ref* s, op_proc end, show_record** out) {
  if (s) {
    CHECK_TYPE(s, t_string);
    CHECK_READ(s);
  }
  CHECK_ESTACK(frame_size + 2);
  auto* rec = static_cast<show_record*>(heap_alloc(1, sizeof(show_record), "setup_show"));
  if (!rec) return e_VMerror;
  memset(static_cast<void*>(rec), 0, sizeof *rec);
  make_tasv(++es_top, ta_exec_null, 0, show_mark);
  rec->font = current_gstate_refs()->font;
  *++es_top = rec->font;
  make_internal_op(++es_top, end);
  make_null(++es_top);
  frame_owned_add(&rec->base, &show_frame, es_top + 1);
  es_top++;
  *out = rec;
  return 0;
}

// Initialisation failed: the frame goes again.
int abandon_setup(show_record* rec, int code) {
  free_show(rec, es_top);
  return code;
}

int start_show(ref* op, int operands) {
  pop_to(op, operands);
  return show_continue(os_top);
}

const uint8_t* bytes_of(const ref* s) { return r_bytes(s); }

int op_show(ref* op) {
  if (const int ready = pattern_paint_ready(op_show)) return ready;
  show_record* rec;
  KR_TRY(setup_show(op, end_nothing, &rec));
  int code = kr_show_init(&rec->ss, current_gstate(), bytes_of(op), op->size);
  if (code < 0) return abandon_setup(rec, code);
  return start_show(op, 1);
}

int op_ashow(ref* op) {
  if (const int ready = pattern_paint_ready(op_ashow)) return ready;
  float a[2];
  KR_TRY(fetch_numbers(op - 1, 2, a));
  show_record* rec;
  KR_TRY(setup_show(op, end_nothing, &rec));
  int code = kr_ashow_init(&rec->ss, current_gstate(), bytes_of(op), op->size, a[0], a[1]);
  if (code < 0) return abandon_setup(rec, code);
  return start_show(op, 3);
}

int check_char(const ref* c) {
  CHECK_TYPE(c, t_integer);
  if (r_int(c) < 0 || r_int(c) > 255) return e_rangecheck;
  return 0;
}

int op_widthshow(ref* op) {
  if (const int ready = pattern_paint_ready(op_widthshow)) return ready;
  CHECK_TYPE(op, t_string);
  KR_TRY(check_char(op - 1));
  float c[2];
  KR_TRY(fetch_numbers(op - 2, 2, c));
  show_record* rec;
  KR_TRY(setup_show(op, end_nothing, &rec));
  int code = kr_widthshow_init(&rec->ss, current_gstate(), bytes_of(op), op->size, c[0], c[1],
                               static_cast<unsigned>(r_int(op - 1)));
  if (code < 0) return abandon_setup(rec, code);
  return start_show(op, 4);
}

int op_awidthshow(ref* op) {
  if (const int ready = pattern_paint_ready(op_awidthshow)) return ready;
  CHECK_TYPE(op, t_string);
  float a[2], c[2];
  KR_TRY(fetch_numbers(op - 1, 2, a));
  KR_TRY(check_char(op - 3));
  KR_TRY(fetch_numbers(op - 4, 2, c));
  show_record* rec;
  KR_TRY(setup_show(op, end_nothing, &rec));
  int code = kr_awidthshow_init(&rec->ss, current_gstate(), bytes_of(op), op->size, c[0], c[1],
                                static_cast<unsigned>(r_int(op - 3)), a[0], a[1]);
  if (code < 0) return abandon_setup(rec, code);
  return start_show(op, 6);
}

int op_kshow(ref* op) {
  if (const int ready = pattern_paint_ready(op_kshow)) return ready;
  CHECK_TYPE(op, t_string);
  const ref* proc = op - 1;
  if (!r_is_array_like(proc)) return e_typecheck;
  if (!r_has_attrs(proc, a_executable | a_execute)) return e_invalidaccess;
  show_record* rec;
  KR_TRY(setup_show(op, end_nothing, &rec));
  es_top[-1] = *proc;
  int code = kr_kshow_init(&rec->ss, current_gstate(), bytes_of(op), op->size);
  if (code < 0) return abandon_setup(rec, code);
  return start_show(op, 2);
}

int op_stringwidth(ref* op) {
  show_record* rec;
  KR_TRY(setup_show(op, end_stringwidth, &rec));
  int code = kr_stringwidth_init(&rec->ss, current_gstate(), bytes_of(op), op->size);
  if (code < 0) return abandon_setup(rec, code);
  return start_show(op, 1);
}

int op_charpath(ref* op) {
  CHECK_TYPE(op, t_boolean);
  CHECK_TYPE(op - 1, t_string);
  show_record* rec;
  KR_TRY(setup_show(op - 1, end_nothing, &rec));
  int code = kr_charpath_init(&rec->ss, current_gstate(), bytes_of(op - 1), op[-1].size, r_bool(op));
  if (code < 0) return abandon_setup(rec, code);
  return start_show(op, 2);
}

int op_setcachedevice(ref* op) {
  show_state* ss = current_show();
  if (!ss) return e_undefined;
  float v[6];
  int pops = 6;
  if (r_is_array_like(op)) {
    if (op->size != 4) return e_rangecheck;
    CHECK_READ(op);
    for (unsigned i = 0; i < 4; i++) {
      ref e;
      fetch_element_unchecked(op, i, &e);
      KR_TRY(fetch_real(&e, &v[2 + i]));
    }
    KR_TRY(fetch_numbers(op - 1, 2, v));
    pops = 3;
  } else {
    KR_TRY(fetch_numbers(op, 6, v));
  }
  KR_TRY(kr_setcachedevice(ss, current_gstate(), v[0], v[1], v[2], v[3], v[4], v[5]));
  pop_to(op, pops);
  return 0;
}

int op_setcharwidth(ref* op) {
  show_state* ss = current_show();
  if (!ss) return e_undefined;
  float v[2];
  KR_TRY(fetch_numbers(op, 2, v));
  KR_TRY(kr_setcharwidth(ss, current_gstate(), v[0], v[1]));
  pop_to(op, 2);
  return 0;
}

// The charstring of the character of code k in StandardEncoding (seac).
int standard_charstring(const font* f, int k, const uint8_t** bytes, unsigned* length) {
  ref* enc;
  if (dict_find(systemdict_slot(), &fnames.StandardEncoding, &enc) != 1 || !r_is_array_like(enc))
    return e_undefined;
  if (k >= enc->size) return e_rangecheck;
  ref name;
  fetch_element_unchecked(enc, static_cast<unsigned>(k), &name);
  ref* cs;
  if (!r_has_type(&f->client_data->charstrings, t_dict) ||
      dict_find(&f->client_data->charstrings, &name, &cs) != 1)
    return e_undefined;
  if (!r_has_type(cs, t_string)) return e_invalidfont;
  *bytes = r_bytes(cs);
  *length = cs->size;
  return 0;
}

int op_type1addpath(ref* op) {
  show_state* ss = current_show();
  if (!ss) return e_undefined;
  CHECK_TYPE(op, t_string);
  kr_state* st = current_gstate();
  const font* f = st->font;
  if (!f || f->FontType != 1) return e_invalidfont;
  if (f->data.base_font.type1.lenIV >= op->size) {
    pop_to(op, 1);
    return 0;
  }
  auto* t = static_cast<type1_state*>(heap_alloc(1, sizeof(type1_state), "type1addpath"));
  if (!t) return e_VMerror;
  kr_type1_init(t, ss, st, f, r_bytes(op), op->size);
  int code = kr_type1_interpret(t, nullptr, 0);
  while (code > 0) {
    if (code & 1) {
      const uint8_t* bytes;
      unsigned length;
      code = standard_charstring(f, (code - 1) / 2, &bytes, &length);
      if (code >= 0) code = kr_type1_interpret(t, bytes, length);
    } else {
      code = kr_type1_othersubr(t, code / 2 - 1);
      if (code >= 0) code = kr_type1_interpret(t, nullptr, 0);
    }
  }
  heap_free(t, 1, sizeof(type1_state), "type1addpath");
  KR_TRY(code);
  pop_to(op, 1);
  return 0;
}

int show_init(ref*) {
  op_set_internal_owner(show_continue, "show");
  return 0;
}

}  // namespace

int show_frame_push(const ref* s, show_state** out) {
  show_record* rec;
  KR_TRY(setup_show(s, end_nothing, &rec));
  *out = &rec->ss;
  return 0;
}

void show_frame_own_numbers(float* numbers) {
  if (show_record* rec = record_at(es_top)) rec->numbers = numbers;
}

ref* show_frame_proc() { return es_top - 1; }

int show_frame_abandon(int code) {
  if (show_record* rec = record_at(es_top)) free_show(rec, es_top);
  return code;
}

int show_frame_start(ref* op, int operands) { return start_show(op, operands); }

show_state* current_show() {
  for (ref* e = es_top; e >= es_base + frame_size - 1; e--) {
    if (e->type_attrs == 0x0600 && e->size == handle_size) {
      ref* mark = e - (frame_size - 1);
      if (mark->type_attrs == ta_exec_null && mark->value == show_mark)
        if (show_record* rec = record_at(e)) return &rec->ss;
    }
  }
  return nullptr;
}

extern const op_def op_defs_show[] = {
    {"3ashow", op_ashow},
    {"6awidthshow", op_awidthshow},
    {"2charpath", op_charpath},
    {"2kshow", op_kshow},
    {"3setcachedevice", op_setcachedevice},
    {"2setcharwidth", op_setcharwidth},
    {"1show", op_show},
    {"1stringwidth", op_stringwidth},
    {"1type1addpath", op_type1addpath},
    {"8type1imagepath", op_type1imagepath},
    {"4widthshow", op_widthshow},
    {nullptr, show_init},
};
