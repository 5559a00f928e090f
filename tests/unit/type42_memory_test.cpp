// Type 42 fonts when memory runs out: the n-th heap allocation fails, for
// every n from the first until building the font and showing two of its
// glyphs succeed.  FreeType runs on kr's heap, so its own allocations fail
// too (starting the library, opening the face, loading a glyph): each
// failure must be a PostScript error, VMerror for memory, with the
// interpreter left usable, and the faces it keeps must still serve.
#include "fonts/type42.h"
#include "interp/errors.h"
#include "interp/heap.h"
#include "operators/op_font.h"
#include "ops_fixture.h"

namespace {

class Type42Memory : public OpsTest {};

// A TrueType font of three glyphs (.notdef, a square 600 wide, a shape
// with a quadratic segment 700 wide), 1000 units per em, as the Type 42
// behaviour tests (tests/ps/font_type42.ps) write it.
const char* const truetype_hex =
    "000100000006004000020020676c7966000000000000006c000000d268656164000000000000014000000036686865610000"
    "00000000017800000024686d7478000000000000019c0000001a6c6f636100000000000001b8000000106d61787000000000"
    "000001c80000002000020032000001c202bc00030007000001010101010101010032000001900000fea2012c0000fed40000"
    "02bc0000fd44003200000258000000010000000001f401f400030000010101010000000001f40000000001f40000fe0c0001"
    "00000000025802580003000001010001000002580000fda80000000002580000000100000000019001900003000001000001"
    "000001900000fe700000000001900000ffff006400c8025802bc00030001006400c8000100640000012c012c000300000101"
    "01010064000000c800000000012c0000fed400000001000000010000000000005f0f3cf5000303e800000000000000000000"
    "0000000000000000000003200320000000080002000000000000000100000320ff3800000320000000000320000100000000"
    "00000000000000000000000601f400320258000002bc000001c200000320006401900032000000000000001c002d003e004f"
    "0058006900690001000000070040000800400008000200000000000000000000000000020001";

TEST_F(Type42Memory, EveryFailedAllocationIsAnErrorAndLeavesKrUsable) {
  const std::string setup =
      std::string("{} settransfer /w 1 setgray currentgscolor def /b 0 setgray currentgscolor def "
                  "[1 0 0 1 0 0] 64 16 [w b] makeimagedevice setdevice "
                  "/d 12 dict def d begin /FontType 42 def /FontMatrix [1 0 0 1 0 0] def /FontBBox [0 0 0 0] def "
                  "/Encoding 256 array def 0 1 255 { Encoding exch /.notdef put } for "
                  "Encoding 65 /square put Encoding 66 /curve put /CharStrings 4 dict def "
                  "CharStrings /.notdef 0 put CharStrings /square 1 put CharStrings /curve 2 put /sfnts [ <") +
      truetype_hex + "> ] def end";
  ASSERT_EQ(ps_eval(setup), "");
  const std::string use = "d dup length 1 add dict copy .buildfont 10 scalefont setfont 0 0 moveto (AB) show currentpoint pop";
  // The first allocation is the copy of the program text that ps_eval
  // runs; the whole of it takes fewer than 400.
  int failures = 0;
  for (unsigned n = 2; n <= 400; n++) {
    // With no face kept, FreeType is started and the face opened again.
    kr_type42_release(font_directory());
    heap_fail_after(n);
    const std::string got = ps_eval(use);
    heap_fail_after(0);
    if (got == "13.0") continue;
    failures++;
    // A graphics state that cannot be saved is limitcheck, as everywhere.
    EXPECT_TRUE(got.rfind("VMerror:", 0) == 0 || got.rfind("limitcheck:", 0) == 0) << n << ": " << got;
    // kr goes on: the face made (or not) under the failure serves the font.
    EXPECT_EQ(ps_eval(use), "13.0") << "after failing allocation " << n;
  }
  EXPECT_GT(failures, 50);
}

}  // namespace
