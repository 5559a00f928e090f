// Paths set aside while an operator paints a path of its own, and painting
// under a concatenated matrix.  Setting aside is a copy of the path record:
// the chain (or its sharing with a saved state) moves with the record, so
// nothing is copied or allocated.
#include "graphics/path_aside.h"

#include "graphics/ctm.h"
#include "graphics/gstate.h"
#include "graphics/paint.h"
#include "graphics/path_ops.h"

void kr_path_set_aside(kr_state* st, kr_path_aside* aside) {
  aside->kept = *st->path;
  kx_path_init(st->path, st->alloc_proc, st->free_proc);
}

void kr_path_put_back(kr_state* st, kr_path_aside* aside) {
  (void)kr_newpath(st);
  *st->path = aside->kept;
}

void kr_path_take(kr_state* st, kx_path* out) {
  *out = *st->path;
  kx_path_init(st->path, st->alloc_proc, st->free_proc);
}

int kr_under_matrix(kr_state* st, const matrix* m, int (*op)(kr_state* st, void* closure), void* closure) {
  if (!m) return op(st, closure);
  const matrix_fixed ctm = st->ctm;
  const matrix inverse = st->ctm_inverse;
  const uint16_t inverse_valid = st->ctm_inverse_valid;
  const matrix char_tm = st->char_tm;
  const uint16_t char_tm_valid = st->char_tm_valid;
  int code = kr_concat(st, m);
  if (code >= 0) code = op(st, closure);
  st->ctm = ctm;
  st->ctm_inverse = inverse;
  st->ctm_inverse_valid = inverse_valid;
  st->char_tm = char_tm;
  st->char_tm_valid = char_tm_valid;
  return code;
}

int kr_stroke_under(kr_state* st, const matrix* m) {
  return kr_under_matrix(st, m, [](kr_state* s, void*) { return kr_stroke(s); }, nullptr);
}
