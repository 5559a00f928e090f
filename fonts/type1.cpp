// The Type 1 charstring interpreter.
//
// Method: bytes are decrypted as they are read, each call level with its
// own running key; the first lenIV bytes of every string only seed the key.
// Numbers go on a 24-entry stack as 32-bit values with 12 fraction bits.
// The current point is kept in character space and every path point is
// mapped to device space afresh through the character matrix, so long
// sequences of relative moves do not accumulate rounding.  Path elements go
// straight into the character's current path; endchar declares the width
// and the box (setcachedevice, so the cache takes the bitmap when it can)
// and fills, or strokes for PaintType 1 and 2, or in charpath mode hands the
// outline to the path charpath builds.
//
// Hints are skipped; a flex is drawn as the line from its start to its end.
// Everything a hostile charstring can do is bounded: the stack, the call
// depth, the string lengths; a seac may not nest.
#include "fonts/type1.h"

#include <cmath>

#include "fonts/font.h"
#include "fonts/glyph_outline.h"
#include "fonts/show.h"
#include "graphics/ctm.h"
#include "graphics/gstate.h"
#include "graphics/path.h"
#include "graphics/path_ops.h"
#include "interp/errors.h"

namespace {

constexpr uint16_t charstring_key = 4330;
constexpr int32_t fixed_limit = 1 << 19;  // integers whose fixed form fits 32 bits

// The Type 1 commands, and the escape commands (12 n) as 32 + n.
enum : int {
  c_hstem = 1, c_vstem = 3, c_vmoveto = 4, c_rlineto = 5, c_hlineto = 6, c_vlineto = 7, c_rrcurveto = 8,
  c_closepath = 9, c_callsubr = 10, c_return = 11, c_escape = 12, c_hsbw = 13, c_endchar = 14,
  c_rmoveto = 21, c_hmoveto = 22, c_vhcurveto = 30, c_hvcurveto = 31,
  e_dotsection = 32 + 0, e_vstem3 = 32 + 1, e_hstem3 = 32 + 2, e_seac = 32 + 6, e_sbw = 32 + 7,
  e_div = 32 + 12, e_unused15 = 32 + 15, e_callothersubr = 32 + 16, e_pop = 32 + 17,
  e_setcurrentpoint = 32 + 33,
};

fixed_point to_device(const type1_state* t, int64_t x, int64_t y) {
  const double dx = double(x), dy = double(y);
  return {fixed_add(t->origin.x, fixed_trunc(std::nearbyint(dx * t->xx + dy * t->yx))),
          fixed_add(t->origin.y, fixed_trunc(std::nearbyint(dx * t->xy + dy * t->yy)))};
}

void move_point(type1_state* t) {
  fixed_point p = to_device(t, t->cx, t->cy);
  kx_path_add_point(t->st->path, p.x, p.y);
}

// The current point moves within the subpath (setcurrentpoint after a flex).
void set_point(type1_state* t) {
  kx_path* path = t->st->path;
  const uint8_t open = path->subpath_open;
  fixed_point p = to_device(t, t->cx, t->cy);
  kx_path_add_point(path, p.x, p.y);
  path->subpath_open = open;
}

int line_point(type1_state* t) {
  fixed_point p = to_device(t, t->cx, t->cy);
  return kx_path_add_line(t->st->path, p.x, p.y);
}

int curve(type1_state* t, int32_t dx1, int32_t dy1, int32_t dx2, int32_t dy2, int32_t dx3, int32_t dy3) {
  int64_t x1 = t->cx + dx1, y1 = t->cy + dy1;
  int64_t x2 = x1 + dx2, y2 = y1 + dy2;
  t->cx = x2 + dx3, t->cy = y2 + dy3;
  fixed_point p1 = to_device(t, x1, y1), p2 = to_device(t, x2, y2), p3 = to_device(t, t->cx, t->cy);
  return kx_path_add_curve(t->st->path, p1.x, p1.y, p2.x, p2.y, p3.x, p3.y);
}

int push(type1_state* t, int64_t v) {
  if (t->sp >= type1_stack_size) return e_limitcheck;
  if (v < INT32_MIN || v > INT32_MAX) return e_rangecheck;
  t->stack[t->sp++] = static_cast<int32_t>(v);
  return 0;
}

// The next decrypted byte of the current level, or -1 at its end.
int next_byte(type1_state* t) {
  type1_frame& f = t->calls[t->depth - 1];
  for (;;) {
    if (f.p >= f.end) return -1;
    const unsigned c = *f.p++;
    const unsigned v = (c ^ (f.key >> 8)) & 0xff;
    f.key = static_cast<uint16_t>((c + f.key) * 52845u + 22719u);
    if (f.skip) {
      f.skip--;
      continue;
    }
    return static_cast<int>(v);
  }
}

void enter(type1_state* t, const uint8_t* p, unsigned length) {
  type1_frame& f = t->calls[t->depth - 1];
  f.p = p;
  f.end = p + length;
  f.key = charstring_key;
  f.skip = t->data->lenIV;
}

// Declares the width and the box, puts the outline where it belongs, paints
// (filled with a quarter-pixel adjustment).
int end_char(type1_state* t) {
  return kr_glyph_outline_finish(t->ss, t->st, t->origin, t->wx / 4096.0, t->wy / 4096.0, t->paint_type,
                                 fixed_one / 4);
}

int arg_count_error(const type1_state* t, int n) { return t->sp < n ? e_invalidfont : 0; }

}  // namespace

void kr_type1_init(type1_state* t, show_state* ss, kr_state* st, const font* f, const uint8_t* cs,
                   unsigned length) {
  *t = type1_state{};
  t->ss = ss;
  t->st = st;
  t->f = f;
  t->data = &f->data.base_font.type1;
  t->charpath_mode = ss->charpath_mode;
  t->paint_type = t->data->paint_type;
  const matrix& m = st->ctm.m;
  t->xx = mcoef(m.xx), t->xy = mcoef(m.xy), t->yx = mcoef(m.yx), t->yy = mcoef(m.yy);
  t->origin = {st->ctm.tx_fixed, st->ctm.ty_fixed};
  t->depth = 1;
  enter(t, cs, length);
  t->seac_base = -1;
  kx_path_add_point(st->path, t->origin.x, t->origin.y);
}

int kr_type1_othersubr(type1_state* t, int n) {
  const int argc = t->othersubr_argc;
  t->pop_count = t->pop_next = 0;
  kx_path* path = t->st->path;
  switch (n) {
    case 0:
      if (argc != 3) return e_invalidfont;
      if (t->flex) {
        // The end point is where the last move went; draw straight to it.
        fixed_point end = to_device(t, t->cx, t->cy);
        path->position = t->flex_start;
        path->position_valid = t->flex_had_point;
        path->subpath_open = t->flex_open;
        if (path->position_valid) KR_TRY(kx_path_add_line(path, end.x, end.y));
        t->flex = 0;
      }
      t->pops[t->pop_count++] = t->othersubr_args[1];
      t->pops[t->pop_count++] = t->othersubr_args[2];
      return 0;
    case 1:
      t->flex = 1;
      t->flex_start = path->position;
      t->flex_had_point = path->position_valid;
      t->flex_open = path->subpath_open;
      return 0;
    case 2:
      return 0;
    case 3:
      t->pops[t->pop_count++] = 3 << 12;
      return 0;
    case 12:
    case 13:
      // Counter hints: the arguments come back, topmost first.
      for (int i = argc - 1; i >= 0; i--) t->pops[t->pop_count++] = t->othersubr_args[i];
      return 0;
    default:
      return e_rangecheck;
  }
}

int kr_type1_interpret(type1_state* t, const uint8_t* cs, unsigned length) {
  if (cs) {
    t->depth = 1;
    enter(t, cs, length);
  }
  for (;;) {
    int v = next_byte(t);
    if (v < 0) {
      // A string that ends without return or endchar.
      if (t->depth > 1) {
        t->depth--;
        continue;
      }
      return e_invalidfont;
    }
    if (v >= 32) {
      int64_t n;
      if (v <= 246) {
        n = v - 139;
      } else if (v <= 254) {
        int w = next_byte(t);
        if (w < 0) return e_invalidfont;
        n = v <= 250 ? (v - 247) * 256 + w + 108 : -(v - 251) * 256 - w - 108;
      } else {
        uint32_t u = 0;
        for (int i = 0; i < 4; i++) {
          int w = next_byte(t);
          if (w < 0) return e_invalidfont;
          u = u << 8 | unsigned(w);
        }
        n = static_cast<int32_t>(u);
        if (n < -fixed_limit || n >= fixed_limit) return e_rangecheck;
      }
      KR_TRY(push(t, n * 4096));
      continue;
    }
    int cmd = v;
    if (cmd == c_escape) {
      int w = next_byte(t);
      if (w < 0) return e_invalidfont;
      cmd = 32 + w;
    }
    int32_t* a = t->stack;
    switch (cmd) {
      case c_hstem:
      case c_vstem:
      case e_dotsection:
      case e_vstem3:
      case e_hstem3:
      case e_unused15:
        break;
      case c_vmoveto:
        KR_TRY(arg_count_error(t, 1));
        t->cy += a[t->sp - 1];
        move_point(t);
        break;
      case c_hmoveto:
        KR_TRY(arg_count_error(t, 1));
        t->cx += a[t->sp - 1];
        move_point(t);
        break;
      case c_rmoveto:
        KR_TRY(arg_count_error(t, 2));
        t->cx += a[t->sp - 2], t->cy += a[t->sp - 1];
        move_point(t);
        break;
      case c_rlineto:
        KR_TRY(arg_count_error(t, 2));
        t->cx += a[t->sp - 2], t->cy += a[t->sp - 1];
        KR_TRY(line_point(t));
        break;
      case c_hlineto:
        KR_TRY(arg_count_error(t, 1));
        t->cx += a[t->sp - 1];
        KR_TRY(line_point(t));
        break;
      case c_vlineto:
        KR_TRY(arg_count_error(t, 1));
        t->cy += a[t->sp - 1];
        KR_TRY(line_point(t));
        break;
      case c_rrcurveto: {
        KR_TRY(arg_count_error(t, 6));
        const int32_t* p = a + t->sp - 6;
        KR_TRY(curve(t, p[0], p[1], p[2], p[3], p[4], p[5]));
        break;
      }
      case c_vhcurveto: {
        KR_TRY(arg_count_error(t, 4));
        const int32_t* p = a + t->sp - 4;
        KR_TRY(curve(t, 0, p[0], p[1], p[2], p[3], 0));
        break;
      }
      case c_hvcurveto: {
        KR_TRY(arg_count_error(t, 4));
        const int32_t* p = a + t->sp - 4;
        KR_TRY(curve(t, p[0], 0, p[1], p[2], 0, p[3]));
        break;
      }
      case c_closepath:
        KR_TRY(kx_path_close_subpath(t->st->path));
        move_point(t);
        break;
      case c_callsubr: {
        KR_TRY(arg_count_error(t, 1));
        const int32_t n = a[--t->sp];
        if (t->depth >= type1_call_depth) return e_limitcheck;
        if (n & 0xfff) return e_rangecheck;
        const uint8_t* bytes;
        unsigned len;
        KR_TRY(t->data->subr_proc(t->f, n >> 12, &bytes, &len));
        t->depth++;
        enter(t, bytes, len);
        continue;  // the operands stay
      }
      case c_return:
        if (t->depth <= 1) return e_invalidfont;
        t->depth--;
        continue;
      case c_hsbw:
      case e_sbw: {
        const bool sbw = cmd == e_sbw;
        KR_TRY(arg_count_error(t, sbw ? 4 : 2));
        const int32_t* p = a + t->sp - (sbw ? 4 : 2);
        const int32_t sbx = p[0], sby = sbw ? p[1] : 0;
        if (t->seac_stage == 0) {  // a seac's parts keep its own width
          t->sbx = sbx, t->sby = sby;
          t->wx = sbw ? p[2] : p[1];
          t->wy = sbw ? p[3] : 0;
        }
        t->cx = t->offset_x + sbx, t->cy = t->offset_y + sby;
        move_point(t);
        break;
      }
      case e_seac: {
        KR_TRY(arg_count_error(t, 5));
        if (t->seac_stage != 0) return e_invalidfont;  // a seac inside a seac
        const int32_t* p = a + t->sp - 5;
        if ((p[3] | p[4]) & 0xfff) return e_rangecheck;
        const int bchar = p[3] >> 12, achar = p[4] >> 12;
        if (bchar < 0 || bchar > 255 || achar < 0 || achar > 255) return e_rangecheck;
        t->seac_base = bchar;
        t->seac_stage = 1;
        t->offset_x = int64_t(p[1]) - p[0];
        t->offset_y = p[2];
        t->cx = t->offset_x, t->cy = t->offset_y;
        t->sp = 0;
        return 2 * achar + 1;
      }
      case c_endchar:
        t->sp = 0;
        if (t->seac_base >= 0) {
          const int b = t->seac_base;
          t->seac_base = -1;
          t->seac_stage = 2;
          t->offset_x = t->offset_y = 0;
          t->cx = t->cy = 0;
          move_point(t);
          return 2 * b + 1;
        }
        return end_char(t);
      case e_div: {
        KR_TRY(arg_count_error(t, 2));
        const int32_t den = a[t->sp - 1], num = a[t->sp - 2];
        if (den == 0) return e_undefinedresult;
        double q = std::nearbyint(double(num) / double(den) * 4096.0);
        if (!(q > double(INT32_MIN) && q < double(INT32_MAX))) return e_rangecheck;
        t->sp -= 2;
        t->stack[t->sp++] = static_cast<int32_t>(q);
        continue;
      }
      case e_callothersubr: {
        KR_TRY(arg_count_error(t, 2));
        const int32_t which = a[t->sp - 1], count = a[t->sp - 2];
        if ((which | count) & 0xfff) return e_rangecheck;
        const int n = count >> 12, k = which >> 12;
        if (n < 0 || n > t->sp - 2 || k < 0) return e_rangecheck;
        t->sp -= 2;
        t->othersubr_argc = n;
        for (int i = 0; i < n; i++) t->othersubr_args[i] = a[t->sp - n + i];
        t->sp -= n;
        return 2 * (k + 1);
      }
      case e_pop:
        if (t->pop_next >= t->pop_count) return e_invalidfont;
        KR_TRY(push(t, t->pops[t->pop_next++]));
        continue;
      case e_setcurrentpoint:
        KR_TRY(arg_count_error(t, 2));
        t->cx = t->offset_x + a[t->sp - 2], t->cy = t->offset_y + a[t->sp - 1];
        set_point(t);
        break;
      default:
        return e_invalidfont;
    }
    t->sp = 0;
  }
}
