// The show state machine: the loop over the string, rendering a character
// in a graphics state of its own, finishing it, and the advance.
//
// A character is rendered inside one gsave, with the CTM set to the
// character matrix and its origin moved to the current point (rounded to a
// whole pixel, so that a cached bitmap lands where the outline would; exact
// in stringwidth mode).  setcachedevice, when the cache can take the
// character, adds a second gsave that draws into the cache device; the
// finish step takes the bitmap into the cache and copies it to the page.
// Levels a show still holds when an error or an exit abandons it are undone
// by kr_show_abandon.
#include "fonts/show.h"

#include "devices/device_manage.h"
#include "fonts/show_internal.h"
#include "graphics/clip.h"
#include "graphics/ctm.h"
#include "graphics/path.h"
#include "graphics/path_ops.h"
#include "interp/errors.h"

namespace {

int common_init(show_state* ss, kr_state* st, const uint8_t* s, unsigned length) {
  *ss = show_state{};
  ss->st = st;
  font* f = st->font;
  if (!f) return e_invalidfont;
  // A state that has never been restored has nothing below it, and its
  // first grestore saves a copy of the bottom again, one level up: give it
  // that copy now, so that the levels counted below stay true.
  if (!st->saved) {
    KR_TRY(f->dir->gsave());
    KR_TRY(f->dir->grestore());
  }
  ss->entry_level = ss->start_level = st->level;
  ss->string = s;
  ss->length = static_cast<uint16_t>(length);
  ss->wchar = 256;
  ss->continuation = show_at_loop;
  if (!st->char_tm_valid) {
    kr_matrix_multiply(&f->FontMatrix, &st->ctm.m, &st->char_tm);
    st->char_tm_valid = 1;
  }
  ss->root = f;
  ss->wmode = f->WMode;
  ss->root_tm = st->char_tm;
  ss->composite = f->FontType == 0;
  if (ss->composite) {
    const type0_data& t0 = f->data.type0;
    if (t0.encoding_count == 0 || t0.encoding[0] >= t0.fdep_count) return e_invalidfont;
    ss->descendant = t0.fdep_vector[t0.encoding[0]];
  }
  fixed_box box;
  if (kx_clip_bbox(st, &box) == 0) {
    ss->clip_xmin = static_cast<int16_t>(box.x0 >> fixed_shift);
    ss->clip_ymin = static_cast<int16_t>(box.y0 >> fixed_shift);
    ss->clip_xmax = static_cast<int16_t>(box.x1 >> fixed_shift);
    ss->clip_ymax = static_cast<int16_t>(box.y1 >> fixed_shift);
  } else {
    ss->clip_xmin = ss->clip_ymin = 1;  // an empty region: nothing is inside it
    ss->clip_xmax = ss->clip_ymax = 0;
  }
  kx_show_set_matrix(ss, &ss->root_tm);
  ss->char_tm_font = f;
  return 0;
}

// The origin of a character: the current point plus the font matrix's own
// translation, on a whole pixel unless measuring.
int set_char_origin(show_state* ss, const matrix* tm) {
  kr_state* st = ss->st;
  const fixed_point cp = st->path->position;
  const fixed_coord ox = fixed_sub(float_to_fixed(mcoef(tm->tx)), st->ctm.tx_fixed);
  const fixed_coord oy = fixed_sub(float_to_fixed(mcoef(tm->ty)), st->ctm.ty_fixed);
  fixed_coord x = fixed_add(cp.x, ox), y = fixed_add(cp.y, oy);
  if (!ss->stringwidth && !ss->charpath_mode) {
    x = fixed_add(x, fixed_half) & ~(fixed_one - 1);
    y = fixed_add(y, fixed_half) & ~(fixed_one - 1);
  }
  KR_TRY(kr_setmatrix(st, tm));
  return kr_translate_to_fixed(st, x, y);
}

int render_char(show_state* ss) {
  kr_state* st = ss->st;
  font_dir* dir = ss->root->dir;
  if (!st->path->position_valid) return e_nocurrentpoint;
  ss->char_level = st->level;
  ss->origin = st->path->position;
  KR_TRY(dir->gsave());
  st->in_charpath = ss->charpath_mode ? 1 : 0;
  font* f = ss->current;
  st->font = f;
  KR_TRY(set_char_origin(ss, &ss->char_tm));
  st->char_tm = ss->char_tm;
  st->char_tm_valid = 1;
  // charpath keeps the path, and the outline is added to it.
  if (ss->charpath_mode)
    kx_path_add_point(st->path, st->ctm.tx_fixed, st->ctm.ty_fixed);
  else
    KR_TRY(kr_newpath(st));
  ss->width_status = 0;
  ss->cc = nullptr;
  ss->continuation = show_finish_char;
  int code = f->build_char(ss, st, f, ss->code, f->build_data);
  if (code != 0) return code;
  return 0;
}

int advance(show_state* ss) {
  kr_state* st = ss->st;
  if (ss->disp_mode) {
    if (ss->disp_mode & 1) ss->disp_x += ss->disp[ss->disp_next++];
    if (ss->disp_mode & 2) ss->disp_y += ss->disp[ss->disp_next++];
    fixed_point d;
    kr_dtransform_to_fixed(&st->ctm.m, ss->disp_x, ss->disp_y, &d);
    kx_path_add_point(st->path, fixed_add(ss->disp_origin.x, d.x), fixed_add(ss->disp_origin.y, d.y));
    return 0;
  }
  if (ss->do_ashow) KR_TRY(kr_rmoveto(st, ss->ax, ss->ay));
  if (ss->code == ss->wchar) KR_TRY(kr_rmoveto(st, ss->cx, ss->cy));
  KR_TRY(kx_path_add_relative_point(st->path, ss->wx, ss->wy));
  if (ss->do_kshow && ss->index < ss->length) {
    ss->prev_code = ss->code;
    ss->next_code = ss->string[ss->index];
    ss->continuation = show_at_loop;
    return 2;
  }
  return 0;
}

// After the build procedure: take the bitmap into the cache and draw it.
int finish_char(show_state* ss) {
  kr_state* st = ss->st;
  font_dir* dir = ss->root->dir;
  ss->continuation = show_at_loop;
  if (ss->width_status == 0) return e_invalidfont;
  if (ss->width_status == 1) {
    if (st->level == ss->char_level + 2)
      KR_TRY(dir->grestore());
    else if (st->level != ss->char_level + 1)
      return e_invalidfont;
    cached_char* cc = ss->cc;
    ss->cc = nullptr;
    KR_TRY(dir->grestore());
    if (!kx_show_entry_intact(ss, cc)) {
      // Something the procedure did emptied the cache (a show of its own):
      // the bitmap may be gone, so the character is built again uncached.
      ss->no_cache = 1;
      ss->use_cache = 0;
      return 1;
    }
    fm_pair* pair = &dir->pairs[ss->cc_pair];
    add_cached_char(dir, &ss->cache_dev, cc, pair);
    if (!ss->stringwidth && !ss->charpath_mode) {
      int code = draw_cached_char(ss, cc);
      if (code < 0) return code;
      if (code > 0) return e_unknownerror;  // a pure colour was checked when caching
    }
    return 0;
  }
  if (st->level != ss->char_level + 1) return e_invalidfont;
  KR_TRY(dir->grestore());
  // After charpath the current point is where show would have left it.
  if (ss->charpath_mode) kx_path_add_point(st->path, ss->origin.x, ss->origin.y);
  return 0;
}

// Draws, measures or renders the current character; 0 when it is done.
int show_one(show_state* ss) {
  kr_state* st = ss->st;
  if (ss->use_cache) {
    font_dir* dir = ss->root->dir;
    fm_pair* pair = lookup_fm_pair(dir, ss->current, &ss->char_tm);
    cached_char* cc = pair ? lookup_cached_char(dir, pair, kr_show_cache_key(ss)) : nullptr;
    if (cc) {
      if (ss->stringwidth) {
        ss->wx = cc->wx, ss->wy = cc->wy;
        if (!ss->slow_path) return kx_path_add_relative_point(st->path, cc->wx, cc->wy);
        return advance(ss);
      }
      int code = draw_cached_char(ss, cc);
      if (code < 0) return code;
      if (code == 0) {
        ss->wx = cc->wx, ss->wy = cc->wy;
        if (!ss->slow_path) return kx_path_add_relative_point(st->path, cc->wx, cc->wy);
        return advance(ss);
      }
    }
  }
  int code = render_char(ss);
  if (code != 0) return code;  // 1: the build procedure runs first
  code = finish_char(ss);
  if (code != 0) return code;
  return advance(ss);
}

// Showing needs a current point to start from (measuring does not).
int start_point(const show_state* ss) {
  return ss->length > 0 && !ss->st->path->position_valid ? e_nocurrentpoint : 0;
}

// Before a character: xshow and its kind need its displacements; cshow
// measures it in a graphics state of its own on the null device, from the
// origin of user space.
int begin_char(show_state* ss) {
  if (ss->disp_mode && ss->disp_count - ss->disp_next < (ss->disp_mode == 3 ? 2u : 1u)) return e_rangecheck;
  if (!ss->do_cshow || ss->measuring) return 0;
  kr_state* st = ss->st;
  KR_TRY(ss->root->dir->gsave());
  ss->measuring = 1;
  st->device->dev = kr_null_device();
  KR_TRY(kr_newpath(st));
  kx_path_add_point(st->path, st->ctm.tx_fixed, st->ctm.ty_fixed);
  return 0;
}

// After a character: cshow's width is where measuring left the current
// point; its procedure runs next (3).
int end_char(show_state* ss) {
  if (!ss->measuring) return 0;
  float_point p;
  KR_TRY(kr_currentpoint(ss->st, &p));
  ss->cw_x = p.x, ss->cw_y = p.y;
  KR_TRY(ss->root->dir->grestore());
  ss->measuring = 0;
  return 3;
}

}  // namespace

int kr_show_init(show_state* ss, kr_state* st, const uint8_t* s, unsigned length) {
  KR_TRY(common_init(ss, st, s, length));
  return start_point(ss);
}

int kr_ashow_init(show_state* ss, kr_state* st, const uint8_t* s, unsigned length, double ax, double ay) {
  KR_TRY(common_init(ss, st, s, length));
  ss->ax = static_cast<float>(ax), ss->ay = static_cast<float>(ay);
  ss->do_ashow = 1;
  ss->slow_path = 1;
  return start_point(ss);
}

int kr_widthshow_init(show_state* ss, kr_state* st, const uint8_t* s, unsigned length, double cx, double cy,
                      unsigned code) {
  KR_TRY(common_init(ss, st, s, length));
  ss->cx = static_cast<float>(cx), ss->cy = static_cast<float>(cy);
  ss->wchar = static_cast<uint16_t>(code & 0xff);
  ss->slow_path = 1;
  return start_point(ss);
}

int kr_awidthshow_init(show_state* ss, kr_state* st, const uint8_t* s, unsigned length, double cx, double cy,
                       unsigned code, double ax, double ay) {
  KR_TRY(kr_widthshow_init(ss, st, s, length, cx, cy, code));
  ss->ax = static_cast<float>(ax), ss->ay = static_cast<float>(ay);
  ss->do_ashow = 1;
  return 0;
}

int kr_kshow_init(show_state* ss, kr_state* st, const uint8_t* s, unsigned length) {
  KR_TRY(common_init(ss, st, s, length));
  if (ss->composite) return e_invalidfont;
  ss->do_kshow = 1;
  ss->slow_path = 1;
  return start_point(ss);
}

int kr_stringwidth_init(show_state* ss, kr_state* st, const uint8_t* s, unsigned length) {
  KR_TRY(common_init(ss, st, s, length));
  ss->stringwidth = 1;
  KR_TRY(ss->root->dir->gsave());
  ss->start_level = st->level;
  st->device->dev = kr_null_device();
  KR_TRY(kr_newpath(st));
  kx_path_add_point(st->path, st->ctm.tx_fixed, st->ctm.ty_fixed);
  return 0;
}

int kr_charpath_init(show_state* ss, kr_state* st, const uint8_t* s, unsigned length, bool stroke) {
  KR_TRY(common_init(ss, st, s, length));
  ss->charpath_mode = stroke ? 2 : 1;
  ss->use_cache = 0;
  return start_point(ss);
}

int kr_xyshow_init(show_state* ss, kr_state* st, const uint8_t* s, unsigned length, const float* disp,
                   unsigned count, int mode) {
  KR_TRY(common_init(ss, st, s, length));
  ss->disp = disp;
  ss->disp_count = count;
  ss->disp_mode = static_cast<uint8_t>(mode);
  ss->disp_origin = st->path->position;
  ss->slow_path = 1;
  return start_point(ss);
}

int kr_cshow_init(show_state* ss, kr_state* st, const uint8_t* s, unsigned length) {
  KR_TRY(common_init(ss, st, s, length));
  ss->do_cshow = 1;
  ss->stringwidth = 1;  // measure only: exact origins, nothing drawn
  return 0;
}

int kr_glyphshow_init(show_state* ss, kr_state* st, bool by_name, unsigned name, unsigned code) {
  KR_TRY(common_init(ss, st, &ss->one_char, code < 256 || by_name ? 1 : 0));
  ss->one_char = static_cast<uint8_t>(code);
  if (ss->composite) return e_invalidfont;
  ss->by_name = by_name;
  ss->glyph_name = static_cast<uint16_t>(name);
  return start_point(ss);
}

int kr_show_next(show_state* ss) {
  kr_state* st = ss->st;
  if (ss->continuation == show_finish_char) {
    int code = finish_char(ss);
    if (code == 1) {
      // Built again without the cache.
      ss->index = ss->char_start;
    } else {
      if (code != 0) return code;
      code = advance(ss);
      if (code == 0) code = end_char(ss);
      if (code != 0) return code;
    }
  }
  for (;;) {
    if (ss->index >= ss->length) break;
    ss->char_start = ss->index;
    int code = kx_show_decode(ss);
    if (code < 0) return code;
    if (code == 0) break;  // the string ended inside a composite code
    code = begin_char(ss);
    if (code == 0) code = show_one(ss);
    if (code == 0) code = end_char(ss);
    if (code != 0) return code;
  }
  if (ss->stringwidth && !ss->do_cshow) {
    float_point p;
    KR_TRY(kr_currentpoint(st, &p));
    ss->sw_x = p.x, ss->sw_y = p.y;
    KR_TRY(ss->root->dir->grestore());
  }
  return 0;
}

int kr_setcharwidth(show_state* ss, kr_state* st, double wx, double wy) {
  if (ss->width_status != 0) return e_undefined;
  fixed_point w;
  kr_dtransform_to_fixed(&st->ctm.m, wx, wy, &w);
  ss->wx = w.x, ss->wy = w.y;
  ss->width_status = 2;
  return 0;
}

int kr_build_char_by_procedure(show_state*, kr_state*, font*, unsigned, uint32_t) { return 1; }

void kr_show_abandon(show_state* ss) {
  kr_state* st = ss->st;
  if (!st || !ss->root) return;
  if (ss->cc) unalloc_cached_char(ss->root->dir, ss->cc);
  ss->cc = nullptr;
  for (int n = st->level - ss->entry_level; n > 0; n--)
    if (ss->root->dir->grestore() < 0) break;
}
