// rectfill, rectstroke and rectclip: their operand forms.
//
//   x y width height rectfill           numarray rectfill    numstring rectfill
//   ... rectstroke, and each form followed by a matrix: ... matrix rectstroke
//   ... rectclip
//
// The rectangles come as four numbers or as a number array (an array of
// numbers or an encoded number string) whose length is a multiple of four.
// rectstroke's matrix is an array of six numbers on top: no number array
// has six elements, so it cannot be one.
#include <cstring>

#include "graphics/rect.h"
#include "interp/objutil.h"
#include "operators/num_array.h"
#include "operators/op_gstate.h"
#include "operators/op_pattern.h"
#include "operators/op_support.h"

namespace {

enum rect_op { rect_fill, rect_stroke, rect_clip };

int paint(rect_op which, const float* r, unsigned count, const matrix* m) {
  kr_state* st = current_gstate();
  switch (which) {
    case rect_fill:
      return kr_rectfill(st, r, count);
    case rect_stroke:
      return kr_rectstroke(st, r, count, m);
    default:
      return kr_rectclip(st, r, count);
  }
}

// The rectangles ending at top (four numbers or a number array), painted;
// operands is the number of operands below and including top that were used.
int rect_operands(ref* top, rect_op which, const matrix* m, int* operands) {
  if (r_is_number(top)) {
    if (top - os_base + 1 < 4) return e_stackunderflow;
    float r[4];
    KR_TRY(fetch_numbers(top, 4, r));
    *operands = 4;
    return paint(which, r, 1, m);
  }
  float* numbers;
  unsigned count;
  KR_TRY(num_array_read(top, &numbers, &count));
  int code = count % 4 == 0 ? paint(which, numbers, count / 4, m) : e_rangecheck;
  num_array_free(numbers);
  *operands = 1;
  return code;
}

int rect_op_run(ref* op, rect_op which) {
  int operands = 0;
  KR_TRY(rect_operands(op, which, nullptr, &operands));
  pop_to(op, operands);
  return 0;
}

int op_rectfill(ref* op) {
  if (const int ready = pattern_paint_ready(op_rectfill)) return ready;
  return rect_op_run(op, rect_fill);
}
int op_rectclip(ref* op) { return rect_op_run(op, rect_clip); }

int op_rectstroke(ref* op) {
  if (const int ready = pattern_paint_ready(op_rectstroke)) return ready;
  if (!(r_is_array_like(op) && op->size == 6)) return rect_op_run(op, rect_stroke);
  ref cells[6];
  KR_TRY(load_matrix_operand(op, cells));
  matrix m;
  static_assert(sizeof cells == sizeof m, "a matrix is six refs");
  memcpy(&m, cells, sizeof m);
  if (os_count() < 2) return e_stackunderflow;
  int operands = 0;
  KR_TRY(rect_operands(op - 1, rect_stroke, &m, &operands));
  pop_to(op, operands + 1);
  return 0;
}

}  // namespace

extern const op_def op_defs_rect[] = {
    {"1rectclip", op_rectclip},
    {"1rectfill", op_rectfill},
    {"1rectstroke", op_rectstroke},
    {nullptr, nullptr},
};
