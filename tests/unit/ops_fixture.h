// A fixture for operator tests: the interpreter core with a userdict on the
// dictionary stack, and a few helpers written in C++ so that a test needs no
// operator module but the one it tests:
//   [ ]                 build an array (as the initialization file does)
//   .ro .noaccess       drop write access / all access (arrays, strings,
//                       packed arrays, dictionaries)
//   .lit .exec          clear / set the e bit
//   .pack               an array as an executable packed array (the
//                       scanner's packer)
#pragma once

#include <string>

#include "kr_fixture.h"

// Clears the operand stack, runs a program and returns the operand stack as
// kr_test_stack gives it; when the program stops with an error, the error
// name and a colon come first ("rangecheck: (abc) 3").  The execution stack
// and the dictionaries above userdict are reset afterwards, so programs do
// not depend on each other except through definitions in userdict.
std::string ps_eval(const std::string& program);

// Runs a program on the stacks as they are (no clearing) and returns the
// same text as ps_eval.
std::string ps_continue(const std::string& program);

// Pushes n integers 0 .. n-1 (to bring the operand stack near its limit).
void ps_fill_stack(int n);

struct ps_case {
  const char* program;
  const char* expected;
};

class OpsTest : public KrTest {
 protected:
  void SetUp() override;
  template <size_t N>
  void check(const ps_case (&cases)[N]) {
    for (const ps_case& c : cases) EXPECT_EQ(ps_eval(c.program), c.expected) << c.program;
  }
};
