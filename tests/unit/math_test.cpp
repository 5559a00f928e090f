// Mathematical operators: the tested domain errors, the atan quadrants, the
// faults left to the math library (no PostScript error), and the random
// number generator's fixed sequence.
#include "interp/stacks.h"
#include "ops_fixture.h"

namespace {

class MathOps : public OpsTest {};

TEST_F(MathOps, RootsLogarithmsAndTrigonometry) {
  const ps_case cases[] = {
      {"4 sqrt", "2.0"},
      {"2 sqrt", "1.41421"},
      {"-1 sqrt", "rangecheck: -1"},
      {"100 log", "2.0"},
      {"1 ln", "0.0"},
      {"2.7182817 ln", "1.0"},
      {"0 ln", "rangecheck: 0"},
      {"-1 log", "rangecheck: -1"},
      {"0.0 log", "rangecheck: 0.0"},
      {"0 cos", "1.0"},
      {"180 cos", "-1.0"},
      {"90 sin", "1.0"},
      {"30 sin", "0.5"},
      {"1 arcsin", "90.0"},
      {"0.5 arcsin", "30.0"},
      {"0 arccos", "90.0"},
      {"-1 arccos", "180.0"},
      {"(a) sqrt", "typecheck: (a)"},
      {"/x sin", "typecheck: /x"},
      {"arccos", "stackunderflow:"},
  };
  check(cases);
}

TEST_F(MathOps, AtanQuadrants) {
  const ps_case cases[] = {
      {"1 1 atan", "45.0"},
      {"1 0 atan", "90.0"},
      {"0 1 atan", "0.0"},
      {"0 -1 atan", "180.0"},
      {"-1 0 atan", "270.0"},
      {"-1 -1 atan", "225.0"},
      {"-1 1 atan", "315.0"},
      {"1 -1 atan", "135.0"},
      // Just below 360 rounds to 360 in single precision: reported as 0.
      {"-1.0e-30 1 atan", "0.0"},
      {"0 0 atan", "undefinedresult: 0 0"},
      {"0.0 0 atan", "undefinedresult: 0.0 0"},
      {"1 (a) atan", "typecheck: 1 (a)"},
      {"(a) 1 atan", "typecheck: (a) 1"},
      {"1 atan", "stackunderflow: 1"},
  };
  check(cases);
}

TEST_F(MathOps, Exp) {
  const ps_case cases[] = {
      {"2 10 exp", "1024.0"},
      {"2 -1 exp", "0.5"},
      {"-8 3 exp", "-512.0"},
      {"4 0.5 exp", "2.0"},
      {"-8 0.5 exp", "undefinedresult: -8 0.5"},
      {"0 0 exp", "undefinedresult: 0 0"},
      {"(a) 2 exp", "typecheck: (a) 2"},
  };
  check(cases);
}

// Faults inside the library functions give a NaN or an infinity, not an
// error; the interpreter carries on.
TEST_F(MathOps, LibraryFaultsAreNotErrors) {
  const ps_case cases[] = {
      {"2 arcsin dup eq", "false"},
      {"-2 arccos dup eq", "false"},
      {"0 -1 exp 1 gt", "true"},
      {"10 100 exp 1 gt", "true"},
      {"0 -1 exp 2 arcsin pop 1 2 add", "inf 3"},
  };
  check(cases);
}

TEST_F(MathOps, RandomSequenceIsFixed) {
  const ps_case cases[] = {
      // The state starts at 1.
      {"rrand", "1"},
      {"1 srand rand rand rand", "1416878226 702297744 1185119119"},
      {"1 srand rand pop rrand", "662824084"},
      {"5 srand rrand", "5"},
      {"16#80000000 srand rrand", "-2147483648"},
      {"16#80000000 srand rand 0 ge", "true"},
      {"1.0 srand", "typecheck: 1.0"},
      {"srand", "stackunderflow:"},
  };
  check(cases);
}

TEST_F(MathOps, RandOnAFullStackStillAdvances) {
  EXPECT_EQ(ps_eval("1 srand"), "");
  ps_fill_stack(os_size);
  EXPECT_EQ(ps_continue("rand").substr(0, 14), "stackoverflow:");
  EXPECT_EQ(ps_continue("rrand").substr(0, 14), "stackoverflow:");
  EXPECT_EQ(ps_eval("rrand"), "662824084");
}

}  // namespace
