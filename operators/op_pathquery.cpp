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
// procedures may change the path freely) as records owned by their frame
// (interp/frame_owned.h): the normal end releases its own; one that an exit,
// a stop or an error abandoned is released when the next such record is
// made.  The step continuation checks that it runs on a genuine frame.
#include "graphics/clip.h"
#include "graphics/path_ops.h"
#include "graphics/stroke.h"
#include "interp/exec.h"
#include "interp/frame_owned.h"
#include "interp/heap.h"
#include "operators/op_gstate.h"
#include "operators/op_support.h"

namespace {

struct pathforall_enum {
  frame_owned base;
  path_enum e;
};

constexpr uint32_t loop_mark = es_loop_mark;
constexpr uint16_t enum_tag = 0x7066;  // in the size field of the frame's integer
constexpr int frame_size = 6;

void release_enum(frame_owned* r) {
  auto* pe = reinterpret_cast<pathforall_enum*>(r);
  kr_path_enum_release(&pe->e);
  heap_free(pe, 1, sizeof(pathforall_enum), "pathforall");
}

const frame_kind enum_frame = {ta_integer, enum_tag, frame_size - 1, loop_mark, release_enum};

int pathforall_step(ref* op) {
  ref* frame = es_top;
  auto* pe = reinterpret_cast<pathforall_enum*>(frame_owned_at(frame, &enum_frame));
  if (!pe) return e_unknownerror;
  pe->e.state = current_gstate();
  float_point pts[3];
  int kind = kr_path_enum_next(&pe->e, pts);
  if (kind < 0) return kind;
  if (kind == 0) {
    frame_owned_end(&pe->base);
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
  auto* pe = static_cast<pathforall_enum*>(heap_alloc(1, sizeof(pathforall_enum), "pathforall"));
  if (!pe) return e_VMerror;
  int code = kr_path_enum_init(&pe->e, current_gstate());
  if (code < 0) {
    heap_free(pe, 1, sizeof(pathforall_enum), "pathforall");
    return code;
  }
  make_tasv(++es_top, ta_exec_null, 0, loop_mark);
  for (int i = 0; i < 4; i++) *++es_top = op[-3 + i];
  frame_owned_add(&pe->base, &enum_frame, es_top + 1);
  es_top++;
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

// Errors raised by the continuations are reported as their operators'.
int pathquery_init(ref*) {
  op_set_internal_owner(pathforall_step, "pathforall");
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
