// Arithmetic operators: integer results while they fit, reals beyond, the
// order of the type and zero tests, and the stack left by each error.
// -2147483648 is written 16#80000000: as a decimal token it scans as a real.
#include "op_call.h"
#include "ops_fixture.h"

namespace {

class ArithOps : public OpsTest {};

TEST_F(ArithOps, AddAndSub) {
  const ps_case cases[] = {
      {"1 2 add", "3"},
      {"5 2 sub", "3"},
      {"1 2.5 add", "3.5"},
      {"1.5 2 sub", "-0.5"},
      // Overflow becomes the real result of the operands taken as reals.
      {"2147483647 1 add dup type exch 2147483648.0 eq", "realtype true"},
      {"16#80000000 -1 add dup type exch -2147483648.0 eq", "realtype true"},
      {"16#80000000 1 sub type", "realtype"},
      {"0 16#80000000 sub dup type exch 2147483648.0 eq", "realtype true"},
      // The limits themselves are still integers.
      {"2147483646 1 add", "2147483647"},
      {"-2147483647 1 sub", "-2147483648"},
      {"-1 2147483647 sub", "-2147483648"},
      {"-1 16#80000000 sub", "2147483647"},
      {"(a) 1 add", "typecheck: (a) 1"},
      {"1 (a) sub", "typecheck: 1 (a)"},
  };
  check(cases);
}

// The interpreter runs add and sub in line and leaves to the procedures
// everything but non-overflowing integers; called directly, the
// procedures must give the same results and pop exactly one operand.
TEST_F(ArithOps, AddAndSubProceduresMatchTheInlinePath) {
  const op_call_case cases[] = {
      {"7 1 2", "add", "7 3"},
      {"7 5 2", "sub", "7 3"},
      {"7 -2147483647 1", "sub", "7 -2147483648"},
      {"7 2147483647 1", "add", "7 2.14748e+09"},
      {"7 2.5 1", "sub", "7 1.5"},
      // Too few operands is a typecheck on the guard entry.
      {"1", "add", "typecheck: 1"},
      {"", "sub", "typecheck:"},
  };
  for (const op_call_case& c : cases) EXPECT_EQ(op_call(c.setup, c.op), c.expected) << c.setup << " " << c.op;
}

TEST_F(ArithOps, Mul) {
  const ps_case cases[] = {
      {"32767 32767 mul", "1073676289"},
      {"-32768 65536 mul", "-2147483648"},
      {"-65536 32768 mul", "-2147483648"},
      {"65536 32768 mul dup type exch 2147483648.0 eq", "realtype true"},
      {"46341 46341 mul type", "realtype"},
      {"46340 46340 mul", "2147395600"},
      // -2147483648 has no 32-bit magnitude: it is not a small factor.
      {"16#80000000 2 mul type", "realtype"},
      {"16#80000000 -1 mul dup type exch 2147483648.0 eq", "realtype true"},
      {"16#80000000 1 mul", "-2147483648"},
      {"0 16#80000000 mul", "0"},
      {"3 2.5 mul", "7.5"},
      {"(a) 2 mul", "typecheck: (a) 2"},
      {"2 (a) mul", "typecheck: 2 (a)"},
      {"2 mul", "stackunderflow: 2"},
  };
  check(cases);
}

TEST_F(ArithOps, DivTestsTheDivisorFirst) {
  const ps_case cases[] = {
      {"6 3 div", "2.0"},
      {"1 3 div", "0.333333"},
      {"1.5 0.5 div", "3.0"},
      {"1 0 div", "undefinedresult: 1 0"},
      {"1 0.0 div", "undefinedresult: 1 0.0"},
      {"(a) 0 div", "undefinedresult: (a) 0"},
      {"(a) 2 div", "typecheck: (a) 2"},
      {"1 (a) div", "typecheck: 1 (a)"},
      {"2 div", "stackunderflow: 2"},
  };
  check(cases);
}

TEST_F(ArithOps, Idiv) {
  const ps_case cases[] = {
      {"7 2 idiv", "3"},
      {"-7 2 idiv", "-3"},
      {"7.9 1 idiv", "7"},
      {"7 0 idiv", "undefinedresult: 7 0"},
      // Two integers divide exactly, beyond single precision and to the
      // ends of the range; only a quotient of 2^31 has no integer.
      {"16777217 1 idiv", "16777217"},
      {"2147483647 1 idiv", "2147483647"},
      {"-2147483647 1 idiv", "-2147483647"},
      {"16#80000000 1 idiv", "-2147483648"},
      {"-2147483647 -2 idiv", "1073741823"},
      {"16#80000000 -1 idiv", "rangecheck: -2147483648 -1"},
      {"16777217.0 1 idiv", "16777216"},
      {"1.0e10 1 idiv", "rangecheck: 1e+10 1"},
      {"(a) 1 idiv", "typecheck: (a) 1"},
  };
  check(cases);
}

TEST_F(ArithOps, ModTestsTheDividendFirst) {
  const ps_case cases[] = {
      {"7 3 mod", "1"},
      {"-7 3 mod", "-1"},
      {"7 -3 mod", "1"},
      {"16#80000000 3 mod", "-2"},
      // The division would trap on the processor; the remainder is 0.
      {"16#80000000 -1 mod", "0"},
      {"7 0 mod", "undefinedresult: 7 0"},
      {"(a) 0 mod", "typecheck: (a) 0"},
      {"7.0 2 mod", "typecheck: 7.0 2"},
      {"7 2.0 mod", "typecheck: 7 2.0"},
  };
  check(cases);
}

TEST_F(ArithOps, NegAndRounding) {
  const ps_case cases[] = {
      {"5 neg", "-5"},
      {"-2.5 neg", "2.5"},
      {"16#80000000 neg dup type exch 2147483648.0 eq", "realtype true"},
      {"2147483647 neg", "-2147483647"},
      {"3 round", "3"},
      {"3 floor type", "integertype"},
      {"2.5 round", "3.0"},
      {"-2.5 round", "-2.0"},
      {"-2.7 truncate", "-2.0"},
      {"2.7 truncate", "2.0"},
      {"-2.5 floor", "-3.0"},
      {"-2.5 ceiling", "-2.0"},
      {"2.1 ceiling", "3.0"},
      // Rounded in double precision: in single, 0.49999997 + 0.5 is 1.
      {"0.49999997 round", "0.0"},
      {"8388609.0 round 8388609 eq", "true"},
      {"(a) round", "typecheck: (a)"},
      {"(a) neg", "typecheck: (a)"},
      {"ceiling", "stackunderflow:"},
  };
  check(cases);
}

}  // namespace
