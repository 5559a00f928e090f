// What the benchmarks that drive kr's interpreter share.
#pragma once

#include <cstring>
#include <string>

#include "interp/exec.h"
#include "interp/heap.h"

namespace bench {

// Runs a PostScript text (at most 65535 bytes) on the started interpreter:
// 0 or its error code.
inline int run_ps(const std::string& text) {
  auto* copy = static_cast<char*>(heap_alloc(static_cast<unsigned>(text.size()), 1, "bench text"));
  if (!copy) return -1;
  memcpy(copy, text.data(), text.size());
  ref r;
  make_string(&r, ta_string_exec_ro, static_cast<uint16_t>(text.size()), copy);
  int code = exec_object(&r, 1);
  heap_free(copy, static_cast<unsigned>(text.size()), 1, "bench text");
  return code;
}

}  // namespace bench
