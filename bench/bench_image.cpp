// Images on the 24-bit memory device: an 8-bit grey and a 24-bit colour
// image of 1000 x 1000 samples, each drawn at one sample per pixel, scaled
// 3x, and rotated by 30 degrees.  Each device is as large as the image's
// box on it (the devices PostScript makes stop at 64 KiB, these are made
// here directly).
//
// Reported per case: the time of one image, the time per device pixel the
// image covers, and the ratio to a plain byte copy (memcpy) of the device
// bitmap that the image covers; the target at one sample per pixel is 10x
// that copy.  The sample data has a different value at nearly every
// sample, as photographs do, so runs are short.  Each case takes the best
// of five rounds of at least 40 ms.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "devices/device_manage.h"
#include "devices/memory_device.h"
#include "graphics/ctm.h"
#include "graphics/gstate.h"
#include "graphics/image.h"
#include "graphics/matrix.h"
#include "interp/heap.h"
#include "bench_timing.h"

namespace {

struct big_device {
  memory_device md;
  std::vector<uint8_t> bits;
};

// A 24-bit memory device of any size, its bitmap outside the heap.
bool make_device(big_device* d, int w, int h) {
  d->md = *mem_prototype(24);
  d->md.dev.width = int16_t(w);
  d->md.dev.height = int16_t(h);
  d->md.dev.is_open = 0;
  const uint32_t size = mem_bitmap_size(&d->md);
  if (size == UINT32_MAX) return false;
  d->bits.assign(size, 0);
  d->md.base = d->bits.data();
  kr_make_identity(&d->md.initial);
  return true;
}

int failures;
void check(int code, const char* what) {
  if (code < 0 && failures++ < 5) fprintf(stderr, "%s failed: %d\n", what, code);
}

struct image_case {
  const char* name;
  double scale;
  double degrees;
};

void run_case(kr_state* st, const image_case& c, int comps, const std::vector<uint8_t>& data) {
  const int n = 1000;
  const double side = n * c.scale, a = c.degrees * M_PI / 180;
  const double bw = side * (std::fabs(std::cos(a)) + std::fabs(std::sin(a)));
  const int dw = int(std::ceil(bw)) + 2, dh = dw;
  static big_device dev;
  if (!make_device(&dev, dw, dh)) {
    fprintf(stderr, "cannot make a %d x %d device\n", dw, dh);
    failures++;
    return;
  }
  check(kr_setdevice(st, &dev.md.dev), "setdevice");
  kr_initmatrix(st);
  // The image's box starts at pixel 1; rotation about its lower left corner.
  kr_translate(st, 1 + side * std::fabs(std::sin(a)) * (c.degrees > 0), 1);
  kr_rotate(st, c.degrees);
  kr_scale(st, side, side);
  matrix m;
  kr_make_scaling(n, n, &m);
  // The device bytes the image covers: its area in pixels, 3 bytes each.
  const double pixels = side * side;
  const size_t bytes = size_t(pixels) * 3;
  std::vector<uint8_t> copy(bytes);
  double t_image, t_copy;
  bench::time_pair<1>([&] { check(kr_colorimage(st, n, n, 8, comps, &m, data.data()), c.name); },
                      [&] { memcpy(copy.data(), dev.bits.data(), bytes); }, &t_image, &t_copy);
  printf("  %-28s %8.2f ms  %6.2f ns/pixel  %6.1fx copy%s\n", c.name, t_image * 1e3, t_image / pixels * 1e9,
         t_image / t_copy, c.scale == 1 && c.degrees == 0 ? "  (target <= 10x)" : "");
  check(kr_nulldevice(st), "nulldevice");
}

}  // namespace

int main() {
  if (kr_devices_init() < 0) return 1;
  kr_state* st = kr_state_alloc(heap_alloc, heap_free);
  if (!st) return 1;
  const int n = 1000;
  std::vector<uint8_t> grey(size_t(n) * n), rgb(size_t(n) * n * 3);
  unsigned seed = 12345;
  for (int y = 0; y < n; y++)
    for (int x = 0; x < n; x++) {
      seed = seed * 1103515245u + 12345u;
      const unsigned noise = (seed >> 16) & 7;
      grey[size_t(y) * n + x] = uint8_t((x / 4 + y / 4 + noise) & 255);
      for (int c = 0; c < 3; c++) rgb[(size_t(y) * n + x) * 3 + c] = uint8_t((x * (c + 1) / 4 + y / (c + 2) + noise) & 255);
    }
  const image_case cases[] = {{"one sample per pixel", 1, 0}, {"scaled 3x", 3, 0}, {"rotated 30 degrees", 1, 30}};
  printf("8-bit grey, 1000 x 1000 samples, on the 24-bit device\n");
  for (const image_case& c : cases) run_case(st, c, 1, grey);
  printf("24-bit colour, 1000 x 1000 samples, on the 24-bit device\n");
  for (const image_case& c : cases) run_case(st, c, 3, rgb);
  kr_state_free(st);
  return failures ? 1 : 0;
}
