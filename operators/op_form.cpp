// Form operators: the internal steps of execform (lib/kr_pattern.ps) that
// find a form in the form cache, record it, or let it run as it is.
//
//   form  .formlookup   form 0     painted from the cache
//                       form 1     to be recorded (.formbegin follows)
//                       form 2     to run uncached
//   form  .formbegin    form bool  (after gsave) installs a pattern cell
//                                  device and the form space on its pixels;
//                                  false when no recording can be made
//                                  (run uncached)
//   form  .formend      true       (after grestore) the recording goes into
//                       form false the cache and is painted; or it cannot
//                                  be kept (run the form uncached now)
//   .formabort                     the recording is dropped
//   .formcachestatus    entries bytes
//
// The form's number goes into its Implementation entry the first time
// (the dictionary's own access does not stop that, as it would not on a
// printer); the cache key holds that number and the dictionary, so that a
// dictionary that a restore freed and VM gave again never finds another
// form's entry, and nothing in the cache points into VM.
//
// A recording is not made, and the PaintProc runs every time, when it
// could not be faithful or cannot be kept: on a pattern cell device or
// inside another recording, with a pattern or shading as the colour (its
// phase is the page's, not the form's), when the Implementation entry
// holds something else or cannot be added (a full dictionary at language
// level 1), when the form's device box exceeds a pattern cell's limits
// or its matrix is singular, and when the runs exceed the whole cache
// (painted once from the recording, then dropped).  A form that paints with
// a pattern or shading made before it (found in the pattern cache under the
// recording's cell device) is refused: such a pattern keeps the page's
// phase, which a recording moved elsewhere would not; the PaintProc then
// runs again, uncached, and does so under that key from then on.
// Command-list printers record like any other device: the recording maps
// colours through the printer, and painting it hands rectangles to the
// command list as any fill does.
//
// While a recording is under way the halftone phase is moved by the cell's
// origin (currenthalftonephase in the PaintProc shows it moved), and what
// the PaintProc leaves on the operand stack, or saved with gsave, goes when
// it ends.  What the cache takes
// for granted, as forms allow: the PaintProc paints the same given the same
// CTM, device and inherited colour, whatever else the graphics state holds
// (line width, font, transfer functions) and whatever the rest of VM holds.
#include <cmath>
#include <cstdlib>

#include "devices/device_manage.h"
#include "graphics/ctm.h"
#include "graphics/form_cache.h"
#include "graphics/gstate.h"
#include "graphics/halftone.h"
#include "graphics/path_ops.h"
#include "graphics/pattern.h"
#include "interp/names.h"
#include "interp/objutil.h"
#include "operators/op_colorspace.h"
#include "operators/op_function.h"
#include "operators/op_gstate.h"
#include "operators/op_support.h"

namespace {

// The recording under way: there is at most one, since nothing is recorded
// on a cell device.
struct pending_form {
  bool active, begun;
  kx_form_key key;
  int32_t tx, ty;  // the translation at the lookup, fixed point
  int below;       // operand stack depth below the form
  uint32_t cell_id;
  int depth;       // gsave depth inside the recording's gsave
};
pending_form pending;
int32_t next_serial;

kr_state* gs() { return current_gstate(); }

int gsave_depth() {
  int n = 0;
  for (const kr_state* s = gs()->saved; s; s = s->saved) n++;
  return n;
}

// After the grestore that ends the recording: the states that a PaintProc
// saved and left go as well, so that painting goes on on the page rather
// than on the dead cell device.
void unwind(int depth) {
  for (int n = gsave_depth(); n >= depth; n--)
    if (gstate_grestore() < 0 || gsave_depth() >= n) break;
}

// The form's number, given to it now when it has none.
bool serial_of(const ref* form, uint32_t* out) {
  ref* impl;
  if (dict_get_text(form, "Implementation", &impl)) {
    if (!r_has_type(impl, t_integer)) return false;
    *out = uint32_t(r_int(impl));
    return true;
  }
  if (next_serial == INT32_MAX) {
    // Numbers are never given twice: the entries of the old ones go.
    kr_form_cache_reset();
    next_serial = 0;
  }
  ref key, value;
  if (name_enter_text("Implementation", &key) < 0) return false;
  make_int(&value, ++next_serial);
  if (dict_put(form, &key, &value) < 0) return false;
  *out = uint32_t(next_serial);
  return true;
}

// form -> form n
int op_formlookup(ref* op) {
  CHECK_TYPE(op, t_dict);
  CHECK_OSTACK(op, 1);
  // A lookup whose recording never began (gsave failed after it) is over.
  if (pending.active && !pending.begun) pending = {};
  int mode = 2;
  kx_form_key key;
  ref* proc;
  // (The PaintProc is found after the Implementation went in, which may
  // have grown the dictionary.)
  if (!pending.active && kx_form_key_of(gs(), &key) && serial_of(op, &key.serial) &&
      dict_get_text(op, "PaintProc", &proc)) {
    key.dict = op->value;
    key.proc_value = proc->value;
    key.proc_size = proc->size;
    if (const kx_form_entry* e = kx_form_find(key)) {
      if (!kx_form_refused(e)) {
        KR_TRY(kx_form_paint(e, gs()));
        mode = 0;
      }
    } else {
      pending = {};
      pending.active = true;
      pending.key = key;
      pending.tx = gs()->ctm.tx_fixed, pending.ty = gs()->ctm.ty_fixed;
      mode = 1;
    }
  }
  make_int(op + 1, mode);
  os_top = op + 1;
  return 0;
}

// The cell's pixels get the form space of the lookup, moved by the cell's
// origin in whole pixels (exactly, in fixed point), and the halftone phase
// moved alike, so that halftoned pixels are those of the page.
int enter_cell(kr_state* st, device* dev, int ox, int oy) {
  const matrix saved = st->ctm.m;
  KR_TRY(kr_setdevice(st, dev));
  KR_TRY(kr_setmatrix(st, &saved));
  KR_TRY(kr_translate_to_fixed(st, pending.tx - fixed_coord(ox) * fixed_one, pending.ty - fixed_coord(oy) * fixed_one));
  KR_TRY(kr_newpath(st));
  if (st->halftone && st->halftone->width && st->halftone->height) {
    const int w = st->halftone->width, h = st->halftone->height;
    const int px = int(((int64_t(st->ht_phase[0]) - ox) % w + w) % w);
    const int py = int(((int64_t(st->ht_phase[1]) - oy) % h + h) % h);
    KR_TRY(kr_sethalftonephase(st, int16_t(px), int16_t(py)));
  }
  return 0;
}

// form -> form bool, after gsave
int op_formbegin(ref* op) {
  CHECK_TYPE(op, t_dict);
  CHECK_OSTACK(op, 1);
  kr_state* st = gs();
  bool ok = false;
  kx_pattern_geometry g{};
  if (pending.active && !pending.begun && dict_numbers(op, "BBox", g.bbox, 4, 4, nullptr, true) >= 0) {
    const matrix& m = st->ctm.m;
    g.m[0] = mcoef(m.xx), g.m[1] = mcoef(m.xy), g.m[2] = mcoef(m.yx), g.m[3] = mcoef(m.yy);
    g.m[4] = double(pending.tx) / fixed_one, g.m[5] = double(pending.ty) / fixed_one;
    // One copy of the cell: steps far beyond any device.
    g.xstep = g.ystep = 1e9;
    device* dev;
    double cm[6];
    if (kr_pattern_cell_begin(st, 0, &g, alloc, &dev, cm) >= 0) {
      const int ox = int(std::lround(g.m[4] - cm[4])), oy = int(std::lround(g.m[5] - cm[5]));
      pending.begun = true;
      pending.below = os_count() - 1;
      pending.cell_id = kx_pattern_cell_id(dev);
      pending.depth = gsave_depth();
      if (enter_cell(st, dev, ox, oy) >= 0)
        ok = true;
      else
        kr_pattern_cell_abort(), pending.begun = false;
    }
  }
  if (!ok) pending = {};
  make_bool(op + 1, ok);
  os_top = op + 1;
  return 0;
}

// form -> true (painted from the recording) | form false (run it uncached)
int op_formend(ref*) {
  if (!pending.begun) return e_undefined;
  unwind(pending.depth);
  // What the PaintProc left goes; the form's copy below it stays.
  const int keep = pending.below + 1;
  if (os_count() > keep) os_top = os_base + keep - 1;
  const bool have_form = os_count() == keep && r_has_type(os_top, t_dict);
  const kx_form_key key = pending.key;
  const int32_t tx = pending.tx, ty = pending.ty, cell_id = int32_t(pending.cell_id);
  pending = {};
  kx_cell cell{};
  KR_TRY(kr_pattern_cell_take(&cell));
  // A pattern or shading made before the form paints in the page's phase,
  // which the recording, moved, would not keep: the form runs uncached.
  if (have_form && kx_pattern_cache_holds_cell(uint32_t(cell_id))) {
    std::free(cell.px);
    KR_TRY(kx_form_refuse(key));
    CHECK_OSTACK(os_top, 1);
    make_bool(++os_top, false);
    return 0;
  }
  kx_form_entry* e;
  KR_TRY(kx_form_entry_make(key, &cell, tx, ty, &e));
  const bool kept = kx_form_store(e);
  const int code = kx_form_paint(e, gs());
  if (!kept) kx_form_entry_free(e);
  KR_TRY(code);
  if (have_form) os_top--;
  make_bool(++os_top, true);
  return 0;
}

// What the failing PaintProc left on the operand stack stays, as it does
// when the PaintProc runs without recording.
int op_formabort(ref*) {
  if (pending.begun) {
    unwind(pending.depth);
    kr_pattern_cell_abort();
    // The form's copy below what the PaintProc left goes.
    if (os_count() > pending.below) {
      ref* copy = os_base + pending.below;
      for (ref* r = copy; r < os_top; r++) r[0] = r[1];
      os_top--;
    }
  }
  pending = {};
  return 0;
}

int op_formcachestatus(ref* op) {
  CHECK_OSTACK(op, 2);
  make_int(op + 1, kr_form_cache_entries());
  make_int(op + 2, int32_t(kr_form_cache_bytes()));
  os_top = op + 2;
  return 0;
}

}  // namespace

extern const op_def op_defs_form[] = {
    {"0.formabort", op_formabort},
    {"1.formbegin", op_formbegin},
    {"0.formcachestatus", op_formcachestatus},
    {"0.formend", op_formend},
    {"1.formlookup", op_formlookup},
    {nullptr, nullptr},
};
