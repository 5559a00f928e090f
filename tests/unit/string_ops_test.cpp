// String operators: string, anchorsearch, search, stringmatch, token.
#include <string>

#include "interp/errors.h"
#include "interp/heap.h"
#include "interp/stacks.h"
#include "ops_fixture.h"

namespace {

// Checks the operators that create, search, match and split strings, mostly by comparing the stack
// printed after a short program. Where the printed text is not enough, tests look at the refs on
// the stack: results of a search must point into the original string's bytes. The overflow tests
// fill the stack almost completely first, so that the operands fit but the results do not, and
// then check what the failing operator has already changed.
class StringOps : public OpsTest {};

TEST_F(StringOps, String) {
  // The length must lie in 0 to 65535, and both ends are tested with their neighbours outside.
  const ps_case cases[] = {
      {"0 string", "()"},
      {"65535 string length", "65535"},
      {"-1 string", "rangecheck: -1"},
      {"65536 string", "rangecheck: 65536"},
      {"(3) string", "typecheck: (3)"},
  };
  check(cases);
  // The length 5 is given because the string contains three zero bytes; without it the text would
  // end after the parenthesis.
  EXPECT_EQ(ps_eval("3 string"), std::string("(\0\0\0)", 5));
}

TEST_F(StringOps, StringBeyondTheMemoryIsVMerror) {
  // Leave the arena room for small blocks only: a probe block shows where
  // its top is.
  void* probe = heap_alloc(16, 1, "test probe");
  ASSERT_NE(probe, nullptr);
  // The limit lies 16384 bytes above the probe: enough for running the program, too little for
  // 60000 bytes.
  size_t old = heap_set_limit(vm_off(probe) + 16384);
  heap_free(probe, 16, 1, "test probe");
  EXPECT_EQ(ps_eval("60000 string").substr(0, 8), "VMerror:");
  EXPECT_EQ(os_count(), 1);
  // The old limit has to come back before other work; the same request then succeeds, which shows
  // that the limit caused the error.
  heap_set_limit(old);
  EXPECT_EQ(ps_eval("60000 string length"), "60000");
}

TEST_F(StringOps, Anchorsearch) {
  // On a match the remainder, the match and true are left; otherwise the string stays whole below
  // false. An empty seek string matches at the start.
  const ps_case cases[] = {
      {"(abcdef) (abc) anchorsearch", "(def) (abc) true"},
      {"(abc) (abc) anchorsearch", "() (abc) true"},
      {"(abc) () anchorsearch", "(abc) () true"},
      {"(abc) (abcd) anchorsearch", "(abc) false"},
      {"(abc) (b) anchorsearch", "(abc) false"},
      {"1 (a) anchorsearch", "typecheck: 1 (a)"},
      {"(a) 1 anchorsearch", "typecheck: (a) 1"},
      {"(a) .noaccess (a) anchorsearch", "invalidaccess: (a) (a)"},
      {"(a) (a) .noaccess anchorsearch", "invalidaccess: (a) (a)"},
  };
  check(cases);
}

TEST_F(StringOps, Search) {
  // The first match counts: in (abcabc) it is the bc at offset 1, with (a) before it and (abc)
  // after it. In (aab) a partial match at the first a must not hide the one that starts at the
  // second.
  const ps_case cases[] = {
      {"(abcabc) (bc) search", "(abc) (bc) (a) true"},
      {"(abc) (x) search", "(abc) false"},
      {"(abc) () search", "(abc) () () true"},
      {"(abc) (abcd) search", "(abc) false"},
      {"(abc) (c) search", "() (c) (ab) true"},
      {"(abc) (abc) search", "() (abc) () true"},
      {"(aab) (ab) search", "() (ab) (a) true"},
      {"() () search", "() () () true"},
      {"1 (a) search", "typecheck: 1 (a)"},
      {"(a) /a search", "typecheck: (a) /a"},
      {"(a) (a) .noaccess search", "invalidaccess: (a) (a)"},
  };
  check(cases);
}

TEST_F(StringOps, SearchResultsAreIntervalsOfTheString) {
  ASSERT_EQ(ps_eval("/s (xxabyy) def s (ab) search s"), "(yy) (ab) (xx) true (xxabyy)");
  // The program pushes s once more after the search, so its address can be compared with those of
  // the results below it.
  ref s = os_top[0];
  EXPECT_EQ(os_top[-4].value, s.value + 4);  // post
  EXPECT_EQ(os_top[-3].value, s.value + 2);  // match: the string's bytes, not seek's
  EXPECT_EQ(os_top[-2].value, s.value);      // pre
  ASSERT_EQ(ps_eval("/s (abcdef) def s (abc) anchorsearch"), "(def) (abc) true");
  EXPECT_EQ(os_top[-1].value, os_top[-2].value - 3);
}

TEST_F(StringOps, SearchOverflowsAfterTurningTheStringIntoItsRemainder) {
  // The two free entries are taken by the string and the seek string. A match needs four for
  // search or three for anchorsearch, so the push fails after the operand entries have been
  // rewritten to the remainder and the match.
  ps_fill_stack(os_size - 2);
  EXPECT_EQ(kr_test_run("(abc) (b) search"), e_stackoverflow);
  EXPECT_EQ(os_top, os_limit);
  kr_test_clear();
  ps_fill_stack(os_size - 2);
  ASSERT_EQ(kr_test_run("(abc)"), 0);
  // Keeps the address of the string before the search changes its entry: the b is at offset 1 and
  // the remainder c at offset 2.
  ref s = *os_top;
  ASSERT_EQ(kr_test_run("(b) search"), e_stackoverflow);
  EXPECT_EQ(os_top[-1].value, s.value + 2);  // post
  EXPECT_EQ(os_top[-1].size, 1);
  EXPECT_EQ(os_top[0].value, s.value + 1);  // match
  kr_test_clear();
  ps_fill_stack(os_size - 2);
  EXPECT_EQ(kr_test_run("(abc) (a) anchorsearch"), e_stackoverflow);
  EXPECT_EQ(os_top[-1].size, 2);
  EXPECT_EQ(os_top[0].size, 1);
  // No match: the one result fits in seek's slot.
  kr_test_clear();
  ps_fill_stack(os_size - 2);
  EXPECT_EQ(kr_test_run("(abc) (x) search"), 0);
  EXPECT_TRUE(r_has_type(os_top, t_boolean));
}

TEST_F(StringOps, Stringmatch) {
  // A subject that is neither a string nor a name matches the pattern * alone, not ** or ?. The
  // four backslashes become two in the program and one in the string, where it makes the star an
  // ordinary character.
  const ps_case cases[] = {
      {"5 (*) stringmatch", "true"},
      {"5 (?) stringmatch", "false"},
      {"5 (**) stringmatch", "false"},
      {"(abbbc) (a*c) stringmatch", "true"},
      {"(abd) (a*c) stringmatch", "false"},
      {"(ac) (a?c) stringmatch", "false"},
      // A pattern matches every text that begins with a match of it.
      {"/abcd (a?c) stringmatch", "true"},
      {"(a*) (a\\\\*) stringmatch", "true"},
      {"(ab) (a\\\\*) stringmatch", "false"},
      {"(anything) () stringmatch", "true"},
      {"(x) 5 stringmatch", "typecheck: (x) 5"},
      {"(x) (*) .noaccess stringmatch", "invalidaccess: (x) (*)"},
      {"(x) .noaccess (*) stringmatch", "invalidaccess: (x) (*)"},
      // The subject is of any type, so its presence is tested.
      {"(*) stringmatch", "stackunderflow: (*)"},
  };
  check(cases);
}

TEST_F(StringOps, Token) {
  // One white-space character after a token is consumed with it: of the two after /abc one stays
  // in the remainder. After a closing brace there is none to consume, and a whole procedure counts
  // as one token.
  const ps_case cases[] = {
      {"(12) token", "() 12 true"},
      {"(   ) token", "false"},
      {"() token", "false"},
      {"(12 34) token", "(34) 12 true"},
      {"(  /abc  def) token", "( def) /abc true"},
      {"({1 2}x) token", "(x) {1 2} true"},
      {"5 token", "typecheck: 5"},
      {"(1) .noaccess token", "invalidaccess: (1)"},
      {"(<zz>) token", "syntaxerror: (<zz>)"},
  };
  check(cases);
}

TEST_F(StringOps, TokenOverflowsAfterAdvancingTheString) {
  ps_fill_stack(os_size - 1);
  EXPECT_EQ(kr_test_run("(12 34) token"), e_stackoverflow);
  EXPECT_EQ(os_top, os_limit);
  // The entry has already moved on to the text after the first token, although the results did not
  // fit. The size is passed because a PostScript string has no terminator.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r_bytes(os_top)), os_top->size), "34");
}

}  // namespace
