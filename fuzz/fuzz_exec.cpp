// Fuzz target: runs arbitrary bytes as a PostScript program on a fully
// started interpreter (initialization file included), with a budget of
// operator calls so that loops end.  The interpreter restarts every few
// hundred inputs so that definitions do not pile up.
#include <setjmp.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "devices/page_settings.h"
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

void remove_operator(const char* name) {
  ref n;
  if (name_ref(reinterpret_cast<const uint8_t*>(name), static_cast<unsigned>(strlen(name)), &n, name_lookup_only) ==
      0)
    (void)dict_undef(systemdict_slot(), &n);
}

void boot() {
  kr_reset();
  init_stage2();
  // Nothing a fuzzed program does may touch files outside its scratch folder.
  remove_operator("deletefile");
  remove_operator("renamefile");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("KR_LIB", KR_SOURCE_DIR "/lib", 1);
  char dir[] = "/tmp/kr_fuzz_XXXXXX";
  if (mkdtemp(dir) && chdir(dir) == 0) {
  }
  // Printers keep their scratch files there too, and print to nowhere.
  setenv("TMPDIR", dir, 1);
  kr_printer_settings().output = "/dev/null";
  if (!freopen("/dev/null", "r", stdin) || !freopen("/dev/null", "w", stdout)) return 0;
  set_program_exit_hook(divert_exit);
  if (setjmp(exit_point) == 0) boot();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 60000) return 0;
  if (setjmp(exit_point) != 0) {
    // The program ended the interpreter (quit); start a fresh one.
    runs = 0;
    if (setjmp(exit_point) == 0) boot();
    return 0;
  }
  if (++runs % 500 == 0) boot();
  auto* text = static_cast<uint8_t*>(heap_alloc(static_cast<unsigned>(size ? size : 1), 1, "fuzz input"));
  if (!text) return 0;
  memcpy(text, data, size);
  ref program;
  make_string(&program, ta_string_exec_ro, static_cast<uint16_t>(size), text);
  exec_set_budget(200000);
  (void)exec_object(&program, 1);
  exec_set_budget(0);
  heap_free(text, static_cast<unsigned>(size ? size : 1), 1, "fuzz input");
  // Leave the stacks as a fresh top level would find them.
  os_top = os_base - 1;
  es_top = es_base - 1;
  ds_top = ds_base + 1;
  exec_handlers_unwound();
  frame_owned_release_abandoned();
  return 0;
}
