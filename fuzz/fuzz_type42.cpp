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

fuzz_file_target target = {driver, "t42.in", "save .fz_run restore", 50, 0};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/kr_fuzz_type42_XXXXXX";
  return fuzz_file_initialize(&target, dir);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 300000) return 0;
  return fuzz_file_run(&target, data, size);
}
