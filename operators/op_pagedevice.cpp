// The page device's two primitives, which setpagedevice (lib/kr_level2.ps)
// builds on:
//
//   device .isprinter bool          does the device print pages (a printer
//                                   or a page-file device)?
//   width height xres yres .setpagesize
//                                   gives the current printer a page of
//                                   width x height points at xres x yres
//                                   dots per inch; the graphics state takes
//                                   the new page (matrix and clip) and the
//                                   page is blank
//
//   string .setoutputfile           the current printer's next pages go to
//                                   the output named (setpagedevice's
//                                   OutputFile); other devices ignore it
//   string .outputallowed bool      may pages go there (not under safe
//                                   mode, unless the command line said so)?
//
//   .pagecount int, int .setpagecount
//                                   the number of showpage executions since
//                                   the page device was set up, kept outside
//                                   VM: a document that wraps every page in
//                                   save and restore still counts its pages
//
// A printer keeps its output and its page count across the change, so a
// document that sets a size for every page still writes one stream of
// pages.  Other devices are left alone: .setpagesize on them is a no-op.
#include <cmath>
#include <cstring>

#include "devices/device_manage.h"
#include "devices/page_settings.h"
#include "devices/printer.h"
#include "graphics/paint.h"
#include "interp/objutil.h"
#include "operators/op_color.h"
#include "operators/op_gstate.h"
#include "operators/op_support.h"
#include "platform/kp_safe.h"

namespace {

int32_t page_count = 0;

int op_pagecount(ref* op) {
  CHECK_OSTACK(op, 1);
  make_int(op + 1, page_count);
  os_top = op + 1;
  return 0;
}

int op_setpagecount(ref* op) {
  CHECK_TYPE(op, t_integer);
  if (r_int(op) < 0) return e_rangecheck;
  page_count = r_int(op);
  pop_to(op, 1);
  return 0;
}

int op_isprinter(ref* op) {
  CHECK_TYPE(op, t_device);
  make_bool(op, kr_is_printer_device(vm_ptr<device>(op->value)));
  return 0;
}

int op_setpagesize(ref* op) {
  float v[4];
  KR_TRY(fetch_numbers(op, 4, v));
  for (float f : v)
    if (!(f > 0) || f > 1e6f) return e_rangecheck;
  kr_state* st = current_gstate();
  device* dev = kr_currentdevice(st);
  if (kr_is_printer_device(dev)) {
    const long w = kr_page_pixels(v[0], v[2]), h = kr_page_pixels(v[1], v[3]);
    if (w < 1 || h < 1 || w > kr_max_page_pixels || h > kr_max_page_pixels) return e_rangecheck;
    KR_TRY(printer_change_page(dev, static_cast<int>(w), static_cast<int>(h), v[2], v[3]));
    KR_TRY(kr_setdevice(st, dev));
    KR_TRY(kr_erasepage(st));
    KR_TRY(color_transfer_remap_if_set());
  }
  pop_to(op, 4);
  return 0;
}

// The output name as a zero-terminated text: 0 or an error.
int output_name(const ref* op, char* out, size_t size) {
  CHECK_TYPE(op, t_string);
  CHECK_READ(op);
  if (op->size >= size || memchr(r_bytes(op), 0, op->size)) return e_rangecheck;
  memcpy(out, r_bytes(op), op->size);
  out[op->size] = 0;
  return 0;
}

int op_outputallowed(ref* op) {
  char name[4096];
  KR_TRY(output_name(op, name, sizeof name));
  make_bool(op, kp_safe_may_write_output(name));
  return 0;
}

int op_setoutputfile(ref* op) {
  char name[4096];
  KR_TRY(output_name(op, name, sizeof name));
  if (name[0] != '|' && kr_output_pattern(name) < 0) return e_rangecheck;
  if (!kp_safe_may_write_output(name)) return e_invalidfileaccess;
  device* dev = kr_currentdevice(current_gstate());
  if (kr_is_printer_device(dev)) KR_TRY(printer_change_output(dev, name));
  pop_to(op, 1);
  return 0;
}

// The output operators are entered by name at start-up, beside the table.
int pagedevice_init(ref*) {
  const struct {
    const char* name;
    op_proc proc;
  } names[] = {{".setoutputfile", op_setoutputfile}, {".outputallowed", op_outputallowed}};
  for (const auto& n : names) {
    ref op;
    make_internal_op(&op, n.proc);
    initial_enter_name(n.name, &op);
  }
  return 0;
}

}  // namespace

extern const op_def op_defs_pagedevice[];
const op_def op_defs_pagedevice[] = {
    {"1.isprinter", op_isprinter},
    {"4.setpagesize", op_setpagesize},
    {"0.pagecount", op_pagecount},
    {"1.setpagecount", op_setpagecount},

    {nullptr, pagedevice_init},
};
