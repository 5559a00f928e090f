// Patterns and shadings on a 300 dpi US Letter page (the 24-bit and 1-bit
// page devices, the page in one bitmap): a full-page fill with an
// uncoloured hatching pattern (gnuplot's 8 x 8 cell) and with a coloured
// two-colour cell (transparent between its squares) and with an opaque
// two-colour cell, against a plain fill of the same page (target: at most
// 2x); and an axial shading of the full page with shfill.  The cells are
// recorded before the timing starts (the first setpattern), as on a real
// page after the first use.
//
// kr runs with its initialization file (KR_LIB is set to the source's
// lib/) at language level 3.  Each case takes the best of five rounds of
// at least 40 ms, the two sides of a comparison in turns.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "devices/page_settings.h"
#include "interp/kr.h"
#include "bench_kr.h"
#include "bench_timing.h"

using bench::run_ps;
using bench::time_pair;
using bench::time_per_run;

namespace {

const char* const setup = R"(
3 .setlanguagelevel
/page { % devicename --
  0 1 100 { getdevice dup devicename 2 index eq { exch pop setdevice exit } { pop } ifelse } for
  << /HWResolution [300 300] /PageSize [612 792] >> setpagedevice
} def
/hatch << /PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 8 8] /XStep 8 /YStep 8
  /PaintProc { 0.5 setlinewidth pop 0 0 moveto 8 8 lineto 0 8 moveto 8 0 lineto stroke } >> matrix makepattern def
/checker << /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 8 8] /XStep 8 /YStep 8
  /PaintProc { pop 1 0 0 setrgbcolor 0 0 4 4 rectfill 0 0 1 setrgbcolor 4 4 4 4 rectfill } >> matrix makepattern def
/opaque << /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 8 8] /XStep 8 /YStep 8
  /PaintProc { pop 1 0 0 setrgbcolor 0 0 4 8 rectfill 0 0 1 setrgbcolor 4 0 4 8 rectfill } >> matrix makepattern def
/axial << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 612 792]
  /Function << /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1]
    /Functions [ << /FunctionType 2 /Domain [0 1] /C0 [1 1 0] /C1 [0 0.5 1] /N 1 >>
                 << /FunctionType 2 /Domain [0 1] /C0 [0 0.5 1] /C1 [1 0 0] /N 1 >> ] >> >> def
/plain { 0.2 0.4 0.6 setrgbcolor 0 0 612 792 rectfill } def
/hatched { [/Pattern /DeviceRGB] setcolorspace 0.2 0.4 0.6 hatch setcolor 0 0 612 792 rectfill } def
/checked { checker setpattern 0 0 612 792 rectfill } def
/covered { opaque setpattern 0 0 612 792 rectfill } def
/shaded { axial .shfill } def
)";

void fill_case(const char* device) {
  char ps[120];
  snprintf(ps, sizeof ps, "(%s) page hatched checked covered matrix defaultmatrix ==\n", device);
  if (run_ps(ps) != 0) {
    fprintf(stderr, "bench_pattern: cannot set up the %s page\n", device);
    exit(1);
  }
  double plain, hatched, checked, covered;
  time_pair([] { run_ps("plain"); }, [] { run_ps("hatched"); }, &plain, &hatched);
  time_pair([] { run_ps("plain"); }, [] { run_ps("checked"); }, &plain, &checked);
  time_pair([] { run_ps("plain"); }, [] { run_ps("covered"); }, &plain, &covered);
  printf("%-4s page: plain fill %.2f ms, uncoloured pattern %.2f ms (%.2fx), coloured pattern %.2f ms (%.2fx), "
         "opaque cell %.2f ms (%.2fx)\n",
         device, plain * 1e3, hatched * 1e3, hatched / plain, checked * 1e3, checked / plain, covered * 1e3,
         covered / plain);
  const double shaded = time_per_run<1>([] { run_ps("shaded"); });
  printf("%-4s page: axial shading (3 stops) %.1f ms, %.1f ns/pixel\n", device, shaded * 1e3,
         shaded * 1e9 / (2550.0 * 3300.0));
}

}  // namespace

int main() {
  setenv("KR_LIB", KR_SOURCE_DIR "/lib", 1);
  kr_printer_settings().output = "/dev/null";
  init_stage2();
  if (run_ps(setup) != 0) {
    fprintf(stderr, "bench_pattern: cannot set up kr\n");
    return 1;
  }
  fill_case("ppm");
  fill_case("pbm");
  return 0;
}
