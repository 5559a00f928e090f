// Halftone screens: sampling a spot function, the threshold order, the
// default screen, the phase.
//
// Method: the cell size is the screen period (72 / frequency default user
// units) mapped to device pixels through the device's initial matrix.  Each
// cell pixel centre is mapped into [-1, 1]^2, rotated by the screen angle
// and wrapped back by whole periods, and the spot function's value there
// becomes a 16-bit sample.  A fixed heap sort orders the cells by sample (so that the
// order of equal samples never depends on the library's sort), and every
// cell then becomes the offset of the 16-bit tile word that holds it and
// the bits it owns in that word (all bits of its column modulo the width
// when narrow cells are repeated across 16 pixels).
#include "graphics/halftone.h"

#include <cmath>

#include "graphics/color.h"
#include "graphics/ctm.h"
#include "interp/errors.h"

namespace {

constexpr const char* samples_client = "halftone samples";
constexpr unsigned tile_bytes_limit = 1000;
constexpr int default_cell = 8;

unsigned tile_raster(unsigned width) { return (width + 31) / 32 * 4; }

unsigned block_bytes(unsigned count) { return sizeof(ht_order_block) + count * sizeof(ht_order_entry); }

// The mask of tile column j (0 .. 15) in a little-endian word.
uint16_t column_mask(unsigned j) { return j < 8 ? uint16_t(0x80u >> j) : uint16_t(0x8000u >> (j - 8)); }

struct default_screen {
  ht_order_block head;
  ht_order_entry entries[default_cell * default_cell];
};
default_screen default_order;
bool default_built;

uint16_t sample_of(double value) { return static_cast<uint16_t>(int32_t(value * 32767) + 32767); }

void set_matrix(screen_enum* e, double angle) {
  matrix& m = e->mat;
  kr_make_identity(&m);
  mcoef_set(m.xx, 2.0 / e->width);
  mcoef_set(m.yy, 2.0 / e->height);
  mcoef_set(m.tx, (2.0 / e->width) * 0.5 - 1);
  mcoef_set(m.ty, (2.0 / e->height) * 0.5 - 1);
  kr_matrix_rotate(&m, -angle, &m);
}

// Back into [-1, 1] by whole periods: the rotation turns the cell about
// its corner, so at angles past about 100 degrees points lie more than one
// period outside.
float wrap(float v) {
  if (!(std::fabs(v) < 1e6f)) return 0;
  while (v < -1) v += 2;
  while (v > 1) v -= 2;
  return v;
}

void build_default() {
  screen_enum e{};
  e.width = e.height = default_cell;
  set_matrix(&e, 0);
  ht_order_entry* en = default_order.entries;
  for (int y = 0; y < default_cell; y++)
    for (int x = 0; x < default_cell; x++) {
      float_point p;
      kr_transform_point(x, y, &e.mat, &p);
      en[y * default_cell + x].b = sample_of(kx_default_spot(wrap(p.x), wrap(p.y)));
    }
  for (unsigned i = 0; i < default_cell * default_cell; i++) en[i].a = static_cast<uint16_t>(i);
  kx_sort_samples(en, default_cell * default_cell);
  kx_ht_construct_order(en, default_cell * default_cell, default_cell, default_cell);
  default_order.head.refs = 0;
  default_order.head.count = default_cell * default_cell;
  default_built = true;
}

bool is_default(const halftone* h) { return h->order_block == &default_order.head; }

// Device pixels per default user unit along x (the scale of the initial
// matrix).
double device_scale(const kr_state* st) {
  matrix m;
  kx_state_initial_matrix(st, &m);
  return std::hypot(double(mcoef(m.xx)), double(mcoef(m.xy)));
}

}  // namespace

double kx_default_spot(double x, double y) { return 1 - (x * x + y * y) / 2; }

void kx_halftone_init(halftone* h) {
  if (!default_built) build_default();
  h->frequency = 72.0f / default_cell;
  h->angle = 0;
  h->width = h->height = default_cell;
  h->order_block = &default_order.head;
  h->order = default_order.entries;
  h->order_size = default_cell * default_cell;
}

void kx_halftone_hold(halftone* h) {
  if (h->order_block && h->order_block->refs) h->order_block->refs++;
}

void kx_halftone_drop(halftone* h, kr_free_proc free_proc) {
  ht_order_block* b = h->order_block;
  if (b && b->refs && --b->refs == 0) {
    kx_ht_cache_forget(b->entries());
    free_proc(b, 1, block_bytes(b->count), samples_client);
  }
  h->order_block = nullptr;
  h->order = nullptr;
  h->order_size = 0;
}

void kx_sort_samples(ht_order_entry* e, unsigned n) {
  if (n < 2) return;
  unsigned l = n / 2, r = n - 1;
  for (;;) {
    ht_order_entry v;
    if (l > 0) {
      v = e[--l];
    } else {
      v = e[r];
      e[r] = e[0];
      if (--r == 0) {
        e[0] = v;
        return;
      }
    }
    unsigned i = l, j = 2 * l + 1;
    while (j <= r) {
      if (j < r && e[j].b < e[j + 1].b) j++;
      if (e[j].b > v.b) {
        e[i] = e[j];
        i = j;
        j = 2 * j + 1;
      } else {
        break;
      }
    }
    e[i] = v;
  }
}

int kx_ht_construct_order(ht_order_entry* entries, unsigned n, unsigned width, unsigned height) {
  const unsigned words_per_row = (width + 31) / 32;
  if (height * words_per_row * 4 > tile_bytes_limit) return e_limitcheck;
  kx_ht_cache_forget(nullptr);
  for (unsigned i = 0; i < n; i++) {
    const unsigned c = entries[i].a, x = c % width, y = c / width;
    uint16_t mask = 0;
    if (width > 8) {
      mask = column_mask(x % 16);
    } else {
      for (unsigned j = x; j < 16; j += width) mask |= column_mask(j);
    }
    entries[i].a = static_cast<uint16_t>(((y * 32 * words_per_row + x) >> 4) << 1);
    entries[i].b = mask;
  }
  return 0;
}

int kr_screen_start(screen_enum* e, kr_state* st, double frequency, double angle) {
  if (!(frequency > 0) || !std::isfinite(frequency) || !std::isfinite(angle)) return e_rangecheck;
  const double size = 72.0 / frequency;
  matrix dm;
  kx_state_initial_matrix(st, &dm);
  float_point d;
  kr_transform_distance(size, size, &dm, &d);
  const double dx = std::fabs(std::trunc(double(d.x))), dy = std::fabs(std::trunc(double(d.y)));
  if (!(dx < 65536 && dy < 65536)) return e_rangecheck;
  const unsigned w = dx ? unsigned(dx) : 1, h = dy ? unsigned(dy) : 1;
  if (w * h > 65535) return e_rangecheck;
  // A cell whose tiles cannot be cached would fail once sampled: refuse it
  // before running the spot function for nothing.
  if (h * tile_raster(w) > tile_bytes_limit) return e_limitcheck;
  auto* b = static_cast<ht_order_block*>(st->alloc_proc(1, block_bytes(w * h), samples_client));
  if (!b) return e_VMerror;
  b->refs = 1;
  b->count = static_cast<uint16_t>(w * h);
  b->unused = 0;
  e->frequency = static_cast<float>(frequency);
  e->angle = static_cast<float>(angle);
  e->samples = b;
  e->width = static_cast<uint16_t>(w);
  e->height = static_cast<uint16_t>(h);
  e->x = e->y = 0;
  e->state = st;
  set_matrix(e, angle);
  return 0;
}

int kr_screen_next_point(screen_enum* e, float_point* point) {
  if (!e->samples) return e_undefined;
  if (e->y >= e->height) return kr_screen_install(e);
  kr_transform_point(e->x, e->y, &e->mat, point);
  point->x = wrap(point->x);
  point->y = wrap(point->y);
  return 0;
}

int kr_screen_set_value(screen_enum* e, double value) {
  if (!e->samples || e->y >= e->height) return e_rangecheck;
  if (!(value >= -1 && value <= 1)) return e_rangecheck;
  e->samples->entries()[e->y * e->width + e->x].b = sample_of(value);
  if (++e->x == e->width) e->x = 0, e->y++;
  return 0;
}

int kr_screen_install(screen_enum* e) {
  ht_order_block* b = e->samples;
  if (!b) return e_undefined;
  const unsigned n = b->count;
  ht_order_entry* en = b->entries();
  for (unsigned i = 0; i < n; i++) en[i].a = static_cast<uint16_t>(i);
  kx_sort_samples(en, n);
  int code = kx_ht_construct_order(en, n, e->width, e->height);
  if (code < 0) {
    kr_screen_release(e);
    return code;
  }
  kr_state* st = e->state;
  halftone* h = st->halftone;
  kx_halftone_drop(h, st->free_proc);
  h->frequency = e->frequency;
  h->angle = e->angle;
  h->width = e->width;
  h->height = e->height;
  h->order_block = b;
  h->order = en;
  h->order_size = static_cast<uint16_t>(n);
  e->samples = nullptr;
  kr_sethalftonephase(st, st->ht_phase[0], st->ht_phase[1]);
  // The device colour's level must fit the new cell count.
  (void)kx_remap_color(st);
  return 1;
}

void kr_screen_release(screen_enum* e) {
  if (!e->samples) return;
  e->state->free_proc(e->samples, 1, block_bytes(e->samples->count), samples_client);
  e->samples = nullptr;
}

int kr_setscreen(kr_state* st, double frequency, double angle, kr_spot_proc spot) {
  screen_enum e;
  KR_TRY(kr_screen_start(&e, st, frequency, angle));
  for (;;) {
    float_point p;
    int code = kr_screen_next_point(&e, &p);
    if (code > 0) break;
    if (code >= 0) code = kr_screen_set_value(&e, spot(p.x, p.y));
    if (code < 0) {
      kr_screen_release(&e);
      return code;
    }
  }
  st->screen_proc = spot;
  return 0;
}

int kr_currentscreen(const kr_state* st, float* frequency, float* angle, kr_spot_proc* spot) {
  const halftone* h = st->halftone;
  if (is_default(h)) {
    // The default cell is 8 device pixels on any device.
    *frequency = static_cast<float>(72.0 * device_scale(st) / default_cell);
    *angle = 0;
  } else {
    *frequency = h->frequency;
    *angle = h->angle;
  }
  *spot = st->screen_proc;
  return 0;
}

int kr_sethalftonephase(kr_state* st, int16_t x, int16_t y) {
  st->ht_phase[0] = x;
  st->ht_phase[1] = y;
  const int sizes[2] = {st->halftone->width, st->halftone->height};
  const int phase[2] = {x, y};
  for (int i = 0; i < 2; i++) {
    int r = sizes[i] ? -phase[i] % sizes[i] : 0;
    if (r < 0) r += sizes[i];
    st->ht_offset[i] = static_cast<uint16_t>(r);
  }
  return 0;
}

int kr_currenthalftonephase(const kr_state* st, int16_t* x, int16_t* y) {
  *x = st->ht_phase[0];
  *y = st->ht_phase[1];
  return 0;
}
