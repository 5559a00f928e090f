// Image set-up and feeding: the geometry of an image in device space, the
// colours of its extreme samples, the choice of renderer, and the
// collection of data pieces into rows.
//
// Geometry.  The image matrix maps user space to image space (one unit per
// sample); its inverse followed by the CTM maps a sample step and a row
// step to device space.  The inverse is computed in double precision and
// the steps are rounded to the nearest fixed unit, so that an image meant
// to cover whole pixels (an image of 1000 samples over 1000 pixels) does,
// rather than falling short by a unit per sample.  Every position is
// origin + i x step in 64 bits, so nothing accumulates and nothing wraps.
//
// Binding.  The parts that depend on the graphics state beyond the CTM -
// the colours for the device and screen, the clipping box, whether the
// image lies inside a rectangular clip - are worked out again at the start
// of every cycle of pieces, because the procedures that deliver the pieces
// may change the state.  The renderer (packed 1-bit rows or unpacked
// samples) changes only between rows.
#include <cmath>
#include <cstring>

#include "graphics/clip.h"
#include "graphics/gstate.h"
#include "graphics/halftone.h"
#include "graphics/image.h"
#include "graphics/image_internal.h"
#include "graphics/matrix.h"
#include "interp/errors.h"
#include "platform/kp.h"

namespace {

constexpr const char* buffer_client = "image buffer";
constexpr const char* grid_client = "image grid";

// A double inverse of the image matrix: the same refusal as
// kr_matrix_invert (undefinedresult for a singular matrix), without the
// rounding of the result to single precision.
int invert_exactly(const matrix* m, double out[6]) {
  matrix probe;
  KR_TRY(kr_matrix_invert(m, &probe));
  const double xx = mcoef(m->xx), xy = mcoef(m->xy), yx = mcoef(m->yx);
  const double yy = mcoef(m->yy), tx = mcoef(m->tx), ty = mcoef(m->ty);
  const double det = xx * yy - xy * yx;
  if (!(det != 0.0) || !std::isfinite(det)) return e_undefinedresult;
  out[0] = yy / det, out[1] = -xy / det, out[2] = -yx / det, out[3] = xx / det;
  out[4] = -(tx * out[0] + ty * out[2]);
  out[5] = -(tx * out[1] + ty * out[3]);
  return 0;
}

// v pixels as fixed_coord, to the nearest unit (0 when out of range).
fixed_coord fixed_round(double v) {
  const double u = std::nearbyint(v * 4096.0);
  if (!(u > -2147483648.0 && u < 2147483648.0)) return 0;
  return static_cast<fixed_coord>(u);
}

// The device image of the distance (dx, dy) under the CTM, in fixed units.
fixed_point device_step(const kr_state* st, double dx, double dy) {
  const matrix& c = st->ctm.m;
  return {fixed_round(dx * mcoef(c.xx) + dy * mcoef(c.yx)), fixed_round(dx * mcoef(c.xy) + dy * mcoef(c.yy))};
}

const device* device_of(const kr_state* st) { return st->device ? st->device->dev : nullptr; }

void release_buffer(image_state* is) {
  kx_image_release_pixels(is);
  if (is->grid) {
    is->state->free_proc(is->grid, is->grid_size, 1, grid_client);
    is->grid = nullptr;
  }
  if (!is->buffer) return;
  is->state->free_proc(is->buffer, is->buffer_size, 1, buffer_client);
  is->buffer = nullptr;
}

// The colours of the extreme samples, and the grey cache emptied, for the
// state's present device and screen.
void bind_colors(image_state* is) {
  const kr_state* st = is->state;
  if (is->is_mask) {
    is->mask_color = *st->dev_color;
    const color_index painted = is->mask_color.color0;
    is->color_zero = is->invert ? no_color : painted;
    is->color_one = is->invert ? painted : no_color;
  } else {
    is->color_zero = st->device ? st->device->black : 0;
    is->color_one = st->device ? st->device->white : 0;
  }
  // Device pixels built for another device are of no use.
  kx_image_release_pixels(is);
  is->bytes_refused = 0;
  is->bound_device = device_of(st);
  is->bound_white = st->device ? st->device->white : 0;
  is->bound_black = st->device ? st->device->black : 0;
  is->bound_screen = st->halftone ? st->halftone->order : nullptr;
  is->bound_screen_size = st->halftone ? st->halftone->order_size : 0;
  if (is->components != 1) return;
  for (device_color& d : is->gray_cache) d = {0, 0, -1, nullptr};
  if (is->has_lookup) {
    kx_image_bind_lookup(is);
    return;
  }
  is->gray_cache[0] = {is->color_zero, is->color_zero, 0, nullptr};
  is->gray_cache[255] = {is->color_one, is->color_one, 0, nullptr};
}

bool colors_outdated(const image_state* is) {
  const kr_state* st = is->state;
  return is->bound_device != device_of(st) || (st->device && (is->bound_white != st->device->white ||
                                                               is->bound_black != st->device->black)) ||
         is->bound_screen != (st->halftone ? st->halftone->order : nullptr) ||
         is->bound_screen_size != (st->halftone ? st->halftone->order_size : 0);
}

struct fixed_box_64 {
  int64_t x0, y0, x1, y1;
};

// The device box of the rows still to come, widened by the adjust.
fixed_box_64 image_box(const image_state* is) {
  const int64_t ox = is->row_origin_x, oy = is->row_origin_y;
  const int64_t wx = int64_t(is->width) * is->sample_step.x, wy = int64_t(is->width) * is->sample_step.y;
  const int64_t hx = int64_t(is->height - is->rows_done) * is->row_step.x;
  const int64_t hy = int64_t(is->height - is->rows_done) * is->row_step.y;
  const int64_t xs[4] = {ox, ox + wx, ox + hx, ox + wx + hx};
  const int64_t ys[4] = {oy, oy + wy, oy + hy, oy + wy + hy};
  fixed_box_64 b{xs[0], ys[0], xs[0], ys[0]};
  for (int i = 1; i < 4; i++) {
    b.x0 = std::min(b.x0, xs[i]), b.x1 = std::max(b.x1, xs[i]);
    b.y0 = std::min(b.y0, ys[i]), b.y1 = std::max(b.y1, ys[i]);
  }
  b.x0 -= is->adjust, b.y0 -= is->adjust, b.x1 += is->adjust, b.y1 += is->adjust;
  return b;
}

// The clipping box, and whether the rest of the image lies inside both the
// rectangular clip and the device.
void bind_clip(image_state* is) {
  kr_state* st = is->state;
  (void)kx_clip_bbox(st, &is->clip_box);
  const device* dev = device_of(st);
  const fixed_box_64 b = image_box(is);
  bool inside = dev && b.x0 >= 0 && b.y0 >= 0 && b.x1 <= int64_t(dev->width) * fixed_one &&
                b.y1 <= int64_t(dev->height) * fixed_one;
  inside = inside && kx_rect_within_clip(&st->clip_path->path, fixed_coord(b.x0), fixed_coord(b.y0),
                                         fixed_coord(b.x1), fixed_coord(b.y1));
  is->inside_clip = inside;
  const bool transparent = is->color_zero == no_color || is->color_one == no_color;
  is->path_mode = !inside || is->skewed || (transparent && is->mask_color.ht_level != 0);
}

// The renderer and its unpacker, chosen between rows.
void select_render(image_state* is) {
  // The 1-bit fast path paints exactly the pixels the other renderers
  // would: one column per sample needs a step of exactly one pixel, and the
  // adjust of a cached mask would widen the runs.
  const bool one_per_pixel = !is->path_mode && is->sample_step.x == fixed_one;
  if (is->state->in_charpath)
    is->render = kx_image_render_nothing;
  else if (is->components == 1 && is->log2_bits == 0 && one_per_pixel && is->adjust == 0 && !is->lookup_mixed)
    is->render = kx_image_render_mono_fast;
  else if (kx_image_bytes_possible(is))
    is->render = kx_image_render_bytes;
  else
    is->render = is->components == 1 ? kx_image_render_gray : kx_image_render_color;
  is->unpack = is->render == kx_image_render_mono_fast ? nullptr : kx_image_unpacker(is->log2_bits, is->planes);
}

void bind(image_state* is) {
  if (colors_outdated(is)) bind_colors(is);
  bind_clip(is);
  if (is->row_fill == 0) select_render(is);
}

int common_setup(image_state* is, kr_state* st, int width, int height, unsigned log2_bits, unsigned components,
                 unsigned planes, const matrix* m) {
  is->state = st;
  is->log2_bits = static_cast<uint16_t>(log2_bits);
  is->components = static_cast<uint16_t>(components);
  is->planes = static_cast<uint16_t>(planes);
  if (width <= 0 || height < 0) return e_undefinedresult;
  if (width > 65535 || height > 65535) return e_limitcheck;
  if (height == 0) return 0;  // nothing to draw: kr_image_next reports completion
  const uint32_t buffer_size = components * (uint32_t(width) + 8);
  if (buffer_size > kx_image_max_buffer) return e_limitcheck;
  double inv[6];
  KR_TRY(invert_exactly(m, inv));
  is->width = static_cast<uint16_t>(width);
  is->height = static_cast<uint16_t>(height);
  is->sample_step = device_step(st, inv[0], inv[1]);
  is->row_step = device_step(st, inv[2], inv[3]);
  is->skewed = is->sample_step.y != 0 || is->row_step.x != 0;
  const matrix& c = st->ctm.m;
  is->row_origin_x = int64_t(st->ctm.tx_fixed) + fixed_round(inv[4] * mcoef(c.xx) + inv[5] * mcoef(c.yx));
  is->row_origin_y = int64_t(st->ctm.ty_fixed) + fixed_round(inv[4] * mcoef(c.xy) + inv[5] * mcoef(c.yy));
  const uint32_t bits = is->wide_bits ? is->wide_bits : 1u << log2_bits;
  is->bytes_per_row = static_cast<uint16_t>((uint32_t(width) * bits * components / planes + 7) / 8);
  is->buffer = static_cast<uint8_t*>(st->alloc_proc(buffer_size, 1, buffer_client));
  if (!is->buffer) return e_VMerror;
  is->buffer_size = static_cast<uint16_t>(buffer_size);
  bind_colors(is);
  bind_clip(is);
  select_render(is);
  return 0;
}

}  // namespace

int kr_image_init(image_state* is, kr_state* st, int width, int height, int bits, int components,
                  const matrix* m) {
  memset(is, 0, sizeof *is);
  is->state = st;
  if (st->in_cachedevice) return e_undefined;
  unsigned log2_bits;
  switch (bits) {
    case 1: log2_bits = 0; break;
    case 2: log2_bits = 1; break;
    case 4: log2_bits = 2; break;
    case 8: log2_bits = 3; break;
    default: return e_rangecheck;
  }
  unsigned comps, planes;
  switch (components) {
    case 1:
    case 3:
    case 4: comps = unsigned(components), planes = 1; break;
    case -3:
    case -4: comps = planes = unsigned(-components); break;
    default: return e_rangecheck;
  }
  return common_setup(is, st, width, height, log2_bits, comps, planes, m);
}

int kr_image_init_params(image_state* is, kr_state* st, const kr_image_params* p) {
  memset(is, 0, sizeof *is);
  is->state = st;
  if (st->in_cachedevice) return e_undefined;
  unsigned log2_bits = 3;
  switch (p->bits) {
    case 1: log2_bits = 0; break;
    case 2: log2_bits = 1; break;
    case 4: log2_bits = 2; break;
    case 8: break;
    case 12:
    case 16: is->wide_bits = static_cast<uint8_t>(p->bits); break;
    default: return e_rangecheck;
  }
  const unsigned comps = unsigned(p->components < 0 ? -p->components : p->components);
  const unsigned planes = p->components < 0 ? comps : 1;
  if (comps < 1 || comps > 8 || (p->components < 0 && comps == 1)) return e_rangecheck;
  if (comps == 1 && p->lookup) {
    memcpy(is->lookup, p->lookup, sizeof is->lookup);
    is->has_lookup = 1;
  }
  if ((comps == 3 || comps == 4) && p->decode && !p->grid) {
    memcpy(is->decode, p->decode, comps * sizeof is->decode[0]);
    is->has_decode = 1;
  }
  if ((comps != 1 && comps != 3 && comps != 4) || (comps > 1 && p->grid)) {
    if (!p->grid || p->grid_points < 2 || p->grid_points > 255) return e_rangecheck;
    uint32_t points = 1;
    for (unsigned c = 0; c < comps && points <= kx_image_max_buffer; c++) points *= unsigned(p->grid_points);
    if (points * 3 > kx_image_max_buffer) return e_limitcheck;
    is->grid_points = static_cast<uint8_t>(p->grid_points);
    is->grid_size = static_cast<uint16_t>(points * 3);
  }
  int code = common_setup(is, st, p->width, p->height, log2_bits, comps, planes, p->m);
  if (code >= 0 && is->grid_size && is->buffer) {
    is->grid = static_cast<uint8_t*>(st->alloc_proc(is->grid_size, 1, grid_client));
    if (is->grid)
      memcpy(is->grid, p->grid, is->grid_size);
    else
      code = e_VMerror;
  }
  if (code < 0) release_buffer(is);
  return code;
}

int kr_imagemask_init(image_state* is, kr_state* st, int width, int height, bool invert, const matrix* m,
                      bool cache_flag) {
  memset(is, 0, sizeof *is);
  is->state = st;
  is->is_mask = 1;
  is->invert = invert;
  is->adjust = cache_flag && st->in_cachedevice ? fixed_one / 4 : 0;
  return common_setup(is, st, width, height, 0, 1, 1, m);
}

uint32_t kr_image_bytes_wanted(const image_state* is) {
  if (is->rows_done >= is->height) return 0;
  return uint32_t(is->height - is->rows_done) * is->bytes_per_row - is->row_fill;
}

void kr_image_release(image_state* is) { release_buffer(is); }

int kr_image_next(image_state* is, const uint8_t* data, uint32_t length) {
  if (is->rows_done >= is->height) return 1;
  if (!is->buffer) return e_undefinedresult;  // a failed image takes no more data
  if (is->planes_received == 0) {
    is->piece_length = length;
  } else if (length != is->piece_length) {
    release_buffer(is);
    return e_undefinedresult;
  }
  is->plane_data[is->planes_received++] = data;
  if (is->planes_received < is->planes) return 0;
  is->planes_received = 0;
  bind(is);
  const unsigned planes = is->planes;
  for (uint32_t pos = 0; pos < length;) {
    const uint32_t g = std::min<uint32_t>(length - pos, is->bytes_per_row - is->row_fill);
    if (is->wide_bits) {
      for (unsigned i = 0; i < planes; i++)
        kx_image_unpack_wide(is, is->buffer + i, is->plane_data[i] + pos, g, planes, is->row_fill);
    } else if (is->unpack) {
      const unsigned first = (unsigned(is->row_fill) * 8 >> is->log2_bits) * planes;
      for (unsigned i = 0; i < planes; i++)
        is->unpack(is->buffer + first + i, is->plane_data[i] + pos, g, planes);
    } else {
      memcpy(is->buffer + is->row_fill, data + pos, g);
    }
    is->row_fill = static_cast<uint16_t>(is->row_fill + g);
    pos += g;
    if (is->row_fill < is->bytes_per_row) break;
    if (is->has_decode) kx_image_decode_row(is);
    int code = is->render(is);
    if (code >= 0 && kp_interrupt_take()) code = e_interrupt;  // Ctrl-C between rows
    if (code < 0) {
      release_buffer(is);
      return code;
    }
    if (++is->rows_done == is->height) {
      release_buffer(is);
      return 1;
    }
    is->row_origin_x += is->row_step.x;
    is->row_origin_y += is->row_step.y;
    is->row_fill = 0;
    select_render(is);
  }
  return 0;
}
