// The Level 2 show operators: xshow, yshow, xyshow, cshow, glyphshow and
// setcachedevice2.  They run in the show frame and state machine of
// op_show.cpp and fonts/show.cpp, through the character cache like show.
//
//   string numarray xshow      each character, then the next number as x displacement
//   string numarray yshow      ... as y displacement
//   string numarray xyshow     ... the next two numbers as x and y displacement
//   proc string cshow          for each character: code wx wy proc, nothing drawn
//   name glyphshow             one glyph by its name
#include <initializer_list>

#include "fonts/show.h"
#include "interp/exec.h"
#include "interp/names.h"
#include "interp/objutil.h"
#include "operators/num_array.h"
#include "operators/op_font.h"
#include "operators/op_gstate.h"
#include "operators/op_show.h"
#include "operators/op_pattern.h"
#include "operators/op_support.h"

namespace {

// A string in a base font has one character a byte, so too few numbers
// are found before anything is shown; in a composite font, at the
// character that lacks them.
int xyshow(ref* op, int mode) {
  float* numbers;
  unsigned count;
  KR_TRY(num_array_read(op, &numbers, &count));
  const ref* s = op - 1;
  const font* f = current_gstate()->font;
  int code = 0;
  if (f && f->FontType != 0 && r_has_type(s, t_string) && count < (mode == 3 ? 2u : 1u) * s->size)
    code = e_rangecheck;
  show_state* ss;
  if (code == 0) code = show_frame_push(s, &ss);
  if (code < 0) {
    num_array_free(numbers);
    return code;
  }
  show_frame_own_numbers(numbers);
  code = kr_xyshow_init(ss, current_gstate(), r_bytes(s), s->size, numbers, count, mode);
  if (code < 0) return show_frame_abandon(code);
  return show_frame_start(op, 2);
}

int op_xshow(ref* op) {
  if (const int ready = pattern_paint_ready(op_xshow)) return ready;
  return xyshow(op, 1);
}
int op_yshow(ref* op) {
  if (const int ready = pattern_paint_ready(op_yshow)) return ready;
  return xyshow(op, 2);
}
int op_xyshow(ref* op) {
  if (const int ready = pattern_paint_ready(op_xyshow)) return ready;
  return xyshow(op, 3);
}

// cshow's procedure runs in a loop: exit ends the show there.  A loop mark
// below the frame does it (it is passed over like any mark once the show
// is done).
int op_cshow(ref* op) {
  CHECK_TYPE(op, t_string);
  const ref* proc = op - 1;
  if (!r_is_array_like(proc)) return e_typecheck;
  if (!r_has_attrs(proc, a_executable | a_execute)) return e_invalidaccess;
  CHECK_ESTACK(1);
  make_tasv(++es_top, ta_exec_null, 0, es_loop_mark);
  show_state* ss;
  int code = show_frame_push(op, &ss);
  if (code < 0) {
    es_top--;
    return code;
  }
  *show_frame_proc() = *proc;
  code = kr_cshow_init(ss, current_gstate(), r_bytes(op), op->size);
  if (code < 0) {
    show_frame_abandon(code);
    es_top--;
    return code;
  }
  return show_frame_start(op, 2);
}

// The code of a name in a font's Encoding, else that of .notdef, else 256.
unsigned encoding_code(const font* f, const ref* name) {
  const ref* enc = &f->client_data->encoding;
  for (const ref* want : {name, static_cast<const ref*>(&fnames.notdef)}) {
    for (unsigned i = 0; i < enc->size && i < 256; i++) {
      ref e;
      fetch_element_unchecked(enc, i, &e);
      if (r_has_type(&e, t_name) && e.value == want->value) return i;
    }
  }
  return 256;
}

// A font that renders glyphs by name (Type 1, Type 3 with BuildGlyph) gets
// the name; a Type 3 font with BuildChar alone the code the name has in its
// Encoding, or that of .notdef (and with neither, nothing is shown).
int op_glyphshow(ref* op) {
  if (const int ready = pattern_paint_ready(op_glyphshow)) return ready;
  CHECK_TYPE(op, t_name);
  const font* f = current_gstate()->font;
  if (!f || f->FontType == 0) return e_invalidfont;
  const bool by_name = !r_has_type(&f->client_data->build_glyph, t_null);
  const unsigned code = by_name ? 0 : encoding_code(f, op);
  show_state* ss;
  KR_TRY(show_frame_push(nullptr, &ss));
  *show_frame_proc() = *op;  // the name lives as long as the show
  int result = kr_glyphshow_init(ss, current_gstate(), by_name, name_index(op), code);
  if (result < 0) return show_frame_abandon(result);
  return show_frame_start(op, 1);
}

// w0x w0y llx lly urx ury w1x w1y vx vy: in writing mode 0 the character
// is w0 wide; in mode 1 (the root font's WMode) w1 wide, drawn with the
// vector v from its origin 0 to its origin 1 on the current point.
int op_setcachedevice2(ref* op) {
  show_state* ss = current_show();
  if (!ss) return e_undefined;
  if (os_count() < 10) return e_stackunderflow;
  float v[10];
  KR_TRY(fetch_numbers(op, 10, v));
  KR_TRY(kr_setcachedevice2(ss, current_gstate(), v));
  pop_to(op, 10);
  return 0;
}

}  // namespace

extern const op_def op_defs_show2[] = {
    {"2cshow", op_cshow},
    {"1glyphshow", op_glyphshow},
    {"8setcachedevice2", op_setcachedevice2},
    {"2xshow", op_xshow},
    {"2xyshow", op_xyshow},
    {"2yshow", op_yshow},
    {nullptr, nullptr},
};
