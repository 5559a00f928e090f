// Miscellaneous operators: bind, getenv, makeoperator, setdebug, the Type 1
// cipher operators and the clock.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "interp/dict.h"
#include "interp/errors.h"
#include "interp/names.h"
#include "interp/opdef.h"
#include "interp/stacks.h"
#include "ops_fixture.h"
#include "platform/kp.h"

namespace {

// Tests run PostScript text through ps_eval and then look at os_top or the interpreter tables
// directly. Definitions made by one ps_eval call stay in userdict, and several tests build on that
// in a second call.
class Misc : public OpsTest {
 protected:
  // The value of a name in userdict.
  const ref* user_value(const char* text) {
    // OpsTest::SetUp puts userdict in slot ds_base + 1. The pointer returned is the dictionary's
    // own value slot, not a copy, so a caller sees the attributes that def stored there. It is
    // null when the name is undefined.
    ref n;
    name_enter(text, &n);
    ref* slot;
    return dict_find(ds_base + 1, &n, &slot) == 1 ? slot : nullptr;
  }
  // The length comes from the ref, so zero bytes in cipher text are kept.
  static std::string bytes(const ref* s) { return std::string(reinterpret_cast<const char*>(r_bytes(s)), s->size); }
};

// A bound operator prints between double hyphens; a plain name in the expected text means bind
// left that element alone.
TEST_F(Misc, BindReplacesNamesOfOperators) {
  const ps_case cases[] = {
      {"{length} bind", "{--length--}"},
      {"{1 length /length (length)} bind", "{1 --length-- /length (length)}"},
      {"{{length} length} bind", "{{--length--} --length--}"},
      {"{nosuch} bind", "{nosuch}"},
      {"/lit /length load .lit def {lit} bind", "{lit}"},
      // Literal and read-only procedures are not entered at all.
      {"{length} .ro bind", "{length}"},
      {"{length} .lit bind", "[length]"},
      {"[{length} .ro {length} .lit] .exec bind", "{{length} [length]}"},
      {"{length (x)} .pack bind", "{--length-- (x)}"},
      {"[{length} .pack] .exec bind", "{{--length--}}"},
      // A full element two bytes into a packed array.
      {"{1 {length}} .pack bind", "{1 {--length--}}"},
      {"5 bind", "typecheck: 5"},
      {"bind", "stackunderflow:"},
      // Only operators are bound; a procedure value leaves the name.
      {"/length {1} def {length} bind", "{length}"},
  };
  check(cases);
}

TEST_F(Misc, BindMakesEnteredProceduresReadOnly) {
  ASSERT_EQ(ps_eval("/p {{length} 1} def /p load bind"), "{{--length--} 1}");
  // The ref on the stack is the copy pushed by load, and bind clears the bit there. The nested
  // procedure's ref lies in the body that both copies share, so its cleared bit is visible through
  // p as well.
  EXPECT_EQ(os_top->type_attrs & a_write, 0);
  const ref* p = user_value("p");
  ASSERT_NE(p, nullptr);
  EXPECT_NE(p->type_attrs & a_write, 0);  // the definition's own ref keeps its bit
  EXPECT_EQ(r_refs(p)[0].type_attrs & a_write, 0);
  // Once bound, a procedure is not entered again.
  EXPECT_EQ(ps_eval("/q {qq {qq}} bind def /qq /length load def /q load bind"), "{qq {qq}}");
  // The same text in a fresh procedure is bound at both levels, because qq now names an operator.
  // So the unchanged result for q comes from its cleared w bit and not from a failed lookup.
  EXPECT_EQ(ps_eval("{qq {qq}} bind"), "{--length-- {--length--}}");
}

// r and p share one body, so binding through r rewrites the elements that p shows. Restore has to
// undo those writes inside the array, not just the definition of r.
TEST_F(Misc, RestoreUndoesBind) {
  // The names come back, and so does the nested procedure's w bit: binding
  // again after the restore enters it.
  EXPECT_EQ(ps_eval("/p {length {length}} def save /r /p load bind def restore /p load"), "{length {length}}");
  EXPECT_EQ(ps_eval("/p load bind"), "{--length-- {--length--}}");
}

TEST_F(Misc, BindSurvivesAProcedureThatContainsItself) {
  // Element 1 of p becomes p itself, so a bind that kept entering the same procedure would never
  // end. Fetching element 0 also leaves the cyclic value off the stack when the result is printed.
  ASSERT_EQ(ps_eval("/p {length 0} def /p load 1 /p load put /p load bind 0 get"), "--length--");
}

TEST_F(Misc, BindLeavesWhatTheStackHasNoRoomFor) {
  ASSERT_EQ(ps_eval("{length {length}}"), "{length {length}}");
  // The ref is copied out because the stack is cleared and refilled next; the copy still points to
  // the same body, where the effects of bind are checked.
  ref proc = *os_top;
  kr_test_clear();
  // os_size - 2 integers plus the procedure pushed next occupy os_size - 1 slots.
  ps_fill_stack(os_size - 2);
  *++os_top = proc;  // one free slot: the outer procedure's cursor
  ASSERT_EQ(ps_continue("bind").find(':'), std::string::npos);
  ref inner = r_refs(&proc)[1];
  EXPECT_TRUE(r_has_type(&r_refs(&proc)[0], t_operator));
  // The procedure that found no room must stay as it was, with its w bit set and its name unbound,
  // so that a later bind can still enter it. Clearing the bit without binding would shut it out
  // for good.
  EXPECT_NE(inner.type_attrs & a_write, 0);
  EXPECT_TRUE(r_has_type(&r_refs(&inner)[0], t_name));
}

// An operand of the wrong kind gives typecheck, while a literal array or a procedure without
// access gives invalidaccess. The operands stay on the stack after a failure.
TEST_F(Misc, Makeoperator) {
  const ps_case cases[] = {
      {"/m /myop {(abc) length} makeoperator def m", "3"},
      {"/m /myop {(abcd) length} .pack makeoperator def m", "4"},
      {"/m /myop {(ab) length} makeoperator def {m} .pack bind exec", "2"},
      {"5 {1} makeoperator", "typecheck: 5 {1}"},
      {"/x 5 makeoperator", "typecheck: /x 5"},
      {"/x [1] makeoperator", "invalidaccess: /x [1]"},
      {"/x {1} .noaccess makeoperator", "invalidaccess: /x {1}"},
  };
  check(cases);
}

TEST_F(Misc, MakeoperatorMakesTypeSeventeen) {
  ASSERT_EQ(ps_eval("/first {1} makeoperator /second {2} makeoperator").find(':'), std::string::npos);
  EXPECT_EQ(os_top[-1].type_attrs, ta_oparray);
  // The size field of such a ref carries the operator's index, which continues after the built-in
  // definitions: the first gets op_def_count, the second op_def_count + 1.
  EXPECT_EQ(os_top[-1].size, op_def_count);
  EXPECT_EQ(os_top[0].size, op_def_count + 1);
  EXPECT_EQ(op_array_count, 2u);
  ref n;
  // op_array_names holds name indices, so the index is turned back into a name ref before its
  // characters can be compared.
  name_index_ref(op_array_names[1], &n);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(name_chars(name_entry_of(&n))), name_entry_of(&n)->size),
            "second");
}

// 99 definitions and one more fill the table. Reusing the name x does not reuse an entry, and the
// refused call leaves both its operands and the count unchanged.
TEST_F(Misc, MakeoperatorStopsAtOneHundred) {
  ASSERT_EQ(ps_eval("99 {/x {1} makeoperator} repeat").find(':'), std::string::npos);
  EXPECT_EQ(ps_eval("/x {1} makeoperator").find(':'), std::string::npos);
  EXPECT_EQ(ps_eval("/y {2} makeoperator"), "limitcheck: /y {2}");
  EXPECT_EQ(op_array_count, 100u);
}

TEST_F(Misc, BindOfAnOperatorBindsItsProcedure) {
  ASSERT_EQ(ps_eval("/m /myop {length} makeoperator def /m load bind (abc) m"), "-type17- 3");
  // bind was given the operator, not a procedure, so its effect has to be looked for in the table
  // entry: length there is now an operator and the entry's w bit is off.
  const ref* proc = &op_array_table[0];
  EXPECT_TRUE(r_has_type(&r_refs(proc)[0], t_operator));
  EXPECT_EQ(proc->type_attrs & a_write, 0);
}

TEST_F(Misc, Getenv) {
  // Setting two variables with overwrite and removing the third makes the results independent of
  // the environment the tests run in. The empty value must still give true, which tells it apart
  // from an absent variable.
  setenv("KR_OPS2_TEST", "hello", 1);
  setenv("KR_OPS2_EMPTY", "", 1);
  unsetenv("KR_OPS2_ABSENT");
  const ps_case cases[] = {
      {"(KR_OPS2_TEST) getenv", "(hello) true"},
      {"(KR_OPS2_EMPTY) getenv", "() true"},
      {"(KR_OPS2_ABSENT) getenv", "false"},
      // The text stops at no zero byte: this names no variable.
      {"(KR_OPS2_TEST\\000x) getenv", "false"},
      {"5 getenv", "typecheck: 5"},
      {"(KR_OPS2_TEST) .noaccess getenv", "invalidaccess: (KR_OPS2_TEST)"},
  };
  check(cases);
}

TEST_F(Misc, Setdebug) {
  const ps_case cases[] = {
      {"(x) true setdebug", ""},
      {"(x) 1 setdebug", "typecheck: (x) 1"},
      {"1 true setdebug", "typecheck: 1 true"},
      {"(x) .noaccess false setdebug", "invalidaccess: (x) false"},
  };
  check(cases);
}

TEST_F(Misc, Type1CipherRoundTrip) {
  ASSERT_EQ(ps_eval("/c 3 string def 4330 (abc) c type1encrypt").find(':'), std::string::npos);
  int32_t key = r_int(os_top - 1);
  std::string cipher = bytes(os_top);
  ASSERT_EQ(cipher.size(), 3u);
  // The first byte depends on the starting key alone: 4330 >> 8 is 16, and 'a' (97) xor 16 gives
  // 113.
  EXPECT_EQ(static_cast<uint8_t>(cipher[0]), 'a' ^ (4330 >> 8));
  EXPECT_GE(key, 0);
  EXPECT_LE(key, 65535);
  // The 5-byte target is longer than the 3-byte input, and the result is cut to 3 bytes. The final
  // key matches the encrypting one because in both directions the key advances by the cipher
  // bytes.
  ASSERT_EQ(ps_eval("4330 c 5 string type1decrypt").find(':'), std::string::npos);
  EXPECT_EQ(r_int(os_top - 1), key);
  EXPECT_EQ(bytes(os_top), "abc");
}

TEST_F(Misc, Type1CipherOnOverlappingStrings) {
  ASSERT_EQ(ps_eval("4330 (abcd) 4 string type1encrypt").find(':'), std::string::npos);
  std::string expected = bytes(os_top);
  int32_t key = r_int(os_top - 1);
  // The target starts one byte after the source, so a plain forward loop would overwrite b before
  // reading it. The result must equal the run on separate strings.
  ASSERT_EQ(ps_eval("/s (abcdef) def 4330 s 0 4 getinterval s 1 4 getinterval type1encrypt").find(':'),
            std::string::npos);
  EXPECT_EQ(bytes(os_top), expected);
  EXPECT_EQ(r_int(os_top - 1), key);
  // Here the target lies two bytes before the source, so a loop running backwards would destroy
  // input instead. Both directions of overlap are therefore covered.
  ASSERT_EQ(ps_eval("/s (abcdef) def 4330 s 2 4 getinterval s 0 4 getinterval type1encrypt").find(':'),
            std::string::npos);
  std::string shifted = bytes(os_top);
  ASSERT_EQ(ps_eval("4330 (cdef) 4 string type1encrypt").find(':'), std::string::npos);
  EXPECT_EQ(shifted, bytes(os_top));
}

// Keys run from 0 to 65535, so 65536 and -1 fall just outside, and a target shorter than the
// source is a rangecheck too. With empty strings no byte advances the key, which comes back as
// 4330.
TEST_F(Misc, Type1CipherErrors) {
  const ps_case cases[] = {
      {"65536 (a) (b) type1encrypt", "rangecheck: 65536 (a) (b)"},
      {"-1 (a) (b) type1decrypt", "rangecheck: -1 (a) (b)"},
      {"4330 (abc) (ab) type1encrypt", "rangecheck: 4330 (abc) (ab)"},
      {"(k) (a) (b) type1encrypt", "typecheck: (k) (a) (b)"},
      {"4330 5 (b) type1encrypt", "typecheck: 4330 5 (b)"},
      {"4330 (a) 5 type1decrypt", "typecheck: 4330 (a) 5"},
      {"4330 (a) .noaccess (b) type1encrypt", "invalidaccess: 4330 (a) (b)"},
      {"4330 (a) (b) .ro type1encrypt", "invalidaccess: 4330 (a) (b)"},
      {"4330 () () type1encrypt", "4330 ()"},
  };
  check(cases);
}

TEST_F(Misc, ClockOperatorsFollowThePlatformClock) {
  int32_t before[2], after[2];
  // The platform clock is read before and after the program, so the operators' readings must fall
  // between the two.
  kp_get_clock(before);
  ASSERT_EQ(ps_eval("usertime currenttime usertime currenttime").find(':'), std::string::npos);
  kp_get_clock(after);
  // The clock gives days and milliseconds within the day. The sum wraps in 32 bits: 50 days are
  // 4320000000 ms, which becomes 25032704.
  auto ms = [](const int32_t c[2]) { return static_cast<uint32_t>(c[0]) * 86400000u + static_cast<uint32_t>(c[1]); };
  ASSERT_TRUE(r_has_type(os_top - 3, t_integer));
  ASSERT_TRUE(r_has_type(os_top - 2, t_real));
  uint32_t t1 = static_cast<uint32_t>(r_int(os_top - 3)), t2 = static_cast<uint32_t>(r_int(os_top - 1));
  // Differences modulo 2^32, so a wrap between the readings does no harm.
  EXPECT_LE(t1 - ms(before), ms(after) - ms(before));
  EXPECT_LE(t2 - t1, ms(after) - ms(before));
  // Minutes, with the resolution of the clock: two readings a few
  // milliseconds apart differ by far less than a minute.
  float m1 = r_real(os_top - 2), m2 = r_real(os_top);
  EXPECT_GE(m2, m1);
  EXPECT_LT(m2 - m1, 1.0f);
  EXPECT_GE(m1, 0.0f);
  // A day has 1440 minutes; the second day leaves room for a run that passes midnight after the
  // first reading.
  EXPECT_LT(m1, 2 * 1440.0f);  // counted from the day of the first reading
}

}  // namespace
