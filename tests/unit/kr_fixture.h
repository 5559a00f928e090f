// A fresh interpreter for unit tests: memory, names, systemdict, the stacks
// and every registered operator, without the initialization file.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "interp/ref.h"

// Starts (or restarts) the interpreter core.
void kr_test_boot();
// Runs a PostScript text with errors returned to the caller (no handlers):
// 0 or the error code.
int kr_test_run(const std::string& text);
// The operand stack, bottom first, each entry in its `==`-like text form:
// integers "5", reals "1.5", booleans, names "/a" or "a", strings "(abc)",
// arrays "[1 2]", procedures "{1 2}", operators "--add--", others "-type-".
std::string kr_test_stack();
// Clears the operand stack.
void kr_test_clear();
// Heap blocks in use apart from VM's chunks: VM takes a new chunk whenever
// the programs so far have filled the last one, which is no leak.
size_t kr_test_heap_blocks();

class KrTest : public ::testing::Test {
 protected:
  void SetUp() override { kr_test_boot(); }
};
