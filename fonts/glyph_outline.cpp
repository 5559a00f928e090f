// Finishing a glyph drawn from an outline: its box is the path's, taken
// back to character space through the character matrix's linear part, so
// the cache gets a bitmap just large enough for what is painted.
#include "fonts/glyph_outline.h"

#include "fonts/show.h"
#include "graphics/ctm.h"
#include "graphics/gstate.h"
#include "graphics/paint.h"
#include "graphics/path.h"
#include "graphics/path_ops.h"
#include "interp/errors.h"

int kr_glyph_outline_finish(show_state* ss, kr_state* st, fixed_point origin, double wx, double wy, int paint_type,
                            fixed_coord adjust) {
  if (ss->charpath_mode) {
    KR_TRY(kr_setcharwidth(ss, st, wx, wy));
    return kr_fill(st);  // in charpath mode: hands the outline over
  }
  fixed_box box{0, 0, 0, 0};
  float_rect r{0, 0, 0, 0};
  if (st->path->segment_count > 0 && kx_path_bbox(st->path, &box) == 0) {
    const float_rect d{fixed_to_float(fixed_sub(box.x0, origin.x)), fixed_to_float(fixed_sub(box.y0, origin.y)),
                       fixed_to_float(fixed_sub(box.x1, origin.x)), fixed_to_float(fixed_sub(box.y1, origin.y))};
    matrix linear = st->ctm.m;
    mcoef_set(linear.tx, 0);
    mcoef_set(linear.ty, 0);
    if (kr_bbox_itransform(&d, &linear, &r) < 0) r = float_rect{0, 0, 0, 0};
  }
  kx_path_add_point(st->path, origin.x, origin.y);
  if (paint_type != 0) {
    double lw = kr_currentlinewidth(st);
    if (lw == 0) lw = 1;
    r.x0 = float(r.x0 - lw), r.y0 = float(r.y0 - lw), r.x1 = float(r.x1 + lw), r.y1 = float(r.y1 + lw);
  }
  KR_TRY(kr_setcachedevice(ss, st, wx, wy, r.x0, r.y0, r.x1, r.y1));
  if (paint_type == 0) return kr_fill_adjusted(st, adjust);
  return kr_stroke(st);
}
