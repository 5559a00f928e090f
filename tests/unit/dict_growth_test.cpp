// Growing dictionaries: with growth on, a store of a new key into a full
// dictionary doubles its table (keeping every entry, its access and what
// every ref to it sees) up to 4094 entries; with growth off the capacity
// holds.  Growth under save is undone by restore.
#include <gtest/gtest.h>

#include "interp/alloc.h"
#include "interp/dict.h"
#include "interp/errors.h"
#include "interp/names.h"
#include "ops_fixture.h"

namespace {

class DictGrowth : public OpsTest {
 protected:
  void SetUp() override {
    OpsTest::SetUp();
    dict_set_growing(true);
  }
  void TearDown() override {
    dict_set_growing(false);
    OpsTest::TearDown();
  }
  static ref integer(int v) {
    ref r;
    make_int(&r, v);
    return r;
  }
};

TEST_F(DictGrowth, AFullDictionaryDoublesAndKeepsItsEntries) {
  ref d, alias;
  ASSERT_EQ(dict_create(3, &d), 0);
  alias = d;
  const unsigned expected_capacity[] = {3, 3, 3, 8, 8, 8, 8, 8, 16};
  for (int k = 0; k < 9; k++) {
    ref key = integer(k * 65536 + 7), v = integer(k);  // one start pair for all
    ASSERT_EQ(dict_put(&d, &key, &v), 0) << k;
    EXPECT_EQ(dict_maxlength(&alias), expected_capacity[k]) << "after key " << k;
  }
  EXPECT_EQ(dict_length(&alias), 9u);
  for (int k = 0; k < 9; k++) {
    ref key = integer(k * 65536 + 7);
    ref* slot;
    ASSERT_EQ(dict_find(&alias, &key, &slot), 1) << k;
    EXPECT_EQ(r_int(slot), k);
  }
}

TEST_F(DictGrowth, GrowthStopsAt4094Entries) {
  ref d;
  ASSERT_EQ(dict_create(1000, &d), 0);
  for (int k = 0; k < 4094; k++) {
    ref key = integer(k), v = integer(-k);
    ASSERT_EQ(dict_put(&d, &key, &v), 0) << k;
  }
  EXPECT_EQ(dict_maxlength(&d), dict_max_capacity);
  ref extra = integer(5000), v = integer(0), old = integer(17);
  EXPECT_EQ(dict_put(&d, &extra, &v), e_dictfull);
  EXPECT_EQ(dict_put(&d, &old, &v), 0) << "replacing is still fine";
  EXPECT_EQ(dict_length(&d), 4094u);
}

TEST_F(DictGrowth, OffTheCapacityHolds) {
  dict_set_growing(false);
  ref d;
  ASSERT_EQ(dict_create(1, &d), 0);
  ref a = integer(1), b = integer(2), v = integer(0);
  EXPECT_EQ(dict_put(&d, &a, &v), 0);
  EXPECT_EQ(dict_put(&d, &b, &v), e_dictfull);
  EXPECT_EQ(dict_maxlength(&d), 1u);
}

TEST_F(DictGrowth, OperatorsSeeTheGrownDictionary) {
  const ps_case cases[] = {
      // Access stays with the dictionary; names defined in a grown current
      // dictionary are found.
      {"/d 1 dict def d /a 1 put d /b 2 put d /c 3 put d .ro /e 5 put", "invalidaccess: -dict- /e 5"},
      {"1 dict begin /x 1 def /y 2 def /z 3 def x y z end", "1 2 3"},
      {"/d 2 dict def d /a 1 put save d /b 2 put d /c 3 put d maxlength exch restore d maxlength d length",
       "8 2 1"},
      // forall over a dictionary that grows under it ends, and keeps every
      // entry the procedure put.
      {"/n 0 def /d 1 dict def d /k 0 put d { pop pop /n n 1 add def n 20 le { d n true put } if } forall "
       "d length n 20 le { n 1 add } { 21 } ifelse eq",
       "true"},
  };
  check(cases);
}

}  // namespace
