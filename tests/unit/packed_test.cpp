// Packed arrays: the layout rule of make_packed_array (full elements on
// 8-byte offsets, packed words in groups of four between them), what can be
// packed, and the operators packedarray, setpacking and currentpacking.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "interp/alloc.h"
#include "interp/names.h"
#include "interp/objutil.h"
#include "interp/opdef.h"
#include "interp/scanner.h"
#include "interp/stacks.h"
#include "ops_fixture.h"

namespace {

class PackedTest : public OpsTest {};

ref name_of(const char* text, bool executable) {
  ref n;
  name_enter(text, &n);
  if (executable) n.type_attrs |= a_executable;
  return n;
}

ref string_of(const char* text) {
  ref s;
  EXPECT_EQ(string_from_text(text, &s, "packed test"), 0);
  return s;
}

// Walks a packed array: checks that every full element starts at a multiple
// of 8 bytes, that the packed words between two full elements come in groups
// of four, and that each element decodes to the source element.
void check_layout(const ref* packed, const std::vector<ref>& src) {
  const uint8_t* base = vm_ptr<uint8_t>(packed->value);
  unsigned offset = 0, words_since_full = 0, packed_words = 0;
  for (size_t i = 0; i < src.size(); i++) {
    uint16_t first;
    // The first 16-bit word tells the two forms apart: packed_min or more is a packed element of 2
    // bytes, anything lower begins a full ref of 8 bytes.
    memcpy(&first, base + offset, 2);
    ref e;
    unsigned step = decode_packed(reinterpret_cast<const uint16_t*>(base + offset), &e);
    if (first >= packed_min) {
      EXPECT_EQ(step, 2u) << i;
      words_since_full++;
      packed_words++;
    } else {
      EXPECT_EQ(step, 8u) << i;
      EXPECT_EQ(offset % 8, 0u) << "full element " << i << " at " << offset;
      // Four words of 2 bytes fill one 8-byte unit, so a full element can follow only after 0, 4,
      // 8 and so on. Words at the end of the array may be any number.
      EXPECT_EQ(words_since_full % 4, 0u) << "before element " << i;
      words_since_full = 0;
    }
    EXPECT_EQ(r_btype(&e), r_btype(&src[i])) << i;
    EXPECT_EQ(r_is_executable(&e), r_is_executable(&src[i])) << i;
    EXPECT_TRUE(object_equal(&e, &src[i])) << i;
    offset += step;
  }
  EXPECT_EQ(packed->size, src.size());
  // An array without full elements is a short array. An empty source also counts as one, since 0
  // packed words equal its size of 0.
  EXPECT_EQ(r_type(packed), packed_words == src.size() ? t_shortarray : t_mixedarray);
  // a_new is masked out because it does not concern access; what remains must be read and execute,
  // without write.
  EXPECT_EQ(packed->type_attrs & (a_all & ~a_new), static_cast<int>(a_read) | a_execute);
}

// Five packed words would end at byte 10, where the string cannot start. So 1 to 4 stay packed in
// bytes 0 to 7, the 5 is widened to a full ref at byte 8, and the string follows at 16.
TEST_F(PackedTest, FiveSmallIntegersAndAString) {
  std::vector<ref> src(6);
  for (int i = 0; i < 5; i++) make_int(&src[i], i + 1);
  src[5] = string_of("s");
  ref packed;
  ASSERT_EQ(make_packed_array(src.data(), 6, &packed, "packed test"), 0);
  const uint8_t* base = vm_ptr<uint8_t>(packed.value);
  uint16_t words[4];
  memcpy(words, base, 8);
  for (int i = 0; i < 4; i++) EXPECT_EQ(words[i], 0x7000 + i + 1);
  ref fifth, last;
  memcpy(&fifth, base + 8, 8);
  memcpy(&last, base + 16, 8);
  EXPECT_TRUE(r_has_type(&fifth, t_integer));
  EXPECT_EQ(r_int(&fifth), 5);
  EXPECT_TRUE(r_has_type(&last, t_string));
  // Equal values mean that the packed element refers to the same string body as the source.
  EXPECT_EQ(last.value, src[5].value);
  check_layout(&packed, src);
}

TEST_F(PackedTest, WhatIsPacked) {
  const ref* add = find_operator("add");
  ASSERT_NE(add, nullptr);
  ref literal_add = *add;
  // Without the e bit the operator has to be stored in full; the cases below expect the executable
  // one to be packed.
  literal_add.type_attrs &= static_cast<uint16_t>(~a_executable);
  ref internal;
  make_internal_op(&internal, [](ref*) { return 0; });
  ref r, null, big, small_neg, small_pos;
  make_real(&r, 1.5f);
  make_null(&null);
  // Packable integers run from -4096 to 4095, so 4096 is the first one above the range.
  make_int(&big, 4096);
  make_int(&small_neg, -4096);
  make_int(&small_pos, 4095);
  const struct {
    ref value;
    bool packed;
  } cases[] = {
      {small_neg, true}, {small_pos, true},       {big, false},         {name_of("lit", false), true},
      {name_of("ex", true), true}, {*add, true}, {literal_add, false}, {internal, false},
      {r, false},        {null, false},
  };
  for (const auto& c : cases) {
    ref packed;
    // With a single element nothing can be widened for alignment, so the type of the array shows
    // directly whether the value itself can be packed.
    ASSERT_EQ(make_packed_array(&c.value, 1, &packed, "packed test"), 0);
    EXPECT_EQ(r_type(&packed), c.packed ? t_shortarray : t_mixedarray) << r_type(&c.value);
  }
}

TEST_F(PackedTest, NameIndicesAbove16382AreFull) {
  ref high, limit;
  bool have_high = false, have_limit = false;
  // New names are entered until both sides of the limit have turned up, in whatever order the
  // indices come. The bound of 20000 ends the loop if one never does, and the assertion after it
  // then fails.
  for (int i = 0; !(have_high && have_limit) && i < 20000; i++) {
    std::string text = "pk" + std::to_string(i);
    ref n;
    // text is gone after each pass, so the name is entered with a copy of its characters.
    ASSERT_EQ(name_ref(reinterpret_cast<const uint8_t*>(text.data()), static_cast<unsigned>(text.size()), &n,
                       name_enter_copy),
              0);
    if (name_index(&n) == 16382) limit = n, have_limit = true;
    if (name_index(&n) == 16383) high = n, have_high = true;
  }
  ASSERT_TRUE(have_high && have_limit);
  ref packed;
  ASSERT_EQ(make_packed_array(&limit, 1, &packed, "packed test"), 0);
  EXPECT_EQ(r_type(&packed), t_shortarray);
  ASSERT_EQ(make_packed_array(&high, 1, &packed, "packed test"), 0);
  EXPECT_EQ(r_type(&packed), t_mixedarray);
}

// Random mixtures of packable and full elements keep the layout rule and
// their values (the back-conversion of the last words before a full
// element must not overwrite words it has not decoded yet).
TEST_F(PackedTest, RandomMixturesKeepLayoutAndValues) {
  // The fixed seed gives the same mixtures on each run, so a failing round can be repeated.
  std::mt19937 rng(12345);
  // Entries 0 to 4 can be packed and entries 5 to 7 cannot; the random choice below depends on
  // this split.
  ref pool[8];
  make_int(&pool[0], 7);
  make_int(&pool[1], -300);
  pool[2] = name_of("alpha", false);
  pool[3] = name_of("beta", true);
  pool[4] = *find_operator("dup");
  make_int(&pool[5], 100000);
  pool[6] = string_of("str");
  make_real(&pool[7], 2.5f);
  for (int round = 0; round < 300; round++) {
    // Lengths run from 0 to 39, so empty arrays are tried too. About seven in ten elements are
    // drawn from the packable entries.
    std::vector<ref> src(rng() % 40);
    // Mostly packable, so that runs of every length occur.
    for (ref& r : src) r = pool[rng() % 10 < 7 ? rng() % 5 : 5 + rng() % 3];
    ref packed;
    ASSERT_EQ(make_packed_array(src.data(), static_cast<unsigned>(src.size()), &packed, "packed test"), 0);
    check_layout(&packed, src);
  }
}

// Cases that leave packing on switch it off again so that the next one starts from false. 8191 is
// refused by range although no elements lie below it, while a count of 3 above two values is a
// stackunderflow. The save cases show that restore brings back the mode in force at the save,
// whether false or true.
TEST_F(PackedTest, Operators) {
  const ps_case cases[] = {
      {"1 2 3 3 packedarray", "[1 2 3]"},
      {"1 (a) 2 3 packedarray", "[1 (a) 2]"},
      {"9 4095 -4096 2 packedarray", "9 [4095 -4096]"},
      {"0 packedarray", "[]"},
      {"1 2 3 4 5 (s) 6 packedarray aload pop", "1 2 3 4 5 (s)"},
      {"1 2 3 4 5 (s) 6 packedarray 5 get", "(s)"},
      {"1 2 3 4 5 (s) 6 packedarray {} forall", "1 2 3 4 5 (s)"},
      {"-1 packedarray", "rangecheck: -1"},
      {"8191 packedarray", "rangecheck: 8191"},
      {"1 2 3 packedarray", "stackunderflow: 1 2 3"},
      {"(a) packedarray", "typecheck: (a)"},
      {"packedarray", "stackunderflow:"},
      {"currentpacking", "false"},
      {"true setpacking currentpacking false setpacking", "true"},
      {"(x) setpacking", "typecheck: (x)"},
      {"setpacking", "stackunderflow:"},
      {"true setpacking {1 2} currentpacking false setpacking", "{1 2} true"},
      {"save true setpacking restore currentpacking", "false"},
      {"true setpacking save false setpacking restore currentpacking false setpacking", "true"},
  };
  check(cases);
}

TEST_F(PackedTest, PackedarrayResultTypes) {
  EXPECT_EQ(ps_eval("1 2 3 3 packedarray"), "[1 2 3]");
  EXPECT_EQ(r_type(os_top), t_shortarray);
  EXPECT_FALSE(r_is_executable(os_top));
  EXPECT_EQ(ps_eval("1 (a) 2 3 packedarray"), "[1 (a) 2]");
  EXPECT_EQ(r_type(os_top), t_mixedarray);
  EXPECT_EQ(ps_eval("4096 1 packedarray"), "[4096]");
  EXPECT_EQ(r_type(os_top), t_mixedarray);
  EXPECT_EQ(ps_eval("0 packedarray"), "[]");
  EXPECT_EQ(r_type(os_top), t_shortarray);
  // With packing on, the scanner itself builds the packed procedure. The nested procedure needs a
  // full ref, which makes the outer array mixed, and the lone 1 before it must be widened too.
  EXPECT_EQ(ps_eval("true setpacking {1 {2}} false setpacking"), "{1 {2}}");
  EXPECT_EQ(r_type(os_top), t_mixedarray);
  EXPECT_TRUE(r_is_proc(os_top));
}

TEST_F(PackedTest, CurrentpackingNeedsRoom) {
  kr_test_clear();
  ps_fill_stack(os_size);
  // The program is run directly because ps_eval would first empty the stack that was just filled.
  // With no slot left for the boolean, the operator must report the overflow.
  EXPECT_EQ(kr_test_run("currentpacking"), e_stackoverflow);
  kr_test_clear();
}

}  // namespace
