// Making devices: copies of prototypes and memory image devices.
//
// A memory image device is two blocks from the caller's allocator: the
// record, and one block with the scan lines, the line table and the
// palette bytes.  Everything that can be refused (sizes, colour count,
// palette) is checked before anything is allocated.
#include <cstring>

#include "devices/device_manage.h"
#include "devices/memory_device.h"
#include "interp/errors.h"

namespace {

// The biggest block the allocator gives (16-bit sizes), in whole 4-byte
// elements so that the lines are word aligned.
constexpr uint32_t max_block = 65532;

bool valid_size(int width, int height) { return width > 0 && width <= 32767 && height > 0 && height <= 32767; }

const memory_device* prototype_of(int depth) {
  const memory_device* p = mem_prototype(depth);
  return p ? p : mem_prototype_template(depth);
}

// Allocates the bitmap block of a memory device whose record is filled in
// (size, depth) and copies `palette_bytes` after the bitmap.
int attach_bitmap(memory_device* md, const uint8_t* palette_bytes, uint16_t palette_size, kr_alloc_proc alloc) {
  const uint32_t bitmap = mem_bitmap_size(md);
  if (bitmap >= 65536) return e_limitcheck;
  const uint32_t total = bitmap + 3u * palette_size;
  if (total > max_block) return e_limitcheck;
  auto* block = static_cast<uint8_t*>(alloc((total + 3) / 4, 4, "kr_makeimagedevice(bits)"));
  if (!block) return e_VMerror;
  // Cleared, so that no stale memory shows through: the first erasepage
  // paints only the pixels, not the padding bits that dumps and
  // copyscanlines also hand out.
  memset(block, 0, bitmap);
  md->base = block;
  md->line_table = nullptr;
  md->swapped = 0;
  md->palette_size = palette_size;
  md->palette = palette_size ? block + bitmap : nullptr;
  if (palette_size) memcpy(md->palette, palette_bytes, 3u * palette_size);
  md->dev.is_open = 0;
  return 0;
}

}  // namespace

int kr_makedevice(device** out, const device* prototype, const matrix*, int width, int height,
                  kr_alloc_proc alloc) {
  if (!valid_size(width, height)) return e_rangecheck;
  auto* d = static_cast<device*>(alloc(1, prototype->record_size, "kr_makedevice"));
  if (!d) return e_VMerror;
  memcpy(d, prototype, prototype->record_size);
  d->width = static_cast<int16_t>(width);
  d->height = static_cast<int16_t>(height);
  d->is_open = 0;
  if (kr_is_memory_device(prototype)) {
    // A copy must not draw into the prototype's bitmap, which has another
    // size: it gets its own.
    memory_device* md = mem_device_of(d);
    const auto* src = reinterpret_cast<const memory_device*>(prototype);
    KR_TRY(attach_bitmap(md, src->palette, src->palette ? src->palette_size : 0, alloc));
  }
  *out = d;
  return 0;
}

int kr_makeimagedevice(device** out, const matrix* m, int width, int height, const float* palette, int colors,
                       kr_alloc_proc alloc) {
  if (!valid_size(width, height)) return e_rangecheck;
  int depth;
  switch (colors) {
    case 2: depth = 1; break;
    case 256: depth = 8; break;
    case -24: depth = 24; break;
    case -32: depth = 32; break;
    default: return e_rangecheck;
  }
  uint8_t bytes[3 * 256];
  const uint16_t entries = colors > 0 ? static_cast<uint16_t>(colors) : 0;
  bool is_color = depth > 8;
  int black = -1, white = -1;
  for (int i = 0; i < entries; i++) {
    for (int c = 0; c < 3; c++) {
      float v = palette[3 * i + c];
      if (!(v >= -0.001f && v <= 1.001f)) return e_rangecheck;
      int b = static_cast<int>(v * 255 + 0.5f);
      bytes[3 * i + c] = static_cast<uint8_t>(b < 0 ? 0 : b > 255 ? 255 : b);
    }
    const uint8_t* e = bytes + 3 * i;
    if (e[0] != e[1] || e[1] != e[2])
      is_color = true;
    else if (e[0] == 0)
      black = i;
    else if (e[0] == 255)
      white = i;
  }
  if (entries && (black < 0 || white < 0)) return e_rangecheck;
  const memory_device* proto = prototype_of(depth);
  // The size limit is known before anything is allocated.
  memory_device probe = *proto;
  probe.dev.width = static_cast<int16_t>(width);
  probe.dev.height = static_cast<int16_t>(height);
  const uint32_t bitmap = mem_bitmap_size(&probe);
  if (bitmap >= 65536 || bitmap + 3u * entries > max_block) return e_limitcheck;
  auto* md = static_cast<memory_device*>(alloc(1, sizeof(memory_device), "kr_makeimagedevice(device)"));
  if (!md) return e_VMerror;
  *md = probe;
  md->initial = *m;
  md->dev.is_color = is_color;
  md->dev.depth = static_cast<uint16_t>(depth);
  KR_TRY(attach_bitmap(md, bytes, entries, alloc));
  md->palette_inverted = entries && black != 0 ? 0xFFFF : 0;
  *out = &md->dev;
  return 0;
}
