// The pattern colour that painting queries: setcolor in a Pattern space
// makes the library's colour a pattern colour whose handle is the pattern
// dictionary, painted (until patterns are) in the underlying colour of an
// uncoloured pattern; any other colour setting ends it.
#include <gtest/gtest.h>

#include "graphics/color.h"
#include "interp/errors.h"
#include "interp/stacks.h"
#include "kr_fixture.h"
#include "operators/op_color2.h"
#include "operators/op_gstate.h"

namespace {

using PatternColor = KrTest;

TEST_F(PatternColor, SetcolorInAPatternSpaceMakesAPatternColour) {
  // (No initialization file: no [ and ].)
  ASSERT_EQ(kr_test_run("{} settransfer /p mark /PaintType 2 >> def /Pattern /DeviceRGB 2 array astore setcolorspace"), 0);
  // The initial colour is the null pattern: a pattern colour of handle 0.
  EXPECT_TRUE(kr_color_is_pattern(current_gstate()));
  EXPECT_EQ(kr_currentpattern(current_gstate()), 0u);
  EXPECT_EQ(color2_current_pattern(), nullptr);
  ASSERT_EQ(kr_test_run("0 0 1 p setcolor p"), 0);
  const ref dict = *os_top;
  const ref* pattern = color2_current_pattern();
  ASSERT_NE(pattern, nullptr);
  EXPECT_EQ(pattern->value, dict.value);
  EXPECT_TRUE(kr_color_is_pattern(current_gstate()));
  EXPECT_EQ(kr_currentpattern(current_gstate()), dict.value);
  float rgb[3];
  kr_currentrgbcolor(current_gstate(), rgb);
  EXPECT_EQ(rgb[0], 0.0f);
  EXPECT_EQ(rgb[2], 1.0f);
  const color_state& s = current_gstate_refs()->color2;
  EXPECT_EQ(s.cs.family, cs_rgb);
  EXPECT_EQ(s.ncomps, 3);
  EXPECT_EQ(s.comps[2], 1.0f);
  // gsave keeps it, another colour ends it, grestore brings it back.
  ASSERT_EQ(kr_test_run("gsave 0.5 setgray"), 0);
  EXPECT_FALSE(kr_color_is_pattern(current_gstate()));
  EXPECT_EQ(kr_currentpattern(current_gstate()), 0u);
  EXPECT_EQ(color2_current_pattern(), nullptr);
  ASSERT_EQ(kr_test_run("grestore"), 0);
  ASSERT_NE(color2_current_pattern(), nullptr);
  EXPECT_EQ(kr_currentpattern(current_gstate()), dict.value);
  // A coloured pattern: no components, painted in a grey until patterns are.
  ASSERT_EQ(kr_test_run("mark /PaintType 1 >> dup setcolor"), 0);
  EXPECT_EQ(kr_currentpattern(current_gstate()), os_top->value);
  EXPECT_EQ(current_gstate_refs()->color2.ncomps, 0);
  EXPECT_EQ(kr_test_run("/Pattern setcolorspace 1 mark /PaintType 2 >> setcolor"), e_rangecheck);
}

}  // namespace
