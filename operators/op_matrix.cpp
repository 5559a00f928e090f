// Matrix operators: the CTM of the current graphics state and arithmetic on
// six-element arrays.
//
// A matrix operand is read with load_matrix_operand into a local buffer of
// six real refs, which has the layout of a `matrix`.  A matrix result is
// written straight into the array's storage: write_matrix first checks the
// array, records its slots for restore and sets it to the identity, then
// the library operation stores the coefficients.  Library operations that
// build a matrix from scratch copy the identity template's header words
// too, so afterwards every slot's header is rewritten as a real whose n bit
// is the one write_matrix gave the slot (the n bit describes the slot, not
// the value: a template header would otherwise mark an unrecorded slot as
// recorded, or the other way round).
//
// translate, scale and rotate have two forms, told apart by whether
// write_matrix accepts the top operand; the transform family by whether the
// top operand is an array.
#include "graphics/ctm.h"
#include "graphics/gstate.h"
#include "graphics/matrix.h"
#include "interp/objutil.h"
#include "operators/op_gstate.h"
#include "operators/op_support.h"

namespace {

matrix* as_matrix(ref* cells) { return reinterpret_cast<matrix*>(cells); }
matrix* storage(const ref* array) { return as_matrix(r_refs(array)); }

// After a library operation wrote into an array prepared by write_matrix.
void finish_matrix(const ref* array) {
  ref* e = r_refs(array);
  for (int i = 0; i < 6; i++) {
    e[i].type_attrs = static_cast<uint16_t>(ta_real | ref_new_mask);
    e[i].size = 0;
  }
}

int op_currentmatrix(ref* op) {
  KR_TRY(write_matrix(op));
  KR_TRY(kr_currentmatrix(current_gstate(), storage(op)));
  finish_matrix(op);
  return 0;
}

int op_setmatrix(ref* op) {
  ref m[6];
  KR_TRY(load_matrix_operand(op, m));
  KR_TRY(kr_setmatrix(current_gstate(), as_matrix(m)));
  pop_to(op, 1);
  return 0;
}

int op_concat(ref* op) {
  ref m[6];
  KR_TRY(load_matrix_operand(op, m));
  KR_TRY(kr_concat(current_gstate(), as_matrix(m)));
  pop_to(op, 1);
  return 0;
}

// translate, scale, rotate: `count` numbers, then an optional matrix.
struct ctm_form {
  int count;
  int (*on_ctm)(kr_state* st, const float* v);
  void (*make)(const float* v, matrix* out);
};

int ctm_or_matrix(ref* op, const ctm_form& f) {
  float v[2];
  int code = write_matrix(op);
  // Only "not a writable six-element array" selects the CTM form; running
  // out of memory while recording the array is an error of its own.
  if (code == e_VMerror) return code;
  if (code < 0) {
    KR_TRY(fetch_numbers(op, f.count, v));
    KR_TRY(f.on_ctm(current_gstate(), v));
    pop_to(op, f.count);
    return 0;
  }
  // The array is the identity from here on, even if the numbers are bad.
  KR_TRY(fetch_numbers(op - 1, f.count, v));
  f.make(v, storage(op));
  finish_matrix(op);
  op[-f.count] = *op;
  pop_to(op, f.count);
  return 0;
}

const ctm_form translate_form = {
    2, [](kr_state* st, const float* v) { return kr_translate(st, v[0], v[1]); },
    [](const float* v, matrix* out) { kr_make_translation(v[0], v[1], out); }};
const ctm_form scale_form = {
    2, [](kr_state* st, const float* v) { return kr_scale(st, v[0], v[1]); },
    [](const float* v, matrix* out) { kr_make_scaling(v[0], v[1], out); }};
const ctm_form rotate_form = {
    1, [](kr_state* st, const float* v) { return kr_rotate(st, v[0]); },
    [](const float* v, matrix* out) { kr_make_rotation(v[0], out); }};

int op_translate(ref* op) { return ctm_or_matrix(op, translate_form); }
int op_scale(ref* op) { return ctm_or_matrix(op, scale_form); }
int op_rotate(ref* op) { return ctm_or_matrix(op, rotate_form); }

int op_concatmatrix(ref* op) {
  ref m1[6], m2[6];
  KR_TRY(load_matrix_operand(op - 2, m1));
  KR_TRY(load_matrix_operand(op - 1, m2));
  KR_TRY(write_matrix(op));
  kr_matrix_multiply(as_matrix(m1), as_matrix(m2), storage(op));
  finish_matrix(op);
  op[-2] = *op;
  pop_to(op, 2);
  return 0;
}

int op_invertmatrix(ref* op) {
  ref m[6];
  KR_TRY(load_matrix_operand(op - 1, m));
  KR_TRY(write_matrix(op));
  // A singular matrix leaves the result array as the identity.
  KR_TRY(kr_matrix_invert(as_matrix(m), storage(op)));
  finish_matrix(op);
  op[-1] = *op;
  pop_to(op, 1);
  return 0;
}

// transform, dtransform, itransform, idtransform: x y [matrix].
struct point_map {
  int (*on_ctm)(kr_state* st, double x, double y, float_point* out);
  int (*with_matrix)(double x, double y, const matrix* m, float_point* out);
};

int map_point(ref* op, const point_map& f) {
  float v[2];
  float_point out;
  ref* x;
  if (r_is_array_like(op)) {
    ref m[6];
    KR_TRY(load_matrix_operand(op, m));
    KR_TRY(fetch_numbers(op - 1, 2, v));
    KR_TRY(f.with_matrix(v[0], v[1], as_matrix(m), &out));
    x = op - 2;
  } else {
    KR_TRY(fetch_numbers(op, 2, v));
    KR_TRY(f.on_ctm(current_gstate(), v[0], v[1], &out));
    x = op - 1;
  }
  make_real(x, out.x);
  make_real(x + 1, out.y);
  os_top = x + 1;
  return 0;
}

const point_map transform_map = {
    [](kr_state* st, double x, double y, float_point* o) { return kr_transform(st, x, y, o); },
    [](double x, double y, const matrix* m, float_point* o) {
      kr_transform_point(x, y, m, o);
      return 0;
    }};
const point_map dtransform_map = {
    [](kr_state* st, double x, double y, float_point* o) { return kr_dtransform(st, x, y, o); },
    [](double x, double y, const matrix* m, float_point* o) {
      kr_transform_distance(x, y, m, o);
      return 0;
    }};
const point_map itransform_map = {kr_itransform, kr_itransform_point};
const point_map idtransform_map = {kr_idtransform, kr_itransform_distance};

int op_transform(ref* op) { return map_point(op, transform_map); }
int op_dtransform(ref* op) { return map_point(op, dtransform_map); }
int op_itransform(ref* op) { return map_point(op, itransform_map); }
int op_idtransform(ref* op) { return map_point(op, idtransform_map); }

int matrix_init(ref*) {
  // Every matrix the library builds from scratch starts as a copy of the
  // template, so its cells carry the header of a real (no n bit: that bit
  // belongs to whichever slot a matrix is stored in).
  ref* cells = reinterpret_cast<ref*>(&kr_identity_matrix);
  for (int i = 0; i < 6; i++) {
    cells[i].type_attrs = ta_real;
    cells[i].size = 0;
  }
  return 0;
}

}  // namespace

extern const op_def op_defs_matrix[] = {
    {"1concat", op_concat},
    {"2dtransform", op_dtransform},
    {"3concatmatrix", op_concatmatrix},
    {"1currentmatrix", op_currentmatrix},
    {"2idtransform", op_idtransform},
    {"2invertmatrix", op_invertmatrix},
    {"2itransform", op_itransform},
    {"1rotate", op_rotate},
    {"2scale", op_scale},
    {"1setmatrix", op_setmatrix},
    {"2transform", op_transform},
    {"2translate", op_translate},
    {nullptr, matrix_init},
};
