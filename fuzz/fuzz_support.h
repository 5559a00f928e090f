// What the fuzz targets that run PostScript on a started interpreter share.
#pragma once

#include <setjmp.h>

#include <cstdint>
#include <cstring>

#include "interp/dict.h"
#include "interp/exec.h"
#include "interp/frame_owned.h"
#include "interp/heap.h"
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
