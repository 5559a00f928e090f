// Image dumps of memory image devices.
//
// Method: one line at a time is copied out of the device in standard order
// (mem_copy_scan_lines) into a buffer and converted there to the file's
// pixel format: 32-bit pixels are packed in place to three bytes, mapped
// 8-bit pixels are expanded through the palette (the line is first moved
// to the last third of the buffer so that expansion never overtakes the
// bytes still to be read), grey 8-bit pixels become their palette level.
#include "devices/ppm_dump.h"

#include <cstring>

#include "devices/memory_device.h"
#include "interp/errors.h"
#include "interp/heap.h"

namespace {

constexpr const char* buffer_client = "ppm file buffer";

const uint8_t* entry(const memory_device* md, uint8_t index) {
  static const uint8_t none[3] = {0, 0, 0};
  return index < md->palette_size && md->palette ? md->palette + 3 * index : none;
}

}  // namespace

int kr_writeppmfile(device* dev, FILE* f) {
  memory_device* md = mem_device_of(dev);
  const int width = dev->width, height = dev->height, depth = dev->depth;
  const bool mapped_color = depth == 8 && dev->is_color;
  const char* header;
  switch (depth) {
    case 1: header = "P4\n# Kestrune 1 bit mono image dump\n%d %d\n"; break;
    case 8:
      header = mapped_color ? "P6\n# Kestrune 8 bit mapped color image dump\n%d %d\n255\n"
                            : "P5\n# Kestrune 8 bit gray scale image dump\n%d %d\n255\n";
      break;
    case 24: header = "P6\n# Kestrune 24 bit color image dump\n%d %d\n255\n"; break;
    case 32: header = "P6\n# Kestrune 32 bit color image dump\n%d %d\n255\n"; break;
    default: return e_undefinedresult;
  }
  const uint32_t line_bytes = mem_line_bytes(md);
  const size_t size = 3 * size_t(line_bytes);
  auto* buffer = static_cast<uint8_t*>(heap_alloc_bytes(size ? size : 1, buffer_client));
  if (!buffer) return e_VMerror;
  int code = 0;
  if (fprintf(f, header, width, height) < 0) code = e_ioerror;
  for (int y = 0; y < height && code == 0; y++) {
    size_t out = line_bytes;
    if (mapped_color) {
      uint8_t* line = buffer + 2 * size_t(line_bytes);
      mem_copy_scan_lines(md, y, line, line_bytes);
      for (int i = 0; i < width; i++) memcpy(buffer + 3 * i, entry(md, line[i]), 3);
      out = 3 * size_t(width);
    } else {
      mem_copy_scan_lines(md, y, buffer, line_bytes);
      if (depth == 32) {
        for (int i = 0; i < width; i++) memmove(buffer + 3 * i, buffer + 4 * i + 1, 3);
        out = 3 * size_t(width);
      } else if (depth == 8) {
        for (int i = 0; i < width; i++) buffer[i] = entry(md, buffer[i])[0];
      }
    }
    if (fwrite(buffer, 1, out, f) != out) code = e_ioerror;
  }
  heap_free_bytes(buffer, buffer_client);
  return code;
}

int kr_writeppmfile_ref(const ref* device_object, FILE* f) {
  if (!r_has_type(device_object, t_device)) return e_typecheck;
  auto* dev = vm_ptr<device>(device_object->value);
  if (!kr_is_memory_device(dev)) return e_typecheck;
  return kr_writeppmfile(dev, f);
}
