// Operand-stack operators: depth tests, unsigned counts, in-place roll.
#include <algorithm>
#include <string>
#include <vector>

#include "interp/stacks.h"
#include "op_call.h"
#include "ops_fixture.h"

namespace {

// Checks operators that move, copy, count and remove operand-stack entries, by running short
// PostScript programs and comparing the printed stack. An expected text that starts with an error
// name and a colon also lists the operands, so these cases prove that a failed operator leaves its
// operands in place. The overflow tests need a set order: clear or prepare the stack, fill it to
// os_limit, then run the operator without clearing again.
class StackOps : public OpsTest {};

// pop, exch and dup run in line in the interpreter; called directly the
// procedures test the depth themselves.
TEST_F(StackOps, MovingOperatorsTestTheDepth) {
  const op_call_case cases[] = {
      {"1 2", "pop", "1"},
      {"", "pop", "stackunderflow:"},
      {"1 2", "exch", "2 1"},
      {"1", "exch", "stackunderflow: 1"},
      {"(a)", "dup", "(a) (a)"},
      {"", "dup", "stackunderflow:"},
  };
  for (const op_call_case& c : cases) EXPECT_EQ(op_call(c.setup, c.op), c.expected) << c.setup << " " << c.op;
}

TEST_F(StackOps, DupOnAFullStackOverflows) {
  kr_test_clear();
  ps_fill_stack(os_size);
  const ref* dup = find_operator("dup");
  ASSERT_NE(dup, nullptr);
  // Calling the procedure directly gives its return code, and os_top must still be at the limit
  // afterwards: the failing push may not move it.
  EXPECT_EQ(op_proc_of(dup)(os_top), e_stackoverflow);
  EXPECT_EQ(os_top, os_limit);
  EXPECT_EQ(op_call("1", "dup"), "1 1");
}

TEST_F(StackOps, Index) {
  // Entry 0 is the one just below the index operand, so with three entries 0 to 2 are valid and 3
  // is one too far. 16#80000000 reads as a negative integer and must fail like -1.
  const ps_case cases[] = {
      {"1 2 3 0 index", "1 2 3 3"},
      {"1 2 3 2 index", "1 2 3 1"},
      {"1 2 3 3 index", "rangecheck: 1 2 3 3"},
      {"0 index", "rangecheck: 0"},
      {"1 -1 index", "rangecheck: 1 -1"},
      {"1 16#80000000 index", "rangecheck: 1 -2147483648"},
      {"1 (a) index", "typecheck: 1 (a)"},
      {"1 1.0 index", "typecheck: 1 1.0"},
      {"index", "stackunderflow:"},
  };
  check(cases);
}

TEST_F(StackOps, Roll) {
  // A positive count moves entries from the top to the bottom of the group. Only the count modulo
  // the group size matters: 7 in a group of 3 acts as 1, and -4 in a group of 6 acts as 2.
  const ps_case cases[] = {
      {"(a) (b) (c) 3 1 roll", "(c) (a) (b)"},
      {"(a) (b) (c) 3 -1 roll", "(b) (c) (a)"},
      {"(a) (b) (c) 3 3 roll", "(a) (b) (c)"},
      {"(a) (b) (c) 3 7 roll", "(c) (a) (b)"},
      // -2147483648 mod 3 is -2, that is 1.
      {"(a) (b) (c) 3 16#80000000 roll", "(c) (a) (b)"},
      {"(a) (b) (c) 2 1 roll", "(a) (c) (b)"},
      {"(a) 0 5 roll", "(a)"},
      {"0 0 roll", ""},
      {"1 2 3 4 5 6 6 2 roll", "5 6 1 2 3 4"},
      {"1 2 3 4 5 6 6 3 roll", "4 5 6 1 2 3"},
      {"1 2 3 4 5 6 6 -4 roll", "5 6 1 2 3 4"},
      {"(a) (b) (c) 4 1 roll", "rangecheck: (a) (b) (c) 4 1"},
      {"(a) -1 1 roll", "rangecheck: (a) -1 1"},
      // n is tested first.
      {"(a) (b) roll", "typecheck: (a) (b)"},
      {"1 (b) roll", "typecheck: 1 (b)"},
      {"1 roll", "stackunderflow: 1"},
  };
  check(cases);
}

// Every rotation of groups up to 12 entries against a plain rotation of a
// copy, including counts that split into several cycles.
TEST_F(StackOps, RollMatchesAPlainRotation) {
  for (int n = 1; n <= 12; n++) {
    for (int j = -25; j <= 25; j++) {
      // The 99 lies below the group, so a roll that reaches one entry too deep changes the result.
      std::string program = "99";
      std::vector<std::string> expected = {"99"};
      std::vector<std::string> group;
      for (int k = 0; k < n; k++) {
        program += " " + std::to_string(k);
        group.push_back(std::to_string(k));
      }
      // In C++ the remainder takes the sign of j, so n is added: j = -25 and n = 12 give -1, then
      // 11.
      int d = ((j % n) + n) % n;
      std::rotate(group.begin(), group.end() - d, group.end());
      std::string want = "99";
      for (const std::string& g : group) want += " " + g;
      program += " " + std::to_string(n) + " " + std::to_string(j) + " roll";
      EXPECT_EQ(ps_eval(program), want) << program;
    }
  }
}

TEST_F(StackOps, ClearAndCount) {
  const ps_case cases[] = {
      {"1 2 clear", ""},
      {"clear count", "0"},
      {"count", "0"},
      {"(a) (b) count", "(a) (b) 2"},
  };
  check(cases);
}

TEST_F(StackOps, CountOnAFullStackOverflows) {
  kr_test_clear();
  ps_fill_stack(os_size);
  // Only the 14 characters of the error name and colon are compared, because the full stack is
  // printed after them.
  EXPECT_EQ(ps_continue("count").substr(0, 14), "stackoverflow:");
  EXPECT_EQ(os_top, os_limit);
}

TEST_F(StackOps, Marks) {
  // Both operators stop at the topmost mark; cleartomark removes it too, while counttomark leaves
  // it and does not count it.
  const ps_case cases[] = {
      {"1 mark 2 3 cleartomark", "1"},
      {"mark 1 mark 2 cleartomark", "-mark- 1"},
      {"1 2 cleartomark", "unmatchedmark: 1 2"},
      {"cleartomark", "unmatchedmark:"},
      {"mark 1 2 counttomark", "-mark- 1 2 2"},
      {"mark counttomark", "-mark- 0"},
      {"mark 1 mark counttomark", "-mark- 1 -mark- 0"},
      {"1 counttomark", "unmatchedmark: 1"},
      {"counttomark", "unmatchedmark:"},
  };
  check(cases);
}

TEST_F(StackOps, CounttomarkOnAFullStackOverflows) {
  EXPECT_EQ(ps_eval("mark"), "-mark-");
  // The mark already takes one entry, so one less than os_size fills the stack.
  ps_fill_stack(os_size - 1);
  EXPECT_EQ(ps_continue("counttomark").substr(0, 14), "stackoverflow:");
  EXPECT_EQ(os_top, os_limit);
}

}  // namespace
