// What the fuzz targets that run PostScript on a started interpreter share.
#pragma once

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

// quit and fatal errors end the interpreter through program_exit; the
// targets turn that into a jump back to their entry point.
inline jmp_buf fuzz_exit_point;
[[noreturn]] inline void fuzz_divert_exit(int) { longjmp(fuzz_exit_point, 1); }

// Runs a text, which must lie in the arena for a ref to reach it.
inline void fuzz_run_text(const char* t, size_t n) {
  auto* copy = static_cast<char*>(heap_alloc(static_cast<unsigned>(n ? n : 1), 1, "fuzz text"));
  if (!copy) return;
  memcpy(copy, t, n);
  ref text;
  make_string(&text, ta_string_exec_ro, static_cast<uint16_t>(n), copy);
  (void)exec_object(&text, 1);
  heap_free(copy, static_cast<unsigned>(n ? n : 1), 1, "fuzz text");
}
inline void fuzz_run_text(const char* t) { fuzz_run_text(t, strlen(t)); }

inline void fuzz_remove_operator(const char* name) {
  ref n;
  if (name_ref(reinterpret_cast<const uint8_t*>(name), static_cast<unsigned>(strlen(name)), &n, name_lookup_only) ==
      0)
    (void)dict_undef(systemdict_slot(), &n);
}

// Leaves the stacks as a fresh top level would find them.
inline void fuzz_reset_stacks() {
  os_top = os_base - 1;
  es_top = es_base - 1;
  ds_top = ds_base + 1;
  frame_owned_release_abandoned();
}

// Targets whose input a driver program reads from a file (font programs,
// Type 42 data): the driver is defined in a fresh interpreter (without the
// operators that delete or rename files), the input is written to `file`
// in a scratch folder of the target's own and `text` runs with a budget of
// operator calls; every `per_boot` inputs, and after a quit, the
// interpreter starts again.
struct fuzz_file_target {
  const char* driver;
  const char* file;
  const char* text;
  int per_boot;
  int runs;
  const char* const* removed = nullptr;  // operators taken away after the driver
};

inline void fuzz_file_boot(const fuzz_file_target* t) {
  kr_reset();
  init_stage2();
  fuzz_remove_operator("deletefile");
  fuzz_remove_operator("renamefile");
  fuzz_run_text(t->driver);
  for (const char* const* n = t->removed; n && *n; n++) fuzz_remove_operator(*n);
}

// dir_template: a mkdtemp template for the scratch folder.
inline int fuzz_file_initialize(fuzz_file_target* t, char* dir_template) {
  setenv("KR_LIB", KR_SOURCE_DIR "/lib", 1);
  if (mkdtemp(dir_template) && chdir(dir_template) == 0) {
  }
  if (!freopen("/dev/null", "r", stdin) || !freopen("/dev/null", "w", stdout)) return 0;
  set_program_exit_hook(fuzz_divert_exit);
  if (setjmp(fuzz_exit_point) == 0) fuzz_file_boot(t);
  return 0;
}

inline int fuzz_file_run(fuzz_file_target* t, const uint8_t* data, size_t size) {
  if (setjmp(fuzz_exit_point) != 0) {
    t->runs = 0;
    if (setjmp(fuzz_exit_point) == 0) fuzz_file_boot(t);
    return 0;
  }
  if (++t->runs % t->per_boot == 0) fuzz_file_boot(t);
  FILE* f = fopen(t->file, "wb");
  if (!f) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  exec_set_budget(2000000);
  fuzz_run_text(t->text);
  exec_set_budget(0);
  fuzz_reset_stacks();
  return 0;
}
