// Differential test of the clip mask on whole pages: seeded random pages of
// fills, strokes (dashed, thin, wide), images, image masks and text, drawn
// through random complex clipping regions (scribbles under either rule, two
// stacked layers, text outlines, edges reaching far off the page) on memory
// devices of every depth, rendered with the mask forced on and forced off
// and compared byte for byte.  The interpreter runs in this process with its initialization
// file, so the pages go through the real operators.  Points are random
// reals under a skewed device matrix, so no pixel centre lies exactly on
// an edge (where the merged sweep's answer depends on what else is swept).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "graphics/clip_mask.h"
#include "interp/exec.h"
#include "interp/heap.h"
#include "interp/kr.h"
#include "interp/stacks.h"

namespace {

// The page: SEED and DEPTH are defined in front of it, OUT names the file.
const char* const page = R"PS(
save
SEED srand
/R { rand 1000003 mod 1000003 div } bind def
/U { 1 index sub R mul add } bind def
/I { R mul cvi } bind def
/white 1 setgray currentgscolor def /black 0 setgray currentgscolor def
/size DEPTH 1 eq { 160 } { DEPTH 8 eq { 200 } { 140 } ifelse } ifelse def
[0.7313 0.0211 -0.0173 -0.6987 2.31 size 0.9 mul]
size size
DEPTH 1 eq { [white black] } if
DEPTH 8 eq { [ 0 1 255 { 255 div setgray currentgscolor } for ] } if
DEPTH 24 eq { null } if
makeimagedevice /dev exch def
gsave dev setdevice
/W size 1.3 mul def
/P { -10 W 10 add U } bind def
/scribble { newpath P P moveto 1 sub { P P lineto } repeat closepath } bind def
/colour {
  DEPTH 24 eq { R R R setrgbcolor } { R setgray } ifelse
} bind def
/Times-Roman findfont /F exch def
% The region.
5 I
dup 0 eq { 300 I 40 add scribble clip } if
dup 1 eq { 300 I 40 add scribble eoclip } if
dup 2 eq { 120 I 20 add scribble eoclip 120 I 20 add scribble clip } if
dup 3 eq {
  newpath 5 P moveto F W 0.55 mul scalefont setfont (KrgW) true charpath
  60 scribble eoclip
} if
dup 4 eq { newpath P P moveto 150 { P 400 mul W 200 mul sub P 400 mul W 200 mul sub lineto P P lineto } repeat
           closepath eoclip } if
pop newpath
% The drawing.
14 {
  colour
  6 I
  dup 0 eq { newpath P P moveto 8 I 3 add { P P lineto } repeat P P P P P P curveto closepath
             R 0.5 lt { fill } { eofill } ifelse } if
  dup 1 eq { 6 R mul setlinewidth 3 I setlinecap 3 I setlinejoin
             R 0.5 lt { [ 1 8 U 1 5 U ] 3 R mul setdash } { [] 0 setdash } ifelse
             newpath P P moveto 10 I 2 add { P P lineto } repeat R 0.5 lt { closepath } if stroke } if
  dup 2 eq { 0 setlinewidth [] 0 setdash newpath P P moveto 12 { P P lineto } repeat stroke } if
  dup 3 eq { gsave P P translate 360 R mul rotate 10 50 U 10 50 U scale
             6 5 8 [6 0 0 5 0 0] 30 string dup 0 1 29 { 256 I put dup } for pop image grestore } if
  dup 4 eq { gsave P P translate 360 R mul rotate 10 60 U 10 40 U scale
             16 8 R 0.5 lt [16 0 0 8 0 0] 16 string dup 0 1 15 { 256 I put dup } for pop imagemask grestore } if
  dup 5 eq { F 6 36 U scalefont setfont P P moveto (Kerning Qg) show } if
  pop
} repeat
OUT (w) file dup dev writeppmfile closefile
grestore
restore
)PS";

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void run_text(const std::string& text) {
  auto* copy = static_cast<char*>(heap_alloc(static_cast<unsigned>(text.size()), 1, "test page"));
  ASSERT_NE(copy, nullptr);
  memcpy(copy, text.data(), text.size());
  ref r;
  make_string(&r, ta_string_exec_ro, static_cast<uint16_t>(text.size()), copy);
  (void)exec_object(&r, 1);
  heap_free(copy, static_cast<unsigned>(text.size()), 1, "test page");
}

struct ClipMaskPages : ::testing::Test {
  std::string dir;
  void SetUp() override {
    char t[] = "/tmp/kr_mask_XXXXXX";
    ASSERT_NE(mkdtemp(t), nullptr);
    dir = t;
    setenv("KR_LIB", KR_SOURCE_DIR "/lib", 1);
    kr_reset();
    init_stage2();
    ASSERT_TRUE(init_stage2_done());
    run_text("/Times-Roman findfont pop");  // loaded once, outside the pages' save
  }
  void TearDown() override {
    kx_clip_mask_set_policy(0);
    unsetenv("KR_LIB");
    (void)system(("rm -rf " + dir).c_str());
  }
  // The page's dump for a seed, depth and policy ("" when it was not written).
  std::string render(int seed, int depth, int policy) {
    kx_clip_mask_set_policy(policy);
    const std::string out = dir + "/page.ppm";
    unlink(out.c_str());
    run_text("/SEED " + std::to_string(seed) + " def /DEPTH " + std::to_string(depth) + " def /OUT (" + out + ") def" +
             page);
    return read_file(out);
  }
};

TEST_F(ClipMaskPages, PagesAreTheSameWithAndWithoutTheMask) {
  for (int depth : {1, 8, 24})
    for (int seed = 1; seed <= 20; seed++) {
      const unsigned built = kx_clip_mask_builds();
      const std::string merged = render(seed, depth, -1);
      EXPECT_EQ(kx_clip_mask_builds(), built);
      const std::string masked = render(seed, depth, 1);
      EXPECT_GT(kx_clip_mask_builds(), built) << "seed " << seed << ", depth " << depth;
      const std::string automatic = render(seed, depth, 0);
      ASSERT_GT(merged.size(), 100u) << "seed " << seed << ", depth " << depth;
      EXPECT_TRUE(merged == masked) << "seed " << seed << ", depth " << depth;
      EXPECT_TRUE(merged == automatic) << "seed " << seed << ", depth " << depth;
    }
}

}  // namespace
