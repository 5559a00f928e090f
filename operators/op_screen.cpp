// Screen set-up for the initialization file: whether a display is there,
// which adapter the emulated screen is, where its pictures are saved.
//
// Three names, entered at start-up (they are not in the operator tables):
//   .displayavailable  -- bool        a window can be shown
//   .screenadapter     string --      the adapter kind ("vga", "ega",
//                                     "ega64", "mcga", "cga", "att400",
//                                     "herc", "none"); rangecheck for
//                                     any other
//   .screenfile        string --      save the screen as PNG at each page
//                                     and at close ("%d": numbered)
// The module also gives the screen the interpreter's orderly exit, so that
// closing the window or a failed BGI start-up closes the devices, restores
// the terminal and runs every exit-time clean-up.
#include <cstring>

#include "devices/screen_view.h"
#include "devices/vga_adapter.h"
#include "interp/kr.h"
#include "operators/op_support.h"
#include "platform/kp_safe.h"

namespace {

[[noreturn]] void orderly_exit(int code) { program_exit(code); }

int op_displayavailable(ref* op) {
  CHECK_OSTACK(op, 1);
  make_bool(op + 1, screen_view_display_available());
  os_top = op + 1;
  return 0;
}

// The string as a zero-terminated text, or false when it is too long.
bool text_of(const ref* s, char* out, size_t size) {
  if (s->size >= size) return false;
  memcpy(out, r_bytes(s), s->size);
  out[s->size] = 0;
  return true;
}

int op_screenadapter(ref* op) {
  CHECK_TYPE(op, t_string);
  CHECK_READ(op);
  char name[16];
  const int kind = text_of(op, name, sizeof name) ? vga_kind_of(name) : -1;
  if (kind < 0) return e_rangecheck;
  vga_set_kind(vga_screen(), kind);
  pop_to(op, 1);
  return 0;
}

int op_screenfile(ref* op) {
  CHECK_TYPE(op, t_string);
  CHECK_READ(op);
  char name[4096];
  if (!text_of(op, name, sizeof name)) return e_rangecheck;
  // Under safe mode only the command line's -sSCREENFILE= is written.
  if (!kp_safe_may_write_output(name)) return e_invalidfileaccess;
  screen_view_set_file(name);
  pop_to(op, 1);
  return 0;
}

int screen_init(ref*) {
  screen_exit = orderly_exit;
  const struct {
    const char* name;
    op_proc proc;
  } names[] = {{".displayavailable", op_displayavailable},
               {".screenadapter", op_screenadapter},
               {".screenfile", op_screenfile}};
  for (const auto& n : names) {
    ref op;
    make_internal_op(&op, n.proc);
    initial_enter_name(n.name, &op);
  }
  return 0;
}

}  // namespace

extern const op_def op_defs_screen[] = {
    {nullptr, screen_init},
};
