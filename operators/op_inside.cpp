// The insideness operators: infill, ineofill, instroke (the current path)
// and inufill, inueofill, inustroke (a user path), each with a point or a
// user path as the aperture:
//
//   x y infill bool                   userpath infill bool
//   x y userpath inufill bool         userpath1 userpath2 inufill bool
//   x y userpath inustroke bool       x y userpath matrix inustroke bool
//   userpath1 userpath2 inustroke     userpath1 userpath2 matrix inustroke
//
// (ineofill, instroke and inueofill as their neighbours).  The aperture is
// the operand below the tested path (and matrix): numbers for a point, else
// a user path, filled under the nonzero rule.  User paths are built in the
// current graphics state with the program's path set aside, so the
// current path is never disturbed.  The tests are graphics/inside.h's.
#include "graphics/gstate.h"
#include "graphics/inside.h"
#include "graphics/path.h"
#include "graphics/path_aside.h"
#include "interp/objutil.h"
#include "operators/op_gstate.h"
#include "operators/op_support.h"
#include "operators/userpath.h"

namespace {

enum test_kind { test_fill = -1, test_eofill = 1, test_stroke = 0 };

// A user path built into a path of its own.
int build_userpath(kr_state* st, const ref* up, kx_path* out) {
  kr_path_aside aside;
  kr_path_set_aside(st, &aside);
  int code = userpath_append(up, st);
  if (code >= 0) kr_path_take(st, out);
  kr_path_put_back(st, &aside);
  return code;
}

int run_test(kr_state* st, test_kind kind, kx_path* path, const matrix* m, const kr_aperture* a, bool* inside) {
  if (kind == test_stroke) return kr_inside_stroke(st, path, m, a, inside);
  return kr_inside_fill(st, path, kind, a, inside);
}

// The aperture whose top operand is at `top`; *used is the number of
// operands it takes.  A path aperture goes into *held, released by the
// caller.
int aperture_at(kr_state* st, ref* top, kr_aperture* a, kx_path* held, int* used) {
  kx_path_init(held, st->alloc_proc, st->free_proc);
  if (r_is_number(top)) {
    if (top - 1 < os_base) return e_stackunderflow;
    float v[2];
    KR_TRY(fetch_numbers(top, 2, v));
    kr_aperture_point(st, v[0], v[1], a);
    *used = 2;
    return 0;
  }
  KR_TRY(build_userpath(st, top, held));
  kr_aperture_path(held, a);
  *used = 1;
  return 0;
}

// Tests the current path (user == nullptr) or the user path at `user`.
int inside_op(ref* op, test_kind kind, ref* user, const matrix* m, int extra) {
  kr_state* st = current_gstate();
  ref* top = user ? user - 1 : op;
  if (top < os_base) return e_stackunderflow;
  if (user && !r_is_array_like(user)) return e_typecheck;
  kr_aperture a;
  kx_path held;
  int used = 0;
  int code = aperture_at(st, top, &a, &held, &used);
  bool inside = false;
  if (code >= 0) {
    if (!user) {
      code = run_test(st, kind, st->path, m, &a, &inside);
    } else {
      kr_path_aside aside;
      kr_path_set_aside(st, &aside);
      code = userpath_append(user, st);
      if (code >= 0) code = run_test(st, kind, st->path, m, &a, &inside);
      kr_path_put_back(st, &aside);
    }
  }
  kx_path_release(&held);
  if (code < 0) return code;
  ref* result = op - (used + extra) + 1;
  make_bool(result, inside);
  os_top = result;
  return 0;
}

int op_infill(ref* op) { return inside_op(op, test_fill, nullptr, nullptr, 0); }
int op_ineofill(ref* op) { return inside_op(op, test_eofill, nullptr, nullptr, 0); }
int op_instroke(ref* op) { return inside_op(op, test_stroke, nullptr, nullptr, 0); }
int op_inufill(ref* op) { return inside_op(op, test_fill, op, nullptr, 1); }
int op_inueofill(ref* op) { return inside_op(op, test_eofill, op, nullptr, 1); }

int op_inustroke(ref* op) {
  if (!userpath_is_matrix(op)) return inside_op(op, test_stroke, op, nullptr, 1);
  if (op - 1 < os_base) return e_stackunderflow;
  matrix m;
  KR_TRY(userpath_matrix(op, &m));
  return inside_op(op, test_stroke, op - 1, &m, 2);
}

}  // namespace

extern const op_def op_defs_inside[] = {
    {"1infill", op_infill},
    {"1ineofill", op_ineofill},
    {"1instroke", op_instroke},
    {"2inufill", op_inufill},
    {"2inueofill", op_inueofill},
    {"2inustroke", op_inustroke},
    {nullptr, nullptr},
};
