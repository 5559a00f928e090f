// Memory image devices: what the four kinds share (prototypes, open, the
// size rule, reading lines out, the word-order conversion).
//
// Reading lines out of a one-bit device in swapped order exchanges the two
// bytes of every word of the line in place, copies, and exchanges them back:
// no scratch line is needed and the device stays drawable.
#include <cstring>

#include "devices/device_defaults.h"
#include "devices/memory_device.h"

namespace {

memory_device make_template(const char* name, const device_procs* procs, uint16_t depth) {
  memory_device md{};
  md.dev.record_size = sizeof(memory_device);
  md.dev.procs = procs;
  md.dev.name = name;
  md.dev.x_resolution = md.dev.y_resolution = 1.0f;
  md.dev.is_color = depth > 1;
  md.dev.max_rgb_value = depth > 1 ? 255 : 1;
  md.dev.depth = depth;
  md.initial = kr_identity_matrix;
  return md;
}

const memory_device templates[4] = {
    make_template("image(mono)", &mem_mono_procs, 1),
    make_template("image(8)", &mem_mapped8_procs, 8),
    make_template("image(24)", &mem_true24_procs, 24),
    make_template("image(32)", &mem_true32_procs, 32),
};

int depth_index(int depth) {
  switch (depth) {
    case 1: return 0;
    case 8: return 1;
    case 24: return 2;
    case 32: return 3;
    default: return -1;
  }
}

// Eight bytes at a time: the line's four-byte padding leaves at most one
// word of four.
void swap_line(uint8_t* line, unsigned raster) {
  unsigned i = 0;
  for (; i + 8 <= raster; i += 8) {
    uint64_t v;
    memcpy(&v, line + i, 8);
    v = ((v >> 8) & 0x00FF00FF00FF00FFull) | ((v & 0x00FF00FF00FF00FFull) << 8);
    memcpy(line + i, &v, 8);
  }
  for (; i + 1 < raster; i += 2) {
    uint8_t t = line[i];
    line[i] = line[i + 1];
    line[i + 1] = t;
  }
}

}  // namespace

// Set by kr_devices_init (device_manage.cpp).
const memory_device* mem_prototypes[4];

bool kr_is_memory_device(const device* dev) { return dev && dev->name && strncmp(dev->name, "image(", 6) == 0; }

const memory_device* mem_prototype(int depth) {
  int i = depth_index(depth);
  return i < 0 ? nullptr : mem_prototypes[i];
}

const memory_device* mem_prototype_template(int depth) {
  int i = depth_index(depth);
  return i < 0 ? nullptr : &templates[i];
}

uint32_t mem_bitmap_size(memory_device* md) {
  const uint32_t bits = uint32_t(md->dev.width < 0 ? 0 : md->dev.width) * md->dev.depth;
  const uint32_t raster = (bits + 31) / 32 * 4;
  // A line longer than a 16-bit raster can describe must not wrap to a
  // short one: the size is then reported as too large.
  if (raster > 0xFFFF) {
    md->raster = 0;
    return UINT32_MAX;
  }
  md->raster = static_cast<uint16_t>(raster);
  return (raster + 4) * uint32_t(md->dev.height < 0 ? 0 : md->dev.height);
}

uint32_t mem_line_bytes(const memory_device* md) {
  return (uint32_t(md->dev.width < 0 ? 0 : md->dev.width) * md->dev.depth + 7) / 8;
}

int mem_open(device* dev) {
  memory_device* md = mem_device_of(dev);
  if (!md->base) return -1;
  if (md->raster == 0) mem_bitmap_size(md);
  const int height = dev->height;
  md->line_table = reinterpret_cast<uint32_t*>(md->base + uint32_t(md->raster) * height);
  for (int y = 0; y < height; y++) md->line_table[y] = uint32_t(y) * md->raster;
  md->swapped = dev->depth == 1;
  return 0;
}

void mem_initial_matrix(device* dev, matrix* out) { *out = mem_device_of(dev)->initial; }

int mem_copy_scan_lines(memory_device* md, int first, uint8_t* buffer, uint32_t size) {
  if (md->raster == 0) mem_bitmap_size(md);
  const uint32_t line_bytes = mem_line_bytes(md);
  if (line_bytes == 0 || first < 0 || first >= md->dev.height || !md->base) return 0;
  uint32_t n = size / line_bytes;
  if (n > uint32_t(md->dev.height - first)) n = md->dev.height - first;
  for (uint32_t i = 0; i < n; i++) {
    uint8_t* line = md->base + uint32_t(first + i) * md->raster;
    if (md->swapped) swap_line(line, md->raster);
    memcpy(buffer + i * line_bytes, line, line_bytes);
    if (md->swapped) swap_line(line, md->raster);
  }
  return static_cast<int>(n);
}

void mem_unswap_bits(memory_device* md) {
  if (!md->swapped) return;
  for (int y = 0; y < md->dev.height; y++) swap_line(md->base + uint32_t(y) * md->raster, md->raster);
  md->swapped = 0;
}
