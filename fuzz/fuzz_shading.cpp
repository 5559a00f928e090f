// Fuzz target for shading set-up: the input is the body of a shading
// dictionary (PostScript text that pushes keys and values), which a driver
// paints with shfill, as a shading pattern filling a rectangle, under a
// rotated and stretched CTM, and on a 1-bit page (halftoned).  Every
// function type, every shading type, degenerate geometry, numbers out of
// range: whatever the input, every step must end in a PostScript error or
// a page, inside the devices (the sanitizers watch) and with all memory
// given back.
#include "fuzz/fuzz_support.h"

namespace {

const char* driver = R"(
/.fz_rgb [1 0 0 1 0 0] 30 20 null makeimagedevice def
/.fz_mono [1 0 0 1 0 0] 30 20 [ 0 setgray currentgscolor 1 setgray currentgscolor ] makeimagedevice def
/.fz_buf 65535 string def
/.fz_run {
  .fz_rgb setdevice
  % The input is read into a string and run from there: no file stays open
  % however it ends.
  (sh.in) (r) file dup .fz_buf readstring pop exch closefile cvx /.fz_text exch def
  { mark .fz_text exec >> } stopped { cleardictstack clear } {
    /.fz_sh exch def
    { .fz_sh .shfill } stopped pop clear
    { << /PatternType 2 /Shading .fz_sh >> matrix makepattern setpattern 1 1 28 18 rectfill } stopped pop clear
    { gsave 30 rotate 0.5 2 scale .fz_sh .shfill grestore } stopped pop clear
    .fz_mono setdevice
    { .fz_sh .shfill } stopped pop clear
  } ifelse
} bind def
)";

// The input is a shading, not a file program: without these it cannot open
// files by the thousand, which would use up the descriptors the fuzzer
// shares with it.
const char* const removed[] = {"file", "run", "filenameforall", "getdevice", nullptr};

// The save is kept in a name, not on the stack that the driver clears.
fuzz_file_target target = {driver, "sh.in", "save /.fz_save exch def .fz_run .fz_save restore", 50, 0, removed};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/kr_fuzz_shading_XXXXXX";
  return fuzz_file_initialize(&target, dir);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 60000) return 0;
  return fuzz_file_run(&target, data, size);
}
