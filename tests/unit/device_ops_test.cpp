// Device operators on a bare interpreter: the null device at start-up,
// matrices written by deviceparams under save and restore, memory
// shortage while making devices, and the current device across restore.
#include "devices/device_manage.h"
#include "graphics/gstate.h"
#include "interp/errors.h"
#include "interp/heap.h"
#include "interp/kr.h"
#include "interp/opdef.h"
#include "interp/stacks.h"
#include "operators/op_gstate.h"
#include "ops_fixture.h"

namespace {

class DeviceOps : public OpsTest {
 protected:
  void SetUp() override {
    OpsTest::SetUp();
    ASSERT_EQ(ps_eval("{} settransfer /w 1 setgray currentgscolor def /b 0 setgray currentgscolor def"), "");
  }
};

TEST_F(DeviceOps, StartUpSelectsTheNullDeviceAndInstallsTheHooks) {
  EXPECT_EQ(kr_currentdevice(current_gstate()), kr_null_device());
  EXPECT_EQ(ps_eval("currentdevice devicename"), "(null)");
  EXPECT_NE(kr_hooks.flushpage, nullptr);
  EXPECT_NE(kr_hooks.close_devices, nullptr);
}

TEST_F(DeviceOps, DeviceparamsRecordsTheMatrixForRestore) {
  const ps_case cases[] = {
      {"/m [1 2 3 4 5 6] def /s save def "
       "[2 0 0 2 0 0] 4 4 null makeimagedevice m deviceparams pop pop pop pop s restore m",
       "[1 2 3 4 5 6]"},
      {"[2 0 0 2 0 0] 4 4 null makeimagedevice m deviceparams pop pop pop pop m", "[2.0 0.0 0.0 2.0 0.0 0.0]"},
      {"/s save def [3 0 0 3 0 0] 4 4 null makeimagedevice m deviceparams pop pop pop pop s restore m",
       "[2.0 0.0 0.0 2.0 0.0 0.0]"},
  };
  check(cases);
}

TEST_F(DeviceOps, MemoryShortageLeavesTheOperands) {
  // The bitmap is a block of its own: its allocation is the one that fails.
  for (const char* program : {"[1 0 0 1 0 0] 3000 100 [w b] makeimagedevice",
                              "[1 0 0 1 0 0] 2000 8 null makeimagedevice"}) {
    kr_test_clear();
    ASSERT_EQ(kr_test_run(std::string(program).substr(0, std::string(program).rfind(' '))), 0);
    const std::string before = kr_test_stack();
    const ref* op = find_operator("makeimagedevice");
    ASSERT_NE(op, nullptr);
    // A failure the allocator absorbs (a smaller VM chunk instead of the
    // usual one) lets the operator succeed: then fail one allocation later.
    int code = 0;
    for (unsigned n = 1; n <= 4; n++) {
      kr_test_clear();
      ASSERT_EQ(kr_test_run(std::string(program).substr(0, std::string(program).rfind(' '))), 0);
      heap_fail_after(n);
      code = op_proc_of(op)(os_top);
      heap_fail_after(0);
      if (code != 0) break;
    }
    EXPECT_EQ(code, e_VMerror) << program;
    EXPECT_EQ(kr_test_stack(), before) << program;
    EXPECT_EQ(ps_eval(program), "-type16-") << program;
  }
}

TEST_F(DeviceOps, RestoreBringsBackTheDeviceOfTheSave) {
  ASSERT_EQ(ps_eval("/d [1 0 0 1 0 0] 8 8 [w b] makeimagedevice def d setdevice"), "");
  device* before = kr_currentdevice(current_gstate());
  EXPECT_EQ(ps_eval("/s save def [1 0 0 1 0 0] 16 16 null makeimagedevice setdevice currentdevice devicename"),
            "(image(24))");
  EXPECT_EQ(ps_eval("s restore currentdevice devicename"), "(image(mono))");
  EXPECT_EQ(kr_currentdevice(current_gstate()), before);
  // The device of the save draws again.
  EXPECT_EQ(ps_eval("0 setgray 0 0 moveto 8 0 lineto 8 8 lineto 0 8 lineto closepath fill "
                    "d 0 1 string copyscanlines 0 get"),
            "255");
}

}  // namespace
