// Recording pattern cells: the cell device and the geometry of a cell.
//
// The cell device keeps one 32-bit colour index per pixel, in a buffer of
// its recording (not in the device record, which PostScript can hold on to
// with currentdevice): every drawing procedure finds its recording by
// number among those under way and does nothing once the recording is over.
// Colours map through the target device, so the indices are the target's.
// Its own pixel format, for copy_color, is those indices, 4 bytes each.
//
// The geometry follows from the pattern matrix: the BBox's device box gives
// the cell's pixels, the steps' device vectors the lattice (graphics/
// pattern.h).  At the end the recording becomes a tile (pattern_tile.cpp).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "devices/device_defaults.h"
#include "graphics/pattern.h"
#include "graphics/pattern_internal.h"
#include "graphics/pattern_tile.h"
#include "interp/errors.h"

namespace {

struct cell_device {
  device dev;
  uint32_t id;
};

struct recording {
  uint32_t id;
  uint32_t handle;
  kx_pattern_key key;
  device* target;  // colours map through it while the recording is under way
  kr_bitmap_format format;  // of the bitmap behind target, when it has one
  kx_cell cell;    // the pixels and the placements
};

recording* live[kx_pattern_max_nesting];
int live_count;
uint32_t next_id;

recording* recording_of(device* dev) {
  const uint32_t id = reinterpret_cast<cell_device*>(dev)->id;
  for (int i = live_count; i-- > 0;)
    if (live[i]->id == id) return live[i];
  return nullptr;
}

uint32_t* pixels_at(recording* r, int x, int y) { return r->cell.px + size_t(y) * r->cell.w + x; }

bool inside(const recording* r, int x, int y, int w, int h) {
  return w > 0 && h > 0 && x >= 0 && y >= 0 && x + w <= r->cell.w && y + h <= r->cell.h;
}

int cell_fill_rectangle(device* dev, int16_t x, int16_t y, int16_t w, int16_t h, color_index c) {
  recording* r = recording_of(dev);
  if (!r || c == no_color || !inside(r, x, y, w, h)) return 0;
  for (int j = 0; j < h; j++) {
    uint32_t* p = pixels_at(r, x, y + j);
    for (int i = 0; i < w; i++) p[i] = c;
  }
  return 0;
}

int cell_copy_mono(device* dev, const uint8_t* data, int16_t data_x, uint16_t raster, int16_t x, int16_t y,
                   int16_t w, int16_t h, color_index zero, color_index one) {
  recording* r = recording_of(dev);
  if (!r || !inside(r, x, y, w, h)) return 0;
  for (int j = 0; j < h; j++) {
    const uint8_t* row = data + size_t(j) * raster;
    uint32_t* p = pixels_at(r, x, y + j);
    for (int i = 0; i < w; i++) {
      const int b = data_x + i;
      const color_index c = (row[b >> 3] & (0x80 >> (b & 7))) ? one : zero;
      if (c != no_color) p[i] = c;
    }
  }
  return 0;
}

int cell_copy_color(device* dev, const uint8_t* data, int16_t data_x, uint16_t raster, int16_t x, int16_t y,
                    int16_t w, int16_t h) {
  recording* r = recording_of(dev);
  if (!r || !inside(r, x, y, w, h)) return 0;
  for (int j = 0; j < h; j++) memcpy(pixels_at(r, x, y + j), data + size_t(j) * raster + size_t(data_x) * 4, size_t(w) * 4);
  return 0;
}

color_index cell_rgb_to_color(device* dev, uint16_t red, uint16_t green, uint16_t blue) {
  recording* r = recording_of(dev);
  if (!r) return 0;
  return dev_proc_rgb_to_color(r->target)(r->target, red, green, blue);
}

int cell_color_to_rgb(device* dev, color_index c, uint16_t rgb[3]) {
  recording* r = recording_of(dev);
  if (!r) {
    rgb[0] = rgb[1] = rgb[2] = 0;
    return 0;
  }
  return dev_proc_color_to_rgb(r->target)(r->target, c, rgb);
}

int refuse_trapezoid(device*, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, color_index) { return -1; }
int refuse_line(device*, int16_t, int16_t, int16_t, int16_t, color_index) { return -1; }
int refuse_tile(device*, const tile_bitmap*, int16_t, int16_t, int16_t, int16_t, color_index, color_index, int16_t,
                int16_t) {
  return -1;
}

const device_procs cell_procs = dev_complete_procs({
    .rgb_to_color = cell_rgb_to_color,
    .color_to_rgb = cell_color_to_rgb,
    .fill_rectangle = cell_fill_rectangle,
    .tile_rectangle = refuse_tile,
    .copy_mono = cell_copy_mono,
    .copy_color = cell_copy_color,
    .draw_line = refuse_line,
    .fill_trapezoid = refuse_trapezoid,
});

bool finite_all(const double* v, int n) {
  for (int i = 0; i < n; i++)
    if (!std::isfinite(v[i])) return false;
  return true;
}

// The cell's pixels and placements from the geometry.
int plan(const kx_pattern_geometry* g, kx_cell* c) {
  const double* m = g->m;
  if (!finite_all(m, 6) || !finite_all(g->bbox, 4) || !std::isfinite(g->xstep) || !std::isfinite(g->ystep) ||
      g->xstep == 0 || g->ystep == 0)
    return e_rangecheck;
  const double big = 1e7;
  if (std::fabs(m[4]) > big || std::fabs(m[5]) > big) return e_rangecheck;
  double lo_x = INFINITY, lo_y = INFINITY, hi_x = -INFINITY, hi_y = -INFINITY;
  for (int i = 0; i < 4; i++) {
    const double px = g->bbox[i & 1 ? 2 : 0], py = g->bbox[i & 2 ? 3 : 1];
    const double dx = m[0] * px + m[2] * py + m[4], dy = m[1] * px + m[3] * py + m[5];
    lo_x = std::fmin(lo_x, dx), hi_x = std::fmax(hi_x, dx);
    lo_y = std::fmin(lo_y, dy), hi_y = std::fmax(hi_y, dy);
  }
  if (!(hi_x - lo_x < 32767 && hi_y - lo_y < 32767) || std::fabs(lo_x) > big || std::fabs(lo_y) > big)
    return e_limitcheck;
  c->ox = int(std::floor(lo_x)), c->oy = int(std::floor(lo_y));
  c->w = int(std::ceil(hi_x)) - c->ox, c->h = int(std::ceil(hi_y)) - c->oy;
  if (c->w < 1) c->w = 1;
  if (c->h < 1) c->h = 1;
  if (uint64_t(c->w) * uint64_t(c->h) > kx_pattern_max_cell) return e_limitcheck;
  const double v1x = m[0] * g->xstep, v1y = m[1] * g->xstep, v2x = m[2] * g->ystep, v2y = m[3] * g->ystep;
  c->v[0] = v1x, c->v[1] = v1y, c->v[2] = v2x, c->v[3] = v2y;
  const double det = std::fabs(v1x * v2y - v1y * v2x);
  const double eps = 1e-3;
  double sx = 0, sy = 0;
  if (std::fabs(v1y) < eps && std::fabs(v2x) < eps)
    sx = std::fabs(v1x), sy = std::fabs(v2y);
  else if (std::fabs(v1x) < eps && std::fabs(v2y) < eps)
    sx = std::fabs(v2x), sy = std::fabs(v1y);
  c->grid = false;
  if (sx > 0 && sy > 0 && sx < 32767 && sy < 32767) {
    const int tw = std::max(1, int(std::lround(sx))), th = std::max(1, int(std::lround(sy)));
    if (uint64_t(tw) * uint64_t(th) <= kx_pattern_max_cell) {
      c->grid = true, c->tw = tw, c->th = th;
      return 0;
    }
  }
  // Copies at lattice points: bounded overlap, so that painting a pixel
  // visits a bounded number of copies.
  if (!(det > 0) || double(c->w) * c->h / det > kx_pattern_max_overlap) return e_limitcheck;
  return 0;
}

void free_recording(recording* r) {
  std::free(r->cell.px);
  std::free(r);
}

}  // namespace

uint32_t kx_pattern_cell_id(const device* dev) {
  return dev && dev->procs == &cell_procs ? reinterpret_cast<const cell_device*>(dev)->id : 0;
}

bool kr_is_pattern_cell_device(const device* dev) { return dev && dev->procs == &cell_procs; }

int kr_pattern_cell_begin(kr_state* st, uint32_t handle, const kx_pattern_geometry* g, kr_alloc_proc alloc,
                          device** out, double cell_matrix[6]) {
  device* target = st->device ? st->device->dev : nullptr;
  if (!target) return e_undefined;
  if (live_count >= kx_pattern_max_nesting) return e_limitcheck;
  kx_cell c{};
  KR_TRY(plan(g, &c));
  c.uncoloured = g->uncoloured;
  auto* r = static_cast<recording*>(std::calloc(1, sizeof(recording)));
  const size_t n = size_t(c.w) * size_t(c.h);
  c.px = static_cast<uint32_t*>(std::malloc(n * sizeof(uint32_t)));
  auto* cd = static_cast<cell_device*>(alloc(1, sizeof(cell_device), "pattern cell"));
  if (!r || !c.px || !cd) {
    std::free(r);
    std::free(c.px);
    return e_VMerror;
  }
  for (size_t i = 0; i < n; i++) c.px[i] = no_color;
  r->id = ++next_id;
  if (r->id == 0) r->id = ++next_id;
  r->handle = handle;
  kx_pattern_key_of(st, &r->key);
  r->target = target;
  (void)kr_page_bitmap(target, &r->format);
  r->cell = c;
  memset(cd, 0, sizeof *cd);
  cd->dev.record_size = sizeof(cell_device);
  cd->dev.procs = &cell_procs;
  cd->dev.name = "pattern cell";
  cd->dev.width = int16_t(c.w);
  cd->dev.height = int16_t(c.h);
  cd->dev.x_resolution = target->x_resolution;
  cd->dev.y_resolution = target->y_resolution;
  cd->dev.is_color = target->is_color;
  cd->dev.max_rgb_value = target->max_rgb_value;
  cd->dev.depth = target->depth;
  cd->dev.is_open = 1;  // nothing to open, and no erasing: unpainted pixels stay clear
  cd->id = r->id;
  live[live_count++] = r;
  *out = &cd->dev;
  const double* m = g->m;
  cell_matrix[0] = m[0], cell_matrix[1] = m[1], cell_matrix[2] = m[2], cell_matrix[3] = m[3];
  cell_matrix[4] = m[4] - c.ox, cell_matrix[5] = m[5] - c.oy;
  return 0;
}

int kr_pattern_cell_end() {
  if (live_count == 0) return e_undefined;
  recording* r = live[--live_count];
  void* tile = nullptr;
  size_t bytes = 0;
  int code = kx_pattern_make_tile(&r->cell, &tile, &bytes);
  if (code >= 0) kx_pattern_tile_prepare(tile, r->format, &bytes);
  if (code >= 0) code = kx_pattern_store_key(r->handle, r->key, kx_pattern_tile_paint, tile, bytes, kx_pattern_tile_free);
  free_recording(r);
  return code;
}

void kr_pattern_cell_abort() {
  if (live_count > 0) free_recording(live[--live_count]);
}

bool kr_pattern_cell_recording(uint32_t handle) {
  for (int i = 0; i < live_count; i++)
    if (live[i]->handle == handle) return true;
  return false;
}

int kr_pattern_cell_depth() { return live_count; }

void kx_pattern_cells_reset() {
  while (live_count > 0) kr_pattern_cell_abort();
}

int kr_pattern_cell_take(kx_cell* out) {
  if (live_count == 0) return e_undefined;
  recording* r = live[--live_count];
  *out = r->cell;
  std::free(r);
  return 0;
}
