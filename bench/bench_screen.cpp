// The screen devices' cost: a full-screen fill and 1000 glyph-sized
// copy_monos on "vga" (the emulated adapter's planes) against the same on
// an 8-bit memory device, per pixel (the memory device is as large as its
// 64 KiB limit allows; the target is at most 4 times its time), and the
// window's refresh cost per frame: converting the planes of a whole
// 640 x 480 screen to RGB, and, when a display is there ($DISPLAY), that
// plus sending the frame to the window.
//
// Each case takes the best of five rounds of at least 40 ms.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "devices/device_manage.h"
#include "devices/ega_vga_device.h"
#include "devices/memory_device.h"
#include "devices/screen_view.h"
#include "devices/vga_adapter.h"
#include "graphics/matrix.h"
#include "interp/heap.h"
#include "platform/kp_window.h"

namespace {

using clock_type = std::chrono::steady_clock;

template <class F>
double seconds_per_run(F f) {
  double best = 1e30;
  for (int round = 0; round < 5; round++) {
    long runs = 0;
    const auto t0 = clock_type::now();
    double elapsed;
    do {
      f();
      runs++;
      elapsed = std::chrono::duration<double>(clock_type::now() - t0).count();
    } while (elapsed < 0.04);
    best = std::min(best, elapsed / double(runs));
  }
  return best;
}

void* bitmap_alloc(unsigned count, unsigned size, const char* client) {
  return size_t(count) * size > 65535 ? nullptr : heap_alloc_bytes(size_t(count) * size, client);
}

struct glyph {
  int16_t x, y;
};

}  // namespace

int main() {
  if (kr_devices_init() < 0) return 1;
  // The 8-bit memory device: 248 x 248 with a grey palette.
  std::vector<float> palette(256 * 3);
  for (int i = 0; i < 256; i++) palette[3 * i] = palette[3 * i + 1] = palette[3 * i + 2] = float(i) / 255;
  matrix m;
  kr_make_identity(&m);
  device* mem = nullptr;
  if (kr_makeimagedevice(&mem, &m, 248, 248, palette.data(), 256, bitmap_alloc) < 0 || mem->procs->open(mem) < 0) {
    fprintf(stderr, "cannot make the memory device\n");
    return 1;
  }
  ega_vga_device vga = vga_device_template;
  device* screen = &vga.dev;
  if (screen->procs->open(screen) < 0) return 1;

  const double mem_px = 248.0 * 248, vga_px = 640.0 * 480;
  int colour = 0;
  const double t_mem_fill = seconds_per_run([&] { mem->procs->fill_rectangle(mem, 0, 0, 248, 248, colour++ & 255); });
  const double t_vga_fill = seconds_per_run([&] { screen->procs->fill_rectangle(screen, 0, 0, 640, 480, colour++ & 15); });
  printf("full fill:     memory 8-bit %7.3f ns/pixel, vga %7.3f ns/pixel: ratio %.2f (target <= 4)\n",
         t_mem_fill / mem_px * 1e9, t_vga_fill / vga_px * 1e9, (t_vga_fill / vga_px) / (t_mem_fill / mem_px));

  // 1000 glyphs of 16 x 16 random bits, transparent background, at odd
  // places.
  std::mt19937 rng(1);
  uint8_t bits[2 * 16];
  for (auto& b : bits) b = static_cast<uint8_t>(rng());
  std::vector<glyph> at(1000);
  for (auto& g : at) g = {int16_t(rng() % (248 - 16)), int16_t(rng() % (248 - 16))};
  auto glyphs = [&](device* d, color_index one) {
    for (const glyph& g : at) d->procs->copy_mono(d, bits, 0, 2, g.x, g.y, 16, 16, no_color, one);
  };
  const double t_mem_mono = seconds_per_run([&] { glyphs(mem, 0); });
  const double t_vga_mono = seconds_per_run([&] { glyphs(screen, 1); });
  printf("1000 glyphs:   memory 8-bit %7.1f us, vga %7.1f us: ratio %.2f (target <= 4)\n", t_mem_mono * 1e6,
         t_vga_mono * 1e6, t_vga_mono / t_mem_mono);
  const double t_vga_mono2 = seconds_per_run([&] {
    for (const glyph& g : at) screen->procs->copy_mono(screen, bits, 0, 2, g.x, g.y, 16, 16, 2, 12);
  });
  printf("  (vga with two colours that share no plane: %.1f us)\n", t_vga_mono2 * 1e6);

  // The window's frame: planes to RGB for the whole screen.
  vga_adapter* a = vga_screen();
  std::vector<uint8_t> line(640);
  std::vector<uint32_t> rgb(640 * 480);
  uint32_t pal[16];
  for (int i = 0; i < 16; i++) {
    uint8_t c[3];
    vga_palette_rgb(a, i, c);
    pal[i] = uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
  }
  const double t_convert = seconds_per_run([&] {
    for (int y = 0; y < 480; y++) {
      vga_scan_line(a, y, line.data());
      for (int x = 0; x < 640; x++) rgb[size_t(y) * 640 + x] = pal[line[size_t(x)]];
    }
  });
  printf("frame convert: %.3f ms per 640 x 480 frame\n", t_convert * 1e3);
  if (kp_window_available() && kp_window_show(640, 480, "kr bench") == 0) {
    const double t_frame = seconds_per_run([&] {
      kp_window_put(rgb.data(), 640, 0, 480);
      kp_window_service();
    });
    printf("frame to window: %.3f ms per frame (sent and flushed, not waited for)\n", t_frame * 1e3);
    const double t_sync = seconds_per_run([&] {
      screen->procs->fill_rectangle(screen, 0, 0, 640, 480, colour++ & 15);
      screen_view_sync();
    });
    printf("fill + sync:   %.3f ms per full-screen frame\n", t_sync * 1e3);
  } else {
    printf("frame to window: no display ($DISPLAY), not measured\n");
  }
  screen->procs->close(screen);
  return 0;
}
