// Platform services: file-name rules, the clock, enumeration.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "interp/heap.h"
#include "platform/kp.h"

namespace {

// The concat string is what must go between a prefix and a name: nothing after "dir/", which
// already ends in a slash, and "/" after "dir" or an empty prefix.
TEST(Platform, FileNameRules) {
  EXPECT_TRUE(kp_file_name_is_absolute("/x", 2));
  EXPECT_FALSE(kp_file_name_is_absolute("x", 1));
  EXPECT_FALSE(kp_file_name_is_absolute("", 0));
  EXPECT_STREQ(kp_file_name_concat_string("dir/", 4), "");
  EXPECT_STREQ(kp_file_name_concat_string("dir", 3), "/");
  EXPECT_STREQ(kp_file_name_concat_string("", 0), "/");
}

TEST(Platform, ClockCountsMilliseconds) {
  int32_t a[2], b[2];
  kp_get_clock(a);
  usleep(200000);
  kp_get_clock(b);
  // The clock is a day count and the milliseconds within that day, so the day difference is needed
  // when midnight falls during the sleep: from {d, 86399900} to {d+1, 100} gives 86400000 -
  // 86399800 = 200.
  int64_t ms = (int64_t(b[0]) - a[0]) * 86400000 + (b[1] - a[1]);
  // The bounds are loose around the 200 ms sleep, so a coarse clock or a busy machine does not
  // fail the test.
  EXPECT_GE(ms, 150);
  EXPECT_LE(ms, 2000);
  EXPECT_GE(a[1], 0);
  EXPECT_LT(a[1], 86400000);
}

// File names follow the rules of stringmatch (one matcher serves both).
TEST(Platform, WildcardsFollowTheStringmatchRules) {
  struct {
    const char* pattern;
    const char* text;
    bool match;
  } cases[] = {
      {"a?c", "abc", true},   {"a?c", "ac", false},     {"*", "", true},
      {"*.ps", "x.ps", true}, {"*.ps", "x.psx", true},  // a match of a prefix is a match
      {"*.ps", "A.PS", false}, {"a\\", "abc", true},     // a lone backslash at the end
      {"a\\*", "a*", true},  {"a\\*", "ab", false},    {"", "anything", true},
  };
  for (auto& c : cases) {
    EXPECT_EQ(kp_pattern_match(reinterpret_cast<const uint8_t*>(c.text), static_cast<unsigned>(strlen(c.text)),
                               reinterpret_cast<const uint8_t*>(c.pattern), static_cast<unsigned>(strlen(c.pattern))),
              c.match)
        << c.pattern << " " << c.text;
  }
}

TEST(Platform, EnumerationListsOrdinaryFilesAndReleasesItself) {
  // Start from an empty heap, so that a count of 0 blocks below proves the enumerator freed its
  // own.
  heap_free_all();
  char dir[] = "/tmp/kr_enum_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string d = dir;
  for (const char* n : {"one.ps", "two.PS", "three.txt"}) fclose(fopen((d + "/" + n).c_str(), "w"));
  // A directory whose name fits the pattern: only its type can keep it out of the result, as only
  // case keeps out two.PS.
  ASSERT_EQ(system(("mkdir " + d + "/sub.ps").c_str()), 0);
  std::string pattern = d + "/*.ps";
  kp_enumeration* e = kp_enumerate_files_init(pattern.c_str(), static_cast<unsigned>(pattern.size()), heap_alloc, heap_free);
  ASSERT_NE(e, nullptr);
  std::set<std::string> seen;
  char buf[300];
  int n;
  while ((n = kp_enumerate_files_next(e, buf, sizeof buf)) >= 0) seen.insert(std::string(buf, n));
  EXPECT_EQ(seen, (std::set<std::string>{d + "/one.ps"}));
  EXPECT_EQ(heap_get_stats().blocks, 0u);  // released at the end
  std::string none = d + "/*.nothing";
  e = kp_enumerate_files_init(none.c_str(), static_cast<unsigned>(none.size()), heap_alloc, heap_free);
  // With no match the first call already ends the enumeration and releases it, so e must not be
  // used again.
  EXPECT_EQ(kp_enumerate_files_next(e, buf, sizeof buf), -1);
  EXPECT_EQ(heap_get_stats().blocks, 0u);
  ASSERT_EQ(system(("rm -rf " + d).c_str()), 0);
}

}  // namespace
