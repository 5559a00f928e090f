// Forms: 100 execforms of a text-heavy form (20 lines of 9 point Times
// text, 300 x 200 points) on a 300 dpi US Letter page (the 24-bit and 1-bit
// page devices), painted from the form cache, against 100 runs of its
// PaintProc as execform runs it without the cache (Matrix, BBox clip,
// PaintProc).  The form sits at 100 places a whole number of device pixels
// apart, so that after the first recording every execform is a replay; the
// glyphs are in the character cache before the timing starts.
//
// kr runs with its initialization file (KR_LIB is set to the source's
// lib/).  Each case takes the best of five rounds of at least 40 ms, the
// two sides in turns.
#include <cstdio>
#include <cstdlib>

#include "devices/page_settings.h"
#include "interp/kr.h"
#include "bench_kr.h"
#include "bench_timing.h"

using bench::run_ps;
using bench::time_pair;

namespace {

const char* const setup = R"(
/page { % devicename --
  0 1 100 { getdevice dup devicename 2 index eq { exch pop setdevice exit } { pop } ifelse } for
  << /HWResolution [300 300] /PageSize [612 792] >> setpagedevice
} def
/text << /FormType 1 /BBox [0 0 300 200] /Matrix [1 0 0 1 0 0]
  /PaintProc { pop /Times-Roman findfont 9 scalefont setfont
    0 1 19 { 190 exch 10 mul sub 4 exch moveto
      (The quick brown fox jumps over the lazy dog, 0123456789 times.) show } for } >> def
/fresh { % form --
  gsave dup /Matrix get concat dup /BBox get aload pop exch 3 index sub exch 2 index sub rectclip
  dup /PaintProc get exec grestore
} def
/hundred { % proc --
  0 1 99 { dup 10 mod 12 mul 0.24 mul 50 add exch 10 idiv 40 mul 0.24 mul 100 add
    gsave translate dup exec grestore } for pop
} def
/cached { { text execform } hundred } def
/uncached { { text fresh } hundred } def
)";

void form_case(const char* device) {
  char ps[100];
  snprintf(ps, sizeof ps, "(%s) page cached uncached\n", device);
  if (run_ps(ps) != 0) {
    fprintf(stderr, "bench_form: cannot set up the %s page\n", device);
    exit(1);
  }
  double cached, uncached;
  time_pair([] { run_ps("cached"); }, [] { run_ps("uncached"); }, &cached, &uncached);
  printf("%-4s page: 100 execforms cached %.2f ms, uncached %.2f ms (%.1fx faster)\n", device, cached * 1e3,
         uncached * 1e3, uncached / cached);
}

}  // namespace

int main() {
  setenv("KR_LIB", KR_SOURCE_DIR "/lib", 1);
  kr_printer_settings().output = "/dev/null";
  init_stage2();
  if (run_ps(setup) != 0) {
    fprintf(stderr, "bench_form: cannot set up kr\n");
    return 1;
  }
  form_case("ppm");
  form_case("pbm");
  return 0;
}
