// Fuzz target: the Type 1 charstring interpreter.  The input is split at
// the bytes 0xFF 0x00 0xFF into a charstring and up to four Subrs, all in
// plain (decrypted) form; the harness encrypts them, builds a Type 1 font of
// them and shows, measures and outlines its character, on a small memory
// device, with a budget of operator calls.
#include <setjmp.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "interp/exec.h"
#include "interp/frame_owned.h"
#include "interp/heap.h"
#include "interp/kr.h"
#include "interp/stacks.h"

namespace {

jmp_buf exit_point;
int runs;

[[noreturn]] void divert_exit(int) { longjmp(exit_point, 1); }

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

// Runs a text, which must lie in the arena for a ref to reach it.
void run_text(const char* t) {
  const unsigned n = static_cast<unsigned>(strlen(t));
  auto* copy = static_cast<char*>(heap_alloc(n, 1, "fuzz driver"));
  if (!copy) return;
  memcpy(copy, t, n);
  ref text;
  make_string(&text, ta_string_exec_ro, static_cast<uint16_t>(n), copy);
  (void)exec_object(&text, 1);
  heap_free(copy, n, 1, "fuzz driver");
}

void boot() {
  kr_reset();
  init_stage2();
  run_text(driver);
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
  set_program_exit_hook(divert_exit);
  if (setjmp(exit_point) == 0) boot();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8000) return 0;
  if (setjmp(exit_point) != 0) {
    runs = 0;
    if (setjmp(exit_point) == 0) boot();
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
  auto* text = static_cast<char*>(heap_alloc(static_cast<unsigned>(program.size()), 1, "fuzz input"));
  if (!text) return 0;
  memcpy(text, program.data(), program.size());
  ref r;
  make_string(&r, ta_string_exec_ro, static_cast<uint16_t>(program.size()), text);
  exec_set_budget(100000);
  (void)exec_object(&r, 1);
  exec_set_budget(0);
  heap_free(text, static_cast<unsigned>(program.size()), 1, "fuzz input");
  os_top = os_base - 1;
  es_top = es_base - 1;
  ds_top = ds_base + 1;
  frame_owned_release_abandoned();
  return 0;
}
