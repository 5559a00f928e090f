// Graphics-state operators: setters and getters with their operand checks,
// gsave/grestore of every parameter and of gstate_refs, grestore at the
// bottom, and the graphics state under save and restore (the gsave chain
// cut at the save, gsaves inside the save level, nested saves, memory).
#include "graphics/gstate.h"
#include "interp/alloc.h"
#include "interp/heap.h"
#include "interp/stacks.h"
#include "op_call.h"
#include "operators/op_gstate.h"
#include "ops_fixture.h"

namespace {

class GstateOps : public OpsTest {};

TEST_F(GstateOps, LineParametersAndFlatness) {
  const ps_case cases[] = {
      {"3 setlinewidth currentlinewidth", "3.0"},
      {"0.5 setlinewidth currentlinewidth", "0.5"},
      {"(a) setlinewidth", "typecheck: (a)"},
      {"setlinewidth", "stackunderflow:"},
      {"2 setlinecap currentlinecap", "2"},
      {"0 setlinecap currentlinecap", "0"},
      {"3 setlinecap", "rangecheck: 3"},
      {"-1 setlinecap", "rangecheck: -1"},
      {"1.0 setlinecap", "typecheck: 1.0"},
      {"1 setlinejoin currentlinejoin", "1"},
      {"3 setlinejoin", "rangecheck: 3"},
      {"/a setlinejoin", "typecheck: /a"},
      {"2 setmiterlimit currentmiterlimit", "2.0"},
      {"1 setmiterlimit currentmiterlimit", "1.0"},
      {"0.5 setmiterlimit", "rangecheck: 0.5"},
      {"(a) setmiterlimit", "typecheck: (a)"},
      {"5 setflat currentflat", "5.0"},
      {"0.1 setflat currentflat", "0.2"},
      {"500 setflat currentflat", "100.0"},
      {"(a) setflat", "typecheck: (a)"},
      // A rejected value leaves the old one.
      {"4 setmiterlimit 0.5 setmiterlimit", "rangecheck: 0.5"},
      {"currentmiterlimit", "4.0"},
      {"1 setlinecap 7 setlinecap", "rangecheck: 7"},
      {"currentlinecap", "1"},
  };
  check(cases);
}

TEST_F(GstateOps, Dash) {
  const ps_case cases[] = {
      {"[] 0 setdash currentdash", "[] 0.0"},
      {"[3 5] 1 setdash currentdash", "[3.0 5.0] 1.0"},
      {"[2.5 1] -1 setdash currentdash", "[2.5 1.0] -1.0"},
      {"[3 -1] 0 setdash", "rangecheck: [3 -1] 0"},
      {"[0 0] 0 setdash", "rangecheck: [0 0] 0"},
      {"[1 (a)] 0 setdash", "typecheck: [1 (a)] 0"},
      {"[1 2] (a) setdash", "typecheck: [1 2] (a)"},
      {"(ab) 0 setdash", "typecheck: (ab) 0"},
      {"{1 2} .pack 0 setdash", "typecheck: {1 2} 0"},
      {"[1 2] .noaccess 0 setdash", "invalidaccess: [1 2] 0"},
      // The offset is tested before the array.
      {"[1 2] .noaccess (a) setdash", "typecheck: [1 2] (a)"},
      {"0 setdash", "stackunderflow: 0"},
      // A failed setdash keeps the pattern in force.
      {"[4 2] 0 setdash [3 -1] 0 setdash", "rangecheck: [3 -1] 0"},
      {"[1 /x] 0 setdash", "typecheck: [1 /x] 0"},
      {"currentdash", "[4.0 2.0] 0.0"},
  };
  check(cases);
  // currentdash gives a new array each time, not the pattern itself.
  EXPECT_EQ(ps_eval("[1 2] 0 setdash currentdash pop dup 0 9 put pop currentdash"), "[1.0 2.0] 0.0");
}

TEST_F(GstateOps, GettersNeedRoomOnTheStack) {
  struct {
    const char* op;
    int room;
  } cases[] = {{"currentlinewidth", 1},  {"currentlinecap", 1}, {"currentlinejoin", 1},
               {"currentmiterlimit", 1}, {"currentflat", 1},    {"currentdash", 2},
               {"currentpoint", 2},      {"pathbbox", 4}};
  ASSERT_EQ(kr_test_run("0 0 moveto"), 0);
  for (const auto& c : cases) {
    const ref* o = find_operator(c.op);
    ASSERT_NE(o, nullptr) << c.op;
    kr_test_clear();
    ps_fill_stack(os_size - (c.room - 1));
    ref* before = os_top;
    EXPECT_EQ(op_proc_of(o)(os_top), e_stackoverflow) << c.op;
    EXPECT_EQ(os_top, before) << c.op;
    kr_test_clear();
    ps_fill_stack(os_size - c.room);
    EXPECT_EQ(op_proc_of(o)(os_top), 0) << c.op;
    EXPECT_EQ(os_count(), os_size) << c.op;
  }
  kr_test_clear();
}

// Sets every parameter, and reads them all back.
const char* set_all_a =
    "[1 0 0 1 0 0] setmatrix 1 2 translate 2 setlinewidth 1 setlinecap 1 setlinejoin "
    "3 setmiterlimit [1 2] 3 setdash 4 setflat newpath 0 0 moveto 5 5 lineto ";
const char* set_all_b =
    "7 7 translate 9 setlinewidth 2 setlinecap 2 setlinejoin 8 setmiterlimit [5] 0 setdash "
    "50 setflat newpath 1 1 moveto ";
const char* get_all =
    "6 array currentmatrix currentlinewidth currentlinecap currentlinejoin currentmiterlimit "
    "currentdash currentflat currentpoint";
const char* all_a = "[1.0 0.0 0.0 1.0 1.0 2.0] 2.0 1 1 3.0 [1.0 2.0] 3.0 4.0 5.0 5.0";

TEST_F(GstateOps, GrestoreBringsBackEveryParameter) {
  const std::string a = set_all_a, b = set_all_b, get = get_all;
  EXPECT_EQ(ps_eval(a + "gsave " + b + "grestore " + get), all_a);
  EXPECT_EQ(ps_eval("initgraphics " + a + "gsave " + b + "gsave 3 setlinewidth grestoreall " + get), all_a);
  // The path survives a gsave/grestore untouched and owned by the restored state.
  EXPECT_EQ(ps_eval("newpath 0 0 moveto 4 0 lineto gsave 9 9 lineto grestore pathbbox"), "0.0 0.0 4.0 0.0");
  EXPECT_EQ(ps_eval("gsave newpath grestore 1 1 lineto pathbbox"), "0.0 0.0 4.0 1.0");
}

TEST_F(GstateOps, GrestoreAtTheBottomChangesNothing) {
  EXPECT_EQ(ps_eval("initgraphics 3 setlinewidth grestore currentlinewidth"), "3.0");
  EXPECT_EQ(ps_eval("grestore grestoreall grestore currentlinewidth"), "3.0");
  // The bottom state is kept: a grestore below every gsave gives it again.
  EXPECT_EQ(ps_eval("gsave 4 setlinewidth grestore grestore currentlinewidth"), "3.0");
  EXPECT_EQ(ps_eval("gsave 4 setlinewidth gsave 5 setlinewidth grestoreall grestoreall currentlinewidth"),
            "3.0");
}

TEST_F(GstateOps, GstateRefsFollowGsaveAndGrestore) {
  gstate_refs* refs = current_gstate_refs();
  auto set = [](ref* r, int v) { make_int(r, v); };
  set(&refs->screen_proc, 1);
  set(&refs->transfer[transfer_gray], 10);
  set(&refs->font, 100);
  ASSERT_EQ(kr_test_run("gsave"), 0);
  set(&refs->screen_proc, 2);
  set(&refs->transfer[transfer_gray], 20);
  set(&refs->font, 200);
  ASSERT_EQ(kr_test_run("gsave"), 0);
  set(&refs->screen_proc, 3);
  ASSERT_EQ(kr_test_run("grestore"), 0);
  EXPECT_EQ(r_int(&refs->screen_proc), 2);
  ASSERT_EQ(kr_test_run("grestore"), 0);
  EXPECT_EQ(r_int(&refs->screen_proc), 1);
  EXPECT_EQ(r_int(&refs->transfer[transfer_gray]), 10);
  EXPECT_EQ(r_int(&refs->font), 100);
  // At the bottom a grestore keeps the values, like the library's state.
  set(&refs->screen_proc, 4);
  ASSERT_EQ(kr_test_run("grestore"), 0);
  EXPECT_EQ(r_int(&refs->screen_proc), 1);
  set(&refs->screen_proc, 5);
  ASSERT_EQ(kr_test_run("gsave 1 setlinewidth gsave grestoreall"), 0);
  EXPECT_EQ(r_int(&refs->screen_proc), 1);
  // Before any gsave at all, grestore changes nothing.
  kr_test_boot();
  refs = current_gstate_refs();
  EXPECT_EQ(r_type(&refs->screen_proc), t_null);
  set(&refs->transfer[transfer_red], 7);
  ASSERT_EQ(kr_test_run("grestore"), 0);
  EXPECT_EQ(r_int(&refs->transfer[transfer_red]), 7);
}

TEST_F(GstateOps, SaveAndRestoreKeepTheGraphicsState) {
  const ps_case cases[] = {
      {"initgraphics save 5 setlinewidth restore currentlinewidth", "1.0"},
      // gsaves inside the save level go with the restore.
      {"2 setlinewidth save 3 setlinewidth gsave 4 setlinewidth gsave 5 setlinewidth restore "
       "currentlinewidth grestore currentlinewidth",
       "2.0 2.0"},
      // grestore and grestoreall stop at the state of the save.
      {"2 setlinewidth gsave 3 setlinewidth /s save def 4 setlinewidth grestore currentlinewidth "
       "grestore currentlinewidth 6 setlinewidth grestoreall currentlinewidth",
       "3.0 3.0 3.0"},
      {"s restore currentlinewidth grestore currentlinewidth", "3.0 2.0"},
      // Restoring an outer save undoes the inner ones.
      {"initgraphics /s1 save def 2 setlinewidth gsave /s2 save def 3 setlinewidth gsave "
       "[1 1] 0 setdash s1 restore currentlinewidth currentdash",
       "1.0 [] 0.0"},
      // The matrix and the path too.
      {"initgraphics [1 0 0 1 0 0] setmatrix newpath 1 1 moveto save 5 5 translate 2 2 lineto restore "
       "6 array currentmatrix pathbbox",
       "[1.0 0.0 0.0 1.0 0.0 0.0] 1.0 1.0 1.0 1.0"},
  };
  check(cases);
}

TEST_F(GstateOps, SaveKeepsGstateRefs) {
  gstate_refs* refs = current_gstate_refs();
  make_int(&refs->font, 1);
  ASSERT_EQ(kr_test_run("/s1 save def gsave"), 0);
  make_int(&refs->font, 2);
  ASSERT_EQ(kr_test_run("/s2 save def"), 0);
  make_int(&refs->font, 3);
  // grestore stops at s2's state.
  ASSERT_EQ(kr_test_run("grestore grestore"), 0);
  EXPECT_EQ(r_int(&refs->font), 2);
  ASSERT_EQ(kr_test_run("s1 restore"), 0);
  EXPECT_EQ(r_int(&refs->font), 1);
}

TEST_F(GstateOps, RestoreReleasesTheStatesOfItsLevels) {
  // Run once so that everything made on first use exists, then compare.
  const char* program =
      "save gsave 0 0 moveto 1 1 lineto 2 setlinewidth [1 2] 0 setdash save gsave 2 2 lineto "
      "gsave 3 3 lineto exch restore pop "
      "save gsave 5 5 moveto 6 6 lineto grestore 7 7 moveto 8 8 lineto restore";
  // VM takes its chunks from the heap as well, and level 0 keeps the save
  // records of every round, so VM may add a chunk now and then: those
  // blocks are not graphics states and are left out of the count.
  auto state_blocks = [] {
    uint32_t used, total;
    alloc_status(&used, &total);
    return heap_get_stats().blocks - total / alloc_chunk_size();
  };
  ASSERT_EQ(ps_eval(program), "");
  size_t blocks = state_blocks();
  for (int i = 0; i < 3; i++) {
    ASSERT_EQ(ps_eval(program), "");
    EXPECT_EQ(state_blocks(), blocks) << "round " << i;
  }
  // gsave and grestore balance as well.
  ASSERT_EQ(ps_eval("gsave 0 0 moveto 1 1 lineto gsave grestore grestore"), "");
  blocks = heap_get_stats().blocks;
  ASSERT_EQ(ps_eval("gsave 0 0 moveto 1 1 lineto gsave 2 2 lineto grestoreall grestore"), "");
  EXPECT_EQ(heap_get_stats().blocks, blocks);
}

TEST_F(GstateOps, GsaveFailsCleanlyWhenMemoryRunsOut) {
  const ref* gsave = find_operator("gsave");
  ASSERT_NE(gsave, nullptr);
  gstate_refs* refs = current_gstate_refs();
  bool failed = false;
  for (unsigned n = 1; n <= 12; n++) {
    ASSERT_EQ(ps_eval("initgraphics 2 setlinewidth gsave 3 setlinewidth"), "");
    make_int(&refs->font, 3);
    heap_fail_after(n);
    int code = op_proc_of(gsave)(os_top);
    heap_fail_after(0);
    if (code == 0) {
      EXPECT_EQ(ps_eval("grestore currentlinewidth"), "3.0") << n;
    } else {
      // Nothing was pushed: neither a library level nor a gstate_refs copy.
      failed = true;
      EXPECT_EQ(code, e_limitcheck) << n;
    }
    EXPECT_EQ(r_int(&refs->font), 3) << n;
    EXPECT_EQ(ps_eval("grestore currentlinewidth"), "2.0") << n;
    EXPECT_EQ(refs->font.type_attrs, ta_null) << n;
  }
  EXPECT_TRUE(failed);
}

}  // namespace
