// The byte-per-component memory devices: "image(8)" (palette), "image(24)"
// and "image(32)" (true colour).
//
// Method: a pixel is bytes_per_pixel bytes laid out as its colour requires
// (the palette index; red, green, blue; or 0, red, green, blue).  A fill
// stores each row from a pattern of whole pixels (a memset when all the
// pixel's bytes are equal, as for black and white); whole lines without
// padding are filled as one run.
// copy_mono walks the source bits pixel by pixel, leaving the pixels of a
// no_color untouched.  copy_color copies rows of device pixels.
#include <cstring>

#include "devices/device_defaults.h"
#include "devices/mem_internal.h"

namespace {

// The bytes of colour c in the pixel format of a depth; false for a colour
// that leaves pixels untouched.
bool pixel_bytes(int depth, color_index c, uint8_t out[4]) {
  switch (depth) {
    case 8:
      if ((c & 0xFFFF) == 0xFFFF) return false;
      out[0] = static_cast<uint8_t>(c);
      return true;
    case 24:
      if (c == no_color) return false;
      out[0] = static_cast<uint8_t>(c >> 8), out[1] = static_cast<uint8_t>(c >> 16);
      out[2] = static_cast<uint8_t>(c >> 24);
      return true;
    default:
      if (c == no_color) return false;
      for (int i = 0; i < 4; i++) out[i] = static_cast<uint8_t>(c >> (8 * i));
      return true;
  }
}

// Stores a run of pixels from a 48-byte pattern (16 pixels of 3 bytes, 12
// of 4): whole-pattern stores, so a fill costs about what memset does.
void fill_run(uint8_t* p, size_t run, const uint8_t* pattern) {
  size_t off = 0;
  for (; off + 48 <= run; off += 48) memcpy(p + off, pattern, 48);
  memcpy(p + off, pattern, run - off);
}

int byte_fill_rectangle(device* dev, int16_t x, int16_t y, int16_t w, int16_t h, color_index color) {
  memory_device* md = mem_device_of(dev);
  const int bpp = dev->depth / 8;
  uint8_t px[4];
  if (!pixel_bytes(dev->depth, color, px)) return 0;
  if (int ok = mem_check_rect(dev, x, y, w, h); ok <= 0) return ok;
  // Whole lines without padding are one long run: lines are contiguous.
  const bool whole = x == 0 && w == dev->width && size_t(md->raster) == size_t(w) * bpp;
  const size_t run = whole ? size_t(md->raster) * h : size_t(w) * bpp;
  const int rows = whole ? 1 : h;
  bool same = true;
  for (int i = 1; i < bpp; i++) same = same && px[i] == px[0];
  uint8_t pattern[48];
  if (!same)
    for (size_t i = 0; i < 48 && i < run; i++) pattern[i] = px[i % bpp];
  for (int r = 0; r < rows; r++) {
    uint8_t* p = mem_row(md, y + r) + size_t(x) * bpp;
    if (same)
      memset(p, px[0], run);
    else
      fill_run(p, run, pattern);
  }
  return 0;
}

int byte_copy_mono(device* dev, const uint8_t* data, int16_t data_x, uint16_t raster, int16_t x, int16_t y,
                   int16_t w, int16_t h, color_index zero, color_index one) {
  memory_device* md = mem_device_of(dev);
  const int bpp = dev->depth / 8;
  uint8_t px0[4], px1[4];
  const bool paint0 = pixel_bytes(dev->depth, zero, px0), paint1 = pixel_bytes(dev->depth, one, px1);
  if (int ok = mem_check_rect(dev, x, y, w, h); ok <= 0) return ok;
  if (data_x < 0) return -1;
  if (!paint0 && !paint1) return 0;
  for (int r = 0; r < h; r++) {
    const uint8_t* src = data + size_t(r) * raster + (data_x >> 3);
    unsigned bit = 0x80u >> (data_x & 7);
    uint8_t* d = mem_row(md, y + r) + size_t(x) * bpp;
    for (int i = 0; i < w; i++, d += bpp) {
      if (*src & bit) {
        if (paint1) memcpy(d, px1, bpp);
      } else if (paint0) {
        memcpy(d, px0, bpp);
      }
      if ((bit >>= 1) == 0) bit = 0x80, src++;
    }
  }
  return 0;
}

int byte_copy_color(device* dev, const uint8_t* data, int16_t data_x, uint16_t raster, int16_t x, int16_t y,
                    int16_t w, int16_t h) {
  memory_device* md = mem_device_of(dev);
  const int bpp = dev->depth / 8;
  if (int ok = mem_check_rect(dev, x, y, w, h); ok <= 0) return ok;
  if (data_x < 0) return -1;
  for (int r = 0; r < h; r++)
    memcpy(mem_row(md, y + r) + size_t(x) * bpp, data + size_t(r) * raster + size_t(data_x) * bpp,
           size_t(w) * bpp);
  return 0;
}

// Nearest palette entry: the partial sums stop as soon as they reach the
// best distance so far; ties keep the earlier entry.
color_index mapped_rgb_to_color(device* dev, uint16_t r, uint16_t g, uint16_t b) {
  const memory_device* md = mem_device_of(dev);
  int best = 768;
  color_index choice = 0;
  for (int i = 0; i < md->palette_size; i++) {
    const uint8_t* p = md->palette + 3 * i;
    int d = p[0] > r ? p[0] - r : r - p[0];
    if (d >= best) continue;
    d += p[1] > g ? p[1] - g : g - p[1];
    if (d >= best) continue;
    d += p[2] > b ? p[2] - b : b - p[2];
    if (d >= best) continue;
    best = d;
    choice = static_cast<color_index>(i);
  }
  return choice;
}

int mapped_color_to_rgb(device* dev, color_index color, uint16_t rgb[3]) {
  const memory_device* md = mem_device_of(dev);
  if (color >= md->palette_size) {
    rgb[0] = rgb[1] = rgb[2] = 0;
    return -1;
  }
  const uint8_t* p = md->palette + 3 * color;
  rgb[0] = p[0], rgb[1] = p[1], rgb[2] = p[2];
  return 0;
}

color_index true_rgb_to_color(device*, uint16_t r, uint16_t g, uint16_t b) {
  return (color_index(b & 0xFF) << 24) | (color_index(g & 0xFF) << 16) | (color_index(r & 0xFF) << 8);
}

int true_color_to_rgb(device*, color_index color, uint16_t rgb[3]) {
  rgb[0] = (color >> 8) & 0xFF, rgb[1] = (color >> 16) & 0xFF, rgb[2] = (color >> 24) & 0xFF;
  return 0;
}

}  // namespace

int mem_pixel_bytes(const device* dev, color_index c, uint8_t out[4]) {
  const device_procs* p = dev->procs;
  if (p != &mem_mapped8_procs && p != &mem_true24_procs && p != &mem_true32_procs) return 0;
  return pixel_bytes(dev->depth, c, out) ? dev->depth / 8 : 0;
}

bool mem_is_true_color(const device* dev) {
  return (dev->procs == &mem_true24_procs && dev->depth == 24) || (dev->procs == &mem_true32_procs && dev->depth == 32);
}

const device_procs mem_mapped8_procs = dev_complete_procs({
    .open = mem_open,
    .initial_matrix = mem_initial_matrix,
    .rgb_to_color = mapped_rgb_to_color,
    .color_to_rgb = mapped_color_to_rgb,
    .fill_rectangle = byte_fill_rectangle,
    .copy_mono = byte_copy_mono,
    .copy_color = byte_copy_color,
});

const device_procs mem_true24_procs = dev_complete_procs({
    .open = mem_open,
    .initial_matrix = mem_initial_matrix,
    .rgb_to_color = true_rgb_to_color,
    .color_to_rgb = true_color_to_rgb,
    .fill_rectangle = byte_fill_rectangle,
    .copy_mono = byte_copy_mono,
    .copy_color = byte_copy_color,
});

const device_procs mem_true32_procs = mem_true24_procs;
