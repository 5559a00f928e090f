// kr's BGI layer: the graphics calls of the classic PC graphics interface,
// over the one emulated adapter (devices/vga_adapter.h).
//
// It offers what the "bgi" device relies on: registering the built-in
// EGA/VGA driver, installing user drivers, detecting the adapter, entering
// and leaving graphics mode, the result of the last call and its message,
// the screen's extent, solid bars, lines, filled polygons and pixels in
// the 16 palette colours, and the two console calls that save and restore
// the text screen.
//
// Drivers and modes carry the interface's customary numbers.  Every driver
// is part of kr: the CGA, MCGA, Hercules and AT&T drivers are always
// there, the EGA/VGA driver once registered.  User drivers are found by
// name among kr's own: "SVGA16" (BIOS and VESA mode numbers 0x0E, 0x10,
// 0x12, 0x102 800 x 600, 0x104 1024 x 768, 0x106 1280 x 1024) and
// "VESA16" (0x102, 0x104); they need a VGA.  No driver file is read, so the
// driver path is accepted and used only in messages.  A driver whose
// hardware is not there fails with grNotDetected, a mode it lacks with
// grInvalidMode.
//
// Drawing is clipped to the screen.  In the two-colour modes colours are
// taken modulo 2 (getmaxcolor is 1).
#pragma once

#include <cstdint>

enum : int {
  bgi_detect = 0,
  bgi_cga = 1,
  bgi_mcga = 2,
  bgi_ega = 3,
  bgi_ega64 = 4,
  bgi_egamono = 5,
  bgi_ibm8514 = 6,
  bgi_hercmono = 7,
  bgi_att400 = 8,
  bgi_vga = 9,
  bgi_pc3270 = 10,
  bgi_first_user_driver = 11,
};

// Results (graphresult).
enum : int {
  grOk = 0,
  grNoInitGraph = -1,
  grNotDetected = -2,
  grFileNotFound = -3,
  grInvalidDriver = -4,
  grNoLoadMem = -5,
  grInvalidMode = -10,
  grError = -11,
  grIOerror = -12,
};

constexpr int bgi_solid_fill = 1;
constexpr int bgi_solid_line = 0;
constexpr int bgi_norm_width = 1;

// The built-in EGA/VGA driver, to give to bgi_registerbgidriver.
extern const char bgi_egavga_driver[];

// The driver's number (>= 0), or a negative result.
int bgi_registerbgidriver(const void* driver);
// A user driver known by name; detect returns a mode number, or a negative
// value when its hardware is absent.  The driver number, or grError when
// the table is full.
int bgi_installuserdriver(const char* name, int (*detect)());
// The adapter's driver and its best mode; driver grNotDetected when none.
void bgi_detectgraph(int* driver, int* mode);
// Enters graphics mode; with *driver bgi_detect the user drivers' detection
// runs first, then bgi_detectgraph.  The result is in graphresult.
void bgi_initgraph(int* driver, int* mode, const char* path);
// The result of the last call that sets one, cleared by reading.
int bgi_graphresult();
const char* bgi_grapherrormsg(int code);
// Leaves graphics mode for the mode in use before initgraph.
void bgi_closegraph();

int bgi_getmaxx();
int bgi_getmaxy();
int bgi_getmaxcolor();
void bgi_setfillstyle(int pattern, int color);
void bgi_bar(int left, int top, int right, int bottom);
void bgi_setcolor(int color);
void bgi_setlinestyle(int style, unsigned pattern, int thickness);
void bgi_line(int x0, int y0, int x1, int y1);
// points: n (x, y) pairs; filled with the fill colour, outlined in the
// current colour.
void bgi_fillpoly(int n, const int* points);
void bgi_putpixel(int x, int y, int color);
int bgi_getpixel(int x, int y);

// The console library's text screen record (11 bytes) and mode switch.
struct bgi_text_info {
  uint8_t winleft, wintop, winright, winbottom;
  uint8_t attribute, normattr;
  uint8_t currmode;
  uint8_t screenheight, screenwidth;
  uint8_t curx, cury;
};
static_assert(sizeof(bgi_text_info) == 11, "the text screen record is 11 bytes");
void bgi_gettextinfo(bgi_text_info* info);
void bgi_textmode(int mode);

// Forgets registrations and user drivers and leaves graphics (tests).
void bgi_reset();
