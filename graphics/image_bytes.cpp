// The byte-row path: an axis-aligned image inside a rectangular clip on a
// memory device that stores whole bytes per pixel (8, 24 or 32 bits).
//
// Method: instead of one rectangle per run, the row is built as device
// pixels - each sample's colour, rendered as the other renderers render it,
// stored in the device's own format over the columns the same rounding
// gives it - and copied with one copy_color for all the pixel rows of the
// image row (a raster of 0 repeats the row).  Grey images look their bytes
// up in a 256-entry table filled once per device.  On a true-colour device
// (whose pixels are the bytes r, g, b) colour samples are the pixels
// themselves, converted from CMYK or given a leading 0 byte at 32 bits
// where needed; at exactly one sample per pixel on the 24-bit device the
// unpacked row is copied as it is.  On other devices colour images keep a
// small direct-mapped cache of RGB triples.  Whenever a colour is met that
// the device cannot store as plain bytes (a halftone), the path gives the
// row, and the rest of the image, to the general renderers.
#include <algorithm>
#include <cstring>

#include "devices/device_defaults.h"
#include "devices/memory_device.h"
#include "graphics/gstate.h"
#include "graphics/image.h"
#include "graphics/image_internal.h"

namespace {

constexpr const char* pixels_client = "image pixels";
constexpr unsigned color_slots = 1024;

struct color_slot {
  uint32_t key;  // 0x01000000 | rgb when filled
  uint8_t px[4];
};

struct pixel_block {
  uint8_t true_color;  // the pixels are r, g, b, the device's black and white included
  uint8_t gray[256][4];
  color_slot colors[color_slots];
  // the row of device pixels follows
  uint8_t* row() { return reinterpret_cast<uint8_t*>(this + 1); }
};

// The device columns of a row, first .. first + count - 1 (the same for
// every row of an axis-aligned image).
struct columns {
  int64_t first, count;
};

columns row_columns(const image_state* is) {
  const int64_t a = is->row_origin_x, b = a + int64_t(is->width) * is->sample_step.x;
  const int64_t lo = kx_image_pixel(a < b ? a : b), hi = kx_image_pixel(a < b ? b : a);
  return {lo, hi - lo};
}

const device* device_of(const image_state* is) { return is->state->device ? is->state->device->dev : nullptr; }

int device_pixel_bytes(const image_state* is) {
  const device* dev = device_of(is);
  uint8_t px[4];
  return dev ? mem_pixel_bytes(dev, is->state->device->black, px) : 0;
}

// The block: the tables, then the row with 4 spare bytes, so that pixels
// written in increasing order may be stored 4 bytes at a time.
size_t block_size(const image_state* is, int bpp) {
  return sizeof(pixel_block) + size_t(row_columns(is).count) * bpp + 4;
}

int give_up(image_state* is) {
  is->bytes_refused = 1;
  kx_image_release_pixels(is);
  return is->components == 1 ? kx_image_render_gray(is) : kx_image_render_color(is);
}

bool fill_gray(image_state* is, pixel_block* pb, const device* dev) {
  const unsigned step = 255 / ((1u << (1u << is->log2_bits)) - 1);
  for (unsigned v = 0; v < 256; v += step) {
    device_color* d = &is->gray_cache[v];
    if (d->ht_level < 0) {
      color c;
      kx_image_sample_color(is, v, &c);
      kx_render_color(&c, d, is->state);
    }
    if (d->ht_level != 0 || mem_pixel_bytes(dev, d->color0, pb->gray[v]) != is->pixel_bytes) return false;
  }
  is->pixels_ready = 1;
  return true;
}

bool make_block(image_state* is, const device* dev) {
  const kr_state* st = is->state;
  is->pixel_bytes = static_cast<uint8_t>(device_pixel_bytes(is));
  const size_t size = block_size(is, is->pixel_bytes);
  is->pixels = is->pixel_bytes ? st->alloc_proc(unsigned(size), 1, pixels_client) : nullptr;
  if (!is->pixels) return false;
  is->pixels_size = static_cast<uint16_t>(size);
  auto* pb = static_cast<pixel_block*>(is->pixels);
  for (color_slot& slot : pb->colors) slot.key = 0;
  const int skip = dev->depth == 32 ? 1 : 0;  // where r, g, b start in a pixel
  uint8_t black[4], white[4];
  pb->true_color = mem_is_true_color(dev) && mem_pixel_bytes(dev, st->device->black, black) &&
                   mem_pixel_bytes(dev, st->device->white, white) && memcmp(black + skip, "\0\0\0", 3) == 0 &&
                   memcmp(white + skip, "\377\377\377", 3) == 0;
  return true;
}

// The pixel of one colour sample, or null when the device cannot store it.
const uint8_t* color_pixel(image_state* is, pixel_block* pb, const uint8_t* s, uint8_t* scratch) {
  uint8_t rgb[3];
  kx_image_sample_rgb(is, s, rgb);
  const unsigned r = rgb[0], g = rgb[1], b = rgb[2];
  if (pb->true_color) {
    const int skip = is->pixel_bytes - 3;
    scratch[0] = 0, scratch[skip] = uint8_t(r), scratch[skip + 1] = uint8_t(g), scratch[skip + 2] = uint8_t(b);
    return scratch;
  }
  const uint32_t key = 0x01000000u | r << 16 | g << 8 | b;
  color_slot& slot = pb->colors[(key ^ key >> 10 ^ key >> 20) & (color_slots - 1)];
  if (slot.key == key) return slot.px;
  color c;
  device_color d;
  kx_color_set_rgb_levels(&c, uint16_t(r * 257), uint16_t(g * 257), uint16_t(b * 257));
  kx_render_color(&c, &d, is->state);
  if (d.ht_level != 0 || mem_pixel_bytes(device_of(is), d.color0, slot.px) != is->pixel_bytes) return nullptr;
  slot.key = key;
  return slot.px;
}

// Builds the row of device pixels; false when a colour cannot be stored.
template <int bpp>
bool build_row(image_state* is, pixel_block* pb, uint8_t* row, const columns& cols) {
  const int width = is->width;
  const uint8_t* s = is->buffer;
  const int64_t ox = is->row_origin_x, sx = is->sample_step.x;
  auto put = [&](int64_t c0, int64_t c1, const uint8_t* px) {  // columns c0 .. c1 - 1, in any order
    if (c0 > c1) std::swap(c0, c1);
    for (uint8_t* o = row + (c0 - cols.first) * bpp; c0 < c1; c0++, o += bpp) memcpy(o, px, bpp);
  };
  if (is->components == 1) {
    if (!is->pixels_ready && !fill_gray(is, pb, device_of(is))) return false;
    if (sx == fixed_one) {
      for (int i = 0; i < width; i++) memcpy(row + i * bpp, pb->gray[s[i]], 4);
      return true;
    }
    uint8_t* b = is->buffer;
    b[width] = static_cast<uint8_t>(~b[width - 1]);  // ends the last run
    for (int i = 0, j; i < width; i = j) {
      for (j = i + 1; b[j] == b[i];) j++;
      put(kx_image_pixel(ox + i * sx), kx_image_pixel(ox + j * sx), pb->gray[b[i]]);
    }
    return true;
  }
  uint8_t scratch[4] = {0, 0, 0, 0};
  for (int i = 0; i < width; i++, s += is->components) {
    const uint8_t* px = color_pixel(is, pb, s, scratch);
    if (!px) return false;
    if (sx == fixed_one)
      memcpy(row + i * bpp, px, 4);
    else
      put(kx_image_pixel(ox + i * sx), kx_image_pixel(ox + (i + 1) * sx), px);
  }
  return true;
}

}  // namespace

bool kx_image_bytes_possible(const image_state* is) {
  const int bpp = device_pixel_bytes(is);
  return bpp && !is->bytes_refused && !is->is_mask && !is->path_mode && !is->skewed &&
         block_size(is, bpp) <= kx_image_max_buffer;
}

void kx_image_release_pixels(image_state* is) {
  if (!is->pixels) return;
  is->state->free_proc(is->pixels, is->pixels_size, 1, pixels_client);
  is->pixels = nullptr;
  is->pixels_ready = 0;
}

int kx_image_render_bytes(image_state* is) {
  device* dev = is->state->device ? is->state->device->dev : nullptr;
  if (!dev) return 0;
  image_band band;
  if (!kx_image_row_band(is, 0, &band)) return 0;
  if (!is->pixels && !make_block(is, dev)) return give_up(is);
  auto* pb = static_cast<pixel_block*>(is->pixels);
  const columns cols = row_columns(is);
  const uint8_t* row = pb->row();
  if (pb->true_color && is->components == 3 && !is->grid && is->pixel_bytes == 3 && is->sample_step.x == fixed_one) {
    row = is->buffer;  // the samples are the pixels
  } else {
    bool built;
    switch (is->pixel_bytes) {
      case 1: built = build_row<1>(is, pb, pb->row(), cols); break;
      case 3: built = build_row<3>(is, pb, pb->row(), cols); break;
      default: built = build_row<4>(is, pb, pb->row(), cols); break;
    }
    if (!built) return give_up(is);
  }
  // The columns cut to the device.
  int64_t x = cols.first, data_x = 0, w = cols.count;
  if (x < 0) data_x = -x, w += x, x = 0;
  if (x + w > dev->width) w = dev->width - x;
  const int64_t y0 = band.y0 < 0 ? 0 : band.y0, y1 = band.y1 > dev->height ? dev->height : band.y1;
  if (w <= 0 || y0 >= y1 || data_x > INT16_MAX) return 0;
  const auto raster = static_cast<uint16_t>(y1 - y0 == 1 ? cols.count * is->pixel_bytes : 0);
  const int code = dev_proc_copy_color(dev)(dev, row, int16_t(data_x), raster, int16_t(x), int16_t(y0),
                                            int16_t(w), int16_t(y1 - y0));
  return code < 0 ? code : 0;
}
