// Relational, boolean and bitwise operators, and object_order.
#include "interp/objutil.h"
#include "interp/ref.h"
#include "interp/stacks.h"
#include "op_call.h"
#include "operators/op_support.h"
#include "ops_fixture.h"

namespace {

class RelationalOps : public OpsTest {};

TEST_F(RelationalOps, EqAndNe) {
  // Numbers compare by value across types, and a string equals a name with the same text. Arrays
  // compare by identity, so two separate [1] differ while a dup of one is equal. 16777217 is 2^24
  // + 1, which single precision would round to 16777216, so the false result shows that eq does
  // not round the integer first.
  const ps_case cases[] = {
      {"1 1.0 eq", "true"},
      {"1 2 eq", "false"},
      {"(b) /b eq", "true"},
      {"/b (b) eq", "true"},
      {"(ab) (ab) eq", "true"},
      {"[1] [1] eq", "false"},
      {"[1] dup eq", "true"},
      {"16777217 16777216.0 eq", "false"},
      {"null null eq", "true"},
      {"/add load /add load eq", "true"},
      {"1 2 ne", "true"},
      {"1.0 1 ne", "false"},
      // Read access, the top operand first.
      {"(a) .noaccess (a) eq", "invalidaccess: (a) (a)"},
      {"(a) (a) .noaccess ne", "invalidaccess: (a) (a)"},
      {"[1] .noaccess 1 eq", "invalidaccess: [1] 1"},
      {"5 dict .noaccess 1 ne", "invalidaccess: -dict- 1"},
      {"1 5 dict .noaccess eq", "invalidaccess: 1 -dict-"},
      // Only the r bit counts.
      {"(a) .ro (a) eq", "true"},
  };
  check(cases);
}

// eq and ne test no types, so below a lone operand they would meet the
// guard entry: they refuse with stackunderflow instead.
TEST_F(RelationalOps, EqAndNeTestTheDepth) {
  const op_call_case cases[] = {
      {"1", "eq", "stackunderflow: 1"},
      {"", "ne", "stackunderflow:"},
  };
  for (const op_call_case& c : cases) EXPECT_EQ(op_call(c.setup, c.op), c.expected) << c.setup << " " << c.op;
  // The guard entry just below the stack must still be intact after the refused calls.
  EXPECT_EQ(os_base[-1].type_attrs, ta_guard);
  EXPECT_EQ(ps_eval("1 eq"), "stackunderflow: 1");
}

TEST_F(RelationalOps, Ordering) {
  // 16#80000000 wraps to -2147483648, hence less than 2147483647. 16777217 rounds to 16777216.0
  // here, so ge holds and gt does not, although eq calls the same pair different. A string that is
  // a prefix of another sorts before it. Byte \377 is 255 and beats the 97 of (a); as a signed
  // byte it would be -1 and lose.
  const ps_case cases[] = {
      {"1 2 lt", "true"},
      {"2 1 lt", "false"},
      {"1 1 le", "true"},
      {"1 1.0 ge", "true"},
      {"1.5 1 gt", "true"},
      {"16#80000000 2147483647 lt", "true"},
      // An integer against a real is compared in single precision.
      {"16777217 16777216.0 gt", "false"},
      {"16777217 16777216.0 ge", "true"},
      {"(abc) (abd) lt", "true"},
      {"(ab) (abc) lt", "true"},
      {"(abc) (ab) gt", "true"},
      {"(abc) (abc) le", "true"},
      {"() () ge", "true"},
      // Bytes compare unsigned.
      {"(\\377) (a) gt", "true"},
      {"1 (a) lt", "typecheck: 1 (a)"},
      {"(a) 1 gt", "typecheck: (a) 1"},
      {"/a /b lt", "typecheck: /a /b"},
      {"(a) .noaccess (b) lt", "invalidaccess: (a) (b)"},
      {"(a) (b) .noaccess ge", "invalidaccess: (a) (b)"},
      // Operand 1 decides: a string below a number is tested first.
      {"(a) .noaccess 1 lt", "invalidaccess: (a) 1"},
      {"1 lt", "stackunderflow: 1"},
      {"ge", "stackunderflow:"},
  };
  check(cases);
}

// Unordered reals (a NaN against anything) count as equal.
TEST_F(RelationalOps, UnorderedRealsCountAsEqual) {
  // The arcsine of 2 does not exist and yields a NaN. Counting as equal makes lt and gt false but
  // le and ge true.
  const ps_case cases[] = {
      {"2 arcsin 1 lt", "false"},
      {"2 arcsin 1 gt", "false"},
      {"2 arcsin 1 le", "true"},
      {"1 2 arcsin ge", "true"},
  };
  check(cases);
}

// The mask has one bit for each outcome: 1 for less, 2 for equal, 4 for greater. The result is 1
// when the bit of the actual order is set, so "1 2" gives 1 with mask 1 and 0 with mask 6 (equal
// or greater). Mask 7 accepts every order, which leaves only the type errors to be seen.
TEST_F(RelationalOps, ObjectOrderMasks) {
  struct {
    const char* program;
    int mask;
    int expected;
  } const cases[] = {
      {"1 2", 1, 1}, {"1 2", 6, 0}, {"2 2", 2, 1}, {"2 2", 5, 0},
      {"3 2", 4, 1}, {"3 2", 3, 0}, {"(b) (a)", 4, 1}, {"1 (a)", 7, e_typecheck},
      {"null 1", 7, e_typecheck},
  };
  for (const auto& c : cases) {
    // Error results contain a colon, so its absence means that the program ran and left its two
    // operands on the stack for object_order to read directly.
    ASSERT_EQ(ps_eval(c.program).find(':'), std::string::npos) << c.program;
    EXPECT_EQ(object_order(os_top - 1, os_top, c.mask), c.expected) << c.program << " mask " << c.mask;
  }
}

// The chosen operand comes back with its own type: 1 against 2.0 gives 2.0, but 3 against 2 gives
// the integer 2. On a tie the first operand stays, for max and min alike.
TEST_F(RelationalOps, MaxAndMinKeepTheChosenOperand) {
  const ps_case cases[] = {
      {"1 1.0 max", "1"},
      {"1.0 1 max", "1.0"},
      {"1 2.0 max", "2.0"},
      {"3 2 min", "2"},
      {"2.0 3 min", "2.0"},
      {"1 1.0 min", "1"},
      {"(a) (b) max", "(b)"},
      {"(a) (b) min", "(a)"},
      {"1 (a) max", "typecheck: 1 (a)"},
      {"1 max", "stackunderflow: 1"},
  };
  check(cases);
}

TEST_F(RelationalOps, BooleanAndBitwise) {
  // 12 is 1100 and 10 is 1010 in binary, so and gives 1000 (8), or 1110 (14) and xor 0110 (6). On
  // an integer, not flips all 32 bits, turning 0 into -1. A boolean and an integer do not mix, in
  // either order.
  const ps_case cases[] = {
      {"true false and", "false"},
      {"true true and", "true"},
      {"false true or", "true"},
      {"true true xor", "false"},
      {"12 10 and", "8"},
      {"12 10 or", "14"},
      {"12 10 xor", "6"},
      {"-1 2147483647 and", "2147483647"},
      {"true not", "false"},
      {"false not", "true"},
      {"0 not", "-1"},
      {"-1 not", "0"},
      {"true 1 and", "typecheck: true 1"},
      {"1 true or", "typecheck: 1 true"},
      {"1.0 1.0 xor", "typecheck: 1.0 1.0"},
      {"(a) (b) or", "typecheck: (a) (b)"},
      {"1.0 not", "typecheck: 1.0"},
      {"1 and", "stackunderflow: 1"},
      {"not", "stackunderflow:"},
  };
  check(cases);
}

TEST_F(RelationalOps, Bitshift) {
  // A negative count shifts right and fills with zeros, not the sign: -16 is FFFFFFF0 in
  // hexadecimal, and 28 places to the right leaves F, 15. Counts of 32 or more either way must
  // give 0 explicitly, since C++ does not define such shifts on a 32-bit value. 16#80000000 is the
  // smallest integer, whose negation does not fit in 32 bits, so a right shift cannot simply
  // negate the count.
  const ps_case cases[] = {
      {"1 4 bitshift", "16"},
      {"16 -4 bitshift", "1"},
      {"1 31 bitshift", "-2147483648"},
      {"1 32 bitshift", "0"},
      {"1 -32 bitshift", "0"},
      {"-1 -1 bitshift", "2147483647"},
      {"-16 -28 bitshift", "15"},
      {"-1 31 bitshift", "-2147483648"},
      {"1 16#80000000 bitshift", "0"},
      {"1 2147483647 bitshift", "0"},
      {"1.0 1 bitshift", "typecheck: 1.0 1"},
      {"1 1.0 bitshift", "typecheck: 1 1.0"},
  };
  check(cases);
}

}  // namespace
