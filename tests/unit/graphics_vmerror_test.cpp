// Exhausted memory: every operation that allocates fails with VMerror at
// each of its allocations in turn and leaves the state exactly as it was.
#include <gtest/gtest.h>

#include <functional>

#include "graphics/stroke.h"
#include "graphics_support.h"
#include "interp/errors.h"

namespace {

using namespace gfx_test;

// The two paths are kept as dump text, so they compare by kind and coordinates of their segments,
// while layers, dash and saved are compared by address. An operation that swaps in an equal copy
// of one of those and fails therefore still shows up as a change. The pointers are borrowed and
// are not followed.
struct snapshot {
  std::string path, region;
  int layer_count, rule, exact;
  const kx_clip_layer* layers;
  fixed_box rect_box;
  float width;
  uint16_t dash_count;
  const float* dash;
  uint16_t level;
  const kr_state* saved;
  // Heap-wide block count, which catches a half-built object left behind by a failed operation
  // even when the other fields match.
  size_t blocks;
  bool operator==(const snapshot& o) const {
    return path == o.path && region == o.region && layer_count == o.layer_count && rule == o.rule &&
           exact == o.exact && layers == o.layers && rect_box.x0 == o.rect_box.x0 &&
           rect_box.x1 == o.rect_box.x1 && width == o.width && dash_count == o.dash_count && dash == o.dash &&
           level == o.level && saved == o.saved && blocks == o.blocks;
  }
};

// Used by gtest to print a mismatch. It shows only some of the fields, so two snapshots that print
// alike differ in one of the others, such as width, rule or a pointer.
std::ostream& operator<<(std::ostream& os, const snapshot& s) {
  return os << "path [" << s.path << "] region [" << s.region << "] layers " << s.layer_count << " level "
            << s.level << " blocks " << s.blocks;
}

// The braces fill snapshot by position, so this list must stay in the order of its fields.
snapshot take(const kr_state* st) {
  const kx_clip_path* c = st->clip_path;
  return {dump(st->path), dump(&c->path), c->layer_count, c->rule, c->exact, c->layers, c->path.rect_box,
          kr_currentlinewidth(st), st->line_params->dash.count, st->line_params->dash.pattern, st->level,
          st->saved, heap_get_stats().blocks};
}

// Reports success without drawing, so an error from the stroke doesn't come from the sink.
int fill_nothing(void*, kx_path*, kr_state*) { return 0; }

// Appends to the current path without a newpath, and ignores the return codes.
void rect(kr_state* st, double x0, double y0, double x1, double y1) {
  kr_moveto(st, x0, y0), kr_lineto(st, x1, y0), kr_lineto(st, x1, y1), kr_lineto(st, x0, y1), kr_closepath(st);
}

// Ten corners 36 degrees apart (0.6283185307 radians), with radius 100 at even i and 40 at odd i.
// The outline is concave, and turn rotates it so that two stars can overlap without matching.
void star(kr_state* st, double cx, double cy, double turn) {
  for (int i = 0; i < 10; i++) {
    double a = turn + 0.6283185307 * i, r = i % 2 ? 40 : 100;
    (i ? kr_lineto : kr_moveto)(st, cx + r * std::cos(a), cy + r * std::sin(a));
  }
  kr_closepath(st);
}

TEST(GraphicsVMerror, FailuresLeaveTheStateAsItWas) {
  struct {
    const char* name;
    // Runs before the failure is armed, so its own allocations are not the ones under test.
    std::function<void(kr_state*)> setup;
    std::function<int(kr_state*)> op;
  } cases[] = {
      {"gsave", [](kr_state* s) { kr_moveto(s, 1, 1), kr_lineto(s, 2, 2); }, kr_gsave},
      {"lineto unsharing after gsave",
       [](kr_state* s) { kr_moveto(s, 1, 1), kr_lineto(s, 2, 2), kr_lineto(s, 3, 1), kr_gsave(s); },
       [](kr_state* s) { return kr_lineto(s, 9, 9); }},
      {"lineto starting a subpath", [](kr_state* s) { kr_moveto(s, 1, 1); },
       [](kr_state* s) { return kr_lineto(s, 9, 9); }},
      {"closepath after gsave", [](kr_state* s) { kr_moveto(s, 1, 1), kr_lineto(s, 2, 2), kr_gsave(s); },
       kr_closepath},
      {"arc", [](kr_state* s) { kr_moveto(s, 0, 0), kr_lineto(s, 5, 5), kr_gsave(s); },
       [](kr_state* s) { return kr_arc(s, 100, 100, 50, 0, 360); }},
      {"arcto", [](kr_state* s) { kr_moveto(s, 0, 0); },
       [](kr_state* s) { return kr_arcto(s, 10, 0, 10, 10, 5, nullptr); }},
      {"rectangle", [](kr_state* s) { kr_moveto(s, 0, 0), kr_lineto(s, 5, 5); },
       [](kr_state* s) { return kx_path_add_rectangle(s->path, 0, 0, 4096, 8192); }},
      {"clip to a rectangle", [](kr_state* s) { rect(s, 10, 10, 200, 300); }, kr_clip},
      {"clip to a circle", [](kr_state* s) { kr_arc(s, 300, 300, 100, 0, 360); }, kr_clip},
      {"clip to a circle reaching off the page", [](kr_state* s) { kr_arc(s, 0, 0, 100, 0, 360); }, kr_clip},
      {"eoclip inside a gsave", [](kr_state* s) { kr_gsave(s), star(s, 300, 300, 0); }, kr_eoclip},
      {"clip stacking a layer",
       [](kr_state* s) { star(s, 300, 300, 0), kr_clip(s), kr_newpath(s), star(s, 310, 300, 0.2); }, kr_clip},
      {"clippath", [](kr_state* s) { kr_arc(s, 300, 300, 100, 0, 360), kr_clip(s), kr_newpath(s); }, kr_clippath},
      {"initclip", [](kr_state* s) { rect(s, 10, 10, 200, 300), kr_clip(s); }, kr_initclip},
      {"strokepath with round caps, a dash and curves",
       [](kr_state* s) {
         float dash[] = {30, 10};
         kr_setdash(s, dash, 2, 0), kr_setlinewidth(s, 8), kr_setlinecap(s, 1), kr_setlinejoin(s, 1);
         kr_moveto(s, 100, 100), kr_curveto(s, 100, 300, 300, 300, 300, 100), kr_closepath(s);
       },
       kr_strokepath},
      {"stroke through a sink",
       [](kr_state* s) {
         kr_setlinewidth(s, 6), kr_moveto(s, 100, 100), kr_lineto(s, 200, 150), kr_lineto(s, 250, 100);
       },
       [](kr_state* s) {
         kx_stroke_sink sink{fill_nothing, nullptr, nullptr};
         return kx_stroke(s->path, s, &sink);
       }},
      {"flattenpath", [](kr_state* s) { kr_arc(s, 300, 300, 100, 0, 270); }, kr_flattenpath},
      {"reversepath", [](kr_state* s) { kr_moveto(s, 0, 0), kr_curveto(s, 1, 2, 3, 4, 5, 6), kr_lineto(s, 9, 9); },
       kr_reversepath},
      {"setdash", [](kr_state*) {},
       [](kr_state* s) {
         float dash[] = {3, 4};
         return kr_setdash(s, dash, 2, 1);
       }},
      {"pathforall", [](kr_state* s) { kr_moveto(s, 0, 0), kr_lineto(s, 5, 5), kr_closepath(s); },
       [](kr_state* s) {
         path_enum e;
         int code = kr_path_enum_init(&e, s);
         // Released only after a successful init; a failed init has to give back its own blocks or
         // the block counts below differ.
         if (code >= 0) kr_path_enum_release(&e);
         return code;
       }},
  };
  test_device dev = make_device(612, 792, 72);
  const size_t blocks = heap_get_stats().blocks;
  for (auto& c : cases) {
    // Round n makes the nth allocation fail. An operation with three allocations fails for n = 1,
    // 2 and 3; at n = 4 it makes only three calls, succeeds and ends the loop.
    for (unsigned n = 1;; n++) {
      // Bounds the loop in case an operation keeps reaching its nth allocation.
      ASSERT_LT(n, 2000u) << c.name;
      kr_state* st = kr_state_alloc(counting_alloc, heap_free);
      ASSERT_NE(st, nullptr);
      install_device(st, &dev);
      c.setup(st);
      snapshot before = take(st);
      // Building the state and running setup went through the same counter, so it restarts here to
      // count the operation alone.
      alloc_calls = 0;
      heap_fail_after(n);
      int code = c.op(st);
      // Disarmed before the snapshot and cleanup, so a pending failure can't reach later code.
      heap_fail_after(0);
      // The counter goes up before the heap is asked, so the failing call is included. More calls
      // may follow it, hence >= and not ==.
      bool failed_allocation = alloc_calls >= n;
      if (failed_allocation) {
        EXPECT_EQ(code, e_VMerror) << c.name << ", allocation " << n;
        EXPECT_EQ(take(st), before) << c.name << ", allocation " << n;
      } else {
        EXPECT_GE(code, 0) << c.name;
      }
      free_chain(st);
      // Checked after successful rounds too. It stops the test, since a leak would upset the
      // baseline for every later round.
      ASSERT_EQ(heap_get_stats().blocks, blocks) << c.name << ", allocation " << n;
      if (!failed_allocation) break;
    }
  }
}

}  // namespace
