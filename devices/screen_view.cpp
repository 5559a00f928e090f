// The screen as seen: the window that follows the emulated adapter, the PNG
// files saved at each page, the wait for the next page.
//
// Method: the adapter records the range of video memory written since the
// view last looked; a sync converts those rows (planes to palette indexes
// to RGB) and puts them in the window.  Drawing procedures call the tick,
// which looks at the clock only every 64 calls and syncs when a quarter of
// a second has passed, so a long program is followed at a few frames a
// second for the price of a counter.  The window takes the adapter's mode:
// it appears at the mode's size when a graphics mode is set and goes away
// in text mode.
#include "devices/screen_view.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "devices/vga_adapter.h"
#include "platform/kp_window.h"

void (*screen_exit)(int code) = exit;

namespace {

using clock_type = std::chrono::steady_clock;

std::string file_pattern;
int save_count;
uint32_t changes_at_save = UINT32_MAX;

int shown_mode = -1;  // the mode the window shows, -1 for none
uint32_t shown_palette[16];
unsigned tick_count;
clock_type::time_point last_sync;
std::vector<uint32_t> rgb_rows;
std::vector<uint8_t> index_line;

void title(const vga_adapter* a, const char* extra) {
  char t[96];
  snprintf(t, sizeof t, "kr %dx%d%s", a->width, a->height, extra);
  kp_window_set_title(t);
}

void load_palette(const vga_adapter* a) {
  for (int i = 0; i < 16; i++) {
    uint8_t rgb[3];
    vga_palette_rgb(a, i, rgb);
    shown_palette[i] = uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2];
  }
}

void put_rows(const vga_adapter* a, int top, int bottom) {
  const int w = a->width;
  constexpr int chunk = 32;
  rgb_rows.resize(size_t(w) * chunk);
  index_line.resize(size_t(w));
  for (int y = top; y < bottom; y += chunk) {
    const int n = bottom - y < chunk ? bottom - y : chunk;
    for (int r = 0; r < n; r++) {
      vga_scan_line(a, y + r, index_line.data());
      uint32_t* out = rgb_rows.data() + size_t(r) * w;
      for (int i = 0; i < w; i++) out[i] = shown_palette[index_line[size_t(i)]];
    }
    kp_window_put(rgb_rows.data(), w, y, n);
  }
}

// A closed window ends kr through its orderly exit.
void check_events() {
  if (kp_window_take_events(kp_event_close)) {
    kp_window_hide();
    shown_mode = -1;
    fflush(stdout);
    screen_exit(0);
  }
}

void before_wait() { (void)screen_view_sync(); }

}  // namespace

void screen_view_set_file(const char* name) {
  file_pattern = name ? name : "";
  save_count = 0;
}

bool screen_view_display_available() { return kp_window_available(); }

int screen_view_sync() {
  vga_adapter* a = vga_screen();
  last_sync = clock_type::now();
  if (!a->graphics) {
    if (shown_mode >= 0) {
      kp_window_hide();
      kp_set_before_wait(nullptr);
      shown_mode = -1;
    }
    a->dirty_lo = a->dirty_hi = UINT32_MAX;
    return 0;
  }
  if (!kp_window_available()) {
    shown_mode = -1;
    return 0;
  }
  if (shown_mode != a->mode || !kp_window_shown()) {
    if (kp_window_show(a->width, a->height, "kr") < 0) return 0;
    shown_mode = a->mode;
    kp_set_before_wait(before_wait);
    title(a, "");
    load_palette(a);
    put_rows(a, 0, a->height);
    a->dirty_lo = a->dirty_hi = UINT32_MAX;
  } else {
    int top, bottom;
    if (vga_take_dirty(a, &top, &bottom)) put_rows(a, top, bottom);
  }
  kp_window_service();
  check_events();
  return 0;
}

void screen_view_tick() {
  if (shown_mode < 0 || ++tick_count % 64) return;
  if (clock_type::now() - last_sync >= std::chrono::milliseconds(250)) (void)screen_view_sync();
}

static int save(const vga_adapter* a) {
  if (file_pattern.empty() || !a->graphics) return 0;
  char name[4096];
  save_count++;
  if (file_pattern.find("%d") != std::string::npos) {
    std::string p = file_pattern;
    // Only the first %d is a number; any other % is taken as it stands.
    const size_t at = p.find("%d");
    snprintf(name, sizeof name, "%s%d%s", p.substr(0, at).c_str(), save_count, p.substr(at + 2).c_str());
  } else {
    snprintf(name, sizeof name, "%s", file_pattern.c_str());
  }
  changes_at_save = a->changes;
  return screen_view_save_png(name);
}

int screen_view_page() {
  vga_adapter* a = vga_screen();
  (void)screen_view_sync();
  (void)save(a);
  if (!kp_window_shown() || !isatty(0)) return 0;
  // A person is watching: wait for a key in the window or a line on the
  // terminal.
  title(a, " - press a key for the next page");
  (void)kp_window_take_events(kp_event_key);  // keys pressed before the page was done
  while (true) {
    const int r = kp_wait_readable(0, -1, kp_event_key);
    if (r == 1) {
      char c;
      ssize_t n;
      while ((n = read(0, &c, 1)) == 1 && c != '\n') {
      }
      break;
    }
    if (r == -2) {
      (void)kp_window_take_events(kp_event_key);
      break;
    }
    if (r == -1 || !kp_window_shown()) break;  // interrupted, or the display went away
  }
  title(a, "");
  return 0;
}

void screen_view_close() {
  const vga_adapter* a = vga_screen();
  if (a->graphics && a->changes != changes_at_save) (void)save(a);
}
