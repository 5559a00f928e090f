// The form cache's bookkeeping: recordings as runs, least-recently-used
// eviction by entries and by bytes, refusals, and entries too large to keep.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "graphics/form_cache.h"

namespace {

kx_form_key key_of(uint32_t serial) {
  kx_form_key k;
  memset(&k, 0, sizeof k);
  k.serial = serial;
  return k;
}

// A w x h cell with every other pixel of each row painted in colour c.
kx_cell striped(int w, int h, uint32_t c) {
  kx_cell cell{};
  cell.w = w, cell.h = h;
  cell.px = static_cast<uint32_t*>(std::malloc(size_t(w) * h * sizeof(uint32_t)));
  for (int i = 0; i < w * h; i++) cell.px[i] = (i % w) % 2 ? no_color : c;
  return cell;
}

kx_form_entry* entry(uint32_t serial, int w, int h) {
  kx_cell cell = striped(w, h, 7);
  kx_form_entry* e = nullptr;
  EXPECT_EQ(kx_form_entry_make(key_of(serial), &cell, 0, 0, &e), 0);
  EXPECT_EQ(cell.px, nullptr);
  return e;
}

class FormCache : public ::testing::Test {
 protected:
  void SetUp() override { kr_form_cache_reset(); }
  void TearDown() override { kr_form_cache_reset(); }
};

TEST_F(FormCache, EntriesAreFoundByTheirWholeKey) {
  ASSERT_TRUE(kx_form_store(entry(1, 4, 2)));
  EXPECT_NE(kx_form_find(key_of(1)), nullptr);
  EXPECT_EQ(kx_form_find(key_of(2)), nullptr);
  kx_form_key other = key_of(1);
  other.frac_x = 2048;
  EXPECT_EQ(kx_form_find(other), nullptr);
  other = key_of(1);
  other.color0 = 3;
  EXPECT_EQ(kx_form_find(other), nullptr);
}

TEST_F(FormCache, TheLeastRecentlyUsedEntryGoesWhenTheEntriesAreFull) {
  for (uint32_t i = 1; i <= kx_form_cache_max_entries; i++) ASSERT_TRUE(kx_form_store(entry(i, 2, 2)));
  EXPECT_EQ(kr_form_cache_entries(), kx_form_cache_max_entries);
  ASSERT_NE(kx_form_find(key_of(1)), nullptr);  // 1 is used again: 2 is the oldest
  ASSERT_TRUE(kx_form_store(entry(1000, 2, 2)));
  EXPECT_EQ(kr_form_cache_entries(), kx_form_cache_max_entries);
  EXPECT_NE(kx_form_find(key_of(1)), nullptr);
  EXPECT_EQ(kx_form_find(key_of(2)), nullptr);
  EXPECT_NE(kx_form_find(key_of(3)), nullptr);
}

TEST_F(FormCache, BytesStayWithinTheBoundAndAnOversizedEntryIsNotKept) {
  // 1000 x 700 with 500 runs a row: 2.8 MB of runs, two more than the cache.
  kx_form_entry* big = entry(1, 1000, 700);
  const size_t bytes = kr_form_cache_bytes();
  ASSERT_TRUE(kx_form_store(big));
  EXPECT_GT(kr_form_cache_bytes(), bytes + 700 * 500 * 8 - 1);
  ASSERT_TRUE(kx_form_store(entry(2, 1000, 700)));
  EXPECT_EQ(kx_form_find(key_of(1)), nullptr);  // two do not fit
  EXPECT_LE(kr_form_cache_bytes(), kx_form_cache_max_bytes);
  kx_form_entry* huge = entry(3, 2000, 600);
  EXPECT_FALSE(kx_form_store(huge));
  kx_form_entry_free(huge);
  EXPECT_NE(kx_form_find(key_of(2)), nullptr);
  EXPECT_EQ(kr_form_cache_entries(), 1);
}

TEST_F(FormCache, ARefusalIsAnEntryWithoutPixels) {
  ASSERT_EQ(kx_form_refuse(key_of(5)), 0);
  const kx_form_entry* e = kx_form_find(key_of(5));
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(kx_form_refused(e));
  ASSERT_TRUE(kx_form_store(entry(6, 3, 3)));
  EXPECT_FALSE(kx_form_refused(kx_form_find(key_of(6))));
  kr_form_cache_reset();
  EXPECT_EQ(kr_form_cache_entries(), 0);
  EXPECT_EQ(kr_form_cache_bytes(), 0u);
}

}  // namespace
