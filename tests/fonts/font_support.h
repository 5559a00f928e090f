// What the font tests share: the installed fonts, running the kr binary,
// reading its image dumps and the AFM files shipped with the fonts.
#pragma once

#include <map>
#include <string>
#include <vector>

// The path of an installed font file (or AFM), searched in the folders the
// Debian font packages install into; empty when it is not installed.
std::string installed_font_file(const std::string& name);

// Runs kr (with -q unless told otherwise) on a program; its standard output
// and error output together.
std::string kr_output(const std::string& program, bool quiet = true);

// A scratch folder of the test run (removed at exit).
std::string scratch_dir();

// A one-bit image: 1 = ink.
struct bitmap {
  int width = 0, height = 0;
  std::vector<unsigned char> ink;  // width * height
  bool at(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height && ink[y * width + x]; }
};
// Reads a P4 dump; false when it cannot.
bool read_pbm(const std::string& path, bitmap* out);

struct afm_char {
  int code = -1;
  double wx = 0;
  double bbox[4] = {0, 0, 0, 0};
};
// The character metrics of an AFM file, by glyph name (empty when absent).
std::map<std::string, afm_char> read_afm(const std::string& path);
