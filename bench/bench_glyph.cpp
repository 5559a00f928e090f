// Text: drawing a cached glyph against a bare copy_mono of its bitmap
// (target: at most 2x), building an uncached glyph from its charstring
// against FreeType's load and monochrome render of the same glyph at the
// same size (target: at most 1.5x), and findfont + scalefont of a standard
// font, loaded from its file and found loaded.
//
// kr runs with its initialization file (KR_LIB is set to the source's lib/)
// on a one-bit memory device.  The cached case drives the show machinery
// directly on a string of 64 cached glyphs; the uncached case runs show
// through the interpreter with the cache limit at 0, so it includes the
// Type1BuildChar procedure.  Each case takes the best of five rounds of at
// least 40 ms, the two sides of a comparison in turns.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "devices/device_defaults.h"
#include "fonts/show.h"
#include "graphics/gstate.h"
#include "graphics/path.h"
#include "interp/exec.h"
#include "interp/heap.h"
#include "interp/kr.h"
#include "operators/op_font.h"
#include "operators/op_gstate.h"
#include "bench_kr.h"
#include "bench_timing.h"

using bench::run_ps;
using bench::time_pair;

namespace {

const char* const font_file = "/usr/share/texmf/fonts/type1/public/tex-gyre/qtmr.pfb";

}  // namespace

int main() {
  setenv("KR_LIB", KR_SOURCE_DIR "/lib", 1);
  init_stage2();
  if (run_ps("/white 1 setgray currentgscolor def /black 0 setgray currentgscolor def\n"
             "/dev [1 0 0 -1 0 200] 400 200 [white black] makeimagedevice def dev setdevice\n"
             "60000 setcachelimit /Times-Roman findfont 24 scalefont setfont 10 100 moveto (g) show\n") != 0) {
    fprintf(stderr, "bench_glyph: cannot set up kr (are the fonts installed?)\n");
    return 1;
  }
  kr_state* st = current_gstate();
  font_dir* dir = font_directory();

  // ---- a cached glyph against copy_mono of its bitmap ----------------------
  fm_pair* pair = lookup_fm_pair(dir, st->font, &st->char_tm);
  const cached_char* cc = pair ? lookup_cached_char(dir, pair, 'g') : nullptr;
  if (!cc) {
    fprintf(stderr, "bench_glyph: the glyph is not cached\n");
    return 1;
  }
  static const uint8_t line[] = "gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg";
  const int n = 64;
  show_state* ss = static_cast<show_state*>(heap_alloc(1, sizeof(show_state), "bench show"));
  device* dev = st->device->dev;
  const color_index ink = st->dev_color->color0;
  auto shown = [&] {
    kx_path_add_point(st->path, 2 << 12, 100 << 12);
    if (kr_show_init(ss, st, line, n) < 0 || kr_show_next(ss) != 0) abort();
  };
  auto copied = [&] {
    for (int i = 0; i < n; i++) {
      int x = 2 + (i * cc->wx >> 12);
      dev_proc_copy_mono(dev)(dev, cc->bits(), 0, cc->raster, int16_t(x), 80, int16_t(cc->width),
                              int16_t(cc->height), no_color, ink);
    }
  };
  double t_show, t_copy;
  time_pair(shown, copied, &t_show, &t_copy);
  printf("cached glyph (%d x %d px): show %.1f ns, copy_mono %.1f ns per glyph: %.2fx (target <= 2x)\n",
         cc->width, cc->height, t_show / n * 1e9, t_copy / n * 1e9, t_show / t_copy);

  // ---- an uncached glyph against FreeType ----------------------------------
  FT_Library lib;
  FT_Face face;
  if (FT_Init_FreeType(&lib) != 0 || FT_New_Face(lib, font_file, 0, &face) != 0) {
    fprintf(stderr, "bench_glyph: FreeType cannot open %s\n", font_file);
    return 1;
  }
  const FT_UInt index = FT_Get_Name_Index(face, const_cast<char*>("g"));
  for (int ppem : {13, 25, 50, 100}) {
    char ps[200];
    snprintf(ps, sizeof ps, "0 setcachelimit /Times-Roman findfont %d scalefont setfont\n", ppem);
    run_ps(ps);
    const std::string draw = "10 100 moveto (gggggggg) show\n";
    auto uncached = [&] { run_ps(draw); };
    FT_Set_Char_Size(face, ppem * 64, 0, 72, 72);
    auto freetype = [&] {
      for (int i = 0; i < 8; i++) {
        FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING | FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP);
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO);
      }
    };
    double t_kr, t_ft;
    time_pair(uncached, freetype, &t_kr, &t_ft);
    printf("uncached glyph at %3d ppem: kr %.2f us, FreeType %.2f us per glyph: %.2fx (target <= 1.5x)\n", ppem,
           t_kr / 8 * 1e6, t_ft / 8 * 1e6, t_kr / t_ft);
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);

  // ---- findfont + scalefont ------------------------------------------------
  run_ps("100 setcachelimit");
  // A font the run has not loaded: the restore discards it again.
  auto load = [&] { run_ps("save /Palatino-Roman findfont 12 scalefont pop restore"); };
  auto found = [&] { run_ps("/Times-Roman findfont 12 scalefont pop"); };
  double t_load, t_found;
  time_pair(load, found, &t_load, &t_found);
  printf("findfont + scalefont: %.2f ms for Palatino-Roman from its file, %.2f us for Times-Roman loaded\n",
         t_load * 1e3,
         t_found * 1e6);
  heap_free(ss, 1, sizeof(show_state), "bench show");
  return 0;
}
