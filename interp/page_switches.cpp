// The command-line switches for printed pages: -r (resolution), -A
// (anti-aliasing), and the definitions -sOutputFile=, -sPAPERSIZE= and
// -dMAXBITMAP=, which besides naming their value in systemdict (as every
// -s and -d does) set up the printers.  A value that cannot work ends kr
// with a message and exit code 1 before anything runs, as the other
// switches' bad values do; so does a page that would be larger than a
// device can hold (32767 pixels each way) at the resolution and paper
// size given so far.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "devices/page_settings.h"
#include "interp/kr.h"

int page_switch(const char* arg);
void page_definition(const char* arg);

namespace {

// The highest resolution of a printer when none is given (the Epson's).
constexpr double default_resolution = 180;

bool read_positive(const char* text, char** end, double* v) {
  *v = strtod(text, end);
  return *end != text && std::isfinite(*v) && *v > 0;
}

[[noreturn]] void refuse(const char* message, const char* arg) {
  printf(message, arg);
  printf("\n");
  program_exit(1);
}

// Every page the settings can make fits a device.
void check_page_size(const char* arg) {
  const printer_settings& s = kr_printer_settings();
  const double w = s.paper_width > 0 ? s.paper_width : 612, h = s.paper_height > 0 ? s.paper_height : 792;
  const double xr = s.x_resolution > 0 ? s.x_resolution : default_resolution;
  const double yr = s.y_resolution > 0 ? s.y_resolution : default_resolution;
  const long pw = kr_page_pixels(w, xr) * s.antialias, ph = kr_page_pixels(h, yr) * s.antialias;
  if (pw <= kr_max_page_pixels && ph <= kr_max_page_pixels && pw > 0 && ph > 0) return;
  printf("%s: the page would be %ld x %ld pixels; a device holds at most %d x %d\n", arg, pw, ph,
         kr_max_page_pixels, kr_max_page_pixels);
  program_exit(1);
}

}  // namespace

int page_switch(const char* arg) {
  printer_settings& s = kr_printer_settings();
  const char* rest = arg + 2;
  if (arg[1] == 'r') {
    char* end;
    double x, y;
    if (!read_positive(rest, &end, &x)) refuse("-r must be followed by <res> or <xres>x<yres>, got %s", arg);
    y = x;
    if (*end == 'x' && !read_positive(end + 1, &end, &y))
      refuse("-r must be followed by <res> or <xres>x<yres>, got %s", arg);
    if (*end) refuse("-r must be followed by <res> or <xres>x<yres>, got %s", arg);
    s.x_resolution = static_cast<float>(x), s.y_resolution = static_cast<float>(y);
    check_page_size(arg);
    return 0;
  }
  if (arg[1] == 'A') {
    if (strcmp(rest, "1") && strcmp(rest, "2") && strcmp(rest, "4")) refuse("-A must be followed by 2 or 4, got %s", arg);
    s.antialias = rest[0] - '0';
    check_page_size(arg);
    return 0;
  }
  return -1;
}

void page_definition(const char* arg) {
  printer_settings& s = kr_printer_settings();
  const char* eq = strchr(arg, '=');
  if (!eq) return;
  const size_t n = size_t(eq - arg);
  const char* value = eq + 1;
  auto is = [&](const char* name) { return strlen(name) == n && strncmp(arg, name, n) == 0; };
  if (is("OutputFile")) {
    if (!*value) refuse("-sOutputFile= must name a file, - or |command%s", "");
    if (value[0] != '|' && kr_output_pattern(value) < 0)
      refuse("-sOutputFile=%s may hold one page number (%%d, %%03d ...) and %%%% for a percent sign", value);
    s.output = value;
  } else if (is("PAPERSIZE")) {
    float w, h;
    if (!kr_paper_size(value, &w, &h)) {
      printf("Unknown paper size %s; kr knows %s\n", value, kr_paper_names());
      program_exit(1);
    }
    s.paper_width = w, s.paper_height = h;
    check_page_size(arg - 2);
  } else if (is("MAXBITMAP")) {
    char* end;
    const double v = strtod(value, &end);
    if (end == value || *end || !(v >= 0) || !std::isfinite(v))
      refuse("-dMAXBITMAP= must be followed by a number of bytes, got %s", value);
    s.max_bitmap = v >= 1.8e19 ? UINT64_MAX : static_cast<uint64_t>(v);
  }
}
