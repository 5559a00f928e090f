// Type 42 glyphs: FreeType's TrueType outlines in kr's paths.
//
// Method: FreeType loads a glyph unscaled and unhinted (font units, the
// outline exactly as the font stores it).  FT_Outline_Decompose walks its
// contours; every point is mapped to device space through the character
// matrix divided by the units per em, in double precision and rounded once
// to the 1/4096-pixel grid, so long contours do not accumulate error.  A
// TrueType quadratic segment p0, q, p2 is the cubic with control points
// p0 + 2/3 (q - p0) and p2 + 2/3 (q - p2), the same curve, which kr's
// flattener then treats like any other.  Every contour is closed by
// closepath (in place of the line back to its start that FreeType ends it
// with), so a stroked glyph (PaintType 2) gets its joins all round.
//
// The faces themselves are kept in type42_face.cpp.
#include "fonts/type42.h"

#include <cmath>

#include "fonts/font.h"
#include "fonts/glyph_outline.h"
#include "fonts/show.h"
#include "fonts/type42_internal.h"
#include "graphics/ctm.h"
#include "graphics/gstate.h"
#include "graphics/path.h"
#include "graphics/path_ops.h"
#include "interp/errors.h"

namespace {

struct outline_sink {
  kx_path* path;
  double xx, xy, yx, yy;  // fixed units per font unit
  double dx, dy;          // shift, font units (a Metrics side bearing)
  fixed_point origin;
  double cx, cy;          // the current point, font units (shifted)
  double sx, sy;          // where the contour started
  bool started;
  bool pending;           // a line to (cx, cy) is still to be added
  int code;               // kr's error, when a callback failed
};

fixed_point to_device(const outline_sink* s, double x, double y) {
  return {fixed_add(s->origin.x, fixed_trunc(std::nearbyint(x * s->xx + y * s->yx))),
          fixed_add(s->origin.y, fixed_trunc(std::nearbyint(x * s->xy + y * s->yy)))};
}

int flush_line(outline_sink* s) {
  if (!s->pending) return 0;
  s->pending = false;
  const fixed_point p = to_device(s, s->cx, s->cy);
  return kx_path_add_line(s->path, p.x, p.y);
}

// A contour ends with a line back to its start, which closepath draws.
int close_contour(outline_sink* s) {
  if (!s->started) return 0;
  if (s->pending && s->cx == s->sx && s->cy == s->sy) s->pending = false;
  KR_TRY(flush_line(s));
  return kx_path_close_subpath(s->path);
}

int fail(outline_sink* s, int code) {
  s->code = code;
  return 1;
}

int move_to(const FT_Vector* to, void* user) {
  auto* s = static_cast<outline_sink*>(user);
  int code = close_contour(s);
  if (code < 0) return fail(s, code);
  s->started = true;
  s->sx = s->cx = double(to->x) + s->dx;
  s->sy = s->cy = double(to->y) + s->dy;
  const fixed_point p = to_device(s, s->cx, s->cy);
  kx_path_add_point(s->path, p.x, p.y);
  return 0;
}

int line_to(const FT_Vector* to, void* user) {
  auto* s = static_cast<outline_sink*>(user);
  int code = flush_line(s);
  if (code < 0) return fail(s, code);
  s->cx = double(to->x) + s->dx, s->cy = double(to->y) + s->dy;
  s->pending = true;
  return 0;
}

int curve(outline_sink* s, double x1, double y1, double x2, double y2, double x3, double y3) {
  int code = flush_line(s);
  if (code < 0) return fail(s, code);
  const fixed_point p1 = to_device(s, x1, y1), p2 = to_device(s, x2, y2), p3 = to_device(s, x3, y3);
  s->cx = x3, s->cy = y3;
  code = kx_path_add_curve(s->path, p1.x, p1.y, p2.x, p2.y, p3.x, p3.y);
  return code < 0 ? fail(s, code) : 0;
}

int conic_to(const FT_Vector* control, const FT_Vector* to, void* user) {
  auto* s = static_cast<outline_sink*>(user);
  const double qx = double(control->x) + s->dx, qy = double(control->y) + s->dy;
  const double x3 = double(to->x) + s->dx, y3 = double(to->y) + s->dy;
  return curve(s, s->cx + 2.0 / 3.0 * (qx - s->cx), s->cy + 2.0 / 3.0 * (qy - s->cy), x3 + 2.0 / 3.0 * (qx - x3),
               y3 + 2.0 / 3.0 * (qy - y3), x3, y3);
}

int cubic_to(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto* s = static_cast<outline_sink*>(user);
  return curve(s, double(c1->x) + s->dx, double(c1->y) + s->dy, double(c2->x) + s->dx, double(c2->y) + s->dy,
               double(to->x) + s->dx, double(to->y) + s->dy);
}

const FT_Outline_Funcs outline_funcs = {move_to, line_to, conic_to, cubic_to, 0, 0};

}  // namespace

int kr_type42_build(show_state* ss, kr_state* st, const font* f, unsigned glyph, const type42_metrics* m) {
  const type42_data& t = f->data.base_font.type42;
  FT_Face face;
  const freetype_table* ft;
  KR_TRY(kx_type42_face(f->dir, f, &face, &ft));
  if (glyph >= unsigned(face->num_glyphs)) return e_invalidfont;
  KR_TRY(kx_type42_error(ft->FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)));
  const FT_GlyphSlot slot = face->glyph;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return e_invalidfont;
  const double upem = face->units_per_EM;
  double wx = double(slot->metrics.horiAdvance) / upem, wy = 0;
  outline_sink s{};
  s.path = st->path;
  const matrix& cm = st->ctm.m;
  const double k = fixed_one / upem;
  s.xx = mcoef(cm.xx) * k, s.xy = mcoef(cm.xy) * k, s.yx = mcoef(cm.yx) * k, s.yy = mcoef(cm.yy) * k;
  s.origin = {st->ctm.tx_fixed, st->ctm.ty_fixed};
  if (m->width) wx = m->wx, wy = m->wy;
  if (m->bearing) {
    // The glyph moves so that its left side bearing becomes sbx.
    s.dx = m->sbx * upem - double(slot->metrics.horiBearingX);
    s.dy = m->sby * upem;
  }
  if (m->vertical && ss->wmode) {
    // Writing mode 1: origin 1, v from origin 0, is on the current point.
    s.dx -= m->vx * upem;
    s.dy -= m->vy * upem;
    wx = m->w1x, wy = m->w1y;
  }
  if (!(std::fabs(s.dx) < 1e9 && std::fabs(s.dy) < 1e9)) return e_invalidfont;  // absurd metrics
  const FT_Error error = ft->FT_Outline_Decompose(&slot->outline, &outline_funcs, &s);
  if (s.code < 0) return s.code;
  KR_TRY(kx_type42_error(error));
  KR_TRY(close_contour(&s));
  if (!ss->charpath_mode) {
    KR_TRY(kr_setflat(st, kx_type42_flatness));
    if (t.paint_type != 0) KR_TRY(kr_setlinewidth(st, t.stroke_width));
  }
  return kr_glyph_outline_finish(ss, st, s.origin, wx, wy, t.paint_type, kx_type42_adjust);
}
