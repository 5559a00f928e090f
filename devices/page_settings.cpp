// The printed-page settings, paper sizes, and output-name patterns.
//
// A pattern is formatted here, never by printf: the name comes from the
// command line, and only the page-number conversions it is allowed to hold
// are understood.
#include "devices/page_settings.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "devices/printer.h"

namespace {

// One instance for the whole program: what is written through the reference from
// kr_printer_settings is what printer_apply_settings reads here and what the printer framework
// reads when a printer opens.
printer_settings settings;

struct paper {
  const char* name;
  float width, height;  // points
};

// ISO sizes from their millimetres, the others from their inches.
constexpr float mm = 72.0f / 25.4f;
const paper papers[] = {
    {"a3", 297 * mm, 420 * mm},   {"a4", 210 * mm, 297 * mm},   {"a5", 148 * mm, 210 * mm},
    {"a6", 105 * mm, 148 * mm},   {"b5", 176 * mm, 250 * mm},   {"letter", 612, 792},
    {"legal", 612, 1008},         {"11x17", 792, 1224},         {"ledger", 1224, 792},
};

// One conversion at p (just after the '%'): its width, zero flag and
// length, or false when it is not a page number.
bool conversion(const char* p, int* width, bool* zero, int* length) {
  int i = 0;
  *zero = p[0] == '0';
  if (*zero) i++;
  *width = 0;
  while (p[i] >= '0' && p[i] <= '9' && *width < 100) *width = *width * 10 + (p[i++] - '0');
  // The digit loop stops once the width reaches 100, so a long run of digits cannot overflow it,
  // and 99 is the widest accepted. For "05d" the result is zero set, width 5, length 3. A '%' that
  // ends the pattern fails here on the terminating null.
  if (p[i] != 'd' || *width >= 100) return false;
  *length = i + 1;
  return true;
}

}  // namespace

printer_settings& kr_printer_settings() { return settings; }

bool kr_paper_size(const char* name, float* width, float* height) {
  for (const paper& p : papers) {
    if (strcmp(p.name, name) == 0) {
      *width = p.width, *height = p.height;
      return true;
    }
  }
  return false;
}

// Written out by hand, so a size added to the papers table has to be added here too.
const char* kr_paper_names() { return "a3 a4 a5 a6 b5 letter legal 11x17 ledger"; }

long kr_page_pixels(double points, double resolution) {
  const double v = std::floor(points * resolution / 72.0 + 0.5);
  // Capped before the cast, because a long may have only 32 bits.
  return v > 1e9 ? 1000000000L : static_cast<long>(v);
}

int kr_output_pattern(const char* destination) {
  int numbers = 0;
  for (const char* p = destination; *p; p++) {
    if (*p != '%') continue;
    if (p[1] == '%') {
      p++;
      continue;
    }
    int width, length;
    bool zero;
    if (!conversion(p + 1, &width, &zero, &length)) return -1;
    numbers++;
    // This leaves p on the 'd', and the loop's own p++ steps past it.
    p += length;
  }
  return numbers == 0 ? 0 : numbers == 1 ? 1 : -1;
}

// On false, out may hold the start of the name without a terminating null, so callers must not use
// it.
bool kr_format_page_name(const char* pattern, unsigned page, char* out, size_t size) {
  size_t n = 0;
  auto put = [&](char c) {
    // Keeps one byte back for the terminating null.
    if (n + 1 >= size) return false;
    out[n++] = c;
    return true;
  };
  for (const char* p = pattern; *p; p++) {
    if (*p != '%') {
      if (!put(*p)) return false;
      continue;
    }
    if (p[1] == '%') {
      if (!put('%')) return false;
      p++;
      continue;
    }
    int width, length;
    bool zero;
    if (!conversion(p + 1, &width, &zero, &length)) return false;
    char digits[16];
    const int d = snprintf(digits, sizeof digits, "%u", page);
    // Pads only up to the width and never cuts digits: under %03d page 7 gives "007" and page 1234
    // gives "1234".
    for (int i = d; i < width; i++)
      if (!put(zero ? '0' : ' ')) return false;
    for (int i = 0; i < d; i++)
      if (!put(digits[i])) return false;
    p += length;
  }
  out[n] = 0;
  return true;
}

void printer_apply_settings(device* dev) {
  if (!kr_is_printer_device(dev)) return;
  const printer_settings& s = settings;
  if (s.x_resolution <= 0 && s.paper_width <= 0) return;
  const double xres = s.x_resolution > 0 ? s.x_resolution : dev->x_resolution;
  const double yres = s.y_resolution > 0 ? s.y_resolution : dev->y_resolution;
  // Without a paper setting the page keeps its physical size, worked out from the device's old
  // pixels and resolution: 612 pixels at 72 dpi are 612 points, which at 300 dpi become 2550
  // pixels.
  const double width = s.paper_width > 0 ? s.paper_width : dev->width * 72.0 / dev->x_resolution;
  const double height = s.paper_height > 0 ? s.paper_height : dev->height * 72.0 / dev->y_resolution;
  // The upper limit is also the largest int16_t, so the narrowing cast cannot wrap.
  auto clamp = [](long v) { return static_cast<int16_t>(v < 1 ? 1 : v > kr_max_page_pixels ? kr_max_page_pixels : v); };
  dev->width = clamp(kr_page_pixels(width, xres));
  dev->height = clamp(kr_page_pixels(height, yres));
  dev->x_resolution = static_cast<float>(xres);
  dev->y_resolution = static_cast<float>(yres);
}
