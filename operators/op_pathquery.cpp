// Path query and clipping operators, and pathforall.
//
// All but pathforall call one library operation on the current graphics
// state.  pathforall runs its four procedures through a frame on the
// execution stack, never through a recursive interpreter call:
//
//   loop mark (executable null, value 2), move, line, curve, close,
//   enumerator (an integer ref: value = the enumerator's offset, size = a tag)
//
// and at each step the step continuation and a copy of the matching
// procedure above it.  `exit` inside a procedure finds the loop mark and
// cuts the frame away; `stop` and errors unwind past it.
//
// Enumerators live on the heap (they hold a snapshot of the path, so the
// procedures may change the path freely) and are kept on a list of live
// enumerators.  The normal end releases its own enumerator.  One that an
// exit, a stop or an error abandoned is released by the next pathforall,
// which first drops every enumerator whose frame is no longer on the
// execution stack; at most one abandoned enumerator per nesting level of
// pathforall can be waiting at any time.  The list also lets the step
// continuation check that it runs on a genuine frame (a continuation copied
// out by execstack and executed elsewhere must not take a stray ref for an
// enumerator).
#include "graphics/clip.h"
#include "graphics/path_ops.h"
#include "graphics/stroke.h"
#include "interp/heap.h"
#include "operators/op_gstate.h"
#include "operators/op_support.h"

namespace {

struct pathforall_enum {
  pathforall_enum* next;  // the list of live enumerators
  path_enum e;
};

pathforall_enum* live_enums;

constexpr uint32_t loop_mark = 2;
constexpr uint16_t enum_tag = 0x7066;  // in the size field of the frame's integer
constexpr int frame_size = 6;

bool is_loop_mark(const ref* r) { return r_has_type(r, t_null) && r->value == loop_mark; }

bool is_frame_top(const ref* r, uint32_t offset) {
  return r_has_type(r, t_integer) && r->size == enum_tag && r->value == offset &&
         r - (frame_size - 1) >= es_base && is_loop_mark(r - (frame_size - 1));
}

bool frame_on_estack(const pathforall_enum* pe) {
  uint32_t offset = vm_off(pe);
  for (const ref* r = es_base + (frame_size - 1); r <= es_top; r++)
    if (is_frame_top(r, offset)) return true;
  return false;
}

void unlink_and_release(pathforall_enum** link) {
  pathforall_enum* pe = *link;
  *link = pe->next;
  kr_path_enum_release(&pe->e);
  heap_free(pe, 1, sizeof(pathforall_enum), "pathforall");
}

void release_abandoned() {
  for (pathforall_enum** link = &live_enums; *link;) {
    if (frame_on_estack(*link))
      link = &(*link)->next;
    else
      unlink_and_release(link);
  }
}

// The live enumerator whose frame ends at r, or null.
pathforall_enum** enum_link_of_frame(const ref* r) {
  for (pathforall_enum** link = &live_enums; *link; link = &(*link)->next)
    if (is_frame_top(r, vm_off(*link))) return link;
  return nullptr;
}

int pathforall_step(ref* op) {
  ref* frame = es_top;
  pathforall_enum** link = enum_link_of_frame(frame);
  if (!link) return e_unknownerror;
  pathforall_enum* pe = *link;
  pe->e.state = current_gstate();
  float_point pts[3];
  int kind = kr_path_enum_next(&pe->e, pts);
  if (kind < 0) return kind;
  if (kind == 0) {
    unlink_and_release(link);
    es_top = frame - frame_size;
    return estack_changed;
  }
  int count = kind == 3 ? 3 : kind == 4 ? 0 : 1;
  CHECK_OSTACK(op, 2 * count);
  CHECK_ESTACK(2);
  for (int i = 0; i < count; i++) {
    make_real(op + 1 + 2 * i, pts[i].x);
    make_real(op + 2 + 2 * i, pts[i].y);
  }
  os_top = op + 2 * count;
  // kind 1 .. 4 selects move, line, curve, close: frame[-4] .. frame[-1].
  make_internal_op(es_top + 1, pathforall_step);
  es_top[2] = frame[kind - 5];
  es_top += 2;
  return estack_changed;
}

int op_pathforall(ref* op) {
  CHECK_DEPTH(op, 4);
  // Six entries for the whole enumeration, two pushed at each step.
  CHECK_ESTACK(8);
  release_abandoned();
  auto* pe = static_cast<pathforall_enum*>(heap_alloc(1, sizeof(pathforall_enum), "pathforall"));
  if (!pe) return e_VMerror;
  int code = kr_path_enum_init(&pe->e, current_gstate());
  if (code < 0) {
    heap_free(pe, 1, sizeof(pathforall_enum), "pathforall");
    return code;
  }
  pe->next = live_enums;
  live_enums = pe;
  make_tasv(++es_top, ta_exec_null, 0, loop_mark);
  for (int i = 0; i < 4; i++) *++es_top = op[-3 + i];
  make_tasv(++es_top, ta_integer, enum_tag, vm_off(pe));
  pop_to(op, 4);
  return pathforall_step(os_top);
}

int op_pathbbox(ref* op) {
  float_rect r;
  KR_TRY(kr_pathbbox(current_gstate(), &r));
  CHECK_OSTACK(op, 4);
  make_real(op + 1, r.x0);
  make_real(op + 2, r.y0);
  make_real(op + 3, r.x1);
  make_real(op + 4, r.y1);
  os_top = op + 4;
  return 0;
}

int op_flattenpath(ref*) { return kr_flattenpath(current_gstate()); }
int op_reversepath(ref*) { return kr_reversepath(current_gstate()); }
int op_strokepath(ref*) { return kr_strokepath(current_gstate()); }
int op_clippath(ref*) { return kr_clippath(current_gstate()); }
int op_initclip(ref*) { return kr_initclip(current_gstate()); }
int op_clip(ref*) { return kr_clip(current_gstate()); }
int op_eoclip(ref*) { return kr_eoclip(current_gstate()); }

int pathquery_init(ref*) {
  // Enumerators of a previous start-up went with its heap.
  live_enums = nullptr;
  return 0;
}

}  // namespace

extern const op_def op_defs_pathquery[] = {
    {"0clip", op_clip},
    {"0clippath", op_clippath},
    {"0eoclip", op_eoclip},
    {"0flattenpath", op_flattenpath},
    {"0initclip", op_initclip},
    {"0pathbbox", op_pathbbox},
    {"4pathforall", op_pathforall},
    {"0reversepath", op_reversepath},
    {"0strokepath", op_strokepath},
    {nullptr, pathquery_init},
};
