// The direct "vga" and "ega" devices: register set-up and byte stores.
//
// Method: every drawing request becomes a set-up of the sequencer's map
// mask and the graphics controller's set/reset, enable set/reset,
// function and bit mask, followed by block transfers (vga_fill_block,
// vga_copy_column) that read each byte, loading the latches with the old
// pixels, and write it.  A fill lets set/reset give every plane the colour
// and the bit mask choose the pixels of the partial first and last bytes.
// A one-bit bitmap is written eight pixels at a time: each destination
// byte is assembled from one or two source bytes, and the colour pair
// decides the set-up (a function of the latches, the source inverted or
// not, set/reset for the planes the two colours agree on, sometimes two
// passes under different map masks).  Requests taller than the transfer
// limit are split into pieces done in turn.
#include "devices/ega_vga_device.h"

#include <cstdio>

#include "devices/device_defaults.h"
#include "devices/screen_view.h"
#include "devices/vga_adapter.h"
#include "interp/errors.h"

namespace {

int saved_mode = -1;

ega_vga_device* ev(device* dev) { return reinterpret_cast<ega_vga_device*>(dev); }

constexpr uint8_t right_mask[8] = {0x00, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE};

// 0: nothing to draw, 1: draw, -1: not wholly inside the screen.
int check(const device* dev, int x, int y, int w, int h) {
  if (w <= 0 || h <= 0) return 0;
  if (x < 0 || y < 0 || x + w > dev->width || y + h > dev->height) return -1;
  return 1;
}

uint32_t offset_of(const ega_vga_device* d, int x, int y) {
  uint32_t off = uint32_t(y) * d->paragraphs_per_line * 16;
  if (d->line_group_factor) off = uint32_t(y / 16) * d->paragraphs_per_line * 16 + d->line_group_factor * (y % 16);
  return off + uint32_t(x / 8);
}

int ev_open(device* dev) {
  vga_adapter* a = vga_screen();
  if (saved_mode < 0) saved_mode = vga_bios_get_mode(a);
  if (!vga_bios_set_mode(a, ev(dev)->bios_mode)) {
    fprintf(stderr, "The %s device needs a graphics adapter with mode 0x%X; this one is %s.\n", dev->name,
            ev(dev)->bios_mode, vga_kind_name(a->kind));
    return e_ioerror;
  }
  if (dev->width != a->width || dev->height != a->height) {
    // A copy made with another size: the screen cannot be that size.
    fprintf(stderr, "The %s screen is %d x %d: it cannot be used at %d x %d.\n", dev->name, a->width, a->height,
            dev->width, dev->height);
    vga_bios_set_mode(a, saved_mode);
    return e_rangecheck;
  }
  vga_map_mask(a, 0xFF);
  return screen_view_sync();
}

int ev_close(device*) {
  screen_view_close();
  if (saved_mode >= 0) vga_bios_set_mode(vga_screen(), saved_mode);
  (void)screen_view_sync();
  return 0;
}

int ev_flush(device*) { return screen_view_sync(); }
int ev_output_page(device*) { return screen_view_page(); }

// Fills the bytes of rows [y, y + h) between pixel columns [x, x + w) in
// the colour that set/reset holds.
void fill_bytes(vga_adapter* a, const ega_vga_device* d, int x, int y, int w, int h) {
  vga_block b{};
  b.dest = offset_of(d, x, y);
  b.dest_stride = d->raster;
  b.rows = static_cast<uint16_t>(h);
  b.bytes = 1;
  b.fill = 0xFF;
  const int s = x & 7;
  if (s + w <= 8) {
    vga_gc(a, gc_bit_mask, w == 8 ? 0xFF : static_cast<uint8_t>(right_mask[w] >> s));
    vga_fill_block(a, &b);
    return;
  }
  int left = w;
  if (s) {
    vga_gc(a, gc_bit_mask, static_cast<uint8_t>(0xFF >> s));
    vga_fill_block(a, &b);
    b.dest++;
    left -= 8 - s;
  }
  if (left >= 8) {
    vga_gc(a, gc_bit_mask, 0xFF);
    b.bytes = static_cast<uint16_t>(left / 8);
    vga_fill_block(a, &b);
    b.dest += b.bytes;
    b.bytes = 1;
  }
  if (left % 8) {
    vga_gc(a, gc_bit_mask, right_mask[left % 8]);
    vga_fill_block(a, &b);
  }
}

void fill_in(vga_adapter* a, const ega_vga_device* d, int x, int y, int w, int h, color_index color) {
  vga_gc(a, gc_set_reset, static_cast<uint8_t>(color & 15));
  vga_gc(a, gc_enable_set_reset, 0x0F);
  fill_bytes(a, d, x, y, w, h);
  vga_gc(a, gc_enable_set_reset, 0);
  vga_gc(a, gc_bit_mask, 0xFF);
}

int ev_fill_rectangle(device* dev, int16_t x, int16_t y, int16_t w, int16_t h, color_index color) {
  if (int ok = check(dev, x, y, w, h); ok <= 0) return ok;
  if (color == no_color) return 0;
  const ega_vga_device* d = ev(dev);
  for (int done = 0; done < h; done += d->max_lines) {
    const int rows = h - done < d->max_lines ? h - done : d->max_lines;
    fill_in(vga_screen(), d, x, y + done, w, rows, color);
  }
  screen_view_tick();
  return 0;
}

// Writes the source bits over the rectangle in the current set-up, eight
// pixels a byte, with invert XORed into the source.
void write_bits(vga_adapter* a, const ega_vga_device* d, const uint8_t* data, int data_x, unsigned raster, int x,
                int y, int w, int h, uint8_t invert) {
  const int first = x / 8, last = (x + w - 1) / 8;
  for (int col = first; col <= last; col++) {
    const int p = col * 8, lo = p > x ? p : x, hi = (p + 8 < x + w ? p + 8 : x + w) - 1;
    uint8_t mask = static_cast<uint8_t>((0xFF >> (lo - p)) & (0xFF << (7 - (hi - p))));
    vga_gc(a, gc_bit_mask, mask);
    const int sb = data_x + p - x;  // source bit under the byte's first pixel
    vga_block b{};
    b.dest = offset_of(d, p, y);
    b.dest_stride = d->raster;
    b.rows = static_cast<uint16_t>(h);
    b.invert = invert;
    if (sb >= 0) {
      b.src = data + sb / 8;
      b.src_stride = static_cast<uint16_t>(raster);
      b.shift = static_cast<uint8_t>(sb & 7);
      b.wide = (data_x + hi - x) / 8 > sb / 8;
      vga_copy_column(a, &b);
      continue;
    }
    // The first byte starts before the source row: its bits all come from
    // the row's first byte, shifted right.  A column of them is made here.
    uint8_t column[1024];
    for (int done = 0; done < h; done += int(sizeof column)) {
      const int rows = h - done < int(sizeof column) ? h - done : int(sizeof column);
      for (int r = 0; r < rows; r++) column[r] = static_cast<uint8_t>(data[size_t(done + r) * raster] >> -sb);
      vga_block c = b;
      c.dest += uint32_t(done) * d->raster;
      c.src = column;
      c.src_stride = 1;
      c.rows = static_cast<uint16_t>(rows);
      vga_copy_column(a, &c);
    }
  }
}

struct mono_pass {
  uint8_t fn, invert, map_mask, set_reset, enable;
};

void run_pass(vga_adapter* a, const ega_vga_device* d, const mono_pass& m, const uint8_t* data, int data_x,
              unsigned raster, int x, int y, int w, int h) {
  vga_map_mask(a, m.map_mask);
  vga_gc(a, gc_set_reset, m.set_reset);
  vga_gc(a, gc_enable_set_reset, m.enable);
  vga_gc(a, gc_data_rotate, m.fn);
  write_bits(a, d, data, data_x, raster, x, y, w, h, m.invert);
}

// The set-up of a colour pair: up to two passes, and whether the rectangle
// is first filled with `one`.
int mono_setup(color_index zero, color_index one, mono_pass pass[2], bool* prefill) {
  const bool zn = zero == no_color, on = one == no_color;
  const uint8_t z = static_cast<uint8_t>(zero & 15), c = static_cast<uint8_t>(one & 15);
  *prefill = false;
  auto p = [](uint8_t fn, bool inv, uint8_t map = 0x0F, uint8_t sr = 0, uint8_t en = 0) {
    return mono_pass{fn, static_cast<uint8_t>(inv ? 0xFF : 0), map, sr, en};
  };
  if (zn && on) return 0;
  if (zn) {
    if (c == 0) return pass[0] = p(gc_and, true), 1;
    if (c == 15) return pass[0] = p(gc_or, false), 1;
    pass[0] = p(gc_and, true);
    pass[1] = p(gc_or, false, c);
    return 2;
  }
  if (z == 0) {
    if (on) return pass[0] = p(gc_and, false), 1;
    if (c == 15) return pass[0] = p(gc_replace, false), 1;
    return pass[0] = p(gc_replace, false, 0x0F, 0, c ^ 0x0F), 1;
  }
  if (z == 15) {
    if (on) return pass[0] = p(gc_or, true), 1;
    if (c == 0) return pass[0] = p(gc_replace, true), 1;
    return pass[0] = p(gc_replace, true, 0x0F, 15, c), 1;
  }
  if (on) {
    pass[0] = p(gc_and, false);
    pass[1] = p(gc_or, true, z);
    return 2;
  }
  const bool z_extra = (z & ~c) != 0, c_extra = (c & ~z) != 0;
  if (z_extra && c_extra) {
    *prefill = true;
    return pass[0] = p(gc_xor, true, z ^ c), 1;
  }
  if (z_extra) return pass[0] = p(gc_replace, true, 0x0F, c, (z ^ c) ^ 0x0F), 1;
  // c has the planes z lacks, or the two are the same colour.
  return pass[0] = p(gc_replace, false, 0x0F, z, (z ^ c) ^ 0x0F), 1;
}

int ev_copy_mono(device* dev, const uint8_t* data, int16_t data_x, uint16_t raster, int16_t x, int16_t y, int16_t w,
                 int16_t h, color_index zero, color_index one) {
  if (int ok = check(dev, x, y, w, h); ok <= 0) return ok;
  if (data_x < 0) return -1;
  mono_pass pass[2];
  bool prefill;
  const int passes = mono_setup(zero, one, pass, &prefill);
  if (passes == 0) return 0;
  vga_adapter* a = vga_screen();
  const ega_vga_device* d = ev(dev);
  for (int done = 0; done < h; done += d->max_lines) {
    const int rows = h - done < d->max_lines ? h - done : d->max_lines;
    const uint8_t* src = data + size_t(done) * raster;
    if (prefill) fill_in(a, d, x, y + done, w, rows, one);
    for (int i = 0; i < passes; i++) run_pass(a, d, pass[i], src, data_x, raster, x, y + done, w, rows);
  }
  vga_gc(a, gc_data_rotate, gc_replace);
  vga_gc(a, gc_enable_set_reset, 0);
  vga_gc(a, gc_bit_mask, 0xFF);
  vga_map_mask(a, 0xFF);
  screen_view_tick();
  return 0;
}

int ev_copy_color(device* dev, const uint8_t* data, int16_t data_x, uint16_t raster, int16_t x, int16_t y, int16_t w,
                  int16_t h) {
  if (int ok = check(dev, x, y, w, h); ok <= 0) return ok;
  if (data_x < 0) return -1;
  vga_adapter* a = vga_screen();
  const ega_vga_device* d = ev(dev);
  vga_gc(a, gc_mode, 2);
  for (int r = 0; r < h; r++) {
    const uint8_t* row = data + size_t(r) * raster;
    for (int i = 0; i < w; i++) {
      const int n = data_x + i, px = x + i;
      const uint8_t nibble = static_cast<uint8_t>(n & 1 ? row[n / 2] & 15 : row[n / 2] >> 4);
      vga_gc(a, gc_bit_mask, static_cast<uint8_t>(0x80 >> (px & 7)));
      const uint32_t off = offset_of(d, px, y + r);
      (void)vga_read(a, off);
      vga_write(a, off, nibble);
    }
  }
  vga_gc(a, gc_mode, 0);
  vga_gc(a, gc_bit_mask, 0xFF);
  screen_view_tick();
  return 0;
}

int ev_tile_rectangle(device* dev, const tile_bitmap* tile, int16_t x, int16_t y, int16_t w, int16_t h,
                      color_index color0, color_index color1, int16_t phase_x, int16_t phase_y) {
  if (tile->width % 8 || tile->width == 0 || tile->height == 0 || color0 == no_color || color1 == no_color ||
      phase_x || phase_y)
    return -1;
  if (int ok = check(dev, x, y, w, h); ok <= 0) return ok;
  vga_adapter* a = vga_screen();
  const ega_vga_device* d = ev(dev);
  const uint8_t c0 = static_cast<uint8_t>(color0 & 15), c1 = static_cast<uint8_t>(color1 & 15);
  const uint8_t inverted = c0 & ~c1 & 15;  // planes whose pixels are the tile's 0 bits
  const int tw = tile->width, th = tile->height;
  const int first = x / 8, last = (x + w - 1) / 8;
  for (int pass = 0; pass < (inverted ? 2 : 1); pass++) {
    vga_map_mask(a, pass ? inverted : static_cast<uint8_t>(~inverted & 15));
    vga_gc(a, gc_set_reset, c1);
    vga_gc(a, gc_enable_set_reset, pass ? 0 : static_cast<uint8_t>(~(c0 ^ c1) & 15));
    for (int col = first; col <= last; col++) {
      const int p = col * 8, lo = p > x ? p : x, hi = (p + 8 < x + w ? p + 8 : x + w) - 1;
      vga_gc(a, gc_bit_mask, static_cast<uint8_t>((0xFF >> (lo - p)) & (0xFF << (7 - (hi - p)))));
      const int tile_byte = (p % tw) / 8;
      int row = y, ty = y % th;
      while (row < y + h) {
        const int rows = y + h - row < th - ty ? y + h - row : th - ty;
        vga_block b{};
        b.dest = offset_of(d, p, row);
        b.dest_stride = d->raster;
        b.src = tile->data + size_t(ty) * tile->raster + tile_byte;
        b.src_stride = tile->raster;
        b.rows = static_cast<uint16_t>(rows);
        b.invert = pass ? 0xFF : 0;
        vga_copy_column(a, &b);
        row += rows;
        ty = 0;
      }
    }
  }
  vga_gc(a, gc_enable_set_reset, 0);
  vga_gc(a, gc_bit_mask, 0xFF);
  vga_map_mask(a, 0xFF);
  screen_view_tick();
  return 0;
}

const device_procs ev_procs = dev_complete_procs({
    .open = ev_open,
    .flush = ev_flush,
    .output_page = ev_output_page,
    .close = ev_close,
    .rgb_to_color = ega_vga_rgb_to_color,
    .color_to_rgb = ega_vga_color_to_rgb,
    .fill_rectangle = ev_fill_rectangle,
    .tile_rectangle = ev_tile_rectangle,
    .copy_mono = ev_copy_mono,
    .copy_color = ev_copy_color,
});

constexpr ega_vga_device make(const char* name, int16_t height, uint16_t mode) {
  ega_vga_device d{};
  d.dev.record_size = sizeof(ega_vga_device);
  d.dev.procs = &ev_procs;
  d.dev.name = name;
  d.dev.width = 640;
  d.dev.height = height;
  d.dev.x_resolution = 480.0f / 11;
  d.dev.y_resolution = float(height) / 11;
  d.dev.is_color = 1;
  d.dev.max_rgb_value = 3;
  d.dev.depth = 4;
  d.raster = 80;
  d.paragraphs_per_line = 5;
  d.max_lines = 818;
  d.bios_mode = mode;
  return d;
}

}  // namespace

const ega_vga_device vga_device_template = make("vga", 480, 0x12);
const ega_vga_device ega_device_template = make("ega", 350, 0x10);

color_index ega_vga_rgb_to_color(device*, uint16_t r, uint16_t g, uint16_t b) {
  return ((r >> 1 & 1) << 2) | ((g >> 1 & 1) << 1) | (b >> 1 & 1) | (((g | (r & b)) & 1) << 3);
}

int ega_vga_color_to_rgb(device*, color_index c, uint16_t rgb[3]) {
  const uint16_t i = c >> 3 & 1;
  rgb[0] = static_cast<uint16_t>(2 * (c >> 2 & 1) + i);
  rgb[1] = static_cast<uint16_t>(2 * (c >> 1 & 1) + i);
  rgb[2] = static_cast<uint16_t>(2 * (c & 1) + i);
  return 0;
}

int ega_vga_saved_mode() { return saved_mode; }
