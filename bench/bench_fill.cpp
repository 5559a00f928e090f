// Filling: a full-page rectangle, many small rectangles, a polygon of many
// edges and a halftoned grey, each on the one-bit and the 24-bit memory
// device, both as large as the 64 KiB bitmap limit allows.
//
// The full-page fill is compared with memset of the same bitmap bytes (the
// target is at most twice memset's time); the other cases print their time
// per fill.  Each case takes the best of five rounds of at least 40 ms, and
// the ratios are what to compare between runs on a noisy machine.  The
// 24-bit device renders greys exactly, so its halftone case paints the
// one-bit case's device colour (level 32 of the default 64-cell screen)
// mixing black and white.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "devices/device_manage.h"
#include "devices/memory_device.h"
#include "graphics/color.h"
#include "graphics/ctm.h"
#include "graphics/gstate.h"
#include "graphics/paint.h"
#include "graphics/path_ops.h"
#include "interp/heap.h"
#include "bench_timing.h"

namespace {

using bench::time_pair;
using bench::time_per_run;

void* bitmap_alloc(unsigned count, unsigned size, const char* client) {
  return size_t(count) * size > 65535 ? nullptr : heap_alloc_bytes(size_t(count) * size, client);
}

void rect(kr_state* st, double x0, double y0, double x1, double y1) {
  kr_moveto(st, x0, y0), kr_lineto(st, x1, y0), kr_lineto(st, x1, y1), kr_lineto(st, x0, y1), kr_closepath(st);
}

int failures;
void check(int code, const char* what) {
  if (code < 0 && failures++ < 5) fprintf(stderr, "%s failed: %d\n", what, code);
}

void run(kr_state* st, memory_device* md, const char* label) {
  check(kr_setdevice(st, &md->dev), "setdevice");
  const int w = md->dev.width, h = md->dev.height;
  const size_t bytes = size_t(md->raster) * h;
  printf("%s device %d x %d (%zu bitmap bytes)\n", label, w, h, bytes);
  kr_setgray(st, 0);

  volatile uint8_t sink = 0;
  double t_memset, t_page;
  time_pair(
      [&] {
        memset(md->base, sink, bytes);
        sink = sink + md->base[bytes / 2];
      },
      [&] {
        rect(st, 0, 0, w, h);
        check(kr_fill(st), "full page");
      },
      &t_memset, &t_page);
  printf("  full page     %9.2f us   memset %9.2f us   ratio %.2f (target <= 2)\n", t_page * 1e6, t_memset * 1e6,
         t_page / t_memset);

  const int small = 1000;
  const double t_small = time_per_run([&] {
    unsigned seed = 1;
    for (int i = 0; i < small; i++) {
      seed = seed * 1103515245u + 12345u;
      const double x = (seed >> 8) % (w - 6), y = (seed >> 20) % (h - 6);
      rect(st, x + 0.3, y + 0.2, x + 5.3, y + 5.2);
      check(kr_fill(st), "small rectangle");
    }
  });
  printf("  5x5 rectangle %9.2f us each\n", t_small / small * 1e6);

  const int points = 1000;
  const double t_poly = time_per_run([&] {
    const double cx = w / 2.0, cy = h / 2.0, r0 = (w < h ? w : h) / 2.0 - 1, r1 = r0 / 3;
    for (int i = 0; i < 2 * points; i++) {
      const double a = M_PI * i / points, r = i % 2 ? r1 : r0;
      (i ? kr_lineto : kr_moveto)(st, cx + r * std::cos(a), cy + r * std::sin(a));
    }
    kr_closepath(st);
    check(kr_fill(st), "polygon");
  });
  printf("  star of %d points %9.2f us\n", points, t_poly * 1e6);

  kr_setgray(st, 0.5);
  if (st->dev_color->ht_level == 0) {
    st->dev_color->color0 = st->device->black;
    st->dev_color->color1 = st->device->white;
    st->dev_color->ht_level = 32;
  }
  const double t_grey = time_per_run([&] {
    rect(st, 0, 0, w, h);
    check(kr_fill(st), "halftone");
  });
  printf("  halftone page %9.2f us   ratio to memset %.2f\n", t_grey * 1e6, t_grey / t_memset);
}

}  // namespace

int main() {
  if (kr_devices_init() < 0) return 1;
  kr_state* st = kr_state_alloc(heap_alloc, heap_free);
  if (!st) return 1;
  const float white_black[6] = {1, 1, 1, 0, 0, 0};
  matrix identity;
  kr_make_identity(&identity);
  device* mono = nullptr;
  device* rgb = nullptr;
  // The largest bitmaps: (raster + 4) x height below 64 KiB with the palette.
  if (kr_makeimagedevice(&mono, &identity, 1024, 496, white_black, 2, bitmap_alloc) < 0 ||
      kr_makeimagedevice(&rgb, &identity, 128, 168, nullptr, -24, bitmap_alloc) < 0) {
    fprintf(stderr, "cannot make the devices\n");
    return 1;
  }
  run(st, mem_device_of(mono), "1-bit");
  run(st, mem_device_of(rgb), "24-bit");
  return failures ? 1 : 0;
}
