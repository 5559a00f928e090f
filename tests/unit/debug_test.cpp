// Debug printing of refs and stacks.
#include <gtest/gtest.h>

#include "diagnostics/debug.h"
#include "interp/dict.h"
#include "interp/opdef.h"
#include "interp/stacks.h"
#include "kr_fixture.h"

namespace {

using Debug = KrTest;

// Compares the debug printer's text by capturing the standard error around each call. Only one
// capture can be open at a time, so one_line closes its own before returning and the stack dump
// opens a separate one.
std::string one_line(const ref* r) {
  testing::internal::CaptureStderr();
  debug_print_ref(r);
  return testing::internal::GetCapturedStderr();
}

TEST_F(Debug, OneLineForms) {
  ref r;
  make_int(&r, 5);
  // The number in parentheses is hexadecimal and holds the type from bit 7 up: 0x280 >> 7 is 5,
  // which the dump below shows as 0x05.
  EXPECT_EQ(one_line(&r), "(280)int 5");
  make_bool(&r, true);
  EXPECT_EQ(one_line(&r), "(80)boolean 1");
  make_mark(&r);
  EXPECT_EQ(one_line(&r), "(300)mark");
  ref d;
  ASSERT_EQ(kr_test_run("10 dict dup /a 1 put dup /b 2 put dup /c 3 put"), 0);
  d = *os_top;
  std::string s = one_line(&d);
  // Three entries of ten; the address that follows varies, so only the start is compared.
  EXPECT_EQ(s.rfind("(138)dict(3/10)0x", 0), 0u) << s;
  EXPECT_EQ(one_line(find_operator("add")), "(940)type 0x12");
  EXPECT_EQ(one_line(find_operator("mul")), "(4c0)op(0x7:mul)0x7");
}

TEST_F(Debug, StackDump) {
  testing::internal::CaptureStderr();
  // An empty range prints nothing, not even the heading.
  debug_dump_refs(os_base, os_base, "Operand stack");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_EQ(kr_test_run("5 /add load (str) 1 array"), 0);
  testing::internal::CaptureStderr();
  // The end is exclusive while os_top points at the last operand, hence the + 1.
  debug_dump_refs(os_base, os_top + 1, "Operand stack");
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("Operand stack at 0x"), std::string::npos);
  EXPECT_NE(out.find(": 0x05 int  ----------- 0x0000 0x00000005 = 5\n"), std::string::npos) << out;
  EXPECT_NE(out.find(": 0x12 oper ------e---- 0x0001 0x00000001 = add\n"), std::string::npos) << out;
  EXPECT_NE(out.find(": 0x0c str  ---wrx----- 0x0003 0x"), std::string::npos) << out;
  EXPECT_NE(out.find(" = str\n"), std::string::npos) << out;
  // An array has no text form to show.
  EXPECT_EQ(out.find("nostringval"), std::string::npos) << out;
}

}  // namespace
