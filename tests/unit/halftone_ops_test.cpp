// Halftone-screen operators on a bare interpreter: every sampling record
// and sample block is given back however the sampling ends (finished,
// exit, stop, an error inside the procedure or of the value), and a spot
// procedure that takes the execution stack's room away.
#include "interp/heap.h"
#include "ops_fixture.h"

namespace {

class HalftoneOps : public OpsTest {};

TEST_F(HalftoneOps, EverySamplingIsReleased) {
  const char* finish = "20 0 { pop pop 0 } setscreen";
  const char* endings[] = {
      "{ 20 0 { exit } setscreen } loop",
      "{ 20 0 { stop } setscreen } stopped",
      "{ 20 0 { pop pop 2 } setscreen } stopped",
      "{ 20 0 { pop pop /a } setscreen } stopped",
      "{ 20 0 { pop pop nosuchname } setscreen } stopped",
      // An abandoned sampling inside another one.
      "20 0 { pop pop { 30 0 { exit } setscreen } loop clear 0 } setscreen",
  };
  ASSERT_EQ(ps_eval(finish), "");
  const size_t blocks = kr_test_heap_blocks();
  for (const char* ending : endings) {
    for (int round = 0; round < 3; round++) {
      ps_eval(ending);
      ASSERT_EQ(ps_eval(finish), "") << ending;
      EXPECT_EQ(kr_test_heap_blocks(), blocks) << ending << " round " << round;
    }
  }
}

TEST_F(HalftoneOps, SpotProcedureRunsOutOfExecutionStack) {
  // Each sample nests one level deeper until the execution stack is full.
  EXPECT_EQ(ps_eval("/deep { 20 0 { pop pop deep } setscreen } def deep").substr(0, 18),
            "execstackoverflow:");
  ASSERT_EQ(ps_eval("20 0 { pop pop 0 } setscreen currentscreen pop pop pop"), "");
}

}  // namespace
