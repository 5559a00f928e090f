// Saving the emulated screen as a PNG file: a palette image of the mode's
// size whose 16 entries are the adapter's palette as shown, one byte per
// pixel index (libpng packs nothing: the files stay simple to read back).
#include "devices/screen_view.h"

#ifdef KR_HAVE_PNG
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "devices/vga_adapter.h"

namespace {

void report(png_structp, png_const_charp text) { fprintf(stderr, "PNG: %s\n", text); }

}  // namespace

int screen_view_save_png(const char* file_name) {
  const vga_adapter* a = vga_screen();
  if (!a->graphics) {
    fprintf(stderr, "The screen is in text mode: %s is not written.\n", file_name);
    return -1;
  }
  FILE* f = fopen(file_name, "wb");
  if (!f) {
    fprintf(stderr, "Cannot write the screen to %s: %s\n", file_name, strerror(errno));
    return -1;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, report, report);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  std::vector<uint8_t> line(size_t(a->width));
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    fclose(f);
    fprintf(stderr, "Cannot write the screen to %s\n", file_name);
    return -1;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, png_uint_32(a->width), png_uint_32(a->height), 8, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[16];
  for (int i = 0; i < 16; i++) {
    uint8_t rgb[3];
    vga_palette_rgb(a, i, rgb);
    palette[i] = {rgb[0], rgb[1], rgb[2]};
  }
  png_set_PLTE(png, info, palette, 16);
  png_write_info(png, info);
  for (int y = 0; y < a->height; y++) {
    vga_scan_line(a, y, line.data());
    png_write_row(png, line.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  if (fclose(f) != 0) {
    fprintf(stderr, "Cannot write the screen to %s\n", file_name);
    return -1;
  }
  return 0;
}

#else  // built without libpng

#include <cstdio>

int screen_view_save_png(const char* file_name) {
  fprintf(stderr, "This kr is built without PNG support: %s is not written.\n", file_name);
  return -1;
}

#endif
