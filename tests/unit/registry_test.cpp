// Operator registration: the tables, the numbering and systemdict.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <set>
#include <string>

#include "interp/dict.h"
#include "interp/errors.h"
#include "interp/names.h"
#include "interp/objutil.h"
#include "interp/opdef.h"
#include "interp/stacks.h"
#include "kr_fixture.h"

namespace {

using Registry = KrTest;

TEST_F(Registry, EveryTableEntryIsWellFormedAndUnique) {
  std::set<std::string> names;
  unsigned count = 0;
  for (int t = 0; t < op_def_table_count; t++) {
    // Each table ends at an entry with a null name. The set and the count live outside both loops,
    // so a name repeated in two different tables is caught too.
    for (const op_def* d = op_def_tables[t]; d->name; d++) {
      // A digit from 0 to 8 comes before the operator's name, so the name itself starts at name +
      // 1.
      ASSERT_TRUE(isdigit(static_cast<unsigned char>(d->name[0]))) << d->name;
      EXPECT_LE(d->name[0] - '0', 8) << d->name;
      EXPECT_TRUE(names.insert(d->name + 1).second) << "duplicate " << d->name;
      count++;
    }
  }
  EXPECT_EQ(count, 297u);
  // One more than the entries counted: numbers start at 1 with add, so 297 entries end at number
  // 297.
  EXPECT_EQ(op_def_count, 298u);
}

TEST_F(Registry, NumberingFollowsTheTableOrder) {
  struct {
    unsigned index;
    const char* name;
  } fixed[] = {{1, "add"},       {11, "truncate"}, {15, "countexecstack"}, {42, "closefile"},
               {68, "copy"},     {98, "and"},      {111, "clear"},         {139, "restore"},
               {185, ".buildfont"}, {218, "eofill"}, {246, "strokepath"}, {247, ".fontfile"},
               // the operators the interpreter loop runs without a call
               {opx_mul, "mul"}, {opx_and, "and"}, {opx_eq, "eq"}, {opx_ge, "ge"}, {opx_gt, "gt"},
               {opx_lt, "lt"},   {opx_ne, "ne"},   {opx_or, "or"},  {opx_xor, "xor"}};
  for (const auto& f : fixed) EXPECT_STREQ(op_def_table[f.index]->name + 1, f.name) << f.index;
}

TEST_F(Registry, SystemdictHoldsTheOperatorsAndTheFirstEntries) {
  const ref* add = find_operator("add");
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(r_type(add), t_add);
  // The size of an operator ref is its number, 1 for add as in the table order above.
  EXPECT_EQ(add->size, 1u);
  const ref* mul = find_operator("mul");
  ASSERT_NE(mul, nullptr);
  EXPECT_EQ(mul->type_attrs, ta_operator);
  for (const char* n : {"mark", "null", "ErrorNames"}) {
    ref name;
    ASSERT_EQ(name_ref(reinterpret_cast<const uint8_t*>(n), static_cast<unsigned>(strlen(n)), &name,
                       name_lookup_only),
              0);
    ref* slot;
    EXPECT_EQ(dict_find(systemdict_slot(), &name, &slot), 1) << n;
  }
  // eq leaves true and length leaves 25, shown bottom first.
  EXPECT_EQ(kr_test_run("ErrorNames 19 get /typecheck eq ErrorNames length"), 0);
  EXPECT_EQ(kr_test_stack(), "true 25");
}

TEST_F(Registry, TheHundredAndFirstMakeoperatorIsALimitcheck) {
  // Popping each operator does not give its place back, so these 100 use up the limit and the next
  // run, in the same interpreter, must fail.
  EXPECT_EQ(kr_test_run("100 { /o { } makeoperator pop } repeat"), 0);
  EXPECT_EQ(kr_test_run("/o { } makeoperator"), e_limitcheck);
}

}  // namespace
