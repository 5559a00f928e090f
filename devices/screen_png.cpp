// Saving the emulated screen as a PNG file: a palette image of the mode's
// size whose 16 entries are the adapter's palette as shown, one byte per
// pixel index, written by the page devices' PNG writer.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "devices/png_write.h"
#include "devices/screen_view.h"
#include "devices/vga_adapter.h"

namespace {

struct screen_lines {
  const vga_adapter* adapter;
  std::vector<uint8_t> line;
};

int screen_line(void* context, int y, const uint8_t** out) {
  auto* s = static_cast<screen_lines*>(context);
  vga_scan_line(s->adapter, y, s->line.data());
  *out = s->line.data();
  return 0;
}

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
  uint8_t palette[16][3];
  for (int i = 0; i < 16; i++) vga_palette_rgb(a, i, palette[i]);
  screen_lines lines{a, std::vector<uint8_t>(size_t(a->width))};
  png_page page{a->width, a->height, 8, 72, 72, 6, palette, 16};
  int code = kr_write_png(f, &page, screen_line, &lines);
  if (fclose(f) != 0 || code < 0) {
    fprintf(stderr, "Cannot write the screen to %s\n", file_name);
    return -1;
  }
  return 0;
}
