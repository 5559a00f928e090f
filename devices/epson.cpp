// The Epson dot-matrix printer: pages as ESC/P bit-image graphics.
//
// Method.  The page is read one pass of the print head at a time (8 lines
// in 8-pin mode, 24 in 24-pin mode, chosen by the vertical resolution).
// Each pass is turned into head columns by transposing 8 x 8 blocks of
// bits, so that every column is 1 or 3 bytes with the top line in the most
// significant bit.  Blank lines before a pass become one fine line feed
// (ESC J) of the distance accumulated; within a pass, blank stretches of at
// least 12 bytes become horizontal moves (ESC \) in whole sixtieths of an
// inch, and the columns between them are sent as graphics (ESC K, ESC L or
// ESC *).  Trailing blank columns are never sent.
//
// The mode table covers 60, 120 and 180 dots per inch across; down, the
// 8-pin head prints at 72 and the 24-pin head at 180 dots per inch.  The
// device refuses, when it opens, a resolution it cannot print.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "devices/epson.h"
#include "devices/printer.h"
#include "interp/errors.h"
#include "interp/heap.h"

namespace {

constexpr uint8_t mode_table[4] = {0xFF, 0x00, 0x01, 0x07};

bool write_bytes(FILE* f, const uint8_t* p, size_t n) { return n == 0 || fwrite(p, 1, n, f) == n; }

bool write_seq(FILE* f, std::initializer_list<uint8_t> bytes) {
  uint8_t b[16];
  size_t n = 0;
  for (uint8_t v : bytes) b[n++] = v;
  return write_bytes(f, b, n);
}

// One graphics command for the bytes [from, to) of the output buffer.
bool write_graphics(FILE* f, const uint8_t* from, const uint8_t* to, int bytes_per_column, uint8_t mode) {
  if (from >= to) return true;
  const auto columns = static_cast<unsigned>((to - from) / bytes_per_column);
  const auto lo = static_cast<uint8_t>(columns & 0xFF), hi = static_cast<uint8_t>(columns >> 8);
  const bool ok = mode <= 1 ? write_seq(f, {0x1B, uint8_t(0x4B + mode), lo, hi})
                            : write_seq(f, {0x1B, 0x2A, mode, lo, hi});
  return ok && write_bytes(f, from, size_t(to - from));
}

bool all_zero(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (p[i]) return false;
  return true;
}

int check_resolution(printer_device* pd) {
  const float x = pd->dev.x_resolution, y = pd->dev.y_resolution;
  const bool across = x == 60 || x == 120 || x == 180;
  const bool down = y == 72 || y == 180;
  if (across && down) return 0;
  fprintf(stderr, "The epson device prints at 60, 120 or 180 dots per inch across and 72 or 180 down, not %gx%g\n",
          double(x), double(y));
  return e_rangecheck;
}

printer_device make_template() {
  printer_device pd = printer_make_template("epson", 1530, 1980, 180, 180, 1, false, eps_print_page);
  pd.dev.left_margin = 0.25f;
  pd.dev.right_margin = 0.5f;
  pd.check = check_resolution;
  pd.band_threshold = 20000;
  pd.band_buffer = 20000;
  return pd;
}

const printer_device epson = make_template();

}  // namespace

const device* kr_epson_template() { return &epson.dev; }

int eps_print_page(printer_device* pd, FILE* f) {
  const int width = pd->dev.width, height = pd->dev.height;
  const bool pins24 = pd->dev.y_resolution >= 100;
  const int lines_per_pass = pins24 ? 24 : 8, bytes_per_column = pins24 ? 3 : 1;
  const int index = static_cast<int>(std::floor(pd->dev.x_resolution)) / 60;
  const uint8_t mode = index < 4 ? static_cast<uint8_t>(mode_table[index] | (pins24 ? 0x20 : 0)) : 0xFF;
  const int k = index;  // sixtieths of an inch per column unit
  const size_t line_bytes = (size_t(width) + 7) / 8;
  const size_t in_size = line_bytes * lines_per_pass;
  const size_t out_size = size_t(bytes_per_column) * ((size_t(width) + 7) / 8 * 8);
  auto* in = static_cast<uint8_t*>(heap_alloc_bytes(in_size, "eps_print_page(in)"));
  auto* out = static_cast<uint8_t*>(in ? heap_alloc_bytes(out_size, "eps_print_page(out)") : nullptr);
  if (!in || !out) {
    if (in) heap_free_bytes(in, "eps_print_page(in)");
    return -1;
  }
  int code = 0;
  bool ok = write_seq(f, {0x1B, 0x40, 0x1B, 0x6C, 0x00, 0x1B, 0x51, 0xFF, 0x0D});
  int pending = 0;
  for (int y = 0; y < height && ok;) {
    int got = printer_get_lines(pd, y, in, static_cast<uint32_t>(line_bytes));
    if (got < 0) {
      code = got;
      break;
    }
    if (all_zero(in, line_bytes)) {
      y++;
      pending += 3 / bytes_per_column;
      continue;
    }
    for (; pending > 255 && ok; pending -= 255) ok = write_seq(f, {0x1B, 0x4A, 0xFF});
    if (pending > 0 && ok) ok = write_seq(f, {0x1B, 0x4A, uint8_t(pending)});
    pending = 0;
    // The rest of the pass; lines past the page are blank.
    got = printer_get_lines(pd, y + 1, in + line_bytes, static_cast<uint32_t>(in_size - line_bytes));
    if (got < 0) {
      code = got;
      break;
    }
    memset(in + line_bytes * (1 + got), 0, in_size - line_bytes * (1 + got));
    // Head columns: 8 bytes per byte column in 8-pin mode, 24 in 24-pin
    // mode, the top group of 8 lines first in every column.
    memset(out, 0, out_size);
    for (size_t j = 0; j < line_bytes; j++) {
      const auto from = static_cast<int>(line_bytes);
      if (!pins24) {
        transpose_8x8(in + j, from, out + 8 * j, 1);
      } else {
        for (int g = 0; g < 3; g++) transpose_8x8(in + j + g * 8 * line_bytes, from, out + 24 * j + g, 3);
      }
    }
    uint8_t* end = out + out_size;
    while (end > out && all_zero(end - bytes_per_column, bytes_per_column)) end -= bytes_per_column;
    const uint8_t* start = out;
    for (uint8_t* p = out; p < end && ok;) {
      if (end - p >= 12 && all_zero(p, 12)) {
        uint8_t* q = p + 12;
        while (end - q >= 3 && all_zero(q, 3)) q += 3;
        const int v = static_cast<int>((q - p) / (bytes_per_column * k));
        if (v > 0) {
          ok = write_graphics(f, start, p, bytes_per_column, mode) &&
               write_seq(f, {0x1B, 0x5C, uint8_t((2 * v) & 0xFF), uint8_t((2 * v) >> 8)});
          p += bytes_per_column * k * v;
          start = p;
          continue;
        }
      }
      p += bytes_per_column;
    }
    ok = ok && write_graphics(f, start, end, bytes_per_column, mode) && write_seq(f, {0x0D});
    y += lines_per_pass;
    pending = 24;
  }
  ok = ok && write_seq(f, {0x0C, 0x1B, 0x40});
  heap_free_bytes(out, "eps_print_page(out)");
  heap_free_bytes(in, "eps_print_page(in)");
  if (code < 0) return code;
  return ok ? 0 : e_ioerror;
}
