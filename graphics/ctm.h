// The current transformation matrix of a graphics state.
//
// Every operation that changes the CTM clears ctm_inverse_valid and
// char_tm_valid and, when tx or ty change, recomputes the fixed translation
// (except kr_translate_to_fixed, which sets the fixed values and derives the
// floats).  The inverse is computed at most once per CTM change, by the
// first inverse mapping; a singular CTM fails with "undefinedresult" each
// time and nothing is cached.
#pragma once

#include "graphics/matrix.h"

struct kr_state;

// The device's initial matrix (the identity when the state has no device).
void kx_state_initial_matrix(const kr_state* st, matrix* out);

int kr_initmatrix(kr_state* st);
int kr_defaultmatrix(const kr_state* st, matrix* out);
int kr_currentmatrix(const kr_state* st, matrix* out);  // copies headers too
int kr_setmatrix(kr_state* st, const matrix* m);        // copies headers too
int kr_translate(kr_state* st, double dx, double dy);
int kr_scale(kr_state* st, double sx, double sy);
int kr_rotate(kr_state* st, double degrees);
int kr_concat(kr_state* st, const matrix* m);
int kr_transform(const kr_state* st, double x, double y, float_point* out);
int kr_dtransform(const kr_state* st, double dx, double dy, float_point* out);
int kr_itransform(kr_state* st, double x, double y, float_point* out);
int kr_idtransform(kr_state* st, double dx, double dy, float_point* out);
// Moves the origin to a device position given in fixed_coord (the show
// machinery's character origin) without a float round trip.
int kr_translate_to_fixed(kr_state* st, fixed_coord px, fixed_coord py);
