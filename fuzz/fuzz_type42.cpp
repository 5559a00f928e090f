// Fuzz target: Type 42 fonts, loading and glyph building.  The input's
// first byte chooses how the rest reaches the font, which is its TrueType
// data: the length of the sfnts strings (bits 0-2), pad bytes after them
// (bit 3), PaintType 2 (bit 4), writing mode 1 with Metrics2 (bit 5).  The
// harness builds the font (CharStrings maps the names of codes 65 to 96 to
// glyphs 0 to 31, two more to indices far out) and shows, measures, turns
// and outlines its glyphs on a small memory device, with a budget of
// operator calls.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "interp/kr.h"

namespace {

int runs;

const char* const driver = R"(
/.fz_dev [1 0 0 -1 0 64] 64 64 [ 1 setgray currentgscolor 0 setgray currentgscolor ] makeimagedevice def
/.fz_sizes [ 2 6 50 512 4000 65534 100 1024 ] def
/.fz_pad { .fz_c 8 and 0 ne { dup length 1 add string dup 0 4 -1 roll putinterval } if } def
/.fz_font {
  (t42.in) (r) file /.fz_f exch def
  .fz_f read not { 0 } if /.fz_c exch def
  /.fz_n .fz_sizes .fz_c 7 and get def
  14 dict begin
    /FontType 42 def /FontName /Fz def /FontMatrix [1 0 0 1 0 0] def /FontBBox [0 0 0 0] def
    /PaintType .fz_c 16 and 0 ne { 2 } { 0 } ifelse def /StrokeWidth 0.04 def
    /Encoding StandardEncoding def
    /CharStrings 40 dict def
    CharStrings /.notdef 0 put CharStrings /a 1000 put CharStrings /b 65535 put
    0 1 31 { CharStrings StandardEncoding 2 index 65 add get 3 -1 roll put } for
    .fz_c 32 and 0 ne { /WMode 1 def /Metrics2 2 dict dup /A [0 -1 0.5 0.88] put def } if
    /sfnts [ { .fz_f .fz_n string readstring exch dup length 0 gt { .fz_pad exch } { pop } ifelse
               not { exit } if } loop ] def
  currentdict end /Fz exch definefont
} def
/.fz_run {
  { .fz_font } stopped { clear } {
    .fz_dev setdevice
    { dup 40 scalefont setfont 2 40 moveto (ABCDEFGHIJKLMNOP) show } stopped pop
    { dup [30 10 -10 30 0 0] makefont setfont 20 20 moveto (QRSTUVWXYZab) show } stopped pop
    { dup 10 scalefont setfont (ABCDEFGH) stringwidth pop pop } stopped pop
    { dup 20 scalefont setfont newpath 0 0 moveto (ABCD) true charpath pathbbox pop pop pop pop } stopped pop
    { dup 900 scalefont setfont 0 0 moveto /A glyphshow } stopped pop
    clear
  } ifelse
} def
)";

void boot() {
  kr_reset();
  init_stage2();
  fuzz_remove_operator("deletefile");
  fuzz_remove_operator("renamefile");
  fuzz_run_text(driver);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("KR_LIB", KR_SOURCE_DIR "/lib", 1);
  char dir[] = "/tmp/kr_fuzz_type42_XXXXXX";
  if (mkdtemp(dir) && chdir(dir) == 0) {
  }
  if (!freopen("/dev/null", "r", stdin) || !freopen("/dev/null", "w", stdout)) return 0;
  set_program_exit_hook(fuzz_divert_exit);
  if (setjmp(fuzz_exit_point) == 0) boot();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 300000) return 0;
  if (setjmp(fuzz_exit_point) != 0) {
    runs = 0;
    if (setjmp(fuzz_exit_point) == 0) boot();
    return 0;
  }
  if (++runs % 50 == 0) boot();
  FILE* f = fopen("t42.in", "wb");
  if (!f) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  exec_set_budget(2000000);
  fuzz_run_text("save .fz_run restore");
  exec_set_budget(0);
  fuzz_reset_stacks();
  return 0;
}
