// The command list's recorder: reserving room for commands and the four
// recorded drawing procedures.
//
// Method.  Every drawing call is cut at band boundaries; for each band the
// part inside it is recorded against the band's state (the colours, tile,
// phase and last rectangle the player will have reached), so that a
// colour is written only when it changes and a rectangle usually takes two
// or four bytes as a difference from the last one.  Commands of the band
// being extended go into one block; another band starts a new block, linked
// after its last.  When the command area cannot take a command, or the
// segment's data would pass 65535 bytes, the lists are written out as one
// segment and the area starts empty again; the band states stay, since the
// player carries its state from segment to segment.
#include <cstring>

#include "devices/clist_internal.h"
#include "devices/device_defaults.h"
#include "interp/errors.h"
#include "platform/kp.h"

namespace {

clist_device* clist_of(device* dev) { return reinterpret_cast<clist_device*>(dev); }

uint32_t offset_of(const clist_device* cl, const uint8_t* p) { return static_cast<uint32_t>(p - cl->buffer); }

// The largest command that an empty command area takes.
uint32_t max_command(const clist_device* cl) {
  const uint32_t area = static_cast<uint32_t>(cl->cmd_end - cl->cmd_start) - 10;
  const uint32_t segment = clist_max_segment - cl->band_count;
  return area < segment ? area : segment;
}

// Room for n bytes at the end of band b's list.
int reserve(clist_device* cl, int b, uint32_t n, uint8_t** out) {
  if (n > max_command(cl)) return e_limitcheck;
  if (uint32_t(cl->cmd_end - cl->cmd_next) < n + 10 || cl->segment_total + n > clist_max_segment)
    KR_TRY(clist_flush_commands(cl));
  clist_band* band = clist_band_at(cl, b);
  if (cl->current == b) {
    uint8_t* block = cl->buffer + band->last;
    put16(block + 4, get16(block + 4) + n);
  } else {
    const uint32_t off = (offset_of(cl, cl->cmd_next) + 3) & ~3u;
    uint8_t* block = cl->buffer + off;
    put32(block, 0);
    put16(block + 4, n);
    if (band->last)
      put32(cl->buffer + band->last, off);
    else
      band->first = off;
    band->last = off;
    cl->current = b;
    cl->cmd_next = block + clist_block_header;
  }
  *out = cl->cmd_next;
  cl->cmd_next += n;
  band->total = static_cast<uint16_t>(band->total + n);
  cl->segment_total += n;
  return 0;
}

int record_bytes(clist_device* cl, int b, const uint8_t* bytes, uint32_t n) {
  uint8_t* p;
  KR_TRY(reserve(cl, b, n, &p));
  memcpy(p, bytes, n);
  return 0;
}

// A colour change: colours -1 .. 13 take one byte.
int record_color(clist_device* cl, int b, uint8_t base, color_index c, uint32_t* current) {
  if (c == *current) return 0;
  const auto v = static_cast<int32_t>(c);
  uint8_t cmd[5] = {base};
  uint32_t n = 1;
  if (v >= -1 && v <= 13) {
    cmd[0] = static_cast<uint8_t>(base + v + 2);
  } else {
    put32(cmd + 1, c);
    n = 5;
  }
  KR_TRY(record_bytes(cl, b, cmd, n));
  *current = c;
  return 0;
}

int record_colors(clist_device* cl, int b, color_index c0, color_index c1) {
  clist_band* band = clist_band_at(cl, b);
  uint32_t v0 = band->color0, v1 = band->color1;
  KR_TRY(record_color(cl, b, 0x00, c0, &v0));
  band->color0 = v0;
  KR_TRY(record_color(cl, b, 0x10, c1, &v1));
  band->color1 = v1;
  return 0;
}

// A rectangle against the band's last one, base 0x40 (fill) or 0x70 (tile),
// written straight into the band's list.
int record_rect(clist_device* cl, int b, uint8_t base, int x, int y, int w, int h) {
  clist_band* band = clist_band_at(cl, b);
  const int dx = x - band->x, dy = y - band->y, dw = w - band->w, dh = h - band->h;
  auto small = [](int v) { return unsigned(v + 8) < 16; };
  auto byte = [](int v) { return unsigned(v + 128) < 256; };
  uint8_t* p;
  if (dh == 0 && small(dx) && small(dy) && small(dw)) {
    KR_TRY(reserve(cl, b, 2, &p));
    p[0] = static_cast<uint8_t>(base + 0x28 + dw);
    p[1] = static_cast<uint8_t>((dx + 8) << 4 | (dy + 8));
  } else if (byte(dx) && byte(dy) && byte(dw) && byte(dh)) {
    const bool short_form = dh + 8 >= 1 && dh + 8 <= 15;
    KR_TRY(reserve(cl, b, short_form ? 4 : 5, &p));
    p[0] = static_cast<uint8_t>(short_form ? base + 0x10 + dh + 8 : base + 0x10);
    p[1] = static_cast<uint8_t>(dx + 128), p[2] = static_cast<uint8_t>(dy + 128);
    p[3] = static_cast<uint8_t>(dw + 128);
    if (!short_form) p[4] = static_cast<uint8_t>(dh + 128);
  } else {
    KR_TRY(reserve(cl, b, 9, &p));
    p[0] = base;
    put16(p + 1, x), put16(p + 3, y), put16(p + 5, w), put16(p + 7, h);
  }
  band->x = static_cast<int16_t>(x), band->y = static_cast<int16_t>(y);
  band->w = static_cast<int16_t>(w), band->h = static_cast<int16_t>(h);
  return 0;
}

// 0 nothing to draw, 1 draw, -1 not wholly on the page (as a memory device
// answers, so that both routes fail alike).
int check_rect(const clist_device* cl, int x, int y, int w, int h) {
  if (w <= 0 || h <= 0) return 0;
  if (x < 0 || y < 0 || x + w > cl->dev.width || y + h > cl->dev.height) return -1;
  return 1;
}

// Calls f(band, first row, rows) for each band part of rows [y, y + h).
template <class F>
int each_band(const clist_device* cl, int y, int h, F f) {
  const int bh = cl->band_height;
  for (int row = y, end = y + h; row < end;) {
    const int b = row / bh;
    const int stop = (b + 1) * bh < end ? (b + 1) * bh : end;
    KR_TRY(f(b, row, stop - row));
    row = stop;
  }
  return 0;
}

// The file starts afresh: everything recorded so far is hidden.
int start_afresh(clist_device* cl) {
  KR_TRY(kp_truncate_file(cl->file) == 0 ? 0 : e_ioerror);
  clist_init_bands(cl);
  clist_empty_lists(cl);
  cl->tile_generation++;
  cl->erased = 1;
  return 0;
}

int clist_fill_rectangle(device* dev, int16_t x, int16_t y, int16_t w, int16_t h, color_index color) {
  clist_device* cl = clist_of(dev);
  if (int ok = check_rect(cl, x, y, w, h); ok <= 0) return ok;
  if (x == 0 && y == 0 && w == dev->width && h == dev->height) KR_TRY(start_afresh(cl));
  return each_band(cl, y, h, [&](int b, int row, int rows) {
    clist_band* band = clist_band_at(cl, b);
    if (band->color1 != color) {
      uint32_t v1 = band->color1;
      KR_TRY(record_color(cl, b, 0x10, color, &v1));
      band->color1 = v1;
    }
    return record_rect(cl, b, 0x40, x, row, w, rows);
  });
}

// The band has the tile when the tile area holds it for the band and its
// bits are those given.
bool band_has_tile(const clist_device* cl, const clist_band* band, const tile_bitmap* t, uint32_t bytes) {
  return band->tile_generation != 0 && band->tile_generation == cl->tile_generation &&
         band->tile_raster == t->raster && band->tile_width == t->width && band->tile_height == t->height &&
         memcmp(cl->tile_area, t->data, bytes) == 0;
}

int record_tile(clist_device* cl, int b, const tile_bitmap* t, uint32_t bytes) {
  clist_band* band = clist_band_at(cl, b);
  if (band_has_tile(cl, band, t, bytes)) return 0;
  uint8_t* p;
  KR_TRY(reserve(cl, b, 7 + bytes, &p));
  p[0] = 0x20;
  put16(p + 1, t->raster), put16(p + 3, t->width), put16(p + 5, t->height);
  memcpy(p + 7, t->data, bytes);
  band->tile_raster = t->raster, band->tile_width = t->width, band->tile_height = t->height;
  band->tile_generation = 0;
  if (bytes <= cl->tile_area_size) {
    // Every other band's claim on the tile area is void.
    if (++cl->tile_generation == 0) cl->tile_generation = 1;
    memcpy(cl->tile_area, t->data, bytes);
    band->tile_generation = cl->tile_generation;
  }
  return 0;
}

int clist_tile_rectangle(device* dev, const tile_bitmap* tile, int16_t x, int16_t y, int16_t w, int16_t h,
                         color_index color0, color_index color1, int16_t phase_x, int16_t phase_y) {
  clist_device* cl = clist_of(dev);
  if (int ok = check_rect(cl, x, y, w, h); ok <= 0) return ok;
  const uint32_t bytes = uint32_t(tile->raster) * tile->height;
  // A tile too large for a command is tiled by the caller, as copies.
  if (tile->width == 0 || tile->height == 0 || 7 + bytes > max_command(cl)) return -1;
  return each_band(cl, y, h, [&](int b, int row, int rows) {
    KR_TRY(record_colors(cl, b, color0, color1));
    clist_band* band = clist_band_at(cl, b);
    if (band->phase_x != phase_x || band->phase_y != phase_y) {
      uint8_t cmd[5] = {0x30};
      put16(cmd + 1, phase_x), put16(cmd + 3, phase_y);
      KR_TRY(record_bytes(cl, b, cmd, 5));
      band->phase_x = phase_x, band->phase_y = phase_y;
    }
    KR_TRY(record_tile(cl, b, tile, bytes));
    return record_rect(cl, b, 0x70, x, row, w, rows);
  });
}

// A copy keeps, of each source row, only the bytes that hold the pixels
// drawn; rows go in pieces that fit one command.
int record_copy(clist_device* cl, uint8_t op, const uint8_t* data, int data_x, unsigned raster, int x, int y,
                int w, int h, color_index zero, color_index one) {
  if (int ok = check_rect(cl, x, y, w, h); ok <= 0) return ok;
  if (data_x < 0) return -1;
  const int depth = op == 0xA0 ? 1 : cl->dev.depth;
  uint32_t skip, row_bytes;
  int dx;
  if (depth == 1) {
    skip = uint32_t(data_x) / 8, dx = data_x % 8, row_bytes = (uint32_t(dx) + w + 7) / 8;
  } else {
    skip = uint32_t(data_x) * (depth / 8), dx = 0, row_bytes = uint32_t(w) * (depth / 8);
  }
  const uint32_t most = max_command(cl);
  if (13 + row_bytes > most) return e_limitcheck;
  const int rows_per_command = static_cast<int>((most - 13) / row_bytes);
  return each_band(cl, y, h, [&](int b, int row, int rows) {
    if (op == 0xA0) KR_TRY(record_colors(cl, b, zero, one));
    for (int done = 0; done < rows;) {
      const int n = rows - done < rows_per_command ? rows - done : rows_per_command;
      uint8_t* p;
      KR_TRY(reserve(cl, b, 13 + row_bytes * n, &p));
      p[0] = op;
      put16(p + 1, x), put16(p + 3, row + done), put16(p + 5, w), put16(p + 7, n);
      put16(p + 9, dx), put16(p + 11, row_bytes);
      const uint8_t* src = data + size_t(row + done - y) * raster + skip;
      for (int r = 0; r < n; r++) memcpy(p + 13 + r * row_bytes, src + size_t(r) * raster, row_bytes);
      clist_band* band = clist_band_at(cl, b);
      band->x = static_cast<int16_t>(x), band->y = static_cast<int16_t>(row + done);
      band->w = static_cast<int16_t>(w), band->h = static_cast<int16_t>(n);
      done += n;
    }
    return 0;
  });
}

int clist_copy_mono(device* dev, const uint8_t* data, int16_t data_x, uint16_t raster, int16_t x, int16_t y,
                    int16_t w, int16_t h, color_index zero, color_index one) {
  return record_copy(clist_of(dev), 0xA0, data, data_x, raster, x, y, w, h, zero, one);
}

int clist_copy_color(device* dev, const uint8_t* data, int16_t data_x, uint16_t raster, int16_t x, int16_t y,
                     int16_t w, int16_t h) {
  return record_copy(clist_of(dev), 0xB0, data, data_x, raster, x, y, w, h, no_color, no_color);
}

// The target's colours and matrix are the page's.
void clist_initial_matrix(device* dev, matrix* out) {
  device* t = clist_of(dev)->target;
  dev_proc_initial_matrix(t)(t, out);
}
color_index clist_rgb_to_color(device* dev, uint16_t r, uint16_t g, uint16_t b) {
  device* t = clist_of(dev)->target;
  return dev_proc_rgb_to_color(t)(t, r, g, b);
}
int clist_color_to_rgb(device* dev, color_index c, uint16_t rgb[3]) {
  device* t = clist_of(dev)->target;
  return dev_proc_color_to_rgb(t)(t, c, rgb);
}

const device_procs clist_procs = dev_complete_procs({
    .open = clist_open,
    .initial_matrix = clist_initial_matrix,
    .rgb_to_color = clist_rgb_to_color,
    .color_to_rgb = clist_color_to_rgb,
    .fill_rectangle = clist_fill_rectangle,
    .tile_rectangle = clist_tile_rectangle,
    .copy_mono = clist_copy_mono,
    .copy_color = clist_copy_color,
});

clist_device make_template() {
  clist_device cl{};
  cl.dev.record_size = sizeof(clist_device);
  cl.dev.procs = &clist_procs;
  cl.dev.name = "command list";
  cl.dev.x_resolution = cl.dev.y_resolution = 1.0f;
  cl.current = -1;
  cl.first_line = cl.end_line = -1;
  return cl;
}

const clist_device prototype = make_template();

}  // namespace

const clist_device* clist_template() { return &prototype; }
