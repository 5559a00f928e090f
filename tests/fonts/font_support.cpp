/*
 * Finds installed fonts, runs kr on PostScript text, and parses the images and AFM files the tests
 * compare. A program is written to a numbered file in the scratch folder and run through the
 * shell; its text comes back as a string, while images come back through files that the program
 * itself writes and read_pbm decodes. The scratch folder is made on first use and shared by the
 * whole process until exit.
 */
#include "font_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// Names are appended directly, so each entry needs its final slash; the first folder that has the
// file wins.
const char* const font_dirs[] = {
    "/usr/share/texmf/fonts/type1/public/tex-gyre/",  "/usr/share/texmf/fonts/afm/public/tex-gyre/",
    "/usr/share/texmf/fonts/type1/public/lm/",        "/usr/share/texmf/fonts/afm/public/lm/",
    "/usr/share/fonts/X11/Type1/",                    "/usr/share/fonts/type1/texlive-fonts-recommended/",
};

bool exists(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string scratch;

void remove_scratch() {
  if (!scratch.empty()) {
    std::string cmd = "rm -rf '" + scratch + "'";
    if (system(cmd.c_str()) != 0) return;
  }
}

}  // namespace

std::string installed_font_file(const std::string& name) {
  for (const char* d : font_dirs)
    if (exists(std::string(d) + name)) return std::string(d) + name;
  return "";
}

std::string scratch_dir() {
  if (scratch.empty()) {
    char tmpl[] = "/tmp/kr_font_test_XXXXXX";
    // On failure scratch stays empty, so nothing is registered for removal and the next call tries
    // again.
    if (!mkdtemp(tmpl)) return "/tmp";
    scratch = tmpl;
    atexit(remove_scratch);
  }
  return scratch;
}

std::string kr_output(const std::string& program, bool quiet) {
  static int serial = 0;
  std::string file = scratch_dir() + "/program" + std::to_string(serial++) + ".ps";
  {
    // The inner block closes the stream, so the program is complete on disk before kr reads it.
    std::ofstream f(file);
    f << program;
  }
  std::string cmd = std::string(KR_BINARY_DIR) + "/kr " + (quiet ? "-q '" : "'") + file + "' </dev/null 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "";
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

bool read_pbm(const std::string& path, bitmap* out) {
  std::ifstream f(path, std::ios::binary);
  std::string magic;
  f >> magic;
  if (magic != "P4") return false;
  auto skip = [&] {
    for (;;) {
      int c = f.peek();
      if (c == '#') {
        std::string line;
        std::getline(f, line);
      } else if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
        f.get();
      } else {
        return;
      }
    }
  };
  skip();
  f >> out->width;
  skip();
  f >> out->height;
  // Exactly one byte separates the height from the pixels; skip() here could swallow pixel bytes
  // that look like blanks or a #.
  f.get();
  // Rows are padded to whole bytes: 200 pixels take 25 bytes, 201 take 26.
  const int raster = (out->width + 7) / 8;
  std::vector<unsigned char> row(raster);
  out->ink.assign(size_t(out->width) * out->height, 0);
  for (int y = 0; y < out->height; y++) {
    if (!f.read(reinterpret_cast<char*>(row.data()), raster)) return false;
    // The leftmost pixel is the high bit: x = 10 is bit 5 of row[1].
    for (int x = 0; x < out->width; x++) out->ink[y * out->width + x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
  }
  return true;
}

std::map<std::string, afm_char> read_afm(const std::string& path) {
  std::map<std::string, afm_char> chars;
  std::ifstream f(path);
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind("C ", 0) != 0) continue;
    afm_char c;
    std::string name;
    std::istringstream fields(line);
    std::string item;
    // Fields are told apart by their key, so their order does not matter and other keys are
    // skipped.
    while (std::getline(fields, item, ';')) {
      std::istringstream w(item);
      std::string key;
      w >> key;
      if (key == "C") w >> c.code;
      else if (key == "WX") w >> c.wx;
      else if (key == "N") w >> name;
      else if (key == "B") w >> c.bbox[0] >> c.bbox[1] >> c.bbox[2] >> c.bbox[3];
    }
    if (!name.empty()) chars[name] = c;
  }
  return chars;
}
