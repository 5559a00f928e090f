// The command-line switches that protect the machine from the programs kr
// runs: -P and -P<dir> (safe mode, platform/kp_safe.h), the outputs the
// command line names (-sOutputFile=, -sSCREENFILE=), which are all a
// program may have written under safe mode, and -dMAXMEMORY=<bytes>, the
// most memory kr may take: beyond it every allocation fails, which
// programs see as VMerror.  All of it is kept in C, where no program
// reaches it.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "devices/page_settings.h"
#include "interp/heap.h"
#include "interp/kr.h"
#include "platform/kp_safe.h"

void safe_switch(const char* arg);
void safety_definition(const char* arg);

namespace {

bool bitmap_given;  // -dMAXBITMAP= was given (before -dMAXMEMORY=)

// "<number>[k|m|g]": bytes, or -1.
double memory_bytes(const char* text) {
  char* end;
  double v = strtod(text, &end);
  if (end == text || !std::isfinite(v) || v < 0) return -1;
  switch (*end) {
    case 'k': case 'K': v *= 1024, end++; break;
    case 'm': case 'M': v *= 1024 * 1024, end++; break;
    case 'g': case 'G': v *= 1024.0 * 1024 * 1024, end++; break;
    default: break;
  }
  return *end ? -1 : v;
}

}  // namespace

void safe_switch(const char* arg) {
  kp_safe_enable();
  if (*arg) kp_safe_allow_dir(arg, strlen(arg));
}

void safety_definition(const char* arg) {
  const char* eq = strchr(arg, '=');
  if (!eq) return;
  const size_t n = size_t(eq - arg);
  const char* value = eq + 1;
  auto is = [&](const char* name) { return strlen(name) == n && strncmp(arg, name, n) == 0; };
  if (is("OutputFile") || is("SCREENFILE")) {
    kp_safe_allow_output(value);
  } else if (is("MAXBITMAP")) {
    bitmap_given = true;
  } else if (is("MAXMEMORY")) {
    const double v = memory_bytes(value);
    if (v < 0) {
      printf("-dMAXMEMORY= must be followed by a number of bytes (or with k, m, g), got %s\n", value);
      program_exit(1);
    }
    const size_t bytes = v >= 1e18 ? size_t(-1) : static_cast<size_t>(v);
    heap_set_limit(bytes);
    // A page bitmap as large as the whole budget could never be made: pages
    // go in bands through a quarter of it unless -dMAXBITMAP= said otherwise.
    printer_settings& s = kr_printer_settings();
    if (!bitmap_given && s.max_bitmap > bytes / 4) s.max_bitmap = bytes / 4;
  }
}
