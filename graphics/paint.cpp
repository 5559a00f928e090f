// Painting entry points: erasepage, fill, eofill, stroke.
//
// The stroker hands each outline polygon of a stroke to the filler as soon
// as it is built (nonzero rule, no adjustment), and lines thinner than a
// pixel inside a rectangular clipping region to the thin-line drawer, so a
// stroke never holds more than one polygon.
#include "graphics/paint.h"

#include "devices/device_defaults.h"
#include "graphics/color.h"
#include "graphics/draw.h"
#include "graphics/fill.h"
#include "graphics/gstate.h"
#include "graphics/halftone.h"
#include "graphics/path.h"
#include "graphics/path_ops.h"
#include "graphics/stroke.h"
#include "interp/errors.h"

namespace {

int stroke_fill(void*, kx_path* polygon, kr_state* st) { return kx_fill_path(polygon, st->dev_color, st, -1, 0); }

int stroke_line(void*, fixed_coord x0, fixed_coord y0, fixed_coord x1, fixed_coord y1, kr_state* st) {
  return kx_draw_line(x0, y0, x1, y1, st->dev_color, st);
}

// charpath: the path goes to the saved state's path instead of the page.
int hand_over(kr_state* st) {
  if (!st->saved) return kr_newpath(st);
  KR_TRY(kx_path_add_path(st->path, st->saved->path));
  return kr_newpath(st);
}

int fill_with(kr_state* st, int rule, fixed_coord adjust) {
  if (st->in_charpath) return hand_over(st);
  kx_color_load(st->dev_color, st);
  KR_TRY(kx_fill_path(st->path, st->dev_color, st, rule, adjust));
  return kr_newpath(st);
}

}  // namespace

int kr_erasepage(kr_state* st) {
  device* dev = st->device ? st->device->dev : nullptr;
  if (dev) (void)dev_proc_fill_rectangle(dev)(dev, 0, 0, dev->width, dev->height, st->device->white);
  return 0;
}

int kr_fill(kr_state* st) { return fill_with(st, -1, 0); }

int kr_eofill(kr_state* st) { return fill_with(st, 1, 0); }

int kr_fill_adjusted(kr_state* st, fixed_coord adjust) { return fill_with(st, -1, adjust < 0 ? 0 : adjust); }

int kr_stroke(kr_state* st) {
  if (st->in_charpath) return hand_over(st);
  kx_color_load(st->dev_color, st);
  const kx_stroke_sink sink{stroke_fill, stroke_line, nullptr};
  KR_TRY(kx_stroke(st->path, st, &sink));
  return kr_newpath(st);
}
