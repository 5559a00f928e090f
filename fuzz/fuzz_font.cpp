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

// Every input starts from a fresh interpreter: a font program may
// redefine anything.
fuzz_file_target target = {driver, "font.in", "save .fz_run restore", 50, 0};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/kr_fuzz_font_XXXXXX";
  return fuzz_file_initialize(&target, dir);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 300000) return 0;
  return fuzz_file_run(&target, data, size);
}
