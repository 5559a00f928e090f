// Array operators and the generic composite operators.
#include <string>

#include "interp/dict.h"
#include "interp/errors.h"
#include "interp/names.h"
#include "interp/opdef.h"
#include "interp/stacks.h"
#include "ops_fixture.h"

namespace {

// Runs the array and composite operators through small PostScript programs and compares a printout
// of the operand stack with the expected text. Most tests are tables of program and result pairs
// handed to check(); a result beginning with an error name also shows that the failed operator
// left its operands in place. The later tests work on the interpreter stacks directly through
// os_top and es_top, to reach exact limits and to look at the frame that forall keeps on the
// execution stack. Those tests fill or clear the shared stacks themselves, so the order of their
// steps matters.
class Generic : public OpsTest {};

// The pair 8190 and 8191 pins the largest array length. In "1 2 3 array astore" the 3 is consumed
// by array, so only two values lie below a three-element array; astore must notice this before
// storing, which is why the array still prints as nulls.
TEST_F(Generic, ArrayAloadAstore) {
  const ps_case cases[] = {
      {"0 array", "[]"},
      {"3 array", "[null null null]"},
      {"8190 array length", "8190"},
      {"8191 array", "rangecheck: 8191"},
      {"-1 array", "rangecheck: -1"},
      {"(3) array", "typecheck: (3)"},
      {"[1 (a) [2]] aload", "1 (a) [2] [1 (a) [2]]"},
      {"{1 (x) 3} .pack aload", "1 (x) 3 {1 (x) 3}"},
      {"[] aload", "[]"},
      {"[1 2] .noaccess aload", "invalidaccess: [1 2]"},
      {"(ab) aload", "typecheck: (ab)"},
      {"1 2 3 3 array astore", "[1 2 3]"},
      {"0 array astore", "[]"},
      {"1 2 3 array astore", "stackunderflow: 1 2 [null null null]"},
      {"1 {0} .pack astore", "typecheck: 1 {0}"},
      {"1 1 array .ro astore", "invalidaccess: 1 [null]"},
      {"/a 2 array def 7 8 a astore a", "[7 8] [7 8]"},
  };
  check(cases);
}

TEST_F(Generic, AloadNeedsRoomForEveryElement) {
  ASSERT_EQ(ps_eval("[1 2 3]"), "[1 2 3]");
  // The ref is copied off the stack before kr_test_clear, so that the same array can be pushed
  // again for both halves of the test.
  ref array = *os_top;
  // Three elements from the operand's own slot up, then the array: three
  // free slots above the operand are needed, and the test is rangecheck.
  kr_test_clear();
  // With the array pushed, os_size - 2 slots are in use. A successful aload adds three entries
  // net, which would need os_size + 1 slots, one too many.
  ps_fill_stack(os_size - 3);
  *++os_top = array;
  // Only the error prefix is compared, because the rest of the text prints the nearly full stack.
  EXPECT_EQ(ps_continue("aload").substr(0, 11), "rangecheck:");
  EXPECT_EQ(os_count(), os_size - 2);
  kr_test_clear();
  // One filler fewer: os_size - 3 entries with the array, plus three, ends exactly at os_limit.
  // The array is then on top and its last element, 3, just below it.
  ps_fill_stack(os_size - 4);
  *++os_top = array;
  EXPECT_EQ(kr_test_run("aload"), 0);
  EXPECT_EQ(os_top, os_limit);
  EXPECT_EQ(r_int(os_top - 1), 3);
}

// The count does not include itself. In "1 2 4 copy" only two entries lie below the 4, so it is a
// rangecheck and the 4 stays on the stack.
TEST_F(Generic, CopyStackEntries) {
  const ps_case cases[] = {
      {"1 2 3 0 copy", "1 2 3"},
      {"1 2 3 2 copy", "1 2 3 2 3"},
      {"1 2 3 3 copy", "1 2 3 1 2 3"},
      {"1 2 4 copy", "rangecheck: 1 2 4"},
      {"1 -1 copy", "rangecheck: 1 -1"},
      {"0 copy", ""},
      {"copy", "stackunderflow:"},
      {"/a copy", "typecheck: /a"},
      {"1 {1} .pack copy", "typecheck: 1 {1}"},
  };
  check(cases);
}

TEST_F(Generic, CopyStackEntriesUpToTheLimit) {
  // The count is popped before the entries are duplicated, so 700 + 100 lands exactly on the
  // limit. With 101 the copy is refused as a whole, leaving the 700 fillers and the count, 701
  // entries.
  ps_fill_stack(700);
  EXPECT_EQ(ps_continue("100 copy").empty(), false);
  EXPECT_EQ(os_top, os_limit);
  kr_test_clear();
  ps_fill_stack(700);
  EXPECT_EQ(ps_continue("101 copy").substr(0, 14), "stackoverflow:");
  EXPECT_EQ(os_count(), 701);
}

// The result is the part of the destination that was overwritten, not the whole of it: copying
// (abc) over (xxxxx) returns (abc), while d itself reads (abcxx). A packed array may be the source
// but not the destination, and the source must be readable and the destination writable.
TEST_F(Generic, CopyComposites) {
  const ps_case cases[] = {
      {"/d (xxxxx) def (abc) d copy d", "(abc) (abcxx)"},
      {"[1 2] [0 0 0] copy", "[1 2]"},
      {"{1 (x)} .pack [0 0 0] copy", "[1 (x)]"},
      {"[1 2] 1 array copy", "rangecheck: [1 2] [null]"},
      {"(abc) (xy) copy", "rangecheck: (abc) (xy)"},
      {"(ab) [0 0] copy", "typecheck: (ab) [0 0]"},
      {"[1] {0 0} .pack copy", "typecheck: [1] {0 0}"},
      {"[1] .noaccess [0] copy", "invalidaccess: [1] [0]"},
      {"[1] [0] .ro copy", "invalidaccess: [1] [0]"},
      {"() 0 string copy", "()"},
  };
  check(cases);
}

// Source and destination share storage here, in both directions. A plain front-to-back loop
// copying abcd two places up would read bytes it had already replaced and give (ababab) instead of
// (ababcd); moving data down has the same problem with a back-to-front loop. The copy must
// therefore act as if the source were read first.
TEST_F(Generic, OverlappingCopiesKeepTheSource) {
  const ps_case cases[] = {
      {"/s (abcdef) def s 0 4 getinterval s 2 4 getinterval copy s", "(abcd) (ababcd)"},
      {"/s (abcdef) def s 2 4 getinterval s 0 4 getinterval copy s", "(cdef) (cdefef)"},
      {"/a [1 2 3 4 5 6] def a 0 4 getinterval a 2 4 getinterval copy a", "[1 2 3 4] [1 2 1 2 3 4]"},
      {"/a [1 2 3 4 5 6] def a 2 4 getinterval a 0 4 getinterval copy a", "[3 4 5 6] [3 4 5 6 5 6]"},
      {"/a [1 2 3 4 5 6] def a 1 a 0 5 getinterval putinterval a", "[1 1 2 3 4 5]"},
      {"/a [1 2 3 4 5 6] def a 0 a 1 5 getinterval putinterval a", "[2 3 4 5 6 6]"},
      {"/s (abcdef) def s 1 s 0 5 getinterval putinterval s", "(aabcde)"},
      {"/a [1 2 3] def a a copy", "[1 2 3]"},
  };
  check(cases);
}

// An array made before save must get its old elements back, whichever operator changed them, so
// every storing path has its own row. In the copy and astore rows, def consumes the result so that
// the save object is on top again when restore runs.
TEST_F(Generic, StoresIntoOldArraysAreUndoneByRestore) {
  const ps_case cases[] = {
      {"/a [1 2 3] def save a 0 9 put restore a", "[1 2 3]"},
      {"/a [1 2 3] def save a 1 [8 9] putinterval restore a", "[1 2 3]"},
      {"/a [1 2 3] def save a 1 {8 9} .pack putinterval restore a", "[1 2 3]"},
      {"/a [1 2 3] def save /r [7 8] a copy def restore a", "[1 2 3]"},
      {"/a [1 2 3] def save /r 7 8 9 a astore def restore a", "[1 2 3]"},
  };
  check(cases);
}

// For a dictionary the length is the number of entries, not the capacity: 5 dict with one key
// gives 1.
TEST_F(Generic, Length) {
  const ps_case cases[] = {
      {"[1 2 3] length", "3"},
      {"(abcd) length", "4"},
      {"/abc length", "3"},
      {"{1 (x) 3} .pack length", "3"},
      {"5 dict dup /a 1 put length", "1"},
      {"5 length", "typecheck: 5"},
      {"(ab) .noaccess length", "invalidaccess: (ab)"},
      {"5 dict .noaccess length", "invalidaccess: -dict-"},
  };
  check(cases);
}

// Valid indexes run from 0 to length - 1. A string key finds the entry stored under the name with
// the same characters, so (a) and /a are the same key. Access is tested before the lookup: a
// missing key in a .noaccess dictionary gives invalidaccess, not undefined.
TEST_F(Generic, Get) {
  const ps_case cases[] = {
      {"(abc) 0 get", "97"},
      {"(abc) 2 get", "99"},
      {"(abc) 3 get", "rangecheck: (abc) 3"},
      {"(abc) -1 get", "rangecheck: (abc) -1"},
      {"(abc) (a) get", "typecheck: (abc) (a)"},
      {"(abc) .noaccess 0 get", "invalidaccess: (abc) 0"},
      {"[1 2 3] 1 get", "2"},
      {"[1 2] 2 get", "rangecheck: [1 2] 2"},
      {"[1 2] /a get", "typecheck: [1 2] /a"},
      {"{1 2 3} .pack 2 get", "3"},
      {"{1 (x) 3} .pack 1 get", "(x)"},
      {"{1 (x) 3} .pack 2 get", "3"},
      {"{1 (x) 3} .pack 3 get", "rangecheck: {1 (x) 3} 3"},
      {"5 dict dup /a 1 put /a get", "1"},
      {"5 dict dup /a 1 put (a) get", "1"},
      {"5 dict /b get", "undefined: -dict- /b"},
      {"5 dict .noaccess /b get", "invalidaccess: -dict- /b"},
      // Objects without elements are a typecheck, whatever their access
      // or length field says.
      {"5 0 get", "typecheck: 5 0"},
      {"/abc 0 get", "typecheck: /abc 0"},
      {"null 5 get", "typecheck: null 5"},
      {"[1] .noaccess 0 get", "invalidaccess: [1] 0"},
      {"0 get", "stackunderflow: 0"},
      {"get", "stackunderflow:"},
  };
  check(cases);
}

// The rows also fix the order of the checks: "(abc) 5 (x) put" has a bad index and a bad value,
// and the index is reported. String elements take 0 to 255. A full dictionary still accepts a new
// value for an existing key; only a new key gives dictfull.
TEST_F(Generic, Put) {
  const ps_case cases[] = {
      {"/a [1 2 3] def a 1 (x) put a", "[1 (x) 3]"},
      {"[1 2] 2 0 put", "rangecheck: [1 2] 2 0"},
      {"[1 2] -1 0 put", "rangecheck: [1 2] -1 0"},
      {"[1] .ro 0 0 put", "invalidaccess: [1] 0 0"},
      {"[1] /a 0 put", "typecheck: [1] /a 0"},
      {"{1 2} .pack 0 0 put", "invalidaccess: {1 2} 0 0"},
      {"/d 1 dict def d /a 1 put d /a 2 put d /a get", "2"},
      {"/d 1 dict def d /a 1 put d /b 2 put", "dictfull: -dict- /b 2"},
      {"5 dict .ro /a 1 put", "invalidaccess: -dict- /a 1"},
      {"5 dict null 1 put", "typecheck: -dict- null 1"},
      {"/s (abc) def s 0 65 put s", "(Abc)"},
      {"(abc) 0 256 put", "rangecheck: (abc) 0 256"},
      {"(abc) 0 -1 put", "rangecheck: (abc) 0 -1"},
      {"(abc) 5 (x) put", "rangecheck: (abc) 5 (x)"},
      {"(abc) 0 (x) put", "typecheck: (abc) 0 (x)"},
      {"(abc) .ro 0 65 put", "invalidaccess: (abc) 0 65"},
      {"5 0 0 put", "typecheck: 5 0 0"},
      {"0 0 put", "stackunderflow: 0 0"},
  };
  check(cases);
}

// The start may equal the length if the count is 0, giving an empty interval, but 4 0 on a
// three-character string fails even though nothing is asked for. The last two rows write through
// the interval and see the change in the original, at the shifted index: element 0 of the interval
// is element 1 of s.
TEST_F(Generic, GetintervalSharesStorage) {
  const ps_case cases[] = {
      {"(abcdef) 2 3 getinterval", "(cde)"},
      {"(abc) 3 0 getinterval", "()"},
      {"(abc) 0 3 getinterval", "(abc)"},
      {"(abc) 4 0 getinterval", "rangecheck: (abc) 4 0"},
      {"(abc) 1 3 getinterval", "rangecheck: (abc) 1 3"},
      {"(abc) -1 1 getinterval", "rangecheck: (abc) -1 1"},
      {"(abc) 0 -1 getinterval", "rangecheck: (abc) 0 -1"},
      {"[1 2 3 4] 1 2 getinterval", "[2 3]"},
      {"{1 2 3 4} .pack 1 2 getinterval", "{2 3}"},
      {"{1 (x) 3 4} .pack 2 2 getinterval", "{3 4}"},
      {"{1 (x) 3 4} .pack 1 2 getinterval", "{(x) 3}"},
      {"(abc) (a) 1 getinterval", "typecheck: (abc) (a) 1"},
      {"(abc) 0 (a) getinterval", "typecheck: (abc) 0 (a)"},
      {"5 0 0 getinterval", "typecheck: 5 0 0"},
      {"(abc) .noaccess 0 1 getinterval", "invalidaccess: (abc) 0 1"},
      {"/s (abcdef) def s 1 3 getinterval 0 88 put s", "(aXcdef)"},
      {"/a [1 2 3] def a 1 2 getinterval 1 (z) put a", "[1 2 (z)]"},
  };
  check(cases);
}

// The whole source must fit: two characters at index 5 of a six-character string would end at 7,
// so it is a rangecheck and nothing is stored. An empty source is accepted at index 6, the very
// end.
TEST_F(Generic, Putinterval) {
  const ps_case cases[] = {
      {"/s (abcdef) def s 2 (XY) putinterval s", "(abXYef)"},
      {"/s (abcdef) def s 6 () putinterval s", "(abcdef)"},
      {"(abcdef) 5 (XY) putinterval", "rangecheck: (abcdef) 5 (XY)"},
      {"(abc) 4 () putinterval", "rangecheck: (abc) 4 ()"},
      {"(abc) -1 () putinterval", "rangecheck: (abc) -1 ()"},
      {"[1 2] 1 (a) putinterval", "typecheck: [1 2] 1 (a)"},
      {"/a [1 2 3] def a 1 {8 9} .pack putinterval a", "[1 8 9]"},
      {"{1 2} .pack 0 [1] putinterval", "invalidaccess: {1 2} 0 [1]"},
      {"5 0 [1] putinterval", "typecheck: 5 0 [1]"},
      {"[1 2] .ro 0 [1] putinterval", "invalidaccess: [1 2] 0 [1]"},
      {"[1 2] 0 [1] .noaccess putinterval", "invalidaccess: [1 2] 0 [1]"},
      {"(abc) (a) (b) putinterval", "typecheck: (abc) (a) (b)"},
  };
  check(cases);
}

// Each element is pushed before the procedure runs, so exit leaves the current element behind. It
// ends only the innermost loop: in the nested row the inner forall stops after 3 while the outer
// one goes on to 2.
TEST_F(Generic, Forall) {
  const ps_case cases[] = {
      {"{1 2} {} forall", "1 2"},
      {"[1 (a) 3] {} forall", "1 (a) 3"},
      {"(ab) {} forall", "97 98"},
      {"{1 (x) 3} .pack {} forall", "1 (x) 3"},
      {"{1 2 3} .pack {} forall", "1 2 3"},
      {"[] {1} forall", ""},
      {"() {1} forall", ""},
      {"[1 2] {(x)} forall", "1 (x) 2 (x)"},
      // The procedure operand is executed whatever it is.
      {"[1 2] 7 forall", "1 7 2 7"},
      {"[1 2] {[3 4] {} forall} forall", "1 3 4 2 3 4"},
      {"[1 2 3] {exit} forall", "1"},
      {"[1 2] {[3 4] {exit} forall} forall", "1 3 2 3"},
      {"(abc) {exit} forall", "97"},
      {"5 {} forall", "typecheck: 5 {}"},
      {"[1] .noaccess {} forall", "invalidaccess: [1] {}"},
      {"5 dict .noaccess {} forall", "invalidaccess: -dict- {}"},
      {"forall", "stackunderflow:"},
  };
  check(cases);
}

// The printout is only searched for the colon that follows an error name, since the order in which
// entries are visited is not fixed by this test. A dictionary forall pushes key and value, so
// leaving at the first entry gives two operands.
TEST_F(Generic, ExitEndsADictionaryForall) {
  std::string r = ps_eval("/d 5 dict def d /a 1 put d /b 2 put d /c 3 put d {exit} forall");
  EXPECT_EQ(r.find(':'), std::string::npos) << r;
  EXPECT_EQ(os_count(), 2);
}

// An empty execution stack has es_top one below es_base. Both ways out of a loop, running to the
// end and exit, must remove the entire frame to get back there.
TEST_F(Generic, ForallLeavesTheExecutionStackAsItFoundIt) {
  ASSERT_EQ(kr_test_run("[1 2] {[3] {} forall} forall [4] {exit} forall"), 0);
  EXPECT_EQ(es_top, es_base - 1);
  EXPECT_EQ(kr_test_stack(), "1 3 2 3 4");
}

// Index of the loop mark of the innermost forall frame on the execution
// stack, or -1.
long find_loop_mark() {
  // The scan goes from the top down, so with nested loops the first match belongs to the innermost
  // one. The mark is a null whose value is 2; the type alone would not identify it.
  for (ref* e = es_top; e >= es_base; e--)
    if (r_has_type(e, t_null) && e->value == 2) return e - es_base;
  return -1;
}

TEST_F(Generic, ErrorInsideForallLeavesTheFrame) {
  EXPECT_EQ(kr_test_run("[1 2] {5 dict .noaccess begin} forall"), e_invalidaccess);
  long m = find_loop_mark();
  ASSERT_GE(m, 0);
  // From the mark upwards the frame holds the elements still to come, an integer and the
  // procedure. The error strikes during the first of two elements, so one remains.
  const ref* frame = es_base + m;
  ASSERT_GE(es_top - frame, 3);
  EXPECT_TRUE(r_has_type(frame + 1, t_array));
  EXPECT_EQ(frame[1].size, 1);  // advanced past the element being processed
  EXPECT_TRUE(r_has_type(frame + 2, t_integer));
  EXPECT_TRUE(r_is_proc(frame + 3));
}

TEST_F(Generic, ForallOverflowingTheOperandStack) {
  // Three slots are free for five characters: a, b and c are pushed and d overflows, so the stack
  // is full with c on top and the loop frame still in place.
  ps_fill_stack(os_size - 3);
  EXPECT_EQ(kr_test_run("(abcde) {} forall"), e_stackoverflow);
  EXPECT_EQ(os_top, os_limit);
  EXPECT_EQ(r_int(os_top), 'c');
  EXPECT_GE(find_loop_mark(), 0);
}

TEST_F(Generic, ForallNeedsSixExecutionStackEntries) {
  const ref* forall = find_operator("forall");
  ASSERT_NE(forall, nullptr);
  ASSERT_EQ(ps_eval("[1 2] {}"), "[1 2] {}");
  // The operator function is called directly, without the interpreter loop, so only its own effect
  // on the stacks is seen. Five free entries are one too few, and the refusal must come before
  // either stack is touched.
  es_top = es_limit - 5;
  EXPECT_EQ(op_proc_of(forall)(os_top), e_execstackoverflow);
  EXPECT_EQ(es_top, es_limit - 5);
  EXPECT_EQ(kr_test_stack(), "[1 2] {}");
  // Exactly six free entries are enough. The call replaces both operands with the first element
  // and returns estack_changed, because the procedure is still waiting on the execution stack.
  es_top = es_limit - 6;
  EXPECT_EQ(op_proc_of(forall)(os_top), estack_changed);
  EXPECT_EQ(kr_test_stack(), "1");
  // es_top was moved by hand, so it is set back to the empty position here.
  es_top = es_base - 1;
}

TEST_F(Generic, ContinuationOutsideItsFrameIsRefused) {
  // A program can take the continuation off the execution stack and run it
  // where there is no frame below it.
  ASSERT_EQ(kr_test_run("/saved 20 array def [1 2] {saved execstack exit} forall"), 0);
  // def stored the array in the dictionary at ds_base + 1, so it is fetched from there, and the
  // snapshot that execstack wrote into it can be read after the loop has gone.
  ref* saved = nullptr;
  {
    ref n;
    name_enter("saved", &n);
    ASSERT_EQ(dict_find(ds_base + 1, &n, &saved), 1);
  }
  const ref* e = r_refs(saved);
  int mark = -1;
  // This scan runs upwards and keeps the last match, which is the innermost mark. Unfilled slots
  // of the array are nulls too, hence the test of the value.
  for (int i = 0; i < saved->size; i++)
    if (r_has_type(&e[i], t_null) && e[i].value == 2) mark = i;
  ASSERT_GE(mark, 0);
  ASSERT_LT(mark + 4, saved->size);
  // The continuation sits four above the mark, after the collection, the integer and the
  // procedure.
  const ref* continuation = &e[mark + 4];
  ASSERT_TRUE(r_has_type(continuation, t_operator));
  ref c;
  name_enter("cont", &c);
  // Binding the operator to a name lets a program run it with no loop frame beneath it.
  ASSERT_EQ(dict_put(ds_base + 1, &c, continuation), 0);
  // The copy that execstack hands out is disarmed: it only fails.
  EXPECT_EQ(ps_eval("cont"), "invalidaccess:");
  // Four operands are present this time, and the refusal must leave them all untouched.
  EXPECT_EQ(ps_eval("1 2 3 4 cont"), "invalidaccess: 1 2 3 4");
}

}  // namespace
