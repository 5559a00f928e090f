// The font directory: creation, scaled fonts, purging.
//
// Scaled fonts are kept on a short list, most recently made first, so that
// scalefont and makefont of a font with a UniqueID by the same matrix find
// the font made before instead of building another.  A full list drops its
// tail; a dropped font stays valid for whoever refers to it and is only no
// longer found.  A restore discards fonts with their VM: they leave the
// list first, and the cache is emptied when any of its pairs named one.
#include <cstring>

#include "fonts/font.h"
#include "fonts/type42.h"
#include "graphics/gstate.h"
#include "interp/alloc.h"
#include "interp/errors.h"

font_dir* font_dir_alloc(kr_alloc_proc alloc_proc, kr_free_proc free_proc, unsigned scaled_max,
                         unsigned bitmap_max, unsigned pairs_max, unsigned chars_max, unsigned upper_limit) {
  auto* dir = static_cast<font_dir*>(alloc_proc(1, sizeof(font_dir), "font_dir_alloc(dir)"));
  if (!dir) return nullptr;
  auto* pairs = static_cast<fm_pair*>(alloc_proc(pairs_max ? pairs_max : 1, sizeof(fm_pair), "font_dir_alloc(mdata)"));
  const unsigned units = bitmap_max / 32 + 1;
  auto* data = pairs ? static_cast<uint8_t*>(alloc_proc(units, 32, "font_dir_alloc(cdata)")) : nullptr;
  if (!data) {
    if (pairs) free_proc(pairs, pairs_max ? pairs_max : 1, sizeof(fm_pair), "font_dir_alloc(mdata)");
    free_proc(dir, 1, sizeof(font_dir), "font_dir_alloc(dir)");
    return nullptr;
  }
  memset(dir, 0, sizeof *dir);
  dir->alloc_proc = alloc_proc;
  dir->free_proc = free_proc;
  dir->scaled_max = static_cast<uint16_t>(scaled_max);
  dir->bitmap_max = bitmap_max;
  dir->pairs_max = static_cast<uint16_t>(pairs_max);
  dir->chars_max = static_cast<uint16_t>(chars_max);
  dir->upper_limit = upper_limit;
  dir->lower_limit = upper_limit / 10;
  dir->pairs = pairs;
  dir->data = data;
  dir->data_size = dir->data_end = units * 32;
  return dir;
}

void font_dir_free(font_dir* dir) {
  if (!dir) return;
  kr_type42_release(dir);
  dir->free_proc(dir->data, dir->data_size / 32, 32, "font_dir_alloc(cdata)");
  dir->free_proc(dir->pairs, dir->pairs_max ? dir->pairs_max : 1, sizeof(fm_pair), "font_dir_alloc(mdata)");
  dir->free_proc(dir, 1, sizeof(font_dir), "font_dir_alloc(dir)");
}

namespace {

bool same_matrix(const matrix& a, const matrix& b) {
  return mcoef(a.xx) == mcoef(b.xx) && mcoef(a.xy) == mcoef(b.xy) && mcoef(a.yx) == mcoef(b.yx) &&
         mcoef(a.yy) == mcoef(b.yy) && mcoef(a.tx) == mcoef(b.tx) && mcoef(a.ty) == mcoef(b.ty);
}

void unlink(font_dir* dir, font* f) {
  if (!f->listed) return;
  if (f->prev)
    f->prev->next = f->next;
  else
    dir->scaled_head = f->next;
  if (f->next) f->next->prev = f->prev;
  f->next = f->prev = nullptr;
  f->listed = 0;
  dir->scaled_count--;
}

}  // namespace

int kr_makefont(font_dir* dir, font* f, const matrix* m, font** out, font** evicted, kr_alloc_proc alloc_proc) {
  matrix product;
  kr_matrix_multiply(&f->FontMatrix, m, &product);
  *evicted = nullptr;
  if ((f->FontType == 1 || f->FontType == 3) && f->data.base_font.UniqueID != -1) {
    for (font* s = dir->scaled_head; s; s = s->next) {
      if (s->FontType == f->FontType && (s->FontType == 1 || s->FontType == 3) &&
          s->data.base_font.UniqueID == f->data.base_font.UniqueID && same_matrix(s->FontMatrix, product)) {
        *out = s;
        return 0;
      }
    }
  }
  auto* n = static_cast<font*>(alloc_proc(1, sizeof(font), "kr_makefont"));
  if (!n) return e_VMerror;
  *n = *f;
  n->FontMatrix = f->FontMatrix;
  mcoef_set(n->FontMatrix.xx, mcoef(product.xx));
  mcoef_set(n->FontMatrix.xy, mcoef(product.xy));
  mcoef_set(n->FontMatrix.yx, mcoef(product.yx));
  mcoef_set(n->FontMatrix.yy, mcoef(product.yy));
  mcoef_set(n->FontMatrix.tx, mcoef(product.tx));
  mcoef_set(n->FontMatrix.ty, mcoef(product.ty));
  n->base = f->base;
  if (dir->scaled_count >= dir->scaled_max && dir->scaled_max > 0) {
    font* tail = dir->scaled_head;
    while (tail->next) tail = tail->next;
    unlink(dir, tail);
    *evicted = tail;
  }
  n->prev = nullptr;
  n->next = nullptr;
  n->listed = 0;
  if (dir->scaled_max > 0) {
    n->next = dir->scaled_head;
    if (n->next) n->next->prev = n;
    dir->scaled_head = n;
    n->listed = 1;
    dir->scaled_count++;
  }
  *out = n;
  return 1;
}

int kr_scalefont(font_dir* dir, font* f, double scale, font** out, font** evicted, kr_alloc_proc alloc_proc) {
  matrix m;
  kr_make_scaling(scale, scale, &m);
  return kr_makefont(dir, f, &m, out, evicted, alloc_proc);
}

void kr_setfont(kr_state* st, font* f) {
  st->font = f;
  st->char_tm_valid = 0;
}

font* kr_currentfont(const kr_state* st) { return st->font; }

void purge_font(font_dir* dir, font* f) {
  unlink(dir, f);
  for (bool again = true; again;) {
    again = false;
    for (font* s = dir->scaled_head; s; s = s->next) {
      if (s->base == f && s != f) {
        purge_font(dir, s);
        again = true;
        break;
      }
    }
  }
  purge_font_from_cache(dir, f);
}

void purge_fonts_on_restore(font_dir* dir, const alloc_save* s) {
  for (bool again = true; again;) {
    again = false;
    for (font* f = dir->scaled_head; f; f = f->next) {
      if (alloc_since_save(f, s) || alloc_since_save(f->base, s)) {
        purge_font(dir, f);
        again = true;
        break;
      }
    }
  }
  // Unlisted fonts made since the save (built fonts, fonts the list
  // dropped) may still be named by pairs of the cache.
  for (unsigned i = 0; i < dir->pairs_used; i++) {
    const font* pf = dir->pairs[i].scaled;
    if (pf && (alloc_since_save(pf, s) || alloc_since_save(pf->base, s))) {
      clear_cache(dir);
      break;
    }
  }
}
