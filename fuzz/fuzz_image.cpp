// Fuzz target for the image machinery: set-up from arbitrary sizes, depths,
// layouts, matrices, clips and colours, then data fed in pieces of
// arbitrary lengths, with the device changed between pieces now and then.
// The input is read as a little program:
//   byte 0       bits 0-1 device (1, 8 or 24 bits, or a device changed
//                half way), bit 2 mask, bit 3 invert, bit 4 cached
//                character, bit 5 halftone colour, bits 6-7 clip (none,
//                rectangle, diamond, two layers)
//   bytes 1-4    width and height, 16 bits each, little-endian; a set top
//                bit multiplies by 3 (sizes past the 16-bit limits)
//   byte 5       bits per sample (low 4 bits as given), components (high
//                4 bits: 1, 3, 4, -3, -4, or the value itself)
//   bytes 6-29   the image matrix and the CTM, six signed 16-bit values
//                each scaled by 1/256, or raw floats when byte 6 is 0xFF
//   then pieces  a length byte (0: empty piece) and that many data bytes
// Then the whole input, read as a bitmap of (width mod 97) x (height mod
// 89) pixels, is turned into an outline charstring under the same CTM, in
// an output string of 1 .. 4096 bytes (bytes 1-2 again).
// Whatever the input, every call must return a code, stay inside the
// devices (the sanitizers watch) and give back all it allocated.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "devices/device_manage.h"
#include "devices/memory_device.h"
#include "graphics/clip.h"
#include "graphics/color.h"
#include "graphics/ctm.h"
#include "graphics/gstate.h"
#include "graphics/image.h"
#include "graphics/image_outline.h"
#include "graphics/paint.h"
#include "graphics/path_ops.h"
#include "interp/heap.h"

namespace {

std::vector<void*> blocks;
void* device_alloc(unsigned count, unsigned size, const char* client) {
  if (size_t(count) * size > 65535) return nullptr;
  void* p = heap_alloc_bytes(size_t(count) * size, client);
  if (p) blocks.push_back(p);
  return p;
}

struct reader {
  const uint8_t* p;
  size_t n;
  uint8_t byte() { return n ? (n--, *p++) : 0; }
  unsigned u16() { return byte() | unsigned(byte()) << 8; }
  float f32() {
    uint32_t u = byte() | uint32_t(byte()) << 8 | uint32_t(byte()) << 16 | uint32_t(byte()) << 24;
    float f;
    memcpy(&f, &u, 4);
    return f;
  }
};

matrix read_matrix(reader& r, bool raw) {
  matrix m;
  kr_make_identity(&m);
  ref* cells[6] = {&m.xx, &m.xy, &m.yx, &m.yy, &m.tx, &m.ty};
  for (ref* c : cells) mcoef_set(*c, raw ? r.f32() : int16_t(r.u16()) / 256.0);
  return m;
}

device* make_page(int kind) {
  static const float white_black[6] = {1, 1, 1, 0, 0, 0};
  matrix id;
  kr_make_identity(&id);
  device* d = nullptr;
  switch (kind) {
    case 0: (void)kr_makeimagedevice(&d, &id, 61, 47, white_black, 2, device_alloc); break;
    case 1: {
      float greys[3 * 256];
      for (int i = 0; i < 256; i++) greys[3 * i] = greys[3 * i + 1] = greys[3 * i + 2] = i / 255.0f;
      (void)kr_makeimagedevice(&d, &id, 37, 29, greys, 256, device_alloc);
      break;
    }
    default: (void)kr_makeimagedevice(&d, &id, 43, 31, nullptr, -24, device_alloc); break;
  }
  return d;
}

void polygon(kr_state* st, const double (*pts)[2], int n) {
  for (int i = 0; i < n; i++) (i ? kr_lineto : kr_moveto)(st, pts[i][0], pts[i][1]);
  kr_closepath(st);
}

void set_clip(kr_state* st, int kind) {
  static const double rect[4][2] = {{3.3, 2.6}, {30.7, 2.6}, {30.7, 20.2}, {3.3, 20.2}};
  static const double diamond[4][2] = {{20, 0}, {40, 15}, {20, 30}, {0, 15}};
  static const double notch[5][2] = {{0, 0}, {50, 0}, {50, 40}, {25, 20}, {0, 40}};
  if (kind == 1) polygon(st, rect, 4);
  if (kind == 2) polygon(st, diamond, 4);
  if (kind == 3) {
    polygon(st, notch, 5);
    (void)kr_clip(st);
    (void)kr_newpath(st);
    polygon(st, diamond, 4);
  }
  if (kind) (void)kr_clip(st);
  (void)kr_newpath(st);
}

void run(const uint8_t* data, size_t size) {
  reader r{data, size};
  const uint8_t flags = r.byte();
  kr_state* st = kr_state_alloc(heap_alloc, heap_free);
  if (!st) return;
  const int page_kind = flags & 3;
  device* page = make_page(page_kind == 3 ? 0 : page_kind);
  device* other = page_kind == 3 ? make_page(2) : nullptr;
  if (page && kr_setdevice(st, page) == 0) {
    kr_erasepage(st);
    set_clip(st, flags >> 6);
    (void)kr_setgray(st, flags & 0x20 ? 0.43 : 0);
    unsigned w = r.u16(), h = r.u16();
    const int width = int(w & 0x7FFF) * (w & 0x8000 ? 3 : 1), height = int(h & 0x7FFF) * (h & 0x8000 ? 3 : 1);
    const uint8_t depth = r.byte();
    static const int comps[16] = {1, 3, 4, -3, -4, 1, 3, 4, -3, -4, 0, 2, 5, -1, -2, 7};
    const bool raw = r.p && r.n && *r.p == 0xFF;
    if (raw) r.byte();
    const matrix m = read_matrix(r, raw), ctm = read_matrix(r, raw);
    (void)kr_setmatrix(st, &ctm);
    st->in_cachedevice = flags & 0x10 ? 1 : 0;
    image_state is;
    int code = flags & 4 ? kr_imagemask_init(&is, st, width, height, flags & 8, &m, true)
                         : kr_image_init(&is, st, width, height, depth & 15, comps[depth >> 4], &m);
    for (unsigned piece = 0; code == 0 && r.n; piece++) {
      const size_t len = r.byte();
      const size_t n = len < r.n ? len : r.n;
      code = kr_image_next(&is, r.p, uint32_t(n));
      r.p += n, r.n -= n;
      if (other && piece == 2) (void)kr_setdevice(st, other);
    }
    kr_image_release(&is);
    if (code > 1 || code < -25) abort();  // only 0, 1 or an error code
    std::vector<uint8_t> out(1 + w % 4096);
    const int n = kr_bitmap_to_charstring(st, data, uint32_t(size), int(w % 97), int(h % 89), 1, 0, 0.5, 0.25,
                                          out.data(), uint32_t(out.size()));
    if (n > int(out.size()) || n < -25) abort();
  }
  kr_state_free(st);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 20000) return 0;
  const size_t before = heap_get_stats().blocks;
  if (kr_devices_init() < 0) return 0;
  run(data, size);
  kr_devices_release();
  for (void* p : blocks) heap_free_bytes(p, "fuzz device");
  blocks.clear();
  if (heap_get_stats().blocks != before) {
    fprintf(stderr, "fuzz_image: %zu blocks not given back\n", heap_get_stats().blocks - before);
    abort();
  }
  return 0;
}
