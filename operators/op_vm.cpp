// save, restore and vmstatus.  A save object points to a record holding the
// allocator's save record and the graphics state of the moment; the record
// lies in memory allocated before its own save, so restore can still read it.
#include "operators/op_vm.h"

#include <cstring>

#include "interp/alloc.h"
#include "interp/names.h"
#include "interp/opdef.h"
#include "operators/op_support.h"

vm_gstate_hooks kr_vm_gstate_hooks;

namespace {

struct save_object {
  alloc_save* save;
  unsigned op_array_count;  // operators made by makeoperator before the save
  // graphics-state data follows
};

size_t record_size() { return sizeof(save_object) + kr_vm_gstate_hooks.size; }

// Save objects are not among these: those made after the save are
// invalidated by the restore instead.  Files are: the restore closes a file
// opened after the save and gives its record back, so a ref left to it
// would read freed memory.  So are operators made by makeoperator after the
// save, whose procedures and names the restore discards.
bool refers_to_newer(const ref* r, const save_object* rec) {
  const alloc_save* s = rec->save;
  switch (r_btype(r)) {
    case t_oparray:
      return r->size >= op_def_count + rec->op_array_count;
    case t_file:
    case t_array:
    case t_dict:
    case t_font:
    case t_string:
    case t_mixedarray:
    case t_shortarray:
    case t_color:
    case t_device:
      return r->value != 0 && alloc_since_save(vm_ptr(r->value), s);
    case t_name:
      return name_index(r) >= alloc_save_name_count(s);
    default:
      return false;
  }
}

bool range_refers_to_newer(const ref* from, const ref* to, const save_object* rec) {
  for (const ref* r = from; r <= to; r++)
    if (refers_to_newer(r, rec)) return true;
  return false;
}

// Save objects made after the save, and other copies of the save being
// restored (whose record the restore releases), become invalid.
void invalidate_newer_saves(ref* from, ref* to, const ref* self) {
  const alloc_save* s = vm_ptr<save_object>(self->value)->save;
  for (ref* r = from; r <= to; r++)
    if (r_has_type(r, t_save) && r->value && (r->value == self->value || alloc_since_save(vm_ptr(r->value), s)))
      r->value = 0;
}

// The save level is 16 bits wide: a deeper save would wrap it, and restore
// would then take objects made after a save for older ones.
constexpr unsigned max_save_level = 0xFFFF;

int op_save(ref* op) {
  CHECK_OSTACK(op, 1);
  if (save_level() >= max_save_level) return e_limitcheck;
  auto* rec = static_cast<save_object*>(alloc(1, static_cast<unsigned>(record_size()), "zsave"));
  if (!rec) return e_VMerror;
  alloc_save* s = alloc_save_state();
  if (!s) {
    alloc_free(rec, 1, static_cast<unsigned>(record_size()), "zsave");
    return e_VMerror;
  }
  rec->save = s;
  rec->op_array_count = op_array_count;
  if (kr_vm_gstate_hooks.save) {
    int code = kr_vm_gstate_hooks.save(rec + 1);
    if (code < 0) {
      alloc_restore_state(s);
      return code;
    }
  }
  make_tasv(op + 1, ta_save, 0, vm_off(rec));
  os_top = op + 1;
  if (kr_vm_gstate_hooks.after_save) return kr_vm_gstate_hooks.after_save();
  return 0;
}

int op_restore(ref* op) {
  CHECK_TYPE(op, t_save);
  if (!op->value) return e_invalidrestore;
  auto* rec = vm_ptr<save_object>(op->value);
  alloc_save* s = rec->save;
  if (!alloc_save_is_active(s)) return e_invalidrestore;
  if (range_refers_to_newer(os_base, op - 1, rec) || range_refers_to_newer(es_base, es_top, rec) ||
      range_refers_to_newer(ds_base, ds_top, rec))
    return e_invalidrestore;
  invalidate_newer_saves(os_base, op - 1, op);
  invalidate_newer_saves(es_base, es_top, op);
  alloc_restore_state(s);
  op_array_count = rec->op_array_count;  // their table slots are restored to null
  if (kr_vm_gstate_hooks.restore) kr_vm_gstate_hooks.restore(rec + 1);
  alloc_free(rec, 1, static_cast<unsigned>(record_size()), "zrestore");
  pop_to(op, 1);
  return 0;
}

int op_vmstatus(ref* op) {
  CHECK_OSTACK(op, 3);
  uint32_t used, total;
  alloc_status(&used, &total);
  make_int(op + 1, static_cast<int32_t>(save_level()));
  make_int(op + 2, static_cast<int32_t>(used));
  make_int(op + 3, static_cast<int32_t>(total));
  os_top = op + 3;
  return 0;
}

}  // namespace

extern const op_def op_defs_vm[] = {
    {"1restore", op_restore},
    {"0save", op_save},
    {"0vmstatus", op_vmstatus},
    {nullptr, nullptr},
};
