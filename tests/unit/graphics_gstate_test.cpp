// The graphics state: gsave/grestore chain, line parameters, dash phase,
// flatness.
#include <gtest/gtest.h>

#include "graphics/gstate.h"
#include "graphics_support.h"
#include "interp/errors.h"

namespace {

using namespace gfx_test;
using GraphicsState = GraphicsFixture;

// Exercises the graphics state through its public calls and then reads back both the getters and
// the raw fields. The fixture supplies st; kr_gsave pushes a copy onto the chain at st->saved, and
// kr_grestore brings the newest copy back. Later tests look at values derived from parameters,
// such as the miter tangent and the dash phase, and at failures that must leave the old setting in
// place. The last test uses no fixture, because it makes allocation itself fail.
TEST_F(GraphicsState, GsaveAndGrestoreRestoreParametersAndLevel) {
  ASSERT_EQ(kr_setlinewidth(st, 4), 0);
  ASSERT_EQ(kr_gsave(st), 0);
  EXPECT_EQ(st->level, 1);
  ASSERT_EQ(kr_setlinewidth(st, 9), 0);
  ASSERT_EQ(kr_setlinecap(st, 2), 0);
  ASSERT_EQ(kr_gsave(st), 0);
  ASSERT_EQ(kr_setlinejoin(st, 1), 0);
  EXPECT_EQ(st->level, 2);
  ASSERT_EQ(kr_grestore(st), 0);
  EXPECT_EQ(kr_currentlinewidth(st), 9);
  EXPECT_EQ(kr_currentlinejoin(st), 0);
  ASSERT_EQ(kr_grestore(st), 0);
  EXPECT_EQ(kr_currentlinewidth(st), 4);
  EXPECT_EQ(kr_currentlinecap(st), 0);
  // Restoring the bottom state saves a copy of it again.
  EXPECT_EQ(st->level, 1);
  ASSERT_NE(st->saved, nullptr);
  EXPECT_EQ(kr_currentlinewidth(st->saved), 4);
}

TEST_F(GraphicsState, GrestoreWithNothingSavedSaves) {
  ASSERT_EQ(st->saved, nullptr);
  ASSERT_EQ(kr_grestore(st), 0);
  EXPECT_EQ(st->level, 1);
  ASSERT_NE(st->saved, nullptr);
  // Level goes from 1 to 4 here, so kr_grestoreall has several states to unwind, not just one.
  for (int i = 0; i < 3; i++) ASSERT_EQ(kr_gsave(st), 0);
  ASSERT_EQ(kr_setlinewidth(st, 7), 0);
  ASSERT_EQ(kr_grestoreall(st), 0);
  EXPECT_EQ(st->level, 1);
  // The bottom copy was saved before the width became 7, so the initial width of 1 comes back.
  EXPECT_EQ(kr_currentlinewidth(st), 1);
  EXPECT_EQ(st->saved->saved, nullptr);
}

TEST_F(GraphicsState, SwapExchangesEverythingButTheChain) {
  kr_state* other = kr_state_alloc(counting_alloc, heap_free);
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(kr_gsave(st), 0);
  ASSERT_EQ(kr_setlinewidth(st, 5), 0);
  kr_state* chain = st->saved;
  kr_state_swap(st, other);
  EXPECT_EQ(kr_currentlinewidth(other), 5);
  EXPECT_EQ(kr_currentlinewidth(st), 1);
  // The saved link stays with its state; had it moved too, the gsave made on st would now belong
  // to other.
  EXPECT_EQ(st->saved, chain);
  EXPECT_EQ(other->saved, nullptr);
  kr_state_swap(st, other);
  EXPECT_EQ(kr_state_swap_saved(other, st), nullptr);
  // Each call returns the link it replaces: null first, then st. The second call also unhooks st,
  // so other no longer refers to the fixture's state when it is freed.
  EXPECT_EQ(kr_state_swap_saved(other, nullptr), st);
  kr_state_free(other);
}

TEST_F(GraphicsState, MiterLimitKeepsTheTangentOfTheLimitAngle) {
  // The expected value is tan(2 * asin(1 / limit)). For 10 that is tan(11.48 degrees) = 0.20306;
  // for 1.2 the angle passes 90 degrees and the tangent turns negative. At 1.4142 the angle is
  // practically 90 degrees, where the tangent has no bound, and 1000000 stands in for it.
  struct {
    double limit;
    float check;
  } cases[] = {{1.4142, 1000000.0f}, {10, 0.20306f}, {1, 0.0f}, {1.2, -2.36902f}};
  for (auto& c : cases) {
    ASSERT_EQ(kr_setmiterlimit(st, c.limit), 0);
    EXPECT_NEAR(st->line_params->miter_check, c.check, 1e-4) << c.limit;
  }
  EXPECT_EQ(kr_setmiterlimit(st, 0.99), e_rangecheck);
  // The rejected 0.99 leaves the limit of the last case in force.
  EXPECT_EQ(kr_currentmiterlimit(st), 1.2f);
}

TEST_F(GraphicsState, DashOffsetIsReducedToAStartingElement) {
  struct {
    std::vector<float> pattern;
    double offset;
    int index, ink;
    float left;
  } cases[] = {
      {{3, 5}, 11, 1, 0, 5},
      // An odd pattern repeats with the ink reversed: [4] is 4 on, 4 off, so
      // -1 is the last unit of the gap, and 9 in [6] three units into one.
      {{4}, -1, 0, 0, 1},
      {{6}, 9, 0, 0, 3},
      {{6}, 3, 0, 1, 3},
      // A zero-length first element at the phase is where the line starts.
      {{0, 8}, 0, 0, 1, 0},
      {{0, 8}, 8, 0, 1, 0},
      {{0, 8}, 4, 1, 0, 4},
      {{2, 1, 3}, 0, 0, 1, 2},
      {{2, 1, 3}, 2.5, 1, 0, 0.5f},
      // Rounding leaves the phase equal to the total (3 - 1e-9 is 3 in single
      // precision): the walk stops at the last element with nothing left.
      {{1, 2}, -1e-9, 1, 0, 0},
  };
  for (auto& c : cases) {
    // For {3, 5} and offset 11, the total is 8 and the phase 3: the first element is used up, so
    // the line starts in element 1, a gap, with 5 units left.
    ASSERT_EQ(kr_setdash(st, c.pattern.data(), uint16_t(c.pattern.size()), c.offset), 0);
    const kx_dash& d = st->line_params->dash;
    EXPECT_EQ(d.init_index, c.index) << c.offset;
    EXPECT_EQ(d.init_ink_on, c.ink) << c.offset;
    EXPECT_FLOAT_EQ(d.init_dist_left, c.left) << c.offset;
    // The offset reads back as it was given, not reduced: 11 stays 11 although the phase is 3.
    EXPECT_EQ(kr_currentdash_offset(st), float(c.offset));
    ASSERT_EQ(kr_currentdash_length(st), c.pattern.size());
    std::vector<float> back(c.pattern.size());
    kr_currentdash_pattern(st, back.data());
    EXPECT_EQ(back, c.pattern);
  }
}

TEST_F(GraphicsState, BadDashPatternsLeaveTheStateAlone) {
  float good[] = {2, 3};
  ASSERT_EQ(kr_setdash(st, good, 2, 1), 0);
  float negative[] = {2, -1}, zeros[] = {0, 0};
  EXPECT_EQ(kr_setdash(st, negative, 2, 0), e_rangecheck);
  // A pattern whose elements add up to zero could not advance along a line, so it is refused like
  // a negative element.
  EXPECT_EQ(kr_setdash(st, zeros, 2, 0), e_rangecheck);
  EXPECT_EQ(kr_currentdash_length(st), 2);
  EXPECT_EQ(kr_currentdash_offset(st), 1);
  // A null pattern with length 0 is valid, unlike the zero-sum one, and removes the dash.
  ASSERT_EQ(kr_setdash(st, nullptr, 0, 0), 0);
  EXPECT_EQ(st->line_params->dash.pattern, nullptr);
}

TEST_F(GraphicsState, FlatnessIsClampedAndSurvivesInitgraphics) {
  struct {
    double in;
    float out;
  } cases[] = {{0, 0.2f}, {0.1, 0.2f}, {3, 3}, {1000, 100}};
  for (auto& c : cases) {
    ASSERT_EQ(kr_setflat(st, c.in), 0);
    EXPECT_EQ(kr_currentflat(st), c.out);
  }
  ASSERT_EQ(kr_setlinewidth(st, 8), 0);
  ASSERT_EQ(kr_translate(st, 5, 5), 0);
  ASSERT_EQ(kr_initgraphics(st), 0);
  // The last case left 100, clamped from 1000; kr_initgraphics keeps it while resetting the width
  // and the CTM.
  EXPECT_EQ(kr_currentflat(st), 100);
  EXPECT_EQ(kr_currentlinewidth(st), 1);
  EXPECT_EQ(st->ctm.tx_fixed, 0);
}

TEST(GraphicsStateAlloc, ExhaustionGivesNullAndLeaksNothing) {
  size_t before = heap_get_stats().blocks;
  for (unsigned n = 1;; n++) {
    ASSERT_LT(n, 100u);
    alloc_calls = 0;
    heap_fail_after(n);
    kr_state* st = kr_state_alloc(counting_alloc, heap_free);
    heap_fail_after(0);
    // Fewer calls than n means the failing allocation was not reached, so this attempt had to
    // succeed and the loop can end.
    if (alloc_calls < n) {
      ASSERT_NE(st, nullptr);
      free_chain(st);
      break;
    }
    EXPECT_EQ(st, nullptr);
    EXPECT_EQ(heap_get_stats().blocks, before);
  }
  EXPECT_EQ(heap_get_stats().blocks, before);
}

}  // namespace
