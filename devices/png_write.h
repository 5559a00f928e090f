// Writing one page as a PNG image with libpng: 1-bit (black and white),
// 8-bit grey, 8-bit indexes into a palette, or 24-bit RGB, with the
// resolution recorded (pHYs).
#pragma once

#include <cstdint>
#include <cstdio>

// Gives line y of the image (depth 1: set bits are black; 8: grey levels,
// or palette indexes; 24: red, green, blue), or a negative code.
using png_line_source = int (*)(void* context, int y, const uint8_t** line);

struct png_page {
  int width, height;
  int depth;                  // 1, 8 or 24
  double x_dpi, y_dpi;
  int compression;            // zlib level, 0 .. 9
  const uint8_t (*palette)[3] = nullptr;  // depth 8: the colours of the indexes
  int palette_size = 0;                   // 1 .. 256
};

// 0, "ioerror" when the stream fails (or libpng refuses), "VMerror", or
// the source's code.
int kr_write_png(FILE* f, const png_page* page, png_line_source source, void* context);
