// The BGI layer's drivers: registration, detection, entering and leaving
// graphics mode, results and their messages, the console's text screen.
//
// Method: a driver number and a mode number name one mode of the emulated
// adapter (a table per driver); initgraph checks that the driver is
// available and knows the mode, then asks the adapter's BIOS for it, which
// refuses a mode its kind lacks (the hardware is not there).  Detection
// reads the adapter's kind.
#include "devices/bgi.h"

#include <cstdio>
#include <cstring>

#include "devices/bgi_internal.h"
#include "devices/vga_adapter.h"

// Turns a driver number and a mode number into a mode of the emulated adapter, and keeps the
// record of what was registered, entered and refused. A caller registers the built-in driver or
// installs a user driver, calls bgi_initgraph, and then reads bgi_graphresult, because
// bgi_initgraph returns nothing itself. The bgi record carries the graphics flag, the drawing
// defaults and the last result from one call to the next. bgi_closegraph and bgi_textmode both end
// graphics, the first by going back to the remembered mode, the second by setting the mode it is
// given.
const char bgi_egavga_driver[] = "EGAVGA";

bgi_state bgi;

namespace {

struct mode_map {
  int driver, mode, bios_mode;
};
constexpr mode_map builtin_modes[] = {
    {bgi_cga, 4, 0x06},      {bgi_mcga, 4, 0x06},  {bgi_mcga, 5, 0x11},  {bgi_ega, 0, 0x0E},
    {bgi_ega, 1, 0x10},      {bgi_ega64, 0, 0x0E}, {bgi_hercmono, 0, 0x7F}, {bgi_att400, 4, 0x06},
    {bgi_att400, 5, 0x40},   {bgi_vga, 0, 0x0E},   {bgi_vga, 1, 0x10},   {bgi_vga, 2, 0x12},
};

struct user_driver_def {
  const char* name;
  int modes[8];  // BIOS/VESA numbers, 0-terminated
};
constexpr user_driver_def user_defs[] = {
    {"SVGA16", {0x0E, 0x10, 0x12, 0x102, 0x104, 0x106, 0}},
    {"VESA16", {0x102, 0x104, 0}},
};

constexpr int max_user_drivers = 10;
struct installed_driver {
  char name[9];
  int (*detect)();
};
installed_driver installed[max_user_drivers];
int installed_count;
bool egavga_registered;
int mode_before_graph = -1;
char message[128];

// For a user driver the mode already is the BIOS number and is only checked against its list:
// 0x104 passes for VESA16, 0x106 gives -1. The caller must have checked that the driver number is
// installed, since it indexes the table directly.
int bios_mode_of(int driver, int mode) {
  if (driver >= bgi_first_user_driver) {
    const installed_driver& d = installed[driver - bgi_first_user_driver];
    for (const user_driver_def& def : user_defs)
      if (strcmp(def.name, d.name) == 0)
        for (const int* m = def.modes; *m; m++)
          if (*m == mode) return mode;
    return -1;
  }
  for (const mode_map& m : builtin_modes)
    if (m.driver == driver && m.mode == mode) return m.bios_mode;
  return -1;
}

bool user_driver_known(const char* name) {
  for (const user_driver_def& def : user_defs)
    if (strcmp(def.name, name) == 0) return true;
  return false;
}

}  // namespace

int bgi_registerbgidriver(const void* driver) {
  // The address is compared, not the text, so only bgi_egavga_driver itself is accepted.
  if (driver != bgi_egavga_driver) return bgi.result = grInvalidDriver;
  egavga_registered = true;
  return bgi_vga;
}

int bgi_installuserdriver(const char* name, int (*detect)()) {
  // Installing a name again replaces its detect function and keeps its number. Eight characters
  // are compared because that is all an entry stores, so a longer name still finds its shortened
  // entry.
  for (int i = 0; i < installed_count; i++)
    if (strncmp(installed[i].name, name, 8) == 0) {
      installed[i].detect = detect;
      return bgi_first_user_driver + i;
    }
  if (installed_count == max_user_drivers) return bgi.result = grError;
  installed_driver& d = installed[installed_count];
  snprintf(d.name, sizeof d.name, "%s", name);
  d.detect = detect;
  return bgi_first_user_driver + installed_count++;
}

void bgi_detectgraph(int* driver, int* mode) {
  // Indexed by the adapter's kind, so the rows must stay in the order of the kinds. The last row
  // puts a negative value in the driver, which callers test for.
  static constexpr int by_kind[vga_kind_count][2] = {
      {bgi_vga, 2}, {bgi_ega, 1}, {bgi_ega64, 1}, {bgi_mcga, 5}, {bgi_cga, 4}, {bgi_cga, 4}, {bgi_hercmono, 0},
      {grNotDetected, 0},
  };
  const int kind = vga_screen()->kind;
  *driver = by_kind[kind][0];
  *mode = by_kind[kind][1];
  bgi.result = *driver < 0 ? grNotDetected : grOk;
}

void bgi_initgraph(int* driver, int* mode, const char* path) {
  vga_adapter* a = vga_screen();
  const char* dir = path ? path : "";
  // A slash is added only where one is needed: "/bgi" gives "/bgi/EGAVGA.BGI", an empty path just
  // "EGAVGA.BGI".
  const char* sep = *dir && dir[strlen(dir) - 1] != '/' ? "/" : "";
  if (*driver == bgi_detect) {
    // The first installed driver whose detect returns 0 or more wins, and its return value
    // replaces the caller's mode.
    for (int i = 0; i < installed_count; i++) {
      int m = installed[i].detect ? installed[i].detect() : -1;
      if (m >= 0) {
        *driver = bgi_first_user_driver + i;
        *mode = m;
        break;
      }
    }
    if (*driver == bgi_detect) {
      bgi_detectgraph(driver, mode);
      if (*driver < 0) return;
    }
  }
  if (*driver >= bgi_first_user_driver) {
    if (*driver - bgi_first_user_driver >= installed_count) {
      bgi.result = grInvalidDriver;
      return;
    }
    const char* name = installed[*driver - bgi_first_user_driver].name;
    if (!user_driver_known(name)) {
      snprintf(bgi.file_name, sizeof bgi.file_name, "%s%s%s.BGI", dir, sep, name);
      bgi.result = grFileNotFound;
      return;
    }
  } else if ((*driver == bgi_ega || *driver == bgi_ega64 || *driver == bgi_vga) && !egavga_registered) {
    snprintf(bgi.file_name, sizeof bgi.file_name, "%s%sEGAVGA.BGI", dir, sep);
    bgi.result = grFileNotFound;
    return;
  } else if (*driver < bgi_cga || *driver > bgi_pc3270) {
    bgi.result = grInvalidDriver;
    return;
  }
  // Numbers such as bgi_ibm8514 pass the range test above but have no row in the mode table, so
  // they end here with grInvalidMode.
  const int bios = bios_mode_of(*driver, *mode);
  if (bios < 0) {
    bgi.result = grInvalidMode;
    return;
  }
  const int before = vga_bios_get_mode(a);
  if (!vga_bios_set_mode(a, bios)) {
    bgi.result = grNotDetected;
    return;
  }
  // Remembered only when coming from outside graphics; a second bgi_initgraph would otherwise
  // replace the mode to return to with a graphics mode.
  if (!bgi.graphics) mode_before_graph = before;
  bgi.graphics = true;
  // The colour count is read after the mode switch, as it belongs to the new mode: 16 colours give
  // a maximum of 15.
  bgi.max_color = a->colors - 1;
  bgi.color = bgi.max_color;
  bgi.fill_color = bgi.max_color;
  bgi.fill_pattern = bgi_solid_fill;
  bgi.line_style = bgi_solid_line;
  bgi.result = grOk;
}

int bgi_graphresult() {
  // Reading clears the result, so a caller that needs it twice must keep the returned value.
  int r = bgi.result;
  bgi.result = grOk;
  return r;
}

const char* bgi_grapherrormsg(int code) {
  switch (code) {
    case grOk:
      return "No error";
    case grNoInitGraph:
      return "Graphics mode not entered (initgraph was not called)";
    case grNotDetected:
      return "No graphics hardware found for this driver";
    case grFileNotFound:
      // The text is built in a shared buffer from the last file name noted, so the next such call
      // overwrites it.
      snprintf(message, sizeof message, "Driver file not found (%s)", bgi.file_name);
      return message;
    case grInvalidDriver:
      return "Not a valid graphics driver";
    case grNoLoadMem:
      return "Not enough memory to load the driver";
    case grInvalidMode:
      return "The driver has no such graphics mode";
    case grIOerror:
      return "Graphics input/output error";
    default:
      return "Graphics error";
  }
}

void bgi_closegraph() {
  if (!bgi.graphics) return;
  bgi.graphics = false;
  if (mode_before_graph >= 0) vga_bios_set_mode(vga_screen(), mode_before_graph);
}

int bgi_getmaxx() { return bgi.graphics ? vga_screen()->width - 1 : 0; }
int bgi_getmaxy() { return bgi.graphics ? vga_screen()->height - 1 : 0; }
int bgi_getmaxcolor() { return bgi.graphics ? bgi.max_color : 0; }

void bgi_gettextinfo(bgi_text_info* info) {
  const vga_adapter* a = vga_screen();
  *info = bgi_text_info{};
  info->winleft = info->wintop = 1;
  info->winright = info->screenwidth = 80;
  info->winbottom = info->screenheight = 25;
  info->attribute = info->normattr = 0x07;
  // In a graphics mode the text mode is reported instead, so that handing currmode to bgi_textmode
  // later leads to text.
  info->currmode = static_cast<uint8_t>(a->graphics ? vga_text_mode : a->mode);
  info->curx = info->cury = 1;
}

void bgi_textmode(int mode) {
  if (mode < 0) mode = vga_text_mode;  // LASTMODE and the like: the colour text mode
  vga_bios_set_mode(vga_screen(), mode);
  bgi.graphics = false;
}

void bgi_reset() {
  // Clears the layer's own records only; no mode is set on the adapter here.
  bgi = bgi_state{};
  installed_count = 0;
  egavga_registered = false;
  mode_before_graph = -1;
}
