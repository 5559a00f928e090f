// Device operators: choosing, making and inspecting output devices, and
// passing pages to them.
//
// A device object (devicetype, no access bits) holds the arena offset of a
// `device` record.  The prototypes of the built-in list and the null device
// live on the heap for the whole run; devices made by makedevice and
// makeimagedevice (the record and a memory device's bitmap) are allocated
// in VM, so they die with their save level, and restore refuses to run
// while a device object made since the save is on a stack.
//
// The module also installs the program's device hooks: the current device
// is flushed after every command-line text, the built-in devices are
// closed at exit, and writeppmfile dumps memory devices.  For start-up it
// enters one operator that only the initialization file uses,
// `.abortstartup` (string -- ): it prints the string on the error output
// and ends the program with exit code 1, so that a device that cannot be
// selected stops kr with a clear message.  The initialization file removes
// the name once the device is chosen, so programs never see it.
#include "operators/op_device.h"

#include <cstdio>

#include "devices/device_manage.h"
#include "graphics/form_cache.h"
#include "interp/alloc.h"
#include "graphics/pattern.h"
#include "devices/ppm_dump.h"
#include "graphics/color.h"
#include "graphics/matrix.h"
#include "interp/kr.h"
#include "interp/objutil.h"
#include "operators/op_color.h"
#include "operators/op_gstate.h"
#include "operators/op_support.h"

// The image dump behind writeppmfile (operators/op_fileio.cpp).
extern int (*kr_writeppmfile_hook)(const ref* device, FILE* f);

namespace {

constexpr uint16_t ta_device = 0x0800;  // devicetype, no access bits

// The prototypes of this start-up exist.  The hooks outlive a heap that a
// test harness resets, so a new start-up first forgets the old prototypes
// (the graphics_init hook runs before any operator table is initialised).
bool devices_live;

bool devices_usable() { return devices_live && init_stage2_done(); }

kr_state* gs() { return current_gstate(); }
device* device_of(const ref* r) { return vm_ptr<device>(r->value); }
void make_device_ref(ref* r, const device* d) { make_tasv(r, ta_device, 0, vm_off(d)); }

// A device may answer with a positive count; an operator's success is 0.
int result(int code) { return code < 0 ? code : 0; }

bool fits_int16(int32_t v) { return v >= -32768 && v <= 32767; }
bool valid_size(const ref* r) { return r_int(r) >= 0 && r_int(r) <= 32767; }

matrix* as_matrix(ref* cells) { return reinterpret_cast<matrix*>(cells); }

int op_copypage(ref*) { return result(kr_copypage(gs())); }
int op_flushpage(ref*) { return result(kr_flushpage(gs())); }

int op_currentdevice(ref* op) {
  CHECK_OSTACK(op, 1);
  make_device_ref(op + 1, kr_currentdevice(gs()));
  os_top = op + 1;
  return 0;
}

// The library renders the colour for the new device without the
// PostScript transfer procedures; they are run on it afterwards.
int op_setdevice(ref* op) {
  CHECK_TYPE(op, t_device);
  KR_TRY(kr_setdevice(gs(), device_of(op)));
  pop_to(op, 1);
  return color_transfer_remap_if_set();
}

int op_nulldevice(ref*) { return result(kr_nulldevice(gs())); }

int op_getdevice(ref* op) {
  CHECK_TYPE(op, t_integer);
  if (!fits_int16(r_int(op))) return e_rangecheck;
  device* d = kr_getdevice(r_int(op));
  if (!d) return e_rangecheck;
  make_device_ref(op, d);
  return 0;
}

int op_devicename(ref* op) {
  CHECK_TYPE(op, t_device);
  ref name;
  KR_TRY(string_from_text(kr_devicename(device_of(op)), &name, "devicename"));
  *op = name;
  return 0;
}

// device matrix -> mark matrix width height.  The matrix is checked (and
// becomes the identity) before the device is looked at.
int op_deviceparams(ref* op) {
  KR_TRY(write_matrix(op));
  CHECK_TYPE(op - 1, t_device);
  int width, height;
  ref* cells = r_refs(op);
  KR_TRY(kr_deviceparams(device_of(op - 1), as_matrix(cells), &width, &height));
  // The device's matrix came with header words of its own; every slot is
  // a real again whose n bit is the one write_matrix gave it.
  for (int i = 0; i < 6; i++) {
    cells[i].type_attrs = static_cast<uint16_t>(ta_real | ref_new_mask);
    cells[i].size = 0;
  }
  CHECK_OSTACK(op, 2);
  make_mark(op - 1);
  make_int(op + 1, width);
  make_int(op + 2, height);
  os_top = op + 2;
  return 0;
}

// prototype matrix width height -> device
int op_makedevice(ref* op) {
  CHECK_TYPE(op - 3, t_device);
  CHECK_TYPE(op - 1, t_integer);
  CHECK_TYPE(op, t_integer);
  if (!valid_size(op - 1) || !valid_size(op)) return e_rangecheck;
  ref m[6];
  KR_TRY(load_matrix_operand(op - 2, m));
  device* d;
  KR_TRY(kr_makedevice(&d, device_of(op - 3), as_matrix(m), r_int(op - 1), r_int(op), alloc));
  make_device_ref(op - 3, d);
  pop_to(op, 3);
  return 0;
}

// matrix width height palette -> device.  A null palette asks for 24 bits
// per pixel; an array of colour objects for a palette of that many entries.
int op_makeimagedevice(ref* op) {
  const ref* palette = op;
  CHECK_TYPE(op - 2, t_integer);
  CHECK_TYPE(op - 1, t_integer);
  int colors;
  if (r_has_type(palette, t_null))
    colors = -24;
  else if (r_is_array_like(palette))
    colors = palette->size;
  else
    return e_typecheck;
  if (!valid_size(op - 2) || !valid_size(op - 1) || colors > 256) return e_rangecheck;
  ref m[6];
  KR_TRY(load_matrix_operand(op - 3, m));
  float rgb[3 * 256];
  if (colors > 0) {
    CHECK_READ(palette);
    for (int i = 0; i < colors; i++) {
      ref e;
      fetch_element_unchecked(palette, static_cast<unsigned>(i), &e);
      CHECK_TYPE(&e, t_color);
      kr_color_rgb(vm_ptr<color>(e.value), rgb + 3 * i);
    }
  }
  device* d;
  KR_TRY(kr_makeimagedevice(&d, as_matrix(m), r_int(op - 2), r_int(op - 1), rgb, colors, alloc));
  make_device_ref(op - 3, d);
  pop_to(op, 3);
  return 0;
}

// device y string -> substring: whole scan lines from line y.
int op_copyscanlines(ref* op) {
  CHECK_TYPE(op - 2, t_device);
  CHECK_TYPE(op - 1, t_integer);
  device* dev = device_of(op - 2);
  if (r_int(op - 1) < 0 || r_int(op - 1) >= dev->height) return e_rangecheck;
  CHECK_TYPE(op, t_string);
  CHECK_WRITE(op);
  uint32_t bytes = 0;
  if (kr_copyscanlines(dev, r_int(op - 1), r_bytes(op), op->size, nullptr, &bytes) < 0) return e_typecheck;
  op[-2] = *op;
  narrow(op - 2, static_cast<uint16_t>(bytes));
  pop_to(op, 2);
  return 0;
}

// string .abortstartup: for the initialization file (see the top).
int op_abortstartup(ref* op) {
  CHECK_TYPE(op, t_string);
  fflush(stdout);
  fwrite(r_bytes(op), 1, op->size, stderr);
  fputc('\n', stderr);
  program_exit(1);
}

int flush_current_device() { return devices_usable() ? kr_flushpage(gs()) : 0; }

// At exit and before a restart: the devices are gone afterwards (their
// memory goes with the heap), so a second call must not reach them.
void close_devices() {
  if (devices_usable()) kr_close_devices();
  devices_live = false;
  // Pattern cells and shadings were made for these devices.
  kr_pattern_cache_reset();
  kr_form_cache_reset();
}

void forget_devices() { devices_live = false; }

// A restore frees the devices made since its save, and the next device made
// may take the same memory: the pattern and form caches must not take it
// for the old one.
bool made_since(const device* dev, const void* save) {
  return alloc_since_save(dev, static_cast<const alloc_save*>(save));
}

void purge_devices_on_restore(const alloc_save* s) {
  if (!s) {
    kr_pattern_cache_reset();
    kr_form_cache_reset();
    return;
  }
  kr_pattern_cache_drop_devices(made_since, s);
  kr_form_cache_drop_devices(made_since, s);
}

int device_init(ref*) {
  devices_live = false;
  kr_hooks.graphics_init = forget_devices;
  kr_hooks.flushpage = flush_current_device;
  kr_hooks.close_devices = close_devices;
  alloc_set_purge_devices_hook(purge_devices_on_restore);
  kr_writeppmfile_hook = kr_writeppmfile_ref;
  ref op;
  make_internal_op(&op, op_abortstartup);
  initial_enter_name(".abortstartup", &op);
  return 0;
}

}  // namespace

int device_startup(kr_state* st) {
  KR_TRY(kr_graphics_start(st));
  devices_live = true;
  return 0;
}

extern const op_def op_defs_device[] = {
    {"0copypage", op_copypage},
    {"3copyscanlines", op_copyscanlines},
    {"0currentdevice", op_currentdevice},
    {"1devicename", op_devicename},
    {"1deviceparams", op_deviceparams},
    {"0flushpage", op_flushpage},
    {"1getdevice", op_getdevice},
    {"4makedevice", op_makedevice},
    {"4makeimagedevice", op_makeimagedevice},
    {"0nulldevice", op_nulldevice},
    {"1setdevice", op_setdevice},
    {nullptr, device_init},
};
