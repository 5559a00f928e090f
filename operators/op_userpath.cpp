// The user-path operators: uappend, upath, ufill, ueofill, ustroke, and
// ucache, setbbox, ucachestatus and setucacheparams.
//
// ufill, ueofill and ustroke build the user path in a fresh path of the
// current graphics state, with the program's path set aside and put back
// afterwards whatever happens, and paint it as fill, eofill and stroke do
// (ustroke's optional matrix is concatenated with the CTM for the stroke
// only).  kr keeps no cache of user paths: ucache is accepted and changes
// nothing, ucachestatus reports an empty cache with the limit that
// setucacheparams last set.
#include <algorithm>

#include "graphics/ctm.h"
#include "graphics/gstate.h"
#include "graphics/paint.h"
#include "graphics/path.h"
#include "graphics/path_aside.h"
#include "graphics/path_ops.h"
#include "interp/alloc.h"
#include "interp/objutil.h"
#include "operators/op_gstate.h"
#include "operators/op_pattern.h"
#include "operators/op_support.h"
#include "operators/userpath.h"

namespace {

constexpr unsigned max_upath_length = 8190;  // the largest array
int32_t ucache_blimit = 1000;                // bytes of the largest path one would cache

enum paint_kind { paint_fill, paint_eofill, paint_stroke };

int paint_userpath(const ref* up, paint_kind kind, const matrix* m) {
  kr_state* st = current_gstate();
  kr_path_aside aside;
  kr_path_set_aside(st, &aside);
  int code = userpath_append(up, st);
  if (code >= 0) {
    switch (kind) {
      case paint_fill: code = kr_fill(st); break;
      case paint_eofill: code = kr_eofill(st); break;
      default: code = kr_stroke_under(st, m); break;
    }
  }
  kr_path_put_back(st, &aside);
  return code < 0 ? code : 0;
}

int op_uappend(ref* op) {
  KR_TRY(userpath_append(op, current_gstate()));
  pop_to(op, 1);
  return 0;
}

int op_ufill(ref* op) {
  if (const int ready = pattern_paint_ready(op_ufill)) return ready;
  KR_TRY(paint_userpath(op, paint_fill, nullptr));
  pop_to(op, 1);
  return 0;
}

int op_ueofill(ref* op) {
  if (const int ready = pattern_paint_ready(op_ueofill)) return ready;
  KR_TRY(paint_userpath(op, paint_eofill, nullptr));
  pop_to(op, 1);
  return 0;
}

// userpath ustroke, userpath matrix ustroke
int op_ustroke(ref* op) {
  if (const int ready = pattern_paint_ready(op_ustroke)) return ready;
  if (!userpath_is_matrix(op)) {
    KR_TRY(paint_userpath(op, paint_stroke, nullptr));
    pop_to(op, 1);
    return 0;
  }
  CHECK_DEPTH(op, 2);
  matrix m;
  KR_TRY(userpath_matrix(op, &m));
  KR_TRY(paint_userpath(op - 1, paint_stroke, &m));
  pop_to(op, 2);
  return 0;
}

int op_ucache(ref*) { return 0; }

int op_setbbox(ref* op) {
  float v[4];
  KR_TRY(fetch_numbers(op, 4, v));
  KR_TRY(kr_setbbox(current_gstate(), v[0], v[1], v[2], v[3]));
  pop_to(op, 4);
  return 0;
}

// -- ucachestatus mark bsize bmax rsize rmax blimit
int op_ucachestatus(ref* op) {
  CHECK_OSTACK(op, 6);
  make_mark(op + 1);
  for (int i = 2; i <= 5; i++) make_int(op + i, 0);
  make_int(op + 6, ucache_blimit);
  os_top = op + 6;
  return 0;
}

// mark blimit setucacheparams --: the first number above the mark is the
// limit; a mark alone changes nothing.
int op_setucacheparams(ref* op) {
  ref* mark = op;
  while (mark >= os_base && !r_has_type(mark, t_mark)) mark--;
  if (mark < os_base) return e_unmatchedmark;
  if (mark < op) {
    if (!r_has_type(mark + 1, t_integer)) return e_typecheck;
    if (r_int(mark + 1) < 0) return e_rangecheck;
    ucache_blimit = r_int(mark + 1);
  }
  os_top = mark - 1;
  return 0;
}

// upath's array: ucache (when asked), setbbox with the path's box, then
// the path's segments in user space.
struct upath_builder {
  kr_state* st;
  ref* cells;
  unsigned used;
};

void put_number(upath_builder* b, float v) {
  ref r;
  make_real(&r, v);
  ref_assign_new(&b->cells[b->used++], &r);
}

int put_operator(upath_builder* b, int code) {
  ref r;
  KR_TRY(userpath_operator(code, &r));
  ref_assign_new(&b->cells[b->used++], &r);
  return 0;
}

int put_point(upath_builder* b, fixed_point p) {
  float_point u;
  KR_TRY(kr_itransform(b->st, fixed_to_float(p.x), fixed_to_float(p.y), &u));
  put_number(b, u.x);
  put_number(b, u.y);
  return 0;
}

// The codes userpath_operator takes.
enum { code_setbbox = 0, code_moveto = 1, code_lineto = 3, code_curveto = 5, code_closepath = 10, code_ucache = 11 };

// A moveto after the last segment (not the point a closepath returned to).
bool trailing_moveto(const kx_path* p) {
  if (!p->position_valid || p->subpath_open) return false;
  const kx_subpath* sp = p->first_subpath ? p->current_subpath : nullptr;
  return !(sp && sp->closed && sp->last->kind == s_line_close && p->position.x == sp->pt.x &&
           p->position.y == sp->pt.y);
}

unsigned upath_length(const kx_path* p, bool cache) {
  unsigned n = (cache ? 1 : 0) + 5 + (trailing_moveto(p) ? 3 : 0);
  for (const kx_segment* s = p->first_subpath; s; s = s->next)
    n += s->kind == s_curve ? 7 : s->kind == s_line_close ? 1 : 3;
  return n;
}

int fill_upath(upath_builder* b, bool cache) {
  kx_path* p = b->st->path;
  if (cache) KR_TRY(put_operator(b, code_ucache));
  float_rect box{0, 0, 0, 0};
  if (p->position_valid) KR_TRY(kr_pathbbox(b->st, &box));
  if (trailing_moveto(p) && !p->limit_set) {
    // pathbbox covers the segments only.
    float_point u;
    KR_TRY(kr_itransform(b->st, fixed_to_float(p->position.x), fixed_to_float(p->position.y), &u));
    if (p->first_subpath) {
      box = {std::min(box.x0, u.x), std::min(box.y0, u.y), std::max(box.x1, u.x), std::max(box.y1, u.y)};
    } else {
      box = {u.x, u.y, u.x, u.y};
    }
  }
  put_number(b, box.x0);
  put_number(b, box.y0);
  put_number(b, box.x1);
  put_number(b, box.y1);
  KR_TRY(put_operator(b, code_setbbox));
  for (const kx_segment* s = p->first_subpath; s; s = s->next) {
    switch (s->kind) {
      case s_start:
        KR_TRY(put_point(b, s->pt));
        KR_TRY(put_operator(b, code_moveto));
        break;
      case s_line:
        KR_TRY(put_point(b, s->pt));
        KR_TRY(put_operator(b, code_lineto));
        break;
      case s_curve: {
        const auto* c = static_cast<const kx_curve*>(s);
        KR_TRY(put_point(b, c->p1));
        KR_TRY(put_point(b, c->p2));
        KR_TRY(put_point(b, c->pt));
        KR_TRY(put_operator(b, code_curveto));
        break;
      }
      default:
        KR_TRY(put_operator(b, code_closepath));
        break;
    }
  }
  if (trailing_moveto(p)) {
    KR_TRY(put_point(b, p->position));
    KR_TRY(put_operator(b, code_moveto));
  }
  return 0;
}

// bool upath userpath
int op_upath(ref* op) {
  CHECK_TYPE(op, t_boolean);
  const bool cache = r_bool(op);
  upath_builder b{current_gstate(), nullptr, 0};
  const unsigned n = upath_length(b.st->path, cache);
  if (n > max_upath_length) return e_limitcheck;
  b.cells = alloc_refs(n, "upath");
  if (!b.cells) return e_VMerror;
  fill_nulls(b.cells, n);
  KR_TRY(fill_upath(&b, cache));
  make_tasv(op, ta_proc, static_cast<uint16_t>(n), vm_off(b.cells));
  return 0;
}

}  // namespace

extern const op_def op_defs_userpath[] = {
    {"1uappend", op_uappend},
    {"1upath", op_upath},
    {"1ufill", op_ufill},
    {"1ueofill", op_ueofill},
    {"1ustroke", op_ustroke},
    {"0ucache", op_ucache},
    {"4setbbox", op_setbbox},
    {"0ucachestatus", op_ucachestatus},
    {"0setucacheparams", op_setucacheparams},
    {nullptr, nullptr},
};
