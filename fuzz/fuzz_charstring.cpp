// Fuzz target: the Type 1 charstring interpreter.  The input is split at
// the bytes 0xFF 0x00 0xFF into a charstring and up to four Subrs, all in
// plain (decrypted) form; the harness encrypts them, builds a Type 1 font of
// them and shows, measures and outlines its character, on a small memory
// device, with a budget of operator calls.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "interp/kr.h"

namespace {

int runs;

// Builds the font from hex strings C (the charstring) and S (the Subrs) and
// draws with it; every error is absorbed.
const char* const driver = R"(
/.fz_dev [1 0 0 -1 0 64] 64 64 [ 1 setgray currentgscolor 0 setgray currentgscolor ] makeimagedevice def
/.fz_enc { dup length 4 add string dup 4 4 -1 roll putinterval 4330 exch dup length string type1encrypt exch pop } def
/.fz_run {
  12 dict begin
    /FontType 1 def /FontMatrix [0.05 0 0 0.05 0 0] def /FontBBox [0 0 1000 1000] def
    /Encoding StandardEncoding def /PaintType 0 def
    /Private 4 dict dup /Subrs [ S { .fz_enc } forall ] put def
    /CharStrings 4 dict def CharStrings /a C .fz_enc put CharStrings /.notdef <8B8B0D0E> .fz_enc put
    /FontName /Fz def
  currentdict end /Fz exch definefont
  .fz_dev setdevice
  { dup 1 scalefont setfont 8 40 moveto (aa) show } stopped pop
  { dup [0.7 0.7 -0.7 0.7 0 0] makefont setfont 30 30 moveto (a) show } stopped pop
  { dup 2 scalefont setfont (a) stringwidth pop pop } stopped pop
  { 1 scalefont setfont newpath 0 0 moveto (a) true charpath pathbbox pop pop pop pop } stopped pop
  clear
} def
)";

void boot() {
  kr_reset();
  init_stage2();
  fuzz_run_text(driver);
}

void hex(std::string* out, const uint8_t* p, size_t n) {
  static const char digits[] = "0123456789ABCDEF";
  *out += '<';
  for (size_t i = 0; i < n; i++) {
    *out += digits[p[i] >> 4];
    *out += digits[p[i] & 15];
  }
  *out += '>';
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("KR_LIB", KR_SOURCE_DIR "/lib", 1);
  if (!freopen("/dev/null", "r", stdin) || !freopen("/dev/null", "w", stdout)) return 0;
  set_program_exit_hook(fuzz_divert_exit);
  if (setjmp(fuzz_exit_point) == 0) boot();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8000) return 0;
  if (setjmp(fuzz_exit_point) != 0) {
    runs = 0;
    if (setjmp(fuzz_exit_point) == 0) boot();
    return 0;
  }
  if (++runs % 500 == 0) boot();
  std::vector<std::pair<const uint8_t*, size_t>> parts;
  size_t start = 0;
  for (size_t i = 0; i + 3 <= size && parts.size() < 4; i++) {
    if (data[i] == 0xFF && data[i + 1] == 0x00 && data[i + 2] == 0xFF) {
      parts.push_back({data + start, i - start});
      start = i + 3;
      i += 2;
    }
  }
  parts.push_back({data + start, size - start});
  std::string program = "/C ";
  hex(&program, parts[0].first, parts[0].second);
  program += " def /S [";
  for (size_t i = 1; i < parts.size(); i++) hex(&program, parts[i].first, parts[i].second);
  program += "] def .fz_run";
  exec_set_budget(100000);
  fuzz_run_text(program.data(), program.size());
  exec_set_budget(0);
  fuzz_reset_stacks();
  return 0;
}
