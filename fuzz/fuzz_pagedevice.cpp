// Fuzz target: the printers' output.  A few leading bytes choose a printer
// (epson, pbm, pgm, ppm, png, pnggray, pngmono), whether its pages go
// through the command list, the anti-aliasing factor, the page size and
// the resolution; the rest is a PostScript program run on that printer
// with a budget of operator calls (setpagedevice, showpage, copypage and
// drawing of any kind), inside a save.  Each page goes to a file of its
// own; when the printer has closed, every file is checked as the format
// it claims: a Netpbm image whose header and size agree, or a PNG whose
// chunks, checksums and image data add up.  A malformed file aborts.
#include <dirent.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "devices/device_list.h"
#include "devices/device_manage.h"
#include "devices/page_settings.h"
#include "fuzz/fuzz_support.h"

namespace {

int runs;
std::vector<int> printers;  // device list indices of the printers
ref saved;                   // the save each program runs in
bool saved_ok;

void boot() {
  kr_reset();
  init_stage2();
  fuzz_remove_operator("deletefile");
  fuzz_remove_operator("renamefile");
  fuzz_run_text("nulldevice");
  runs = 0;
}

[[noreturn]] void bad(const std::string& name, const char* what) {
  fprintf(stderr, "%s: %s\n", name.c_str(), what);
  abort();
}

std::vector<uint8_t> read_all(const std::string& name) {
  std::vector<uint8_t> data;
  FILE* f = fopen(name.c_str(), "rb");
  if (!f) return data;
  uint8_t buf[8192];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
  fclose(f);
  return data;
}

// A Netpbm stream (P4, P5 or P6 images one after the other): each header
// is followed by exactly the bytes its size says.
void check_pnm(const std::string& name, const std::vector<uint8_t>& d) {
  size_t pos = 0;
  auto number = [&]() -> long {
    for (;;) {
      while (pos < d.size() && (d[pos] == ' ' || d[pos] == '\n' || d[pos] == '\t' || d[pos] == '\r')) pos++;
      if (pos < d.size() && d[pos] == '#') {
        while (pos < d.size() && d[pos] != '\n') pos++;
        continue;
      }
      break;
    }
    long v = 0;
    const size_t start = pos;
    while (pos < d.size() && d[pos] >= '0' && d[pos] <= '9' && v < 1000000) v = v * 10 + (d[pos++] - '0');
    if (pos == start) bad(name, "a number is missing in a header");
    return v;
  };
  while (pos < d.size()) {
    if (d.size() - pos < 3 || d[pos] != 'P' || d[pos + 1] < '4' || d[pos + 1] > '6') bad(name, "no P4, P5 or P6");
    const int kind = d[pos + 1] - '0';
    pos += 2;
    const long w = number(), h = number();
    if (w < 1 || h < 1 || w > 32767 || h > 32767) bad(name, "a size out of range");
    if (kind != 4 && number() != 255) bad(name, "the maximum is not 255");
    if (pos >= d.size() || d[pos] != '\n') bad(name, "no newline after the header");
    pos++;
    const size_t row = kind == 4 ? size_t(w + 7) / 8 : size_t(w) * (kind == 5 ? 1 : 3);
    if (d.size() - pos < row * size_t(h)) bad(name, "the image is cut short");
    pos += row * size_t(h);
  }
}

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// One PNG image: the signature, chunks whose checksums hold, IHDR first and
// IEND last, and image data that inflates to the rows IHDR says.
void check_png(const std::string& name, const std::vector<uint8_t>& d) {
  static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (d.size() < 8 || memcmp(d.data(), signature, 8) != 0) bad(name, "no PNG signature");
  size_t pos = 8;
  uint32_t w = 0, h = 0;
  unsigned bits = 0, type = 0;
  std::vector<uint8_t> idat;
  bool ended = false, first = true;
  while (pos < d.size()) {
    if (ended) bad(name, "bytes after IEND");
    if (d.size() - pos < 12) bad(name, "a chunk is cut short");
    const uint32_t length = be32(&d[pos]);
    if (length > d.size() - pos - 12) bad(name, "a chunk is longer than the file");
    const uint8_t* t = &d[pos + 4];
    const uint32_t crc = static_cast<uint32_t>(crc32(0, t, length + 4));
    if (crc != be32(t + 4 + length)) bad(name, "a chunk's checksum is wrong");
    const std::string chunk(reinterpret_cast<const char*>(t), 4);
    if (first != (chunk == "IHDR")) bad(name, "IHDR is not the first chunk");
    if (chunk == "IHDR") {
      if (length != 13) bad(name, "IHDR is not 13 bytes");
      w = be32(t + 4), h = be32(t + 8), bits = t[12], type = t[13];
      if (w < 1 || h < 1 || w > 32767 || h > 32767) bad(name, "a size out of range");
    } else if (chunk == "IDAT") {
      idat.insert(idat.end(), t + 4, t + 4 + length);
    } else if (chunk == "IEND") {
      ended = true;
    }
    first = false;
    pos += 12 + length;
  }
  if (!ended) bad(name, "no IEND");
  const unsigned channels = type == 2 ? 3 : type == 0 ? 1 : 0;
  if (!channels || (bits != 1 && bits != 8)) bad(name, "a colour type kr does not write");
  const size_t row = 1 + (size_t(w) * channels * bits + 7) / 8;
  std::vector<uint8_t> rows(row * h + 1);
  uLongf got = static_cast<uLongf>(rows.size());
  if (uncompress(rows.data(), &got, idat.data(), static_cast<uLong>(idat.size())) != Z_OK ||
      got != row * h)
    bad(name, "the image data does not inflate to its rows");
  for (uint32_t y = 0; y < h; y++)
    if (rows[y * row] > 4) bad(name, "a row filter out of range");
}

// Checks and removes the page files of this run.
void check_pages(bool png, bool pnm) {
  DIR* dir = opendir(".");
  if (!dir) return;
  std::vector<std::string> names;
  while (dirent* e = readdir(dir))
    if (strncmp(e->d_name, "page", 4) == 0) names.push_back(e->d_name);
  closedir(dir);
  for (const std::string& n : names) {
    const std::vector<uint8_t> d = read_all(n);
    if (png) check_png(n, d);
    if (pnm) check_pnm(n, d);
    remove(n.c_str());
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("KR_LIB", KR_SOURCE_DIR "/lib", 1);
  char dir[] = "/tmp/kr_fuzz_pages_XXXXXX";
  if (mkdtemp(dir) && chdir(dir) == 0) setenv("TMPDIR", dir, 1);
  kr_printer_settings().output = "page%d.out";
  if (!freopen("/dev/null", "r", stdin) || !freopen("/dev/null", "w", stdout)) return 0;
  set_program_exit_hook(fuzz_divert_exit);
  for (int i = 0; kr_device_list_name(i); i++) {
    const std::string n = kr_device_list_name(i);
    if (n == "epson" || n == "pbm" || n == "pgm" || n == "ppm" || n == "png" || n == "pnggray" || n == "pngmono")
      printers.push_back(i);
  }
  if (setjmp(fuzz_exit_point) == 0) boot();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 7 || size > 20000 || printers.empty()) return 0;
  const int index = printers[data[0] % printers.size()];
  const std::string device = kr_device_list_name(index);
  const bool png = device.compare(0, 3, "png") == 0;
  const bool pnm = device.size() == 3 && device[0] == 'p' && device[2] == 'm';
  printer_settings& s = kr_printer_settings();
  s.max_bitmap = (data[1] & 1) ? 0 : uint64_t(64) << 20;
  static const int factors[4] = {1, 2, 4, 1};
  s.antialias = factors[(data[1] >> 1) & 3];
  const int w = 1 + (data[2] | (data[3] & 1) << 8), h = 1 + (data[4] | (data[5] & 1) << 8);
  static const int resolutions[8][2] = {{72, 72}, {60, 72}, {120, 72}, {180, 180}, {36, 36}, {100, 50}, {7, 300}, {150, 150}};
  const int* r = resolutions[data[6] & 7];
  if (setjmp(fuzz_exit_point) != 0) {
    // The program ended the interpreter (quit): its pages are complete.
    check_pages(png, pnm);
    if (setjmp(fuzz_exit_point) == 0) boot();
    return 0;
  }
  if (++runs % 300 == 0) boot();
  fuzz_run_text("save");
  if (os_top < os_base || !r_has_type(os_top, t_save)) {
    boot();
    return 0;
  }
  saved = *os_top--;
  const std::string prelude = std::to_string(index) + " getdevice setdevice << /PageSize [" + std::to_string(w) +
                              " " + std::to_string(h) + "] /HWResolution [" + std::to_string(r[0]) + " " +
                              std::to_string(r[1]) + "] >> setpagedevice";
  exec_set_budget(300000);
  fuzz_run_text(("{ " + prelude + " } stopped pop").c_str());
  fuzz_run_text(reinterpret_cast<const char*>(data + 7), size - 7);
  exec_set_budget(0);
  fuzz_reset_stacks();
  exec_handlers_unwound();
  exec_set_budget(300000);
  fuzz_run_text("{ showpage } stopped pop");
  exec_set_budget(0);
  fuzz_reset_stacks();
  exec_handlers_unwound();
  fuzz_run_text("nulldevice");
  *++os_top = saved;
  fuzz_run_text("{ restore } stopped { clear false } { true } ifelse");
  saved_ok = os_top >= os_base && r_has_type(os_top, t_boolean) && r_bool(os_top);
  fuzz_reset_stacks();
  kr_close_devices();  // the pages are complete
  check_pages(png, pnm);
  if (!saved_ok) boot();
  return 0;
}
