// Fuzz target: loading font files.  The input is written to a file that is
// run as a font program (PFA or PFB: a file beginning with a PFB segment
// header is read through its segments); whatever fonts it defined are then
// used for showing, measuring and outlining, on a small memory device, with
// a budget of operator calls.
#include <setjmp.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "interp/dict.h"
#include "interp/exec.h"
#include "interp/frame_owned.h"
#include "interp/heap.h"
#include "interp/kr.h"
#include "interp/names.h"
#include "interp/stacks.h"

namespace {

jmp_buf exit_point;
int runs;

[[noreturn]] void divert_exit(int) { longjmp(exit_point, 1); }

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

void remove_operator(const char* name) {
  ref n;
  if (name_ref(reinterpret_cast<const uint8_t*>(name), static_cast<unsigned>(strlen(name)), &n, name_lookup_only) ==
      0)
    (void)dict_undef(systemdict_slot(), &n);
}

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
  remove_operator("deletefile");
  remove_operator("renamefile");
  run_text(driver);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("KR_LIB", KR_SOURCE_DIR "/lib", 1);
  char dir[] = "/tmp/kr_fuzz_font_XXXXXX";
  if (mkdtemp(dir) && chdir(dir) == 0) {
  }
  if (!freopen("/dev/null", "r", stdin) || !freopen("/dev/null", "w", stdout)) return 0;
  set_program_exit_hook(divert_exit);
  if (setjmp(exit_point) == 0) boot();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 300000) return 0;
  if (setjmp(exit_point) != 0) {
    runs = 0;
    if (setjmp(exit_point) == 0) boot();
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
  run_text("save .fz_run restore");
  exec_set_budget(0);
  os_top = os_base - 1;
  es_top = es_base - 1;
  ds_top = ds_base + 1;
  frame_owned_release_abandoned();
  return 0;
}
