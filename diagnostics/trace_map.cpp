// Reading the map file KR.MAP.
//
// The lines that matter are " SSSS:OOOO", one to six spaces, and a symbol
// name of at most 40 characters up to the end of the line; the address is
// the image offset SSSS * 65536 + OOOO.  Every other line (headings, blank
// lines, longer names) is passed over, so the map may carry any commentary.
#include <cstdio>
#include <cstring>

#include "diagnostics/trace.h"

namespace {

constexpr unsigned max_name = 40;
constexpr unsigned max_skip = 6;

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool read_hex4(const char* p, uint32_t* out) {
  uint32_t v = 0;
  for (int i = 0; i < 4; i++) {
    int d = hex_digit(p[i]);
    if (d < 0) return false;
    v = v << 4 | static_cast<uint32_t>(d);
  }
  *out = v;
  return true;
}

// One line without its line end: its address and name, or false.
bool parse_line(const char* line, uint32_t* address, const char** name) {
  uint32_t segment, offset;
  if (line[0] != ' ' || !read_hex4(line + 1, &segment) || line[5] != ':' || !read_hex4(line + 6, &offset))
    return false;
  const char* p = line + 10;
  unsigned skipped = 0;
  while (*p == ' ' && skipped < max_skip) p++, skipped++;
  if (skipped == 0 || *p == 0 || *p == ' ' || strlen(p) > max_name) return false;
  *address = segment << 16 | offset;
  *name = p;
  return true;
}

}  // namespace

int trace_map_scan(const char* path, trace_map_visit visit, void* context) {
  FILE* f = fopen(path, "r");
  if (!f) return -1;
  char line[128];
  int result = 0;
  while (fgets(line, sizeof line, f)) {
    size_t n = strlen(line);
    if (n > 0 && line[n - 1] != '\n' && !feof(f)) {
      // Longer than any line that matters: pass over the rest of it.
      int c;
      while ((c = fgetc(f)) != EOF && c != '\n') {
      }
      continue;
    }
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
    uint32_t address;
    const char* name;
    if (parse_line(line, &address, &name) && visit(address, name, context)) {
      result = 1;
      break;
    }
  }
  fclose(f);
  return result;
}
