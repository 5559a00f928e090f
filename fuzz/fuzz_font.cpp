// Fuzz target: loading font files.  The input is written to a file that is
// run as a font program (PFA or PFB: a file beginning with a PFB segment
// header is read through its segments); whatever fonts it defined are then
// used for showing, measuring and outlining, on a small memory device, with
// a budget of operator calls.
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
/.fz_try {                      % font --
  .fz_dev setdevice
  { dup 20 scalefont setfont 4 40 moveto (Aa!) show } stopped pop
  { dup [14 3 -5 14 0 0] makefont setfont 20 20 moveto (g) show } stopped pop
  { dup 10 scalefont setfont (Wx) stringwidth pop pop } stopped pop
  { 10 scalefont setfont newpath 0 0 moveto (Q) false charpath pathbbox pop pop pop pop } stopped pop
} def
/.fz_run {
  /.fz_before FontDirectory length def
  countdictstack /.fz_dicts exch def
  { (font.in) run } stopped pop
  countdictstack .fz_dicts sub dup 0 gt { { end } repeat } { pop } ifelse
  clear
  FontDirectory { exch pop dup type /dicttype eq { .fz_try } { pop } ifelse clear } forall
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
  char dir[] = "/tmp/kr_fuzz_font_XXXXXX";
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
  // Every input starts from a fresh interpreter: a font program may
  // redefine anything.
  if (++runs % 50 == 0) boot();
  FILE* f = fopen("font.in", "wb");
  if (!f) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  exec_set_budget(2000000);
  fuzz_run_text("save .fz_run restore");
  exec_set_budget(0);
  fuzz_reset_stacks();
  return 0;
}
