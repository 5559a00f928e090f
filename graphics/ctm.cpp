// CTM operations on the graphics state.
//
// Thin wrappers over the matrix arithmetic that keep the state's derived
// fields consistent: the fixed translation used by path construction, and
// the validity flags of the cached inverse and of the character matrix.
#include "graphics/ctm.h"

#include "devices/device_defaults.h"
#include "graphics/gstate.h"
#include "interp/errors.h"

namespace {

// Call it after the matrix is written, because the fixed translation is recomputed from the new tx
// and ty. The inverse is only marked stale here, so a run of CTM changes costs no inversion until
// valid_inverse is next called.
void ctm_changed(kr_state* st, bool translation_changed) {
  if (translation_changed) kx_matrix_fixed_update(&st->ctm);
  st->ctm_inverse_valid = 0;
  st->char_tm_valid = 0;
}

int valid_inverse(kr_state* st) {
  if (!st->ctm_inverse_valid) {
    KR_TRY(kr_matrix_invert(&st->ctm.m, &st->ctm_inverse));
    // Set only once the inversion has succeeded, so a failed attempt is tried again on the next
    // call.
    st->ctm_inverse_valid = 1;
  }
  return 0;
}

}  // namespace

void kx_state_initial_matrix(const kr_state* st, matrix* out) {
  device* dev = st->device ? st->device->dev : nullptr;
  // A device that supplies no initial_matrix procedure gets the identity, just as a state with no
  // device does.
  if (dev && dev->procs && dev->procs->initial_matrix) {
    *out = kr_identity_matrix;
    dev_proc_initial_matrix(dev)(dev, out);  // the device's own, unless call tracing follows it
  } else {
    kr_make_identity(out);
  }
}

int kr_initmatrix(kr_state* st) {
  kx_state_initial_matrix(st, &st->ctm.m);
  ctm_changed(st, true);
  return 0;
}

int kr_defaultmatrix(const kr_state* st, matrix* out) {
  kx_state_initial_matrix(st, out);
  return 0;
}

int kr_currentmatrix(const kr_state* st, matrix* out) {
  *out = st->ctm.m;
  return 0;
}

int kr_setmatrix(kr_state* st, const matrix* m) {
  st->ctm.m = *m;
  ctm_changed(st, true);
  return 0;
}

int kr_translate(kr_state* st, double dx, double dy) {
  float_point d;
  // The offset is in user space, so it goes through the CTM's linear part before being added: with
  // xx = yy = 2 and no skew, translating by (3, 4) adds (6, 8) to tx and ty.
  kr_transform_distance(dx, dy, &st->ctm.m, &d);
  mcoef_set(st->ctm.m.tx, mcoef(st->ctm.m.tx) + d.x);
  mcoef_set(st->ctm.m.ty, mcoef(st->ctm.m.ty) + d.y);
  ctm_changed(st, true);
  return 0;
}

int kr_scale(kr_state* st, double sx, double sy) {
  // sx multiplies xx and xy, sy multiplies yx and yy, and tx and ty keep their values, so the
  // fixed translation stays valid. A zero factor is accepted here and surfaces as an error only at
  // a later inverse mapping.
  matrix& m = st->ctm.m;
  mcoef_set(m.xx, mcoef(m.xx) * sx);
  mcoef_set(m.xy, mcoef(m.xy) * sx);
  mcoef_set(m.yx, mcoef(m.yx) * sy);
  mcoef_set(m.yy, mcoef(m.yy) * sy);
  ctm_changed(st, false);
  return 0;
}

int kr_rotate(kr_state* st, double degrees) {
  kr_matrix_rotate(&st->ctm.m, degrees, &st->ctm.m);
  ctm_changed(st, false);
  return 0;
}

int kr_concat(kr_state* st, const matrix* m) {
  // The result overwrites the second operand, so the multiplication has to work in place.
  kr_matrix_multiply(m, &st->ctm.m, &st->ctm.m);
  ctm_changed(st, true);
  return 0;
}

int kr_transform(const kr_state* st, double x, double y, float_point* out) {
  kr_transform_point(x, y, &st->ctm.m, out);
  return 0;
}

int kr_dtransform(const kr_state* st, double dx, double dy, float_point* out) {
  kr_transform_distance(dx, dy, &st->ctm.m, out);
  return 0;
}

// The state is not const because the first inverse mapping after a CTM change fills the cached
// inverse.
int kr_itransform(kr_state* st, double x, double y, float_point* out) {
  KR_TRY(valid_inverse(st));
  kr_transform_point(x, y, &st->ctm_inverse, out);
  return 0;
}

int kr_idtransform(kr_state* st, double dx, double dy, float_point* out) {
  KR_TRY(valid_inverse(st));
  kr_transform_distance(dx, dy, &st->ctm_inverse, out);
  return 0;
}

// ctm_changed is bypassed because it would recompute the fixed translation from the floats,
// replacing the exact values given.
int kr_translate_to_fixed(kr_state* st, fixed_coord px, fixed_coord py) {
  st->ctm.tx_fixed = px;
  st->ctm.ty_fixed = py;
  mcoef_set(st->ctm.m.tx, fixed_to_float(px));
  mcoef_set(st->ctm.m.ty, fixed_to_float(py));
  st->ctm_inverse_valid = 0;
  st->char_tm_valid = 1;
  return 0;
}
