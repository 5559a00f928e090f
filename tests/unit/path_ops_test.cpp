// Path operators: construction with its operand checks, the tangent arcs,
// pathbbox (after arcs, through a rotated CTM), the path queries, clipping
// on a page device (nested clips, gsave and save), and pathforall: every
// segment kind, exit, errors and stack overflow inside the procedures,
// and the release of every enumerator however the enumeration ends.
#include "graphics_support.h"
#include "interp/errors.h"
#include "interp/heap.h"
#include "interp/opdef.h"
#include "interp/stacks.h"
#include "operators/op_gstate.h"
#include "ops_fixture.h"

namespace {

// A fresh path under the identity CTM, whatever the device.
const std::string fresh = "initgraphics [1 0 0 1 0 0] setmatrix ";
// Marks each segment with its kind.
const std::string each_kind = " {(m)} {(l)} {(c)} {(z)} pathforall";

class PathOps : public OpsTest {
 protected:
  template <size_t N>
  void check_from_scratch(const ps_case (&cases)[N]) {
    for (const ps_case& c : cases) EXPECT_EQ(ps_eval(fresh + c.program), c.expected) << c.program;
  }
};

TEST_F(PathOps, Construction) {
  const ps_case cases[] = {
      {"currentpoint", "nocurrentpoint:"},
      {"1 2 moveto currentpoint", "1.0 2.0"},
      {"1 2 moveto 3 4 moveto currentpoint", "3.0 4.0"},
      {"10 20 moveto 5 5 rmoveto currentpoint", "15.0 25.0"},
      {"10 20 moveto 5 5 rlineto currentpoint", "15.0 25.0"},
      {"100 100 moveto 10 0 20 0 30 0 rcurveto currentpoint", "130.0 100.0"},
      {"0 0 moveto 1 2 3 4 5 6 curveto currentpoint", "5.0 6.0"},
      {"0 0 moveto 1 1 lineto closepath currentpoint", "0.0 0.0"},
      {"closepath", ""},
      {"1 2 moveto newpath currentpoint", "nocurrentpoint:"},
      // Points are kept in device space and come back through the CTM.
      {"2 2 scale 1 2 moveto currentpoint", "1.0 2.0"},
      {"1 2 moveto 2 2 scale currentpoint", "0.5 1.0"},
      {"1 2 moveto [0 0 0 0 0 0] setmatrix currentpoint", "undefinedresult:"},
      // Without a current point.
      {"1 2 lineto", "nocurrentpoint: 1 2"},
      {"1 2 rlineto", "nocurrentpoint: 1 2"},
      {"1 2 rmoveto", "nocurrentpoint: 1 2"},
      {"1 2 3 4 5 6 curveto", "nocurrentpoint: 1 2 3 4 5 6"},
      {"1 2 3 4 5 6 rcurveto", "nocurrentpoint: 1 2 3 4 5 6"},
      // Numbers: the top operand is tested first; too few is stackunderflow.
      {"(a) 1 moveto", "typecheck: (a) 1"},
      {"1 (a) lineto", "typecheck: 1 (a)"},
      {"(a) 2 3 4 5 6 curveto", "typecheck: (a) 2 3 4 5 6"},
      {"/a 2 3 4 5 arc", "typecheck: /a 2 3 4 5"},
      {"1 moveto", "stackunderflow: 1"},
      {"1 2 3 4 5 curveto", "stackunderflow: 1 2 3 4 5"},
      {"1 2 3 4 arcn", "stackunderflow: 1 2 3 4"},
  };
  check_from_scratch(cases);
}

TEST_F(PathOps, Arcs) {
  const ps_case cases[] = {
      {"0 0 10 0 90 arc currentpoint", "0.0 10.0"},
      {"0 0 10 90 0 arcn currentpoint", "10.0 0.0"},
      {"0 0 -1 0 90 arc", "rangecheck: 0 0 -1 0 90"},
      {"0 0 -1 0 90 arcn", "rangecheck: 0 0 -1 0 90"},
      // arcto leaves the tangent points in place of its five operands.
      {"0 0 moveto 10 0 10 10 5 arcto", "5.0 0.0 10.0 5.0"},
      {"0 0 moveto 10 0 10 10 5 arcto pop pop pop pop currentpoint", "10.0 5.0"},
      {"0 0 moveto 10 0 10 10 5 arct currentpoint", "10.0 5.0"},
      // Collinear points: a line to the corner, reported twice.
      {"0 0 moveto 10 0 20 0 5 arcto", "10.0 0.0 10.0 0.0"},
      {"10 0 10 10 5 arcto", "nocurrentpoint: 10 0 10 10 5"},
      {"0 0 moveto 10 0 10 10 -1 arcto", "undefinedresult: 10 0 10 10 -1"},
      {"0 0 moveto 10 0 10 10 -1 arct", "undefinedresult: 10 0 10 10 -1"},
      {"0 0 moveto 10 0 10 10 (r) arcto", "typecheck: 10 0 10 10 (r)"},
      {"0 0 moveto 0 10 10 5 arcto", "stackunderflow: 0 10 10 5"},
  };
  check_from_scratch(cases);
}

TEST_F(PathOps, Pathbbox) {
  const ps_case cases[] = {
      {"pathbbox", "nocurrentpoint:"},
      {"3 4 moveto pathbbox", "3.0 4.0 3.0 4.0"},
      {"0 0 moveto 10 20 lineto -5 3 lineto pathbbox", "-5.0 0.0 10.0 20.0"},
      // Arcs: the box covers the curves' control points.
      {"0 0 moveto 0 0 10 0 90 arc pathbbox", "0.0 0.0 10.0 10.0"},
      {"0 0 10 0 360 arc pathbbox", "-10.0 -10.0 10.0 10.0"},
      {"0 0 10 180 270 arc pathbbox", "-10.0 -10.0 0.0 0.0"},
      {"0 0 moveto 10 0 10 10 5 arct pathbbox", "0.0 0.0 10.0 5.0"},
      // The box is taken in device space and mapped back.
      {"90 rotate 0 0 moveto 10 20 lineto pathbbox", "0.0 0.0 10.0 20.0"},
      {"2 2 scale 0 0 moveto 10 20 lineto pathbbox", "0.0 0.0 10.0 20.0"},
  };
  check_from_scratch(cases);
}

TEST_F(PathOps, FlattenReverseStrokepath) {
  const ps_case cases[] = {
      {"0 0 moveto 10 10 20 10 30 0 curveto flattenpath pathbbox", "0.0 0.0 30.0 7.5"},
      {"2 setlinewidth 0 0 moveto 10 0 lineto strokepath pathbbox", "0.0 -1.0 10.0 1.0"},
      {"strokepath pathbbox", "nocurrentpoint:"},
  };
  check_from_scratch(cases);
  // flattenpath leaves only lines; reversepath walks each subpath backwards.
  std::string flat = ps_eval(fresh + "0 0 moveto 0 0 100 0 90 arc flattenpath" + each_kind);
  EXPECT_EQ(flat.find("(c)"), std::string::npos) << flat;
  EXPECT_NE(flat.find("(l)"), std::string::npos) << flat;
  EXPECT_EQ(ps_eval(fresh + "0 0 moveto 1 0 lineto 1 1 lineto reversepath" + each_kind),
            "1.0 1.0 (m) 1.0 0.0 (l) 0.0 0.0 (l)");
}

TEST_F(PathOps, PathforallCallsOneProcedurePerSegment) {
  EXPECT_EQ(ps_eval(fresh + "1 2 moveto 3 4 lineto 5 6 7 8 9 10 curveto closepath 11 12 lineto" + each_kind),
            "1.0 2.0 (m) 3.0 4.0 (l) 5.0 6.0 7.0 8.0 9.0 10.0 (c) (z) 1.0 2.0 (m) 11.0 12.0 (l)");
  EXPECT_EQ(ps_eval(fresh + "newpath" + each_kind), "");
  // The points are in user space, through the CTM of each step.
  EXPECT_EQ(ps_eval(fresh + "2 2 scale 1 2 moveto 3 4 lineto" + each_kind), "1.0 2.0 (m) 3.0 4.0 (l)");
  EXPECT_EQ(ps_eval(fresh + "0 0 moveto 10 20 lineto {pop pop 2 2 scale} {} {} {} pathforall"), "5.0 10.0");
  // The procedures may change the path: the enumeration goes on over the
  // path as it was.
  EXPECT_EQ(ps_eval(fresh + "0 0 moveto 1 1 lineto {pop pop newpath} {(l)} {} {} pathforall pathbbox"),
            "nocurrentpoint: 1.0 1.0 (l)");
  // The operands are executed whatever they are.
  EXPECT_EQ(ps_eval(fresh + "0 0 moveto 1 1 lineto 1 2 3 4 pathforall"), "0.0 0.0 1 1.0 1.0 2");
  // Nested enumerations.
  EXPECT_EQ(ps_eval(fresh + "0 0 moveto 1 1 lineto {pop pop {pop pop (im)} {pop pop (il)} {} {} "
                            "pathforall (m)} {pop pop (l)} {} {} pathforall"),
            "(im) (il) (m) (l)");
  EXPECT_EQ(ps_eval("{} {} {} pathforall"), "stackunderflow: {} {} {}");
  EXPECT_EQ(ps_eval("pathforall"), "stackunderflow:");
}

TEST_F(PathOps, PathforallExitAndErrors) {
  const std::string path = fresh + "0 0 moveto 1 1 lineto 2 2 lineto ";
  EXPECT_EQ(ps_eval(path + "{pop pop (m)} {pop pop (l) exit} {(c)} {(z)} pathforall (after)"),
            "(m) (l) (after)");
  // exit in a nested enumeration ends the inner one only.
  EXPECT_EQ(ps_eval(path + "{pop pop {pop pop exit} {} {} {} pathforall (m)} {pop pop (l)} {} {} pathforall"),
            "(m) (l) (l)");
  // exit leaves the execution stack as it was.
  EXPECT_EQ(ps_eval(path + "countexecstack {pop pop exit} {} {} {} pathforall countexecstack eq"), "true");
  // An error inside a procedure, and one from the enumeration itself (a
  // singular CTM set by a procedure).
  EXPECT_EQ(ps_eval(path + "{pop pop 1 (a) add} {pop pop} {} {} pathforall"), "typecheck: 1 (a)");
  EXPECT_EQ(ps_eval(path + "{pop pop [0 0 0 0 0 0] setmatrix} {pop pop} {} {} pathforall"),
            "undefinedresult:");
}

TEST_F(PathOps, PathforallStackLimits) {
  ASSERT_EQ(ps_eval(fresh + "0 0 moveto 1 1 lineto"), "");
  // Two slots for the line point after the move procedure left 16 values.
  kr_test_clear();
  ps_fill_stack(os_size - 20);
  EXPECT_EQ(kr_test_run("{pop pop 18 {0} repeat} {pop pop} {} {} pathforall"), 0);
  EXPECT_EQ(os_count(), os_size - 20 + 18);
  kr_test_clear();
  ps_fill_stack(os_size - 20);
  EXPECT_EQ(
      ps_continue("{pop pop 19 {0} repeat} {pop pop} {} {} pathforall").rfind("stackoverflow: 0 1 2", 0), 0u);
  // Room for eight execution-stack entries.
  const ref* pathforall = find_operator("pathforall");
  ASSERT_NE(pathforall, nullptr);
  kr_test_clear();
  ASSERT_EQ(kr_test_run("{} {} {} {}"), 0);
  ref* es_before = es_top;
  es_top = es_limit - 7;
  EXPECT_EQ(op_proc_of(pathforall)(os_top), e_execstackoverflow);
  EXPECT_EQ(os_count(), 4);
  EXPECT_EQ(es_top, es_limit - 7);
  es_top = es_before;
}

TEST_F(PathOps, EveryEnumeratorIsReleased) {
  const std::string path = fresh + "newpath 0 0 moveto 1 1 lineto 2 2 3 3 4 4 curveto closepath ";
  const std::string full = path + "{pop pop} {pop pop} {6 {pop} repeat} {} pathforall";
  ASSERT_EQ(ps_eval(full), "");
  size_t blocks = kr_test_heap_blocks();
  ASSERT_EQ(ps_eval(full), "");
  EXPECT_EQ(kr_test_heap_blocks(), blocks) << "normal end";
  // Abandoned enumerations: one cut away by exit or stop is released at
  // once, one an error leaves behind by the next pathforall.
  const struct {
    const char* text;
    bool at_once;
  } abandon[] = {
      {"{pop pop exit} {} {} {} pathforall", true},
      {"{pop pop {pop pop exit} {} {} {} pathforall} {pop pop exit} {} {} pathforall", true},
      {"{pop pop 1 (a) add} {} {} {} pathforall", false},
      {"{pop pop [0 0 0 0 0 0] setmatrix} {} {} {} pathforall", false},
      {"{pop pop (x) 5 1 put} {} {} {} pathforall", false},
      {"{ {pop pop stop} {} {} {} pathforall } stopped pop", true},
  };
  for (const auto& a : abandon) {
    ps_eval(path + a.text);
    if (a.at_once)
      EXPECT_EQ(kr_test_heap_blocks(), blocks) << a.text;
    else
      EXPECT_GT(kr_test_heap_blocks(), blocks) << a.text;
    ASSERT_EQ(ps_eval(full), "") << a.text;
    EXPECT_EQ(kr_test_heap_blocks(), blocks) << a.text;
  }
  // The stack-overflow case.
  kr_test_clear();
  ps_fill_stack(os_size - 10);
  EXPECT_EQ(ps_continue(path + "{pop pop 9 {0} repeat} {} {} {} pathforall").rfind("stackoverflow: 0 1 2", 0),
            0u);
  ASSERT_EQ(ps_eval(full), "");
  EXPECT_EQ(kr_test_heap_blocks(), blocks);
}

// Clipping needs a page: a 612 x 792 device at 72 pixels per inch, whose
// initial matrix is the identity.
class PathOpsClip : public PathOps {
 protected:
  gfx_test::test_device page = gfx_test::make_device(612, 792, 72, gfx_test::orientation::upright);
  void SetUp() override {
    PathOps::SetUp();
    gfx_test::install_device(current_gstate(), &page);
  }
};

TEST_F(PathOpsClip, ClipIntersectsWithTheRegion) {
  const char* rect_a = "newpath 10 10 moveto 100 10 lineto 100 200 lineto 10 200 lineto closepath ";
  const char* rect_b = "newpath 50 -20 moveto 300 -20 lineto 300 150 lineto 50 150 lineto closepath ";
  const std::string a = rect_a, b = rect_b;
  EXPECT_EQ(ps_eval(fresh + "clippath pathbbox"), "0.0 0.0 612.0 792.0");
  EXPECT_EQ(ps_eval(fresh + a + "clip newpath clippath pathbbox"), "10.0 10.0 100.0 200.0");
  EXPECT_EQ(ps_eval("initclip clippath pathbbox"), "0.0 0.0 612.0 792.0");
  // clip keeps the current path.
  EXPECT_EQ(ps_eval(fresh + a + "100 250 lineto clip pathbbox"), "10.0 10.0 100.0 250.0");
  EXPECT_EQ(ps_eval(fresh + a + "clip " + b + "clip newpath clippath pathbbox"), "50.0 10.0 100.0 150.0");
  EXPECT_EQ(ps_eval(fresh + a + "eoclip " + b + "eoclip newpath clippath pathbbox"), "50.0 10.0 100.0 150.0");
  // A circle inside a rectangle, then a rectangle cutting the circle.
  EXPECT_EQ(
      ps_eval(fresh + a + "clip newpath 55 100 20 0 360 arc clip " + b + "clip newpath clippath pathbbox"),
      "50.0 80.0 75.0 120.0");
  // The region from clippath can be clipped to again.
  EXPECT_EQ(ps_eval(fresh + a + "clip newpath clippath clip " + b + "clip clippath pathbbox"),
            "50.0 10.0 100.0 150.0");
  // Clipping to disjoint areas leaves nothing.
  EXPECT_EQ(ps_eval(fresh + a +
                    "clip newpath 400 400 moveto 500 400 lineto 500 500 lineto "
                    "closepath clip newpath clippath pathbbox"),
            "nocurrentpoint:");
}

TEST_F(PathOpsClip, GrestoreAndRestoreBringTheRegionBack) {
  const std::string a = "newpath 10 10 moveto 100 10 lineto 100 200 lineto 10 200 lineto closepath clip ";
  EXPECT_EQ(ps_eval(fresh + "gsave " + a + "grestore clippath pathbbox"), "0.0 0.0 612.0 792.0");
  EXPECT_EQ(ps_eval(fresh + a + "gsave initclip grestore newpath clippath pathbbox"),
            "10.0 10.0 100.0 200.0");
  EXPECT_EQ(ps_eval(fresh + "save " + a +
                    "gsave 20 20 moveto 30 20 lineto 30 30 lineto closepath clip "
                    "restore newpath clippath pathbbox"),
            "0.0 0.0 612.0 792.0");
}

TEST_F(PathOps, ClipOnAnEmptyPage) {
  // No device yet (or the null device): the region is empty and nothing fails.
  const ps_case cases[] = {
      {"clippath pathbbox", "0.0 0.0 0.0 0.0"},
      {"0 0 moveto 10 0 lineto 10 10 lineto closepath clip newpath clippath", ""},
      {"initclip eoclip initclip clippath pathbbox", "0.0 0.0 0.0 0.0"},
  };
  check_from_scratch(cases);
}

}  // namespace
