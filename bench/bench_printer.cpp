// Printers: the band route against the whole-page route, ESC/P encoding
// and PNG writing.
//
// 1. A 300 dpi US Letter page of text-like rows, greys, shapes and strokes,
//    erased, drawn and output (read out line by line by a driver that
//    prints nothing), once into one page bitmap and once through the
//    command list (a band buffer of the size given), on the 1-bit and the
//    24-bit page devices, each device open for all its pages.  The target
//    is at most 1.3 times the whole-page time.
// 2. The Epson printer's ESC/P encoding of a full 180 dpi page, from a page
//    bitmap (the encoding alone) and through its command list.
// 3. Writing that 300 dpi page as a PNG file against zlib's level-1 deflate
//    of the same raw bytes, in the same run; the target is at most 3 times.
// Each case takes the best of several rounds, taken in turns.
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "devices/device_manage.h"
#include "devices/epson.h"
#include "devices/page_files.h"
#include "devices/page_settings.h"
#include "devices/png_write.h"
#include "devices/printer.h"
#include "graphics/color.h"
#include "graphics/gstate.h"
#include "graphics/paint.h"
#include "graphics/path_ops.h"
#include "interp/heap.h"

namespace {

using clock_type = std::chrono::steady_clock;

void* device_alloc(unsigned count, unsigned size, const char* client) {
  return heap_alloc_bytes(size_t(count) * size, client);
}

int failures;
void check(int code, const char* what) {
  if (code < 0 && failures++ < 5) fprintf(stderr, "%s failed: %d\n", what, code);
}

device* prototype(const char* name) {
  for (int i = 0; device* d = kr_getdevice(i); i++)
    if (strcmp(d->name, name) == 0) return d;
  return nullptr;
}

printer_device* make(const char* name, int w, int h, float res, uint32_t band_buffer) {
  device* d = nullptr;
  matrix m;
  kr_make_identity(&m);
  check(kr_makedevice(&d, prototype(name), &m, w, h, device_alloc), "makedevice");
  d->x_resolution = d->y_resolution = res;
  printer_device* pd = printer_of(d);
  pd->band_threshold = band_buffer ? 1 : UINT32_MAX;
  pd->band_buffer = band_buffer;
  pd->antialias = 1;
  return pd;
}

// A page in default user space: 50 rows of 80 "characters" of three bars
// each, a band of greys, circles in colour and strokes.
void draw_page(kr_state* st) {
  std::mt19937 rng(1);
  auto u = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  kr_setgray(st, 0);
  for (int row = 0; row < 50; row++) {
    const double y = 740 - row * 13;
    for (int c = 0; c < 80; c++) {
      const double x = 50 + c * 6.3;
      for (int bar = 0; bar < 3; bar++) {
        const double bx = x + u(0, 4), bw = u(0.4, 1.5), by = y + u(-2, 2), bh = u(2, 8);
        kr_moveto(st, bx, by), kr_lineto(st, bx + bw, by), kr_lineto(st, bx + bw, by + bh),
            kr_lineto(st, bx, by + bh), kr_closepath(st);
      }
      check(kr_fill(st), "fill");
    }
  }
  for (int i = 0; i < 10; i++) {
    kr_setgray(st, i / 10.0);
    const double x = 50 + i * 50;
    kr_moveto(st, x, 60), kr_lineto(st, x + 50, 60), kr_lineto(st, x + 50, 100), kr_lineto(st, x, 100),
        kr_closepath(st);
    check(kr_fill(st), "grey");
  }
  for (int i = 0; i < 12; i++) {
    kr_setrgbcolor(st, u(0, 1), u(0, 1), u(0, 1));
    check(kr_arc(st, u(80, 530), u(120, 700), u(10, 60), 0, 360), "arc");
    check(kr_fill(st), "disc");
  }
  kr_setgray(st, 0);
  for (int i = 0; i < 40; i++) {
    kr_setlinewidth(st, u(0.5, 4));
    kr_moveto(st, u(30, 580), u(30, 760));
    kr_lineto(st, u(30, 580), u(30, 760));
    check(kr_stroke(st), "stroke");
  }
}

// A driver that reads the page and prints nothing.
int read_page(printer_device* pd, FILE*) {
  const uint32_t lb = (uint32_t(pd->dev.width) * pd->dev.depth + 7) / 8;
  static std::vector<uint8_t> lines;
  lines.resize(size_t(lb) * 16);
  for (int y = 0; y < pd->dev.height;) {
    const int n = printer_get_lines(pd, y, lines.data(), uint32_t(lines.size()));
    if (n <= 0) return -1;
    y += n;
  }
  return 0;
}

// One page as a program makes it: erased, drawn, and output (read out by a
// driver, to /dev/null).
void render_and_read(kr_state* st) {
  check(kr_erasepage(st), "erasepage");
  draw_page(st);
  check(kr_copypage(st), "copypage");
}

printer_device* open_reader(kr_state* st, const char* name, uint32_t band_buffer) {
  printer_device* pd = make(name, 2550, 3300, 300, band_buffer);
  pd->print_page = read_page;
  check(kr_setdevice(st, &pd->dev), "setdevice");
  return pd;
}

template <class F>
double seconds(F f) {
  const auto t0 = clock_type::now();
  f();
  return std::chrono::duration<double>(clock_type::now() - t0).count();
}

// The best of n rounds of each, in turns.
template <class F, class G>
void best_pair(int n, F f, G g, double* tf, double* tg) {
  *tf = *tg = 1e30;
  for (int i = 0; i < n; i++) {
    *tf = std::min(*tf, seconds(f));
    *tg = std::min(*tg, seconds(g));
  }
}

void bands_against_page(kr_state* st) {
  printf("300 dpi Letter page, erased, drawn and output (best of 15):\n");
  struct row {
    const char* name;
    uint32_t buffer;
  };
  const row rows[] = {{"pbm", 256 << 10}, {"pbm", 64 << 10}, {"ppm", 4 << 20}, {"ppm", 1 << 20}};
  for (const row& r : rows) {
    double whole, bands;
    printer_device* a = open_reader(st, r.name, 0);
    printer_device* b = open_reader(st, r.name, r.buffer);
    best_pair(
        15,
        [&] {
          check(kr_setdevice(st, &a->dev), "setdevice");
          render_and_read(st);
        },
        [&] {
          check(kr_setdevice(st, &b->dev), "setdevice");
          render_and_read(st);
        },
        &whole, &bands);
    const int band_count = b->clist.band_count;
    check(kr_closedevice(&a->dev), "close");
    check(kr_closedevice(&b->dev), "close");
    printf("  %-4s band buffer %5u KiB (%4d bands): whole page %7.1f ms, bands %7.1f ms, ratio %.2f (target <= 1.3)\n",
           r.name, r.buffer >> 10, band_count, whole * 1e3, bands * 1e3, bands / whole);
  }
}

void escp(kr_state* st) {
  FILE* sink = fopen("/dev/null", "wb");
  double from_page = 1e30, from_bands = 1e30;
  long bytes = 0;
  for (int round = 0; round < 5; round++) {
    for (int bands = 0; bands < 2; bands++) {
      printer_device* pd = make("epson", 1530, 1980, 180, bands ? 20000 : 0);
      check(kr_setdevice(st, &pd->dev), "setdevice");
      draw_page(st);
      FILE* count = tmpfile();
      const double t = seconds([&] { check(eps_print_page(pd, sink), "eps_print_page"); });
      (bands ? from_bands : from_page) = std::min(bands ? from_bands : from_page, t);
      if (round == 0 && !bands) {
        check(eps_print_page(pd, count), "eps_print_page");
        bytes = ftell(count);
      }
      fclose(count);
      check(kr_closedevice(&pd->dev), "close");
    }
  }
  fclose(sink);
  printf("ESC/P encoding of a 1530 x 1980 page (%ld bytes out): from a page bitmap %.1f ms, "
         "through the command list (20000-byte buffer) %.1f ms\n",
         bytes, from_page * 1e3, from_bands * 1e3);
}

struct raw_page {
  const uint8_t* data;
  uint32_t line_bytes;
};
int raw_line(void* context, int y, const uint8_t** line) {
  const raw_page* p = static_cast<const raw_page*>(context);
  *line = p->data + size_t(y) * p->line_bytes;
  return 0;
}

void png_against_deflate(kr_state* st) {
  printer_device* pd = make("ppm", 2550, 3300, 300, 0);
  check(kr_setdevice(st, &pd->dev), "setdevice");
  draw_page(st);
  const uint32_t lb = 2550 * 3;
  std::vector<uint8_t> raw(size_t(lb) * 3300);
  for (int y = 0; y < 3300; y++) check(printer_get_lines(pd, y, raw.data() + size_t(y) * lb, lb), "get_lines");
  check(kr_closedevice(&pd->dev), "close");
  std::vector<uint8_t> packed(compressBound(raw.size()));
  uLongf packed_size = 0;
  FILE* sink = fopen("/dev/null", "wb");
  raw_page source{raw.data(), lb};
  const png_page page{2550, 3300, 24, 300, 300, kr_png_compression};
  double t_png, t_zlib;
  best_pair(
      3, [&] { check(kr_write_png(sink, &page, raw_line, &source), "png"); },
      [&] {
        packed_size = packed.size();
        check(compress2(packed.data(), &packed_size, raw.data(), raw.size(), 1) == Z_OK ? 0 : -1, "compress2");
      },
      &t_png, &t_zlib);
  FILE* count = tmpfile();
  check(kr_write_png(count, &page, raw_line, &source), "png");
  const long png_bytes = ftell(count);
  fclose(count);
  fclose(sink);
  printf("PNG of the 300 dpi colour page (%zu raw bytes): %.1f ms, %ld bytes; zlib level 1: %.1f ms, %lu bytes; "
         "ratio %.2f (target <= 3)\n",
         raw.size(), t_png * 1e3, png_bytes, t_zlib * 1e3, static_cast<unsigned long>(packed_size), t_png / t_zlib);
}

}  // namespace

// With arguments ("pbm" or "ppm", a band buffer in KiB or 0 for the whole
// page, and optionally a count) only that case runs: for a profiler.
int main(int argc, char** argv) {
  if (kr_devices_init() < 0) return 1;
  kr_state* st = kr_state_alloc(heap_alloc, heap_free);
  if (!st || kr_nulldevice(st) < 0) return 1;
  kr_printer_settings().output = "/dev/null";
  if (argc >= 3) {
    printer_device* pd = open_reader(st, argv[1], uint32_t(atoi(argv[2])) << 10);
    for (int i = argc > 3 ? atoi(argv[3]) : 1; i > 0; i--) render_and_read(st);
    check(kr_closedevice(&pd->dev), "close");
    kr_state_free(st);
    kr_devices_release();
    return failures ? 1 : 0;
  }
  bands_against_page(st);
  escp(st);
  png_against_deflate(st);
  kr_state_free(st);
  kr_devices_release();
  return failures ? 1 : 0;
}
