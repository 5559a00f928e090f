// Fuzz target: the command list, recorded and played back.
//
// The first byte chooses the page (depth 1, 8, 24 or 32, a small or a wide
// page, a tiny, a roomy or a huge work buffer) and how the rest is used:
//   - as the scratch file itself: whatever bytes the file holds, playback
//     of every band either ends with an error or gives lines, never a read
//     or a write outside its buffers;
//   - as drawing calls (fills, tiles, copy_mono, copy_color with operands
//     taken from the bytes), made on the command list and on a whole-page
//     memory device alike: every call must give the same result code on
//     both, and the page played back must equal the memory device's page.
// The bytes of a recorded page may then be damaged at an offset taken from
// the input, and played back once more.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "devices/clist.h"
#include "devices/device_defaults.h"
#include "devices/memory_device.h"
#include "interp/heap.h"
#include "tests/unit/clist_rig.h"

namespace {

// The input, read a byte at a time (zeros once it is used up).
struct reader {
  const uint8_t* p;
  size_t left;
  unsigned byte() {
    if (!left) return 0;
    left--;
    return *p++;
  }
  unsigned word() { return byte() | byte() << 8; }
  uint32_t quad() { return word() | uint32_t(word()) << 16; }
};

// Playback of a damaged file says what it found on the standard error:
// not while fuzzing, where it would be most of the output.
struct quiet {
  int saved;
  quiet() {
    fflush(stderr);
    saved = dup(2);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 2), close(null);
  }
  ~quiet() {
    fflush(stderr);
    if (saved >= 0) dup2(saved, 2), close(saved);
  }
};

struct page : clist_rig {
  memory_device md{};
  uint8_t* bits = nullptr;
  bool ok = false;
  page(int width, int height, int depth, uint32_t size) : clist_rig(width, height, depth, size) {
    md = *mem_prototype_template(depth);
    md.dev.width = target.width, md.dev.height = target.height;
    bits = static_cast<uint8_t*>(heap_alloc_bytes(mem_bitmap_size(&md), "fuzz page bitmap"));
    md.base = bits;
    if (!buffer || !file || !bits || mem_open(&md.dev) != 0) return;
    md.dev.is_open = 1;
    memset(bits, 0, size_t(md.raster) * height);
    ok = clist_open(&cl.dev) == 0;
  }
  ~page() {
    if (bits) heap_free_bytes(bits, "fuzz page bitmap");
  }
  uint32_t line_bytes() const { return (uint32_t(target.width) * target.depth + 7) / 8; }
  // Every line played back, or an empty page when playback failed.
  // prepare: end recording first (else the file is played again).
  std::vector<uint8_t> played(bool* failed, bool prepare = true) {
    *failed = false;
    std::vector<uint8_t> out;
    if (prepare && clist_prepare_read(&cl) != 0) {
      *failed = true;
      return out;
    }
    std::vector<uint8_t> line(line_bytes());
    for (int y = 0; y < target.height; y++) {
      if (clist_get_lines(&cl, y, line.data(), static_cast<uint32_t>(line.size())) != 1) {
        *failed = true;
        return out;
      }
      out.insert(out.end(), line.begin(), line.end());
    }
    return out;
  }
  std::vector<uint8_t> direct() {
    std::vector<uint8_t> out(size_t(mem_line_bytes(&md)) * target.height);
    mem_copy_scan_lines(&md, 0, out.data(), static_cast<uint32_t>(out.size()));
    return out;
  }
};

color_index colour(reader& in, int depth) {
  const unsigned k = in.byte();
  if (k < 16) return no_color;
  switch (depth) {
    case 1: return k & 1;
    case 8: return in.byte();
    default: return in.quad() & 0xFFFFFF00u;
  }
}

// Up to 200 drawing calls on both devices, with the same operands.
void draw(reader& in, page& pg) {
  device* devs[2] = {&pg.cl.dev, &pg.md.dev};
  const int depth = pg.target.depth;
  std::vector<uint8_t> data;
  for (int call = 0; call < 200 && in.left; call++) {
    const unsigned kind = in.byte() % 4;
    auto coord = [&] { return static_cast<int16_t>(int(in.word() % 1200) - 100); };
    const int16_t x = coord(), y = coord(), w = coord(), h = coord();
    int codes[2];
    if (kind == 0) {
      const color_index c = colour(in, depth);
      for (int i = 0; i < 2; i++) codes[i] = dev_proc_fill_rectangle(devs[i])(devs[i], x, y, w, h, c);
    } else if (kind == 1) {
      const unsigned tw = 1 + in.byte() % 40, th = 1 + in.byte() % 40;
      const color_index c0 = colour(in, depth), c1 = colour(in, depth);
      // Both colours transparent: the tile is in the device's pixels.
      const unsigned bits = c0 == no_color && c1 == no_color ? unsigned(depth) : 1;
      const unsigned raster = (tw * bits + 7) / 8 + in.byte() % 3;
      data.resize(size_t(raster) * th);
      for (auto& b : data) b = static_cast<uint8_t>(in.byte());
      const tile_bitmap tile{data.data(), static_cast<uint16_t>(raster), static_cast<uint16_t>(tw),
                             static_cast<uint16_t>(th)};
      const auto px = static_cast<int16_t>(in.byte() % 64), py = static_cast<int16_t>(in.byte() % 64);
      for (int i = 0; i < 2; i++) {
        codes[i] = dev_proc_tile_rectangle(devs[i])(devs[i], &tile, x, y, w, h, c0, c1, px, py);
        if (codes[i] < 0) codes[i] = dev_default_tile_rectangle(devs[i], &tile, x, y, w, h, c0, c1, px, py);
      }
    } else {
      // Copies: operands that a memory device can take (the bits cover the
      // rectangle), so that both devices read only the data given.
      if (w <= 0 || h <= 0 || w > 300 || h > 200) continue;
      const int data_x = static_cast<int>(in.byte() % 17);
      const int bpp = kind == 2 ? 1 : depth;
      const int raster = ((data_x + w) * bpp + 7) / 8 + static_cast<int>(in.byte() % 3);
      data.resize(size_t(raster) * h);
      for (auto& b : data) b = static_cast<uint8_t>(in.byte());
      const auto dx = static_cast<int16_t>(data_x);
      const auto r = static_cast<uint16_t>(raster);
      if (kind == 2) {
        // Both transparent is refused by the one-bit device and drawn as
        // nothing at other depths, while the command list records it for
        // its band device to judge: not a call the library makes.
        color_index zero = colour(in, depth), one = colour(in, depth);
        if (zero == no_color && one == no_color) one = depth == 1 ? 1 : 0;
        for (int i = 0; i < 2; i++)
          codes[i] = dev_proc_copy_mono(devs[i])(devs[i], data.data(), dx, r, x, y, w, h, zero, one);
      } else {
        for (int i = 0; i < 2; i++)
          codes[i] = dev_proc_copy_color(devs[i])(devs[i], data.data(), dx, r, x, y, w, h);
      }
    }
    // A command list may run out of room for one row (limitcheck) where a
    // memory device draws; otherwise both answer alike.
    if (codes[0] != codes[1] && codes[0] >= 0) {
      fprintf(stderr, "call %d kind %u: command list %d, memory device %d\n", call, kind, codes[0], codes[1]);
      abort();
    }
    if (codes[0] < 0 && codes[0] != codes[1]) return;  // the page is no longer the same
  }
  bool failed;
  const std::vector<uint8_t> played = pg.played(&failed);
  if (failed || played != pg.direct()) {
    fprintf(stderr, "the page played back differs from the memory device's (%s)\n", failed ? "failed" : "pixels");
    abort();
  }
  // Damage one stretch of the recorded file and play it back again: an
  // error or lines, nothing else.
  if (in.left >= 3) {
    fflush(pg.file);
    fseek(pg.file, 0, SEEK_END);
    const long size = ftell(pg.file);
    if (size > 0) {
      const long at = static_cast<long>(in.word()) % size;
      fseek(pg.file, at, SEEK_SET);
      const size_t n = in.left < 16 ? in.left : 16;
      fwrite(in.p, 1, n, pg.file);
      in.left -= n;
      pg.cl.first_line = pg.cl.end_line = 0;  // the band held is no longer what the file says
      quiet q;
      (void)pg.played(&failed, false);
    }
  }
}

// The bytes given are the scratch file.
void play(reader& in, page& pg, bool erased) {
  fseek(pg.file, 0, SEEK_SET);
  fwrite(in.p, 1, in.left, pg.file);
  fflush(pg.file);
  pg.cl.erased = erased;
  quiet q;
  bool failed;
  (void)pg.played(&failed);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 100000) return 0;
  reader in{data + 1, size - 1};
  const unsigned choice = data[0];
  static const int depths[] = {1, 8, 24, 32};
  const int depth = depths[choice & 3];
  const bool wide = choice & 4;
  const int width = wide ? 1000 : 120, height = wide ? 300 : 90;
  // A roomy buffer, a tiny one, or (for the narrow page) one so large that
  // a band would be taller than a device may be.
  uint32_t buffer = (choice & 8) ? 60000 : 1500 + 40 * static_cast<uint32_t>(width) * depth / 8;
  if ((choice & 64) && !wide) buffer = 4u << 20;
  page pg(width, height, depth, buffer);
  if (!pg.ok) return 0;
  if (choice & 16)
    play(in, pg, choice & 32);
  else
    draw(in, pg);
  return 0;
}
