// The process heap: block reuse, coalescing, refusal of oversized requests.
#include "interp/heap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Emptying the heap on both sides gives each test known block counts and lets it leave blocks
// behind.
struct HeapTest : ::testing::Test {
  void SetUp() override { heap_free_all(); }
  void TearDown() override { heap_free_all(); }
};

TEST_F(HeapTest, BlocksAreDistinctAlignedAndWritable) {
  std::vector<unsigned char*> v;
  // Every block is filled before the first one is checked, so an overlap would show as a foreign
  // byte. The fill value is the low byte of the block's size.
  for (unsigned n = 1; n < 3000; n += 37) {
    auto* p = static_cast<unsigned char*>(heap_alloc(n, 1, "test"));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    memset(p, static_cast<int>(n & 0xff), n);
    v.push_back(p);
  }
  unsigned n = 1;
  for (auto* p : v) {
    for (unsigned i = 0; i < n; i++) ASSERT_EQ(p[i], n & 0xff);
    n += 37;
  }
  EXPECT_EQ(heap_get_stats().blocks, v.size());
  n = 1;
  for (auto* p : v) {
    heap_free(p, n, 1, "test");
    n += 37;
  }
  EXPECT_EQ(heap_get_stats().blocks, 0u);
}

TEST_F(HeapTest, FreedSpaceIsReusedAndCoalesced) {
  void* a = heap_alloc(1000, 1, "a");
  void* b = heap_alloc(1000, 1, "b");
  void* c = heap_alloc(1000, 1, "c");
  // Keeps the three blocks away from the free top of the heap, so they can only merge with each
  // other.
  void* guard = heap_alloc(16, 1, "guard");
  heap_free(a, 1000, 1, "a");
  heap_free(b, 1000, 1, "b");
  heap_free(c, 1000, 1, "c");
  // The three neighbours merged: a request for their combined size fits where a was.
  void* big = heap_alloc(2900, 1, "big");
  EXPECT_EQ(big, a);
  heap_free(big, 2900, 1, "big");
  heap_free(guard, 16, 1, "guard");
  // Everything merged back into the top: the next block starts where a did.
  EXPECT_EQ(heap_alloc(10, 1, "x"), a);
}

TEST_F(HeapTest, OversizedRequestIsRefused) {
  testing::internal::CaptureStderr();
  // Both factors fit in 16 bits, but the product, 70000, does not.
  EXPECT_EQ(heap_alloc(35000, 2, "huge"), nullptr);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "krmisc(50): huge: malloc(35000,2) too large for size_t\n");
  EXPECT_NE(heap_alloc(65525, 1, "max"), nullptr);
}

TEST_F(HeapTest, UnknownBlockIsReportedAndIgnored) {
  char* p = static_cast<char*>(heap_alloc(64, 1, "p"));
  heap_free(p, 64, 1, "p");
  testing::internal::CaptureStderr();
  heap_free(p, 64, 1, "again");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("krmisc(118): again: free 0x"), std::string::npos);
  EXPECT_NE(err.find("(64,1) not found"), std::string::npos);
}

TEST_F(HeapTest, LimitAndFailureInjection) {
  size_t old = heap_set_limit(1 << 20);
  std::vector<void*> v;
  void* p;
  while ((p = heap_alloc(60000, 1, "fill")) != nullptr) v.push_back(p);
  // The limit of 1048576 bytes has room for 17 blocks of 60000; the bounds leave some play for
  // block overhead.
  EXPECT_LE(v.size(), 18u);
  EXPECT_GE(v.size(), 15u);
  // The limit is lifted first, so the null below comes from the injected failure and not from a
  // full heap.
  heap_set_limit(old);
  // The second request fails and uses up the injection, so the third succeeds.
  heap_fail_after(2);
  EXPECT_NE(heap_alloc(8, 1, "ok"), nullptr);
  EXPECT_EQ(heap_alloc(8, 1, "fails"), nullptr);
  EXPECT_NE(heap_alloc(8, 1, "ok again"), nullptr);
}

}  // namespace
