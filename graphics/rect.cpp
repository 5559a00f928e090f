// rectfill, rectstroke and rectclip.
//
// The rectangles are built in the state's own path record, with the path
// the program had set aside and put back afterwards (graphics/path_aside.h).
// Corners are transformed one by one from user space, so the
// edges of a rectangle with integer user coordinates fall exactly where the
// edges of the same path built with moveto and lineto fall.
#include "graphics/rect.h"

#include "graphics/clip.h"
#include "graphics/ctm.h"
#include "graphics/gstate.h"
#include "graphics/paint.h"
#include "graphics/path_aside.h"
#include "graphics/path.h"
#include "graphics/path_ops.h"
#include "interp/errors.h"

namespace {

int append_rectangles(kr_state* st, const float* r, unsigned count) {
  for (unsigned i = 0; i < count; i++, r += 4) {
    const double x = r[0], y = r[1], w = r[2], h = r[3];
    KR_TRY(kr_moveto(st, x, y));
    KR_TRY(kr_lineto(st, x + w, y));
    KR_TRY(kr_lineto(st, x + w, y + h));
    KR_TRY(kr_lineto(st, x, y + h));
    KR_TRY(kr_closepath(st));
  }
  return 0;
}

// Runs paint on the rectangles in a fresh path and puts the program's path
// back, whatever the outcome.
template <class Paint>
int with_rectangles(kr_state* st, const float* r, unsigned count, Paint paint) {
  kr_path_aside aside;
  kr_path_set_aside(st, &aside);
  int code = append_rectangles(st, r, count);
  if (code >= 0) code = paint();
  kr_path_put_back(st, &aside);
  return code < 0 ? code : 0;
}

}  // namespace

int kr_rectfill(kr_state* st, const float* r, unsigned count) {
  return with_rectangles(st, r, count, [st] { return kr_fill(st); });
}

int kr_rectstroke(kr_state* st, const float* r, unsigned count, const matrix* m) {
  return with_rectangles(st, r, count, [st, m] { return kr_stroke_under(st, m); });
}

int kr_rectclip(kr_state* st, const float* r, unsigned count) {
  KR_TRY(kr_newpath(st));
  int code = append_rectangles(st, r, count);
  if (code >= 0) code = kr_clip(st);
  (void)kr_newpath(st);
  return code < 0 ? code : 0;
}
