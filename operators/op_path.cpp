// Path construction operators.
//
// Each fetches its numbers (the top operand tested first), calls one
// library operation on the current graphics state with the numbers in
// operand order, and removes the operands only when the library succeeded,
// so a failure leaves the stack as it was.
#include "graphics/path_ops.h"
#include "interp/objutil.h"
#include "operators/op_gstate.h"
#include "operators/op_support.h"

namespace {

template <int N, class F>
int with_numbers(ref* op, F call) {
  float v[N];
  KR_TRY(fetch_numbers(op, N, v));
  KR_TRY(call(current_gstate(), v));
  pop_to(op, N);
  return 0;
}

int op_newpath(ref*) { return kr_newpath(current_gstate()); }
int op_closepath(ref*) { return kr_closepath(current_gstate()); }

int op_currentpoint(ref* op) {
  float_point p;
  KR_TRY(kr_currentpoint(current_gstate(), &p));
  CHECK_OSTACK(op, 2);
  make_real(op + 1, p.x);
  make_real(op + 2, p.y);
  os_top = op + 2;
  return 0;
}

int op_moveto(ref* op) {
  return with_numbers<2>(op, [](kr_state* st, const float* v) { return kr_moveto(st, v[0], v[1]); });
}
int op_rmoveto(ref* op) {
  return with_numbers<2>(op, [](kr_state* st, const float* v) { return kr_rmoveto(st, v[0], v[1]); });
}
int op_lineto(ref* op) {
  return with_numbers<2>(op, [](kr_state* st, const float* v) { return kr_lineto(st, v[0], v[1]); });
}
int op_rlineto(ref* op) {
  return with_numbers<2>(op, [](kr_state* st, const float* v) { return kr_rlineto(st, v[0], v[1]); });
}

int op_arc(ref* op) {
  return with_numbers<5>(op, [](kr_state* st, const float* v) {
    return kr_arc(st, v[0], v[1], v[2], v[3], v[4]);
  });
}
int op_arcn(ref* op) {
  return with_numbers<5>(op, [](kr_state* st, const float* v) {
    return kr_arcn(st, v[0], v[1], v[2], v[3], v[4]);
  });
}

int op_curveto(ref* op) {
  return with_numbers<6>(op, [](kr_state* st, const float* v) {
    return kr_curveto(st, v[0], v[1], v[2], v[3], v[4], v[5]);
  });
}
int op_rcurveto(ref* op) {
  return with_numbers<6>(op, [](kr_state* st, const float* v) {
    return kr_rcurveto(st, v[0], v[1], v[2], v[3], v[4], v[5]);
  });
}

// arct and arcto: x1 y1 x2 y2 r; arcto leaves the two tangent points in
// place of the five operands.
int tangent_arc(ref* op, bool results) {
  float v[5], t[4];
  KR_TRY(fetch_numbers(op, 5, v));
  KR_TRY(kr_arcto(current_gstate(), v[0], v[1], v[2], v[3], v[4], results ? t : nullptr));
  if (!results) {
    pop_to(op, 5);
    return 0;
  }
  for (int i = 0; i < 4; i++) make_real(op - 4 + i, t[i]);
  pop_to(op, 1);
  return 0;
}

int op_arct(ref* op) { return tangent_arc(op, false); }
int op_arcto(ref* op) { return tangent_arc(op, true); }

}  // namespace

extern const op_def op_defs_path[] = {
    {"5arc", op_arc},
    {"5arcn", op_arcn},
    {"5arct", op_arct},
    {"5arcto", op_arcto},
    {"0closepath", op_closepath},
    {"0currentpoint", op_currentpoint},
    {"6curveto", op_curveto},
    {"2lineto", op_lineto},
    {"2moveto", op_moveto},
    {"0newpath", op_newpath},
    {"6rcurveto", op_rcurveto},
    {"2rlineto", op_rlineto},
    {"2rmoveto", op_rmoveto},
    {nullptr, nullptr},
};
