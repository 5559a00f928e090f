// Dictionary operators, and the dictionary routines beneath them.
#include <string>

#include "interp/dict.h"
#include "interp/errors.h"
#include "interp/names.h"
#include "interp/stacks.h"
#include "ops_fixture.h"

namespace {

class DictOps : public OpsTest {};

TEST_F(DictOps, DictAndMaxlength) {
  // Each row pairs a program with the operand stack it must leave, as text. When an operator
  // fails, the text is the error's name, a colon and the operands still on the stack. Here the
  // operator's own range ends at 32766, and a request for 0 entries yields a capacity of 1.
  const ps_case cases[] = {
      {"0 dict maxlength", "1"},
      {"10 dict dup length exch maxlength", "0 10"},
      {"4094 dict maxlength", "4094"},
      {"-1 dict", "rangecheck: -1"},
      {"32767 dict", "rangecheck: 32767"},
      // Accepted by the operator, refused by the table allocation.
      {"5000 dict", "limitcheck: 5000"},
      {"32766 dict", "limitcheck: 32766"},
      {"(a) dict", "typecheck: (a)"},
      {"dict", "stackunderflow:"},
      {"3 maxlength", "typecheck: 3"},
      {"5 dict .noaccess maxlength", "invalidaccess: -dict-"},
  };
  check(cases);
}

TEST_F(DictOps, RefusedLargeDictionaryLeavesMemoryUsable) {
  EXPECT_EQ(ps_eval("5000 dict"), "limitcheck: 5000");
  // The largest table that can be had is made right after the refusal, and a key is stored and
  // read back in it.
  EXPECT_EQ(ps_eval("/d 4094 dict def d /k 7 put d /k get d maxlength"), "7 4094");
}

TEST_F(DictOps, BeginEndAndTheDictionaryStack) {
  // Two dictionaries are on the stack from the start, and end refuses to go below them. dictstack
  // needs an array at least as long as the stack is deep: 1 is too short for 2, while an array of
  // 5 comes back as its first 2 elements.
  const ps_case cases[] = {
      {"countdictstack", "2"},
      {"end", "dictstackunderflow:"},
      {"5 dict begin countdictstack end countdictstack", "3 2"},
      {"1 begin", "typecheck: 1"},
      {"5 dict .noaccess begin", "invalidaccess: -dict-"},
      {"1 array dictstack", "rangecheck: [null]"},
      {"2 array dictstack", "[-dict- -dict-]"},
      {"5 array dictstack length", "2"},
      {"5 dict begin 3 array dictstack end", "[-dict- -dict- -dict-]"},
      {"(ab) dictstack", "typecheck: (ab)"},
      {"5 array .ro dictstack", "invalidaccess: [null null null null null]"},
  };
  check(cases);
}

TEST_F(DictOps, TwentyFirstDictionaryOverflows) {
  std::string program;
  // 18 dictionaries on top of the 2 permanent ones fill the stack at 20. The next begin fails and
  // leaves its operand in place.
  for (int i = 0; i < 18; i++) program += "1 dict begin ";
  EXPECT_EQ(ps_eval(program + "countdictstack 1 dict begin"), "dictstackoverflow: 20 -dict-");
}

TEST_F(DictOps, CurrentdictIsTheTop) {
  // The dictionary begun is the one currentdict returns: a definition made
  // through one is seen through the other.
  EXPECT_EQ(ps_eval("/d 5 dict def d begin /x 1 def end d /x get currentdict /x known"), "1 false");
}

TEST_F(DictOps, DefLoadStore) {
  // A string key counts as the name with the same characters, for def as for load. Making the
  // current dictionary read-only stops def and store but not the search through it, so length is
  // still found further down.
  const ps_case cases[] = {
      {"/x 1 def x", "1"},
      {"/abc 5 def (abc) load", "5"},
      {"(str) 6 def /str load", "6"},
      {"/x 1 def 5 dict begin /x 2 def x end x", "2 1"},
      {"1 def", "stackunderflow: 1"},
      {"null 1 def", "typecheck: null 1"},
      {"5 dict .ro begin /y 1 def", "invalidaccess: /y 1"},
      {"5 dict .ro begin /length load", "--length--"},
      {"/nosuch load", "undefined: /nosuch"},
      {"null load", "typecheck: null"},
      {"load", "stackunderflow:"},
      {"/z 1 def 1 dict begin /y 0 def /z load end", "1"},
      // store replaces the entry where it is found, not in the current dictionary.
      {"/s 1 def 5 dict begin /s 2 store currentdict /s known end s", "false 2"},
      // Absent: defined in the current dictionary.
      {"5 dict begin /t 3 store currentdict /t known end /t where", "true false"},
      {"5 dict begin /v 9 def currentdict .ro /v 2 store", "invalidaccess: -dict- /v 2"},
      {"5 dict .ro begin /w 2 store", "invalidaccess: /w 2"},
      {"null 2 store", "typecheck: null 2"},
      {"2 store", "stackunderflow: 2"},
  };
  check(cases);
}

TEST_F(DictOps, UndefKnownWhere) {
  // Removing an absent key, or null, is no error for the undef operator, although dict_undef below
  // reports e_undefined for an absent key. Likewise known and where answer false for null instead
  // of typecheck.
  const ps_case cases[] = {
      {"/d 5 dict def d /k 1 put d /k undef d length d /k known", "0 false"},
      {"5 dict dup /absent undef length", "0"},
      {"5 dict dup null undef length", "0"},
      {"5 dict .ro /k undef", "invalidaccess: -dict- /k"},
      {"5 /k undef", "typecheck: 5 /k"},
      {"5 dict dup /a 1 put dup /a known exch /b known", "true false"},
      {"5 dict dup (a) 1 put /a known", "true"},
      {"5 dict null known", "false"},
      {"5 dict .noaccess /a known", "invalidaccess: -dict- /a"},
      {"1 /a known", "typecheck: 1 /a"},
      {"/length where", "-dict- true"},
      {"/length where {/length known} if", "true"},
      {"/nosuch where", "false"},
      {"null where", "false"},
      {"where", "stackunderflow:"},
      // Read access is tested for every dictionary the search reaches.
      {"5 dict dup begin .noaccess /length where", "invalidaccess: -dict- /length"},
      {"/q 1 def 5 dict dup begin .noaccess 5 dict begin /q where", "invalidaccess: -dict- /q"},
      {"/q 1 def /q where {/q get} if", "1"},
  };
  check(cases);
}

TEST_F(DictOps, WhereOverflowsAfterReplacingTheKey) {
  // One slot is left, and /length takes it. where then overwrites the key with the dictionary and
  // finds no room for true, so after the error the key is gone and the dictionary is on top.
  ps_fill_stack(os_size - 1);
  // Only the 14 characters of the error and its colon are compared, since the whole full stack
  // follows them.
  EXPECT_EQ(ps_continue("/length where").substr(0, 14), "stackoverflow:");
  EXPECT_TRUE(r_has_type(os_top, t_dict));
  EXPECT_EQ(os_top, os_limit);
}

TEST_F(DictOps, SetmaxlengthAndCopy) {
  // A dictionary cannot shrink below its number of entries. copy wants an empty destination with
  // room for the source's entries: two entries from a dictionary of capacity 10 fit into 2 dict
  // but not into 1 dict.
  const ps_case cases[] = {
      {"/d 3 dict def d /a 1 put d 10 setmaxlength d maxlength d /a get d length", "10 1 1"},
      {"/d 3 dict def d /a 1 put d /b 2 put d 1 setmaxlength", "dictfull: -dict- 1"},
      {"3 dict 32767 setmaxlength", "rangecheck: -dict- 32767"},
      {"3 dict -1 setmaxlength", "rangecheck: -dict- -1"},
      {"/d 3 dict def d /a 1 put d 5000 setmaxlength d maxlength d /a get", "limitcheck: -dict- 5000"},
      {"3 dict .ro 5 setmaxlength", "invalidaccess: -dict- 5"},
      {"3 dict (5) setmaxlength", "typecheck: -dict- (5)"},
      {"/d2 5 dict def 3 dict dup /a 1 put d2 copy length d2 /a get", "1 1"},
      // Capacity is compared with capacity, not with the number of entries.
      {"10 dict dup /a 1 put dup /b 2 put 2 dict copy length", "2"},
      {"10 dict dup /a 1 put dup /b 2 put 1 dict copy", "rangecheck: -dict- -dict-"},
      {"3 dict 5 dict dup /x 0 put copy", "rangecheck: -dict- -dict-"},
      {"3 dict .noaccess 5 dict copy", "invalidaccess: -dict- -dict-"},
      {"3 dict 5 dict .ro copy", "invalidaccess: -dict- -dict-"},
      {"3 5 dict copy", "typecheck: 3 -dict-"},
  };
  // Definitions outlive their row. The last row to define d is the one refused at 5000, and the
  // check after this call reads that d, so a later row must not redefine it.
  check(cases);
  // The refused resize kept the dictionary as it was.
  EXPECT_EQ(ps_eval("d maxlength d /a get"), "3 1");
}

TEST_F(DictOps, StoresAreUndoneByRestore) {
  // Four ways of changing older objects: store, dictstack filling an array, copy and undef.
  // Results are bound to /r so that the save object is on top of the stack when restore runs.
  const ps_case cases[] = {
      {"/x 1 def save /x 2 store restore x", "1"},
      {"/a 2 array def save /r a dictstack def restore a", "[null null]"},
      {"/d 5 dict def save /r 3 dict dup /k 1 put d copy def restore d length", "0"},
      {"/d 5 dict def d /k 1 put save d /k undef restore d /k get", "1"},
  };
  check(cases);
}

TEST_F(DictOps, ResizingUserdictKeepsItsNamesVisible) {
  // Names defined in userdict cache their value slot; the resize releases
  // the old table, so every cached slot must be dropped.
  EXPECT_EQ(ps_eval("/p1 11 def /p2 22 def currentdict 300 setmaxlength p1 p2 currentdict maxlength"),
            "11 22 300");
  // Both kinds of store are tried on the resized table: p1 is an existing entry and must read 33,
  // not 11, and p3 is a new one.
  EXPECT_EQ(ps_eval("/p1 33 def p1 /p3 44 def p3"), "33 44");
}

TEST_F(DictOps, ForallFollowsTheEnumerationOrder) {
  ASSERT_EQ(ps_eval("/d 10 dict def d /a 1 put d /b 2 put d /c 3 put d (n) 4 put d 9 5 put d"), "-dict-");
  // The order dict_next gives, pushed by hand.
  ref d = *os_top;
  // The ref is copied to d before the stack is emptied. The dictionary itself stays reachable
  // through the name d, which the forall program uses again.
  kr_test_clear();
  ref pair[2];
  // The loop condition both advances and tests. It starts one past the highest index, 10 + 1 = 11,
  // and a negative result ends the enumeration.
  for (int i = static_cast<int>(dict_maxlength(&d)) + 1; (i = dict_next(&d, i, pair)) >= 0;) {
    *++os_top = pair[0];
    *++os_top = pair[1];
  }
  std::string expected = kr_test_stack();
  EXPECT_EQ(os_count(), 10);
  EXPECT_EQ(ps_eval("d {} forall"), expected);
  // The order of the entries is not fixed by the test, so each pair is looked for anywhere in the
  // text. The key given as (n) shows up as /n.
  for (const char* p : {"/a 1", "/b 2", "/c 3", "/n 4", "9 5"}) EXPECT_NE(expected.find(p), std::string::npos);
}

// Enumeration begins from a capacity of 50, and the first call cuts the table to 1. An index kept
// from the old table must not be used on the new one; the entry is delivered once and forall ends.
TEST_F(DictOps, ForallSurvivesTheDictionaryShrinking) {
  // The procedure shrinks the table under the enumeration.
  EXPECT_EQ(ps_eval("/d 50 dict def d /a 1 put d {d /a undef d 1 setmaxlength} forall d maxlength"), "/a 1 1");
}

// ---- the dictionary routines --------------------------------------------------

class DictOpsCore : public OpsTest {
 protected:
  ref name(const char* text) {
    ref n;
    name_enter(text, &n);
    return n;
  }
  ref integer(int v) {
    ref r;
    make_int(&r, v);
    return r;
  }
  // Any result of dict_find other than 1 counts as absent, and value is then left unwritten. The
  // stored value must be an integer.
  bool found(const ref* d, const ref& key, int* value) {
    ref* slot;
    if (dict_find(d, &key, &slot) != 1) return false;
    *value = r_int(slot);
    return true;
  }
};

TEST_F(DictOpsCore, CapacityOneHoldsOneEntry) {
  ref d;
  // A capacity of 0 is raised to 1. The full dictionary refuses a second key but still takes a new
  // value for the key it has.
  ASSERT_EQ(dict_create(0, &d), 0);
  ref a = name("a"), b = name("b"), v = integer(1);
  EXPECT_EQ(dict_put(&d, &a, &v), 0);
  EXPECT_EQ(dict_put(&d, &b, &v), e_dictfull);
  EXPECT_EQ(dict_put(&d, &a, &v), 0);  // replacing is no new entry
  EXPECT_EQ(dict_length(&d), 1u);
}

TEST_F(DictOpsCore, DeletedEntriesKeepProbeChainsIntact) {
  // Integer keys with equal low 16 bits share a start pair, so they form
  // one probe chain; removing any link must leave the later ones reachable.
  ref d;
  ASSERT_EQ(dict_create(7, &d), 0);
  // The keys differ by multiples of 65536, and dividing by 65536 gives back the position: 5 gives
  // 0, 5 + 3 * 65536 gives 3. That position is the stored value.
  const int keys[] = {5, 5 + 65536, 5 + 2 * 65536, 5 + 3 * 65536, 5 + 4 * 65536};
  for (int k : keys) {
    ref key = integer(k), v = integer(k / 65536);
    ASSERT_EQ(dict_put(&d, &key, &v), 0);
  }
  // Links are removed in the order they were put in, and after each removal every key put in later
  // must still be found with its own value.
  for (int removed = 0; removed < 5; removed++) {
    ref key = integer(keys[removed]);
    ASSERT_EQ(dict_undef(&d, &key), 0);
    int v;
    EXPECT_FALSE(found(&d, key, &v));
    for (int k = removed + 1; k < 5; k++) {
      ASSERT_TRUE(found(&d, integer(keys[k]), &v)) << "removed " << removed << " lost " << k;
      EXPECT_EQ(v, k);
    }
  }
  // The dictionary serves as a key that was never put in.
  EXPECT_EQ(dict_undef(&d, &d), e_undefined);
  // Emptied, it accepts its full capacity again.
  for (int k = 0; k < 7; k++) {
    // The new keys form another chain, with low bits 100. All 7 must fit, so places freed by
    // dict_undef have to be usable again; the eighth key is refused.
    ref key = integer(100 + k * 65536), v = integer(k);
    ASSERT_EQ(dict_put(&d, &key, &v), 0) << k;
  }
  ref extra = integer(1), v = integer(0);
  EXPECT_EQ(dict_put(&d, &extra, &v), e_dictfull);
}

TEST_F(DictOpsCore, KeysOfOneTypeShareAStartPair) {
  ref d;
  ASSERT_EQ(dict_create(4, &d), 0);
  // true and false begin their search at the same pair, so only comparing the values keeps them
  // apart. Otherwise the second put would replace the first.
  ref t, f, v1 = integer(1), v2 = integer(2);
  make_bool(&t, true);
  make_bool(&f, false);
  ASSERT_EQ(dict_put(&d, &t, &v1), 0);
  ASSERT_EQ(dict_put(&d, &f, &v2), 0);
  int v;
  ASSERT_TRUE(found(&d, t, &v));
  EXPECT_EQ(v, 1);
  ASSERT_TRUE(found(&d, f, &v));
  EXPECT_EQ(v, 2);
}

TEST_F(DictOpsCore, NextEnumeratesFromTheHighestPair) {
  ref d;
  ASSERT_EQ(dict_create(20, &d), 0);
  for (const char* k : {"a", "b", "c"}) {
    // The value is the code of the key's first character, so each pair can be checked by itself,
    // in whatever order it comes.
    ref key = name(k), v = integer(k[0]);
    ASSERT_EQ(dict_put(&d, &key, &v), 0);
  }
  int index = static_cast<int>(dict_maxlength(&d)) + 1, last = index, count = 0;
  ref pair[2];
  while ((index = dict_next(&d, index, pair)) >= 0) {
    // Indexes must fall strictly and stay above 0, which is what brings the enumeration to an end
    // after its three entries.
    EXPECT_LT(index, last);
    EXPECT_GT(index, 0);
    EXPECT_EQ(r_int(&pair[1]), name_chars(name_entry_of(&pair[0]))[0]);
    last = index;
    count++;
  }
  EXPECT_EQ(count, 3);
}

}  // namespace
