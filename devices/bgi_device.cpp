// The "bgi" device: opening through detection or a user driver, and
// drawing with bars, pixels, lines and polygons.
//
// Method: open follows the interface's start-up (register the built-in
// driver, detect, initgraph; or install the user driver that BGIUSER names)
// and then derives the page from the screen: its height stands for 11
// inches, and the x resolution corrects the pixels' aspect on the screens
// whose pixels are not square.  Bitmaps are drawn pixel by pixel, tiles by
// the default tiling over that.
#include "devices/bgi_device.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "devices/device_defaults.h"
#include "devices/screen_view.h"

namespace {

// Draws on the emulated adapter's screen through the BGI layer, offered as a device with a table
// of procedures. bgi_open has to come first: it saves the text screen's record, enters graphics
// mode and fills in the size, resolution and depth, and the colour and copy procedures then choose
// their path by is_color. bgi_close uses the saved record to return to text. That record lies in
// bgi_device beside the plain device, so the cast in bd holds only for a device that is the start
// of a bgi_device.
bgi_device* bd(device* dev) { return reinterpret_cast<bgi_device*>(dev); }

// The detect callback takes no arguments, so the mode from BGIUSER reaches it through this
// variable, which must be set before bgi_initgraph runs.
int user_mode;
int user_detect() { return user_mode; }

[[noreturn]] void fail(const char* text) {
  fputs(text, stderr);
  screen_exit(1);
  abort();  // the exit procedure must not return
}

int bgi_open(device* dev) {
  const char* user = getenv("BGIUSER");
  const char* path_env = getenv("BGIPATH");
  const char* path = path_env ? path_env : "";
  // Taken before any mode switch, since it records the mode that bgi_close goes back to.
  bgi_gettextinfo(&bd(dev)->saved);
  int driver, mode;
  if (user) {
    char name[41];
    unsigned m;
    // The mode is hexadecimal: "102.SVGA16" gives mode 0x102 and the name SVGA16. The length limit
    // matches the 40 characters that name can hold.
    if (strlen(user) > 40 || sscanf(user, "%x.%40s", &m, name) != 2) fail("BGIUSER not in form nn.dname.\n");
    user_mode = static_cast<int>(m);
    bgi_installuserdriver(name, user_detect);
    driver = bgi_detect;
    mode = user_mode;
    bgi_initgraph(&driver, &mode, path);
    // Marks a user driver for the colour choice below, whatever number it was installed under; the
    // outcome of bgi_initgraph is still waiting in the result.
    driver = 999;
  } else {
    if (bgi_registerbgidriver(bgi_egavga_driver) < 0) fail("BGI: Can't register EGA/VGA driver!\n");
    bgi_detectgraph(&driver, &mode);
    if (driver < 0) fail("BGI: No graphics hardware detected!\n");
    // Detection reports mode 1 for this driver, but the layer's table has only its mode 0.
    if (driver == bgi_ega64) mode = 0;
    if (driver == bgi_cga) {
      // Two adapter kinds are detected as CGA, so the AT&T mode is tried first and the CGA mode is
      // entered only if the adapter refuses it.
      int att = bgi_att400, att_mode = 5;
      bgi_initgraph(&att, &att_mode, path);
      if (bgi_graphresult() != grOk) {
        bgi_closegraph();
        bgi_initgraph(&driver, &mode, path);
      } else {
        driver = att;
      }
    } else {
      bgi_initgraph(&driver, &mode, "");
    }
  }
  if (int r = bgi_graphresult(); r != grOk) {
    fprintf(stderr, "Error initializing BGI driver: %s\n", bgi_grapherrormsg(r));
    screen_exit(1);
    abort();
  }
  dev->width = static_cast<int16_t>(bgi_getmaxx() + 1);
  dev->height = static_cast<int16_t>(bgi_getmaxy() + 1);
  dev->y_resolution = float(dev->height / 11.0);
  // A 640 x 200 screen has a width/height quotient of 3 in whole numbers, so its factor doubles to
  // 4.545 and x_resolution is 200 * 4.545 / 11, about 82.6. At 640 x 400 the quotient is 1, the
  // factor stays 2.273 and the result is the same 82.6.
  double factor = dev->height == 200 || dev->height == 400 ? 2.2727273 : dev->height == 350 ? 1.3714286 : 1.0;
  if (dev->width / dev->height >= 2) factor *= 2;
  dev->x_resolution = float(dev->height * factor / 11.0);
  if (driver == bgi_ega || driver == bgi_ega64 || driver == bgi_vga || driver == 999) {
    dev->is_color = 1;
    dev->depth = 4;
    dev->max_rgb_value = 2;
  } else {
    dev->is_color = 0;
    dev->depth = 1;
    dev->max_rgb_value = 1;
  }
  return screen_view_sync();
}

int bgi_close(device* dev) {
  screen_view_close();
  bgi_closegraph();
  // Comes after bgi_closegraph, which may return to a graphics mode if one was in use before; the
  // saved mode is a text mode in that case.
  bgi_textmode(bd(dev)->saved.currmode);
  (void)screen_view_sync();
  return 0;
}

int bgi_flush(device*) { return screen_view_sync(); }
int bgi_output_page(device*) { return screen_view_page(); }

int bgi_fill_rectangle(device*, int16_t x, int16_t y, int16_t w, int16_t h, color_index color) {
  if (color == no_color || w <= 0 || h <= 0) return 0;
  bgi_setfillstyle(bgi_solid_fill, int(color));
  // The bar includes both corners, hence the - 1: x = 10 and w = 5 cover columns 10 to 14.
  bgi_bar(x, y, x + w - 1, y + h - 1);
  screen_view_tick();
  return 0;
}

int bgi_copy_mono(device*, const uint8_t* data, int16_t data_x, uint16_t raster, int16_t x, int16_t y, int16_t w,
                  int16_t h, color_index zero, color_index one) {
  if (zero == no_color && one == no_color) return 0;
  if (data_x < 0) return -1;
  // With one colour given, only the bits of that value are drawn and the rest of the screen stays.
  // With two, a bar lays down the zero colour first and the set bits go over it.
  bool want = true;  // the source bit value that is drawn
  color_index color = one;
  if (zero != no_color && one == no_color) {
    want = false;
    color = zero;
  } else if (zero != no_color) {
    bgi_setfillstyle(bgi_solid_fill, int(zero));
    if (w > 0 && h > 0) bgi_bar(x, y, x + w - 1, y + h - 1);
  }
  for (int r = 0; r < h; r++) {
    const uint8_t* row = data + size_t(r) * raster;
    for (int i = 0; i < w; i++) {
      // The leftmost pixel is the high bit: data_x = 3 and i = 7 give bit 10, which is mask 0x20
      // in row[1].
      const int bit = data_x + i;
      const bool set = row[bit >> 3] & (0x80 >> (bit & 7));
      if (set == want) bgi_putpixel(x + i, y + r, int(color));
    }
  }
  screen_view_tick();
  return 0;
}

int bgi_copy_color(device* dev, const uint8_t* data, int16_t data_x, uint16_t raster, int16_t x, int16_t y,
                   int16_t w, int16_t h) {
  // A two-colour screen has one bit per pixel, so the data is read as a bitmap in colours 0 and
  // 15.
  if (!dev->is_color) return bgi_copy_mono(dev, data, data_x, raster, x, y, w, h, 0, 15);
  if (w <= 0) return 0;
  if (data_x < 0) return -1;
  for (int r = 0; r < h; r++) {
    const uint8_t* row = data + size_t(r) * raster;
    for (int i = 0; i < w; i++) {
      const int n = data_x + i;
      // Two pixels share a byte, the left one in the high half: n = 5 is the low half of row[2].
      bgi_putpixel(x + i, y + r, n & 1 ? row[n / 2] & 15 : row[n / 2] >> 4);
    }
  }
  screen_view_tick();
  return 0;
}

int bgi_tile_rectangle(device* dev, const tile_bitmap* tile, int16_t x, int16_t y, int16_t w, int16_t h,
                       color_index color0, color_index color1, int16_t phase_x, int16_t phase_y) {
  // Filling the background with one bar leaves only the set bits for the tiling to draw.
  if (color0 != no_color && color1 != no_color) {
    bgi_fill_rectangle(dev, x, y, w, h, color0);
    color0 = no_color;
  }
  return dev_default_tile_rectangle(dev, tile, x, y, w, h, color0, color1, phase_x, phase_y);
}

int bgi_draw_line(device*, int16_t x0, int16_t y0, int16_t x1, int16_t y1, color_index color) {
  bgi_setcolor(int(color));
  bgi_setlinestyle(bgi_solid_line, 0, bgi_norm_width);
  bgi_line(x0, y0, x1, y1);
  screen_view_tick();
  return 0;
}

int bgi_fill_trapezoid(device*, int16_t x0, int16_t y0, int16_t w0, int16_t x1, int16_t y1, int16_t w1,
                       color_index color) {
  bgi_setcolor(int(color));
  bgi_setlinestyle(bgi_solid_line, 0, bgi_norm_width);
  bgi_setfillstyle(bgi_solid_fill, int(color));
  // The outline is drawn too, in the same colour, so the corners are the last pixels inside: x0 =
  // 10, w0 = 5, y0 = 20 and y1 = 30 give a top edge from 10 to 14 and a lowest row of 29.
  const int pts[8] = {x0, y0, x1, y1 - 1, x1 + w1 - 1, y1 - 1, x0 + w0 - 1, y0};
  bgi_fillpoly(4, pts);
  screen_view_tick();
  return 0;
}

const device_procs procs = dev_complete_procs({
    .open = bgi_open,
    .flush = bgi_flush,
    .output_page = bgi_output_page,
    .close = bgi_close,
    .rgb_to_color = bgi_rgb_to_color,
    .color_to_rgb = bgi_color_to_rgb,
    .fill_rectangle = bgi_fill_rectangle,
    .tile_rectangle = bgi_tile_rectangle,
    .copy_mono = bgi_copy_mono,
    .copy_color = bgi_copy_color,
    .draw_line = bgi_draw_line,
    .fill_trapezoid = bgi_fill_trapezoid,
});

// Size and resolution stay zero until bgi_open sets them, and depth and max_rgb_value are replaced
// there as well.
constexpr bgi_device make() {
  bgi_device d{};
  d.dev.record_size = sizeof(bgi_device);
  d.dev.procs = &procs;
  d.dev.name = "bgi";
  d.dev.max_rgb_value = 1;
  d.dev.depth = 1;
  return d;
}

constexpr uint8_t color_table[27] = {0,  1,  9,  2,  3,  11, 10, 11, 11, 4,  5,  13, 6, 7,
                                     9,  14, 14, 15, 12, 13, 13, 14, 14, 13, 14, 14, 15};

}  // namespace

const bgi_device bgi_device_template = make();

color_index bgi_rgb_to_color(device* dev, uint16_t r, uint16_t g, uint16_t b) {
  if (!dev->is_color) return r || g || b ? 15 : 0;
  // Each component runs from 0 to 2, making a three-digit number in base 3: (2, 0, 0) is index 18,
  // colour 12, which bgi_color_to_rgb turns back into (2, 0, 0).
  const unsigned i = unsigned(r) * 9 + unsigned(g) * 3 + unsigned(b);
  return i < 27 ? color_table[i] : 15;
}

int bgi_color_to_rgb(device*, color_index c, uint16_t rgb[3]) {
  // Bit 3 raises every component that is present from 1 to 2; with no other bit set, colour 8
  // comes out as (0, 0, 0), like colour 0.
  const uint16_t intensity = c & 8 ? 2 : 1;
  rgb[0] = c & 4 ? intensity : 0;
  rgb[1] = c & 2 ? intensity : 0;
  rgb[2] = c & 1 ? intensity : 0;
  return 0;
}
