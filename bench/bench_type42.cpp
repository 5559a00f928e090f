// Type 42 glyphs: building an uncached TrueType glyph (DejaVu Sans, made
// into a Type 42 font here) against building an uncached Type 1 glyph
// (Helvetica, TeX Gyre Heros) at the same size, both through show with the
// cache limit at 0; FreeType's share of the Type 42 glyph (its unscaled
// load of the outline); and building the font record of the whole 740 KB
// font (.buildfont: its data gathered from sfnts and checked), with its
// face opened anew and with the face kept from before.
//
// kr runs with its initialization file (KR_LIB is set to the source's lib/)
// on a one-bit memory device.  Each case takes the best of five rounds of at
// least 40 ms, the two sides of a comparison in turns.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "fonts/type42.h"
#include "interp/exec.h"
#include "interp/heap.h"
#include "interp/kr.h"
#include "operators/op_font.h"
#include "bench_kr.h"
#include "bench_timing.h"

using bench::run_ps;
using bench::time_pair;
using bench::time_per_run;

namespace {

const char* const ttf_file = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A program that makes the font file a Type 42 font dictionary, T42dict,
// with the glyphs named in CharStrings and StandardEncoding.
std::string type42_program(FT_Face face, const std::vector<unsigned char>& data) {
  std::ostringstream ps;
  ps << "/T42dict 12 dict begin /FontName /DejaVuSans42 def /FontType 42 def /PaintType 0 def\n"
     << "/FontMatrix [1 0 0 1 0 0] def /FontBBox [0 0 0 0] def /Encoding StandardEncoding def\n"
     << "/CharStrings 300 dict def CharStrings begin /.notdef 0 def\n";
  for (const char* n : {"g", "a", "R", "ampersand", "e", "s", "space"})
    ps << "/" << n << " " << FT_Get_Name_Index(face, const_cast<char*>(n)) << " def\n";
  ps << "end /sfnts [\n";
  static const char digits[] = "0123456789ABCDEF";
  for (size_t at = 0; at < data.size(); at += 32000) {
    ps << '<';
    for (size_t i = at; i < at + 32000 && i < data.size(); i++) {
      ps << digits[data[i] >> 4] << digits[data[i] & 15];
      if ((i - at) % 40 == 39) ps << '\n';
    }
    ps << ">\n";
  }
  ps << "] def currentdict end def\n";
  return ps.str();
}

}  // namespace

int main() {
  setenv("KR_LIB", KR_SOURCE_DIR "/lib", 1);
  FT_Library lib;
  FT_Face face;
  std::ifstream in(ttf_file, std::ios::binary);
  const std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (data.empty() || FT_Init_FreeType(&lib) != 0 || FT_New_Face(lib, ttf_file, 0, &face) != 0) {
    fprintf(stderr, "bench_type42: cannot read %s (run tools/setup-debian.sh)\n", ttf_file);
    return 1;
  }
  char program_file[] = "/tmp/kr_bench_type42_XXXXXX";
  const int fd = mkstemp(program_file);
  if (fd < 0) return 1;
  {
    std::ofstream(program_file) << type42_program(face, data);
  }
  init_stage2();
  const std::string run_font = std::string("(") + program_file + ") run\n";
  if (run_ps("/white 1 setgray currentgscolor def /black 0 setgray currentgscolor def\n"
             "/dev [1 0 0 -1 0 200] 400 200 [white black] makeimagedevice def dev setdevice\n" +
             run_font + "/DejaVuSans42 T42dict dup length dict copy definefont pop /Helvetica findfont pop\n") != 0) {
    fprintf(stderr, "bench_type42: cannot set up kr (are the fonts installed?)\n");
    return 1;
  }

  // ---- an uncached glyph: Type 42 against Type 1 -----------------------------
  const FT_UInt index = FT_Get_Name_Index(face, const_cast<char*>("g"));
  for (int ppem : {13, 25, 50, 100}) {
    char ps[200];
    snprintf(ps, sizeof ps, "/t42 /DejaVuSans42 findfont %d scalefont def /t1 /Helvetica findfont %d scalefont def\n",
             ppem, ppem);
    run_ps(ps);
    auto type42 = [&] { run_ps("0 setcachelimit t42 setfont 10 100 moveto (gggggggg) show\n"); };
    auto type1 = [&] { run_ps("0 setcachelimit t1 setfont 10 100 moveto (gggggggg) show\n"); };
    double t42, t1;
    time_pair(type42, type1, &t42, &t1);
    auto load = [&] {
      for (int i = 0; i < 8; i++) FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING);
    };
    const double t_load = time_per_run(load);
    printf("uncached 'g' at %3d ppem: Type 42 %.2f us, Type 1 %.2f us per glyph: %.2fx; FreeType's load %.2f us\n",
           ppem, t42 / 8 * 1e6, t1 / 8 * 1e6, t42 / t1, t_load / 8 * 1e6);
  }

  // ---- definefont of the whole font ------------------------------------------
  run_ps("100 setcachelimit");
  const std::string define = "save T42dict dup length dict copy .buildfont pop restore\n";
  auto cold = [&] {
    kr_type42_release(font_directory());
    run_ps(define);
  };
  auto warm = [&] { run_ps(define); };
  double t_cold, t_warm;
  time_pair<1>(cold, warm, &t_cold, &t_warm);
  printf("building the font of DejaVu Sans (%zu bytes): %.2f ms opening its face, %.2f ms with the face kept\n",
         data.size(), t_cold * 1e3, t_warm * 1e3);
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  close(fd);
  unlink(program_file);
  return 0;
}
