// The show machinery's side of the character cache: setcachedevice, which
// points the graphics state at the cache device, and the copying of cached
// bitmaps to the page.
//
// A bitmap that lies wholly inside the clipping region's box goes to the
// device with one copy_mono.  One that crosses it is drawn through the
// region: cut to the region's rectangle when the region is one, otherwise
// its rows' runs of ink become rectangles filled through the region.
#include <cstring>

#include "devices/device_defaults.h"
#include "fonts/show_internal.h"
#include "graphics/clip.h"
#include "graphics/color.h"
#include "graphics/ctm.h"
#include "graphics/fill.h"
#include "graphics/halftone.h"
#include "graphics/path.h"
#include "graphics/path_ops.h"
#include "interp/errors.h"

namespace {

fixed_coord round_pixel(fixed_coord v) { return fixed_add(v, fixed_half) & ~(fixed_one - 1); }

void prepare_cache_device(show_state* ss) {
  if (ss->cache_dev_ready) return;
  memcpy(&ss->cache_dev, mem_prototype(1), sizeof(memory_device));
  ss->cache_dev.base = nullptr;
  ss->cache_dev.palette_inverted = 0xFFFF;  // colour 0 (black) sets bits: 1 = ink
  ss->cache_dev.dev.is_open = 0;
  ss->cache_block.dev = &ss->cache_dev.dev;
  ss->cache_block.black = 0;
  ss->cache_block.white = 1;
  ss->cache_dev_ready = 1;
}

// The ink of rows [0, h) of a bitmap drawn at (x, y), through the clipping
// region, as one path of rectangles.
int draw_through_clip(show_state* ss, const cached_char* cc, int x, int y) {
  kr_state* st = ss->st;
  const kx_path& region = st->clip_path->path;
  device* dev = st->device->dev;
  const fixed_box& r = region.rect_box;
  if (st->clip_path->exact && st->clip_path->layer_count <= 1 && r.x0 < r.x1 && r.y0 < r.y1) {
    // The region is a rectangle: copy the part of the bitmap inside it.
    int x0 = (r.x0 + fixed_half) >> fixed_shift, y0 = (r.y0 + fixed_half) >> fixed_shift;
    int x1 = (r.x1 + fixed_half) >> fixed_shift, y1 = (r.y1 + fixed_half) >> fixed_shift;
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > dev->width) x1 = dev->width;
    if (y1 > dev->height) y1 = dev->height;
    int cx0 = x > x0 ? x : x0, cy0 = y > y0 ? y : y0;
    int cx1 = x + cc->width < x1 ? x + cc->width : x1, cy1 = y + cc->height < y1 ? y + cc->height : y1;
    if (cx0 >= cx1 || cy0 >= cy1) return 0;
    const uint8_t* data = cc->bits() + size_t(cy0 - y) * cc->raster;
    return dev_proc_copy_mono(dev)(dev, data, static_cast<int16_t>(cx0 - x), cc->raster, static_cast<int16_t>(cx0),
                                   static_cast<int16_t>(cy0), static_cast<int16_t>(cx1 - cx0),
                                   static_cast<int16_t>(cy1 - cy0), no_color, st->dev_color->color0);
  }
  kx_path runs;
  kx_path_init(&runs, st->alloc_proc, st->free_proc);
  int code = 0;
  for (int row = 0; row < cc->height && code >= 0; row++) {
    const uint8_t* bits = cc->bits() + size_t(row) * cc->raster;
    for (int i = 0; i < cc->width && code >= 0;) {
      if (!(bits[i >> 3] & (0x80 >> (i & 7)))) {
        i++;
        continue;
      }
      int j = i;
      while (j < cc->width && (bits[j >> 3] & (0x80 >> (j & 7)))) j++;
      code = kx_path_add_rectangle(&runs, fixed_coord(x + i) << fixed_shift, fixed_coord(y + row) << fixed_shift,
                                   fixed_coord(x + j) << fixed_shift, fixed_coord(y + row + 1) << fixed_shift);
      i = j;
    }
  }
  if (code >= 0 && runs.segment_count > 0) code = kx_fill_path(&runs, st->dev_color, st, -1, 0);
  kx_path_release(&runs);
  return code;
}

}  // namespace

void kx_show_set_matrix(show_state* ss, const matrix* tm) {
  ss->char_tm = *tm;
  const bool square = (mcoef_is_zero(tm->xy) && mcoef_is_zero(tm->yx)) ||
                      (mcoef_is_zero(tm->xx) && mcoef_is_zero(tm->yy));
  ss->use_cache = square && !ss->charpath_mode && !ss->no_cache && ss->root->dir->pairs_max > 0;
  const kr_state* st = ss->st;
  ss->pixel_x = fixed_sub(float_to_fixed(mcoef(tm->tx)), st->ctm.tx_fixed) >> fixed_shift;
  ss->pixel_y = fixed_sub(float_to_fixed(mcoef(tm->ty)), st->ctm.ty_fixed) >> fixed_shift;
}

bool kx_show_entry_intact(const show_state* ss, const cached_char* cc) {
  const font_dir* dir = ss->root->dir;
  return cc && dir->generation == ss->cc_generation && dir->last_alloc == cc;
}

int kr_setcachedevice(show_state* ss, kr_state* st, double wx, double wy, double llx, double lly, double urx,
                      double ury) {
  KR_TRY(kr_setcharwidth(ss, st, wx, wy));
  if (st->in_cachedevice) return 0;
  st->in_cachedevice = 1;
  if (!ss->use_cache || !st->char_tm_valid || !(llx <= urx) || !(lly <= ury)) return 0;
  fixed_point a, b;
  kr_dtransform_to_fixed(&st->ctm.m, llx, lly, &a);
  kr_dtransform_to_fixed(&st->ctm.m, urx, ury, &b);
  // Distances beyond the fixed range wrap; a box that large is not cached.
  const double lim = 32000.0;
  float_point fa, fb;
  kr_dtransform(st, llx, lly, &fa);
  kr_dtransform(st, urx, ury, &fb);
  if (!(fa.x > -lim && fa.x < lim && fa.y > -lim && fa.y < lim && fb.x > -lim && fb.x < lim && fb.y > -lim &&
        fb.y < lim))
    return 0;
  const int64_t dx = int64_t(b.x) - a.x, dy = int64_t(b.y) - a.y;
  const int64_t w = (dx < 0 ? -dx : dx) / fixed_one + 2, h = (dy < 0 ? -dy : dy) / fixed_one + 2;
  if (w > 0x7fff || h > 0x7fff) return 0;
  if (!kx_color_pure(st->dev_color)) return 0;  // only a pure colour is cached
  font_dir* dir = ss->root->dir;
  prepare_cache_device(ss);
  cached_char* cc = alloc_cached_char(dir, &ss->cache_dev, unsigned(w), unsigned(h));
  if (!cc) return 0;
  // The pair the entry goes under; finding it may empty a full cache, and
  // the entry with it.
  const uint32_t generation = dir->generation;
  fm_pair* pair = lookup_fm_pair(dir, ss->current, &ss->char_tm);
  if (dir->generation != generation) {
    cc = alloc_cached_char(dir, &ss->cache_dev, unsigned(w), unsigned(h));
    if (!cc) return 0;
  }
  const fixed_coord min_x = a.x < b.x ? a.x : b.x, min_y = a.y < b.y ? a.y : b.y;
  const fixed_coord ox = round_pixel(fixed_wrap(-int64_t(min_x))), oy = round_pixel(fixed_wrap(-int64_t(min_y)));
  int code = dir->gsave();
  if (code < 0) {
    unalloc_cached_char(dir, cc);
    return code;
  }
  const unsigned key = kr_show_cache_key(ss);
  cc->code = static_cast<uint16_t>(key);
  cc->code_high = static_cast<uint16_t>(key >> 16);
  cc->wx = ss->wx, cc->wy = ss->wy;
  cc->offset_x = ox, cc->offset_y = oy;
  ss->cc = cc;
  ss->cc_pair = static_cast<uint16_t>(pair - dir->pairs);
  ss->cc_generation = dir->generation;
  *st->device = ss->cache_block;
  // The path built so far (a Type 1 outline) moves with the origin.
  const fixed_coord old_x = st->ctm.tx_fixed, old_y = st->ctm.ty_fixed;
  KR_TRY(kr_translate_to_fixed(st, ox, oy));
  KR_TRY(kx_path_translate(st->path, fixed_sub(ox, old_x), fixed_sub(oy, old_y)));
  KR_TRY(kx_clip_to_rectangle(st, 0, 0, fixed_coord(w) << fixed_shift, fixed_coord(h) << fixed_shift));
  kx_color_set_gray(st->color, 0);
  st->dev_color->color0 = st->dev_color->color1 = ss->cache_block.black;
  st->dev_color->ht_level = 0;
  st->dev_color->source = nullptr;
  ss->width_status = 1;
  return 0;
}

int kr_setcachedevice2(show_state* ss, kr_state* st, const float m[10]) {
  if (!ss->wmode) return kr_setcachedevice(ss, st, m[0], m[1], m[2], m[3], m[4], m[5]);
  const double vx = m[8], vy = m[9];
  KR_TRY(kr_setcachedevice(ss, st, m[6], m[7], m[2] - vx, m[3] - vy, m[4] - vx, m[5] - vy));
  return kr_translate(st, -vx, -vy);
}

int draw_cached_char(show_state* ss, const cached_char* cc) {
  kr_state* st = ss->st;
  if (!st->path->position_valid) return e_nocurrentpoint;
  if (!ss->color_tested) {
    if (!kx_color_pure(st->dev_color)) return 1;
    ss->color_tested = 1;
  }
  device* dev = st->device ? st->device->dev : nullptr;
  if (!dev || cc->width == 0 || cc->height == 0) return 0;
  const fixed_point cp = st->path->position;
  const int64_t x = ((int64_t(cp.x) - cc->offset_x + fixed_half) >> fixed_shift) + ss->pixel_x;
  const int64_t y = ((int64_t(cp.y) - cc->offset_y + fixed_half) >> fixed_shift) + ss->pixel_y;
  if (x < -0x7fff || y < -0x7fff || x > 0x7fff || y > 0x7fff) return 0;
  int xmin = ss->clip_xmin < 0 ? 0 : ss->clip_xmin, ymin = ss->clip_ymin < 0 ? 0 : ss->clip_ymin;
  int xmax = ss->clip_xmax > dev->width ? dev->width : ss->clip_xmax;
  int ymax = ss->clip_ymax > dev->height ? dev->height : ss->clip_ymax;
  const bool rect_region = st->clip_path->exact && st->clip_path->layer_count <= 1 &&
                           st->clip_path->path.rect_box.x0 < st->clip_path->path.rect_box.x1;
  // A region that is not a rectangle is drawn through even inside its box.
  if (rect_region && x >= xmin && y >= ymin && x + cc->width <= xmax && y + cc->height <= ymax) {
    int code = dev_proc_copy_mono(dev)(dev, cc->bits(), 0, cc->raster, static_cast<int16_t>(x),
                                       static_cast<int16_t>(y), static_cast<int16_t>(cc->width),
                                       static_cast<int16_t>(cc->height), no_color, st->dev_color->color0);
    return code < 0 ? code : 0;
  }
  if (x >= xmax || y >= ymax || x + cc->width <= xmin || y + cc->height <= ymin) return 0;
  int code = draw_through_clip(ss, cc, int(x), int(y));
  return code < 0 ? code : 0;
}
