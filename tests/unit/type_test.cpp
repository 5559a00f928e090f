// Type, attribute and conversion operators.
#include "interp/stacks.h"
#include "op_call.h"
#include "ops_fixture.h"

namespace {

// Checks the type, attribute and conversion operators by running short PostScript programs. Nearly
// every test is a table of pairs, the program and the text its result must print as, handed to the
// fixture's check. An error is expected as its name, a colon and the operands still on the stack,
// so these rows also prove that a failing operator leaves its operands in place. The overlap and
// stack depth tests go round the tables, calling ps_eval and op_call directly.
class TypeOps : public OpsTest {};

// The result prints without a slash because it is an executable name, as the xcheck row confirms.
// The eq row shows that this bit plays no part in comparing names: it matches the literal
// /stringtype.
TEST_F(TypeOps, TypeNamesAreExecutable) {
  const ps_case cases[] = {
      {"1 type", "integertype"},
      {"1.0 type", "realtype"},
      {"true type", "booleantype"},
      {"(x) type", "stringtype"},
      {"/a type", "nametype"},
      {"null type", "nulltype"},
      {"mark type", "marktype"},
      {"[1] type", "arraytype"},
      {"{1} .pack type", "packedarraytype"},
      {"5 dict type", "dicttype"},
      // add runs in line (its own type code) but is an operator like any other.
      {"/add load type", "operatortype"},
      {"/mul load type", "operatortype"},
      {"save type", "savetype"},
      {"1 type xcheck", "true"},
      {"(x) type /stringtype eq", "true"},
      {"type", "stackunderflow:"},
  };
  check(cases);
}

// The printed form shows the bit too: an executable name loses its slash, and a procedure made
// literal prints in square brackets.
TEST_F(TypeOps, LiteralAndExecutable) {
  const ps_case cases[] = {
      {"/a cvx xcheck", "true"},
      {"/a cvx", "a"},
      {"{1} cvlit", "[1]"},
      {"{1} xcheck", "true"},
      {"1 xcheck", "false"},
      {"1 cvx xcheck", "true"},
      // A copy of an array ref keeps its own bit; a dictionary's bit is
      // shared by every ref to it.
      {"[1] dup cvx pop xcheck", "false"},
      {"5 dict dup cvx pop xcheck", "true"},
      {"5 dict cvx cvlit xcheck", "false"},
      {"cvx", "stackunderflow:"},
      {"cvlit", "stackunderflow:"},
      {"xcheck", "stackunderflow:"},
  };
  check(cases);
}

// Access can be lowered or kept but not raised: readonly after executeonly fails, while noaccess
// after noaccess passes. Dictionaries take readonly and noaccess, but executeonly on one is a
// typecheck.
TEST_F(TypeOps, AccessChecks) {
  const ps_case cases[] = {
      {"[1 2] rcheck", "true"},
      {"[1 2] readonly wcheck", "false"},
      {"[1 2] readonly rcheck", "true"},
      {"[1] executeonly rcheck", "false"},
      {"[1] executeonly readonly", "invalidaccess: [1]"},
      {"(a) noaccess readonly", "invalidaccess: (a)"},
      {"(a) noaccess noaccess rcheck", "false"},
      {"(a) readonly readonly wcheck", "false"},
      {"(a) noaccess wcheck", "false"},
      // The e bit survives a change of access.
      {"{1} readonly xcheck", "true"},
      {"(a) readonly xcheck", "false"},
      {"5 dict readonly wcheck", "false"},
      {"5 dict noaccess rcheck", "false"},
      {"/d 5 dict def d readonly pop d wcheck", "false"},
      {"5 dict executeonly", "typecheck: -dict-"},
      {"5 noaccess", "typecheck: 5"},
      {"5 rcheck", "typecheck: 5"},
      {"/a wcheck", "typecheck: /a"},
      {"null readonly", "typecheck: null"},
      {"executeonly", "stackunderflow:"},
      {"noaccess", "stackunderflow:"},
      {"rcheck", "stackunderflow:"},
  };
  check(cases);
}

// A dictionary's access word lives in memory: restore puts it back.
TEST_F(TypeOps, DictionaryAttributeChangesAreUndoneByRestore) {
  // d is defined before the save so that it outlives the restore. In the first row wcheck leaves
  // false above the save object; exch brings the save object up for restore, and the second wcheck
  // adds true.
  const ps_case cases[] = {
      {"/d 5 dict def save d readonly pop d wcheck exch restore d wcheck", "false true"},
      {"/d 5 dict def save d noaccess pop restore d rcheck", "true"},
      {"/d 5 dict def save d cvx pop d xcheck exch restore d xcheck", "true false"},
  };
  check(cases);
}

TEST_F(TypeOps, Cvi) {
  const ps_case cases[] = {
      {"5 cvi", "5"},
      {"3.7 cvi", "3"},
      {"-3.7 cvi", "-3"},
      {"-2147483648.0 cvi", "-2147483648"},
      {"2147483648.0 cvi", "rangecheck: 2.14748e+09"},
      {"-3.0e9 cvi", "rangecheck: -3e+09"},
      {"(12) cvi", "12"},
      {"(-7) cvi", "-7"},
      {"(12.9) cvi", "12"},
      {"(16#FF) cvi", "255"},
      {"(3e9) cvi", "rangecheck: (3e9)"},
      // The number must be the whole string, white space around it aside.
      {"(12 ) cvi", "12"},
      {"( 12) cvi", "12"},
      {"( ) cvi", "syntaxerror: ( )"},
      {"(1 2) cvi", "syntaxerror: (1 2)"},
      {"(abc) cvi", "syntaxerror: (abc)"},
      {"() cvi", "syntaxerror: ()"},
      {"(1e1000) cvi", "limitcheck: (1e1000)"},
      {"(12) .noaccess cvi", "invalidaccess: (12)"},
      {"/a cvi", "typecheck: /a"},
      {"cvi", "stackunderflow:"},
  };
  check(cases);
}

// 16777217 is 2^24 + 1, which single precision rounds to 16777216, so eq must give false; it would
// give true if eq rounded the integer as well.
TEST_F(TypeOps, Cvr) {
  const ps_case cases[] = {
      {"(3) cvr", "3.0"},
      {"(1.5) cvr", "1.5"},
      {"3 cvr", "3.0"},
      {"2.5 cvr", "2.5"},
      {"16777217 cvr 16777217 eq", "false"},
      {"(2147483648) cvr type", "realtype"},
      {"(x) cvr", "syntaxerror: (x)"},
      {"(1.5 ) cvr", "1.5"},
      {"(1) .noaccess cvr", "invalidaccess: (1)"},
      {"[1] cvr", "typecheck: [1]"},
  };
  check(cases);
}

// The name takes over the string's executable bit, and an empty string still makes a name.
TEST_F(TypeOps, Cvn) {
  const ps_case cases[] = {
      {"(abc) cvn", "/abc"},
      {"(abc) cvx cvn", "abc"},
      {"(abc) cvn /abc eq", "true"},
      {"() cvn type", "nametype"},
      {"1 cvn", "typecheck: 1"},
      {"(a) .noaccess cvn", "invalidaccess: (a)"},
      {"cvn", "stackunderflow:"},
  };
  check(cases);
}

// A result may fill the string exactly, as 123 does in three bytes; one byte fewer is a rangecheck
// with both operands kept.
TEST_F(TypeOps, Cvs) {
  const ps_case cases[] = {
      {"/abc (xxxxx) cvs", "(abc)"},
      {"123 (xxx) cvs", "(123)"},
      {"1.5 (xxxxx) cvs", "(1.5)"},
      {"1.0e10 (xxxxxxxx) cvs", "(1e+10)"},
      {"true (xxxxx) cvs", "(true)"},
      {"/add load (xxxx) cvs", "(add)"},
      {"{1} (xxxxxxxxxxxxxxx) cvs", "(--nostringval--)"},
      {"(ab) (xxxx) cvs", "(ab)"},
      // The result is the start of the string operand, sharing its bytes.
      {"/s (xxxxx) def 42 s cvs pop s", "(42xxx)"},
      {"123 (xx) cvs", "rangecheck: 123 (xx)"},
      {"(ab) .noaccess (xxxx) cvs", "invalidaccess: (ab) (xxxx)"},
      {"1 (xx) .ro cvs", "invalidaccess: 1 (xx)"},
      {"1 2 cvs", "typecheck: 1 2"},
      {"(xx) cvs", "stackunderflow: (xx)"},
      {"cvs", "stackunderflow:"},
  };
  check(cases);
}

// A string converted into an overlapping string is moved, not smeared.
TEST_F(TypeOps, CvsOfAnOverlappingString) {
  // Here the target starts below the source: cdef moves to the front and the old ef stays behind
  // it. Copying from the last byte down would give efefef.
  EXPECT_EQ(ps_eval("/s (abcdef) def s 2 4 getinterval s cvs pop s"), "(cdefef)");
  // Here the target starts one byte above the source, so copying from the first byte up would
  // spread the a and give aaaaaa.
  EXPECT_EQ(ps_eval("/s (abcdef) def s 0 5 getinterval s 1 5 getinterval cvs pop s"), "(aabcde)");
}

// cvs below a lone string would write into the guard entry.
TEST_F(TypeOps, CvsProcedureTestsTheDepth) {
  EXPECT_EQ(op_call("(xxxxxxxxxxxxxxxx)", "cvs"), "stackunderflow: (xxxxxxxxxxxxxxxx)");
  // The error text alone would not show a stray write, so the entry just below the stack's bottom
  // is checked as well.
  EXPECT_EQ(os_base[-1].type_attrs, ta_guard);
}

// Radix 10 writes the number as cvs does, keeping sign and fraction. Any other radix first cuts it
// to an integer and writes its 32 bits as unsigned: -1.5 becomes -1, then FFFFFFFF. The radix runs
// from 2 to 36, and 5 in radix 2 is 101, too long for two bytes.
TEST_F(TypeOps, Cvrs) {
  const ps_case cases[] = {
      {"255 16 (xxxx) cvrs", "(FF)"},
      {"-1 16 (xxxxxxxx) cvrs", "(FFFFFFFF)"},
      {"0 2 (x) cvrs", "(0)"},
      {"35 36 (x) cvrs", "(Z)"},
      {"8 8 (xx) cvrs", "(10)"},
      {"16#80000000 2 (xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx) cvrs", "(10000000000000000000000000000000)"},
      {"1.5 10 (xxx) cvrs", "(1.5)"},
      {"-7 10 (xxx) cvrs", "(-7)"},
      {"1.5 2 (xx) cvrs", "(1)"},
      {"-1.5 16 (xxxxxxxx) cvrs", "(FFFFFFFF)"},
      {"/s (xxxx) def 255 16 s cvrs pop s", "(FFxx)"},
      {"5 1 (x) cvrs", "rangecheck: 5 1 (x)"},
      {"5 37 (x) cvrs", "rangecheck: 5 37 (x)"},
      {"5 2 (xx) cvrs", "rangecheck: 5 2 (xx)"},
      {"123 10 (xx) cvrs", "rangecheck: 123 10 (xx)"},
      {"3.0e10 16 (xxxxxxxx) cvrs", "rangecheck: 3e+10 16 (xxxxxxxx)"},
      {"(a) 16 (xx) cvrs", "typecheck: (a) 16 (xx)"},
      {"/a 10 (xx) cvrs", "typecheck: /a 10 (xx)"},
      {"5 (a) (xx) cvrs", "typecheck: 5 (a) (xx)"},
      {"5 16 /a cvrs", "typecheck: 5 16 /a"},
      {"5 16 (xx) .ro cvrs", "invalidaccess: 5 16 (xx)"},
      // The radix is tested before the string.
      {"5 99 /a cvrs", "rangecheck: 5 99 /a"},
      {"16 (xx) cvrs", "stackunderflow: 16 (xx)"},
  };
  check(cases);
}

}  // namespace
