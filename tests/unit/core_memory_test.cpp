// The VM allocator, save and restore, names and dictionaries.
#include <gtest/gtest.h>

#include <cstring>

#include "interp/alloc.h"
#include "interp/dict.h"
#include "interp/names.h"
#include "interp/objutil.h"
#include "interp/stacks.h"
#include "kr_fixture.h"

namespace {

// Exercises the allocator and what is built on it: names, dictionaries and the undoing of changes
// by restore. The allocation tests compare used() and total() before and after a step, so only
// differences count, not what the fixture has already allocated. The save tests follow one
// pattern: store a value, save, change it, restore, and look for the old value. Objects made after
// a save must not be touched once it is restored.
uint32_t used() {
  uint32_t u, t;
  alloc_status(&u, &t);
  return u;
}
uint32_t total() {
  uint32_t u, t;
  alloc_status(&u, &t);
  return t;
}

// Enters the name when it is new. The check is an EXPECT because a fatal ASSERT cannot be used in
// a function that returns a value.
ref name_of(const char* s) {
  ref n;
  EXPECT_EQ(name_ref(reinterpret_cast<const uint8_t*>(s), static_cast<unsigned>(strlen(s)), &n, name_enter_copy), 0);
  return n;
}

ref int_ref(int v) {
  ref r;
  make_int(&r, v);
  return r;
}

using AllocTest = KrTest;

TEST_F(AllocTest, LargeObjectsGetTheirOwnHeapBlock) {
  uint32_t t0 = total();
  void* small = alloc(4999, 1, "small");
  ASSERT_NE(small, nullptr);
  uint32_t t1 = total();
  void* large = alloc(5000, 1, "large");
  ASSERT_NE(large, nullptr);
  // 5000 bytes already count as large while 4999 do not. Freeing such a block lowers the total at
  // once.
  EXPECT_EQ(total() - t1, 5000u);  // exactly its size, no chunk
  (void)t0;
  alloc_free(large, 5000, 1, "large");
  EXPECT_EQ(total(), t1);
}

TEST_F(AllocTest, LatestStringIsGivenBackUnlessProtectedBySave) {
  uint32_t u0 = used();
  void* s = alloc(100, 1, "s");
  EXPECT_EQ(used() - u0, 100u);
  alloc_free(s, 100, 1, "s");
  EXPECT_EQ(used(), u0);

  void* before = alloc(100, 1, "before");
  alloc_save* sv = alloc_save_state();
  ASSERT_NE(sv, nullptr);
  // Read after the save, so that whatever the save itself uses is not counted against the blocks
  // below.
  uint32_t u1 = used();
  void* after = alloc(100, 1, "after");
  alloc_free(after, 100, 1, "after");
  EXPECT_EQ(used(), u1);  // allocated after the save: given back
  alloc_free(before, 100, 1, "before");
  EXPECT_EQ(used(), u1);  // allocated before the save: kept for the restore
  alloc_restore_state(sv);
}

// A freed block is found again by its size rounded up to a multiple of 8; the split into count and
// element size does not matter.
TEST_F(AllocTest, FreedSmallBlockIsReusedForTheSameRoundedSize) {
  void* a = alloc(5, 8, "a");  // 40 bytes
  void* b = alloc(1, 8, "b");  // keeps a from being the latest block
  alloc_free(a, 5, 8, "a");
  EXPECT_NE(alloc(1, 48, "c"), a);  // 48 bytes: another size
  EXPECT_EQ(alloc(1, 33, "d"), a);  // 33 bytes round to 40: reused
  (void)b;
}

TEST_F(AllocTest, ProductsAbove16BitsAreRefused) {
  // The product is 65536, the first value that does not fit in 16 bits.
  EXPECT_EQ(alloc(8192, 8, "too big"), nullptr);
  EXPECT_NE(alloc_refs(8190, "array"), nullptr);
}

using NameTest = KrTest;

TEST_F(NameTest, OneCharacterNamesHaveFixedIndices) {
  ref a1 = name_of("a"), a2 = name_of("a");
  EXPECT_EQ(a1.value, a2.value);
  // The index is the character code plus one: 'a' is 97.
  EXPECT_EQ(name_index(&a1), 98u);
  ref empty;
  // A null pointer is accepted with length 0. The later lookup without entering must find the same
  // name.
  EXPECT_EQ(name_ref(nullptr, 0, &empty, name_enter_copy), 0);
  EXPECT_EQ(name_entry_of(&empty)->size, 0u);
  ref again;
  EXPECT_EQ(name_ref(nullptr, 0, &again, name_lookup_only), 0);
  EXPECT_EQ(again.value, empty.value);
}

TEST_F(NameTest, NamesEnteredAfterSaveAreForgottenByRestore) {
  ref probe;
  // Proves that the name is not there beforehand; otherwise the lookup after the restore would say
  // nothing.
  EXPECT_EQ(name_ref(reinterpret_cast<const uint8_t*>("zzqq"), 4, &probe, name_lookup_only), e_undefined);
  unsigned count = name_count();
  alloc_save* s = alloc_save_state();
  ref n = name_of("zzqq");
  unsigned index = name_index(&n);
  // A new name takes the next free index, which equals the count before it.
  EXPECT_EQ(index, count);
  alloc_restore_state(s);
  EXPECT_EQ(name_count(), count);
  EXPECT_EQ(name_ref(reinterpret_cast<const uint8_t*>("zzqq"), 4, &probe, name_lookup_only), e_undefined);
  ref n2 = name_of("zzqq");
  // Restore frees the index for reuse, so a name ref made during the save must not be kept beyond
  // it: its index may then belong to another name.
  EXPECT_EQ(name_index(&n2), index);
}

TEST_F(NameTest, SubTablesGrowPastTheInitialBlocks) {
  // Enter enough names to need several new blocks of 128 entries.
  unsigned first = name_count();
  char buf[16];
  // 600 names cross at least four block borders, and the indices must run on across them without a
  // gap.
  for (int i = 0; i < 600; i++) {
    snprintf(buf, sizeof buf, "n%05d", i);
    ref n = name_of(buf);
    EXPECT_EQ(name_index(&n), first + static_cast<unsigned>(i));
  }
  // Looks up a sample again after all the growth; an existing name must keep its index and not be
  // entered twice.
  for (int i = 0; i < 600; i += 97) {
    snprintf(buf, sizeof buf, "n%05d", i);
    ref n = name_of(buf);
    EXPECT_EQ(name_index(&n), first + static_cast<unsigned>(i));
  }
}

// A test calls make() first; put() and get() then work on the dictionary in d.
struct DictTest : KrTest {
  ref d;
  void make(unsigned capacity) { ASSERT_EQ(dict_create(capacity, &d), 0); }
  int put(const ref& k, int v) {
    ref val = int_ref(v);
    return dict_put(&d, &k, &val);
  }
  int get(const ref& k) {
    ref* slot;
    // The slot is read only when dict_find returns 1. -999 stands for a missing key, so tests must
    // not store it as a value.
    if (dict_find(&d, &k, &slot) != 1) return -999;
    return r_int(slot);
  }
};

TEST_F(DictTest, CapacityOneHoldsOneEntry) {
  // A requested capacity of 0 is raised to 1.
  make(0);
  EXPECT_EQ(dict_maxlength(&d), 1u);
  EXPECT_EQ(put(name_of("x"), 1), 0);
  EXPECT_EQ(put(name_of("x"), 2), 0);  // replacing is fine
  // Only a new key can meet a full dictionary, and the refused put leaves the length and the old
  // entry alone.
  EXPECT_EQ(put(name_of("y"), 3), e_dictfull);
  EXPECT_EQ(get(name_of("x")), 2);
  EXPECT_EQ(dict_length(&d), 1u);
}

TEST_F(DictTest, DeletedSlotsKeepProbeChainsIntact) {
  // Integer keys 0 and capacity hash to the same start pair.
  make(5);
  ref k0 = int_ref(0), k1 = int_ref(5), k2 = int_ref(10);
  EXPECT_EQ(put(k0, 100), 0);
  EXPECT_EQ(put(k1, 101), 0);
  EXPECT_EQ(put(k2, 102), 0);
  // Removes the first key of the chain. If its slot then looked never used, the search for 5 and
  // 10 would stop there and miss them.
  EXPECT_EQ(dict_undef(&d, &k0), 0);
  EXPECT_EQ(get(k1), 101);
  EXPECT_EQ(get(k2), 102);
  EXPECT_EQ(get(k0), -999);
  EXPECT_EQ(dict_undef(&d, &k0), e_undefined);
  // After removing everything, the dictionary takes capacity new keys.
  EXPECT_EQ(dict_undef(&d, &k1), 0);
  EXPECT_EQ(dict_undef(&d, &k2), 0);
  // Deleted slots must be usable again: five new keys fit and only the sixth is refused.
  for (int i = 0; i < 5; i++) EXPECT_EQ(put(int_ref(1000 + i), i), 0);
  EXPECT_EQ(put(int_ref(2000), 0), e_dictfull);
}

TEST_F(DictTest, StringAndNameKeysAreTheSameKey) {
  make(4);
  ref s;
  ASSERT_EQ(string_from_text("abc", &s, "test"), 0);
  // Tested both ways round: stored by string and found by name, then stored by name and found by
  // string.
  EXPECT_EQ(put(s, 7), 0);
  EXPECT_EQ(get(name_of("abc")), 7);
  EXPECT_EQ(put(name_of("def"), 8), 0);
  ASSERT_EQ(string_from_text("def", &s, "test"), 0);
  EXPECT_EQ(get(s), 8);
}

TEST_F(DictTest, KeysOfOtherTypesShareAStartPair) {
  make(3);
  ref t, f;
  make_bool(&t, true);
  make_bool(&f, false);
  EXPECT_EQ(put(t, 1), 0);
  // The two keys collide but must stay apart by value; otherwise this put would replace the first
  // and get(t) would return 2.
  EXPECT_EQ(put(f, 2), 0);
  EXPECT_EQ(get(t), 1);
  EXPECT_EQ(get(f), 2);
}

TEST_F(DictTest, EnumerationRunsFromTheHighestPairDown) {
  make(10);
  put(name_of("a"), 1);
  put(name_of("b"), 2);
  put(name_of("c"), 3);
  ref pair[2];
  int seen[3], n = 0;
  unsigned last_pair = 1000;
  // The walk starts one above the capacity, here at 11. Each call returns a lower index, and a
  // negative one ends it. The order depends on the hashing, so only the count and the sum are
  // checked.
  for (int i = static_cast<int>(dict_maxlength(&d)) + 1; (i = dict_next(&d, i, pair)) >= 0;) {
    EXPECT_LT(static_cast<unsigned>(i), last_pair);
    last_pair = static_cast<unsigned>(i);
    seen[n++] = r_int(&pair[1]);
  }
  EXPECT_EQ(n, 3);
  EXPECT_EQ(seen[0] + seen[1] + seen[2], 6);
}

TEST_F(DictTest, ResizeKeepsEntriesAndAccess) {
  make(2);
  put(name_of("a"), 1);
  put(name_of("b"), 2);
  ref alias = d;  // every ref to the dictionary sees the resize
  ASSERT_EQ(dict_resize(&d, 50), 0);
  EXPECT_EQ(dict_maxlength(&alias), 50u);
  EXPECT_EQ(get(name_of("a")), 1);
  EXPECT_EQ(get(name_of("b")), 2);
  EXPECT_EQ(put(name_of("c"), 3), 0);
  // 4094 is the largest capacity accepted. Both calls reuse d, so they come after the checks on
  // the resized dictionary.
  EXPECT_EQ(dict_create(4095, &d), e_limitcheck);
  EXPECT_EQ(dict_create(4094, &d), 0);
}

using SaveTest = KrTest;

TEST_F(SaveTest, RestoreUndoesStoresIntoOldObjects) {
  ref* a = alloc_refs(3, "array");
  fill_nulls(a, 3);
  ref one = int_ref(1), two = int_ref(2), three = int_ref(3);
  ASSERT_EQ(ref_assign(&a[0], &one, "t"), 0);
  alloc_save* s = alloc_save_state();
  ASSERT_EQ(ref_assign(&a[0], &two, "t"), 0);
  // The first store after the save has recorded the old value 1. Recording again here would save
  // 2, and the restore could bring back the wrong one.
  ASSERT_EQ(ref_assign(&a[0], &three, "t"), 0);  // recorded once
  ref* fresh = alloc_refs(1, "fresh");
  fill_nulls(fresh, 1);
  ASSERT_EQ(ref_assign(fresh, &two, "t"), 0);  // never recorded
  alloc_restore_state(s);
  EXPECT_EQ(r_int(&a[0]), 1);
  EXPECT_EQ(save_level(), 0u);
}

TEST_F(SaveTest, NestedSavesUndoneByTheOuterRestore) {
  ref* a = alloc_refs(1, "array");
  ref v = int_ref(10);
  ref_assign_new(a, &v);
  alloc_save* outer = alloc_save_state();
  v = int_ref(20);
  ASSERT_EQ(ref_assign(a, &v, "t"), 0);
  alloc_save* inner = alloc_save_state();
  v = int_ref(30);
  ASSERT_EQ(ref_assign(a, &v, "t"), 0);
  EXPECT_EQ(save_level(), 2u);
  EXPECT_TRUE(alloc_save_is_active(inner));
  // Restoring the outer save skips the 20 stored between the saves and ends the inner one too, so
  // the level falls from 2 to 0.
  alloc_restore_state(outer);
  EXPECT_EQ(r_int(a), 10);
  EXPECT_FALSE(alloc_save_is_active(inner));
  EXPECT_EQ(save_level(), 0u);
}

TEST_F(SaveTest, CopiedNewBitDoesNotHideAStoreFromTheNextSave) {
  // A ref copied out of an object made during a save carries the n bit; a
  // store of it at level 0 must not leave the slot looking recorded.
  ref* old = alloc_refs(1, "old");
  ref v = int_ref(1);
  ref_assign_new(old, &v);
  alloc_save* s1 = alloc_save_state();
  ref* young = alloc_refs(1, "young");
  v = int_ref(2);
  ref_assign_new(young, &v);  // carries the n bit
  // Copied before the restore, which takes away the object that young points to.
  ref copy = *young;
  alloc_restore_state(s1);
  ASSERT_EQ(ref_assign(old, &copy, "t"), 0);  // level 0
  alloc_save* s2 = alloc_save_state();
  v = int_ref(3);
  // If the slot still carried the n bit, this store would pass as already recorded and the restore
  // would leave 3 in place of 2.
  ASSERT_EQ(ref_assign(old, &v, "t"), 0);
  alloc_restore_state(s2);
  EXPECT_EQ(r_int(old), 2);
}

TEST_F(SaveTest, DictionaryDefinitionsAreUndone) {
  ref d;
  ASSERT_EQ(dict_create(10, &d), 0);
  alloc_save* s = alloc_save_state();
  ref k = name_of("newkey"), val = int_ref(5);
  ASSERT_EQ(dict_put(&d, &k, &val), 0);
  EXPECT_EQ(dict_length(&d), 1u);
  alloc_restore_state(s);
  EXPECT_EQ(dict_length(&d), 0u);
  ref* slot;
  // The name was entered after the save, so the restore has forgotten it and the old k is stale;
  // it has to be entered again before the lookup.
  k = name_of("newkey");
  EXPECT_EQ(dict_find(&d, &k, &slot), 0);
}

TEST_F(SaveTest, ObjectsAllocatedAfterASaveAreRecognised) {
  ref* before = alloc_refs(2, "before");
  void* str_before = alloc(10, 1, "sb");
  alloc_save* s = alloc_save_state();
  ref* after = alloc_refs(2, "after");
  void* str_after = alloc(10, 1, "sa");
  // A block this large lies outside the chunks, so it has to be recognised by other means than the
  // smaller ones.
  void* big_after = alloc(6000, 1, "big");
  EXPECT_FALSE(alloc_since_save(before, s));
  EXPECT_FALSE(alloc_since_save(str_before, s));
  EXPECT_TRUE(alloc_since_save(after, s));
  EXPECT_TRUE(alloc_since_save(str_after, s));
  EXPECT_TRUE(alloc_since_save(big_after, s));
  // The checks come before this call, while the save is still active.
  alloc_restore_state(s);
}

}  // namespace
