// Colour operators on a bare interpreter (no initialization file): the
// transfer procedures start as nulls, the remap renders the transferred
// colour into the device colour while the colour read back stays as set,
// and an execution stack too full for the remap.
#include "devices/device_manage.h"
#include "graphics/color.h"
#include "graphics/gstate.h"
#include "interp/errors.h"
#include "interp/opdef.h"
#include "interp/stacks.h"
#include "operators/op_gstate.h"
#include "ops_fixture.h"

namespace {

class ColorOps : public OpsTest {};

TEST_F(ColorOps, BeforeAnyTransferIsSetTheColourIsSetButItsRemapFails) {
  // The null transfer reaches the continuation as data, above the gray
  // that it should have transferred.
  EXPECT_EQ(ps_eval("0.5 setgray"), "typecheck: 0.499992 null");
  EXPECT_EQ(ps_eval("currentgray currenttransfer"), "0.5 null");
  EXPECT_EQ(ps_eval("{} settransfer 0.5 setgray currentgray"), "0.5");
}

TEST_F(ColorOps, OperandErrorsLeaveTheStackAndTheColour) {
  const ps_case cases[] = {
      {"{} settransfer 0.25 setgray (a) setgray", "typecheck: (a)"},
      {"1 2 (c) setrgbcolor", "typecheck: 1 2 (c)"},
      {"1 2 sethsbcolor", "stackunderflow: 1 2"},
      {"5 setgscolor", "typecheck: 5"},
      {"(x) settransfer", "typecheck: (x)"},
      {"[1] settransfer", "invalidaccess: [1]"},
      {"{} .ro settransfer currenttransfer", "{}"},
      {"{} .pack settransfer currenttransfer", "{}"},
      {"(r) {} {} {} setcolortransfer", "typecheck: (r) {} {} {}"},
      {"{} {} {} setcolortransfer", "stackunderflow: {} {} {}"},
      {"currentgray", "0.25"},
  };
  check(cases);
}

// The device colour after a remap is the rendering of the transferred
// colour, the colour itself is the one set.
TEST_F(ColorOps, TheDeviceColourIsTheTransferredRendering) {
  ASSERT_EQ(ps_eval("{} settransfer /w 1 setgray currentgscolor def /b 0 setgray currentgscolor def "
                    "[1 0 0 1 0 0] 16 16 [w b] makeimagedevice setdevice"),
            "");
  kr_state* st = current_gstate();
  device_color expected;
  color transferred;
  kx_color_set_gray(&transferred, 0.75);
  kx_render_color(&transferred, &expected, st);
  ASSERT_NE(expected.ht_level, 0);  // a halftone, so the levels tell
  EXPECT_EQ(ps_eval("{ 1 exch sub } settransfer 0.25 setgray currentgray"), "0.25");
  EXPECT_EQ(st->dev_color->color0, expected.color0);
  EXPECT_EQ(st->dev_color->color1, expected.color1);
  EXPECT_EQ(st->dev_color->ht_level, expected.ht_level);
  // gsave/grestore bring back the transfer procedure with the colour.
  EXPECT_EQ(ps_eval("gsave {} settransfer 0.25 setgray grestore currenttransfer"), "{1 exch sub}");
  EXPECT_EQ(st->dev_color->ht_level, expected.ht_level);
}

// With no room for the remap the colour is set, rendered untransferred,
// and the setter reports execstackoverflow.
TEST_F(ColorOps, AnExecutionStackTooFullForTheRemap) {
  ASSERT_EQ(ps_eval("{ 1 exch sub } settransfer 0 setgray 0.75"), "0.75");
  const ref* setgray = find_operator("setgray");
  ASSERT_NE(setgray, nullptr);
  ref* saved_top = es_top;
  es_top = es_limit - 2;
  int code = op_proc_of(setgray)(os_top);
  es_top = saved_top;
  EXPECT_EQ(code, e_execstackoverflow);
  EXPECT_EQ(ps_eval("currentgray"), "0.75");
}

}  // namespace
