// Device management: arena prototypes, selection, opening and closing,
// pages, parameters.
#include "devices/device_manage.h"

#include <cstring>

#include "devices/device_defaults.h"
#include "devices/device_list.h"
#include "devices/memory_device.h"
#include "devices/page_settings.h"
#include "devices/printer.h"
#include "graphics/clip.h"
#include "graphics/color.h"
#include "graphics/ctm.h"
#include "graphics/gstate.h"
#include "graphics/paint.h"
#include "interp/errors.h"
#include "interp/heap.h"

// Copies the static device templates into the heap, then selects, opens, closes and queries
// devices through their procedures. Initialisation fills the null device, the built-in list and
// mem_prototypes, and has to come before kr_nulldevice, which gives e_undefined without it.
// kr_setdevice records a device in the graphics state, and the page calls then reach it through
// kr_currentdevice. The is_open flag links selecting and closing: it tells each whether the
// device's own procedure still has to run.
extern const memory_device* mem_prototypes[4];  // mem_common.cpp

namespace {

constexpr const char* proto_client = "device prototype";

device* null_device;
device* list[kr_device_list_count + 1];  // null-terminated

// Copies record_size bytes, not sizeof(device), so the fields a driver keeps after its common
// header come along.
device* arena_copy(const device* tmpl) {
  auto* d = static_cast<device*>(heap_alloc(1, tmpl->record_size, proto_client));
  if (d) memcpy(d, tmpl, tmpl->record_size);
  return d;
}

// Takes the pointer by reference and nulls it, so a second release does nothing.
void release_one(device*& d) {
  if (d) heap_free(d, 1, d->record_size, proto_client);
  d = nullptr;
}

}  // namespace

int kr_devices_init() {
  // Old pointers are dropped, not freed: after a heap reset they no longer refer to live blocks.
  // Nulling every slot first also lets a failure halfway release just what was made.
  null_device = nullptr;
  for (auto& d : list) d = nullptr;
  for (auto& m : mem_prototypes) m = nullptr;
  bool ok = (null_device = arena_copy(kr_null_device_template())) != nullptr;
  for (int i = 0; ok && i < kr_device_list_count; i++) ok = (list[i] = arena_copy(kr_device_list_template(i)));
  for (int i = 0; ok && i < kr_device_list_count; i++) printer_apply_settings(list[i]);
  const int depths[4] = {1, 8, 24, 32};
  for (int i = 0; ok && i < 4; i++) {
    device* d = arena_copy(&mem_prototype_template(depths[i])->dev);
    mem_prototypes[i] = reinterpret_cast<const memory_device*>(d);
    ok = d != nullptr;
  }
  if (!ok) {
    kr_devices_release();
    return e_VMerror;
  }
  return 0;
}

void kr_devices_release() {
  // Runs while the prototypes still exist; their records are freed next.
  printer_close_all();
  release_one(null_device);
  for (auto& d : list) release_one(d);
  for (auto& m : mem_prototypes) {
    device* d = const_cast<device*>(reinterpret_cast<const device*>(m));
    release_one(d);
    m = nullptr;
  }
}

int kr_graphics_start(kr_state* st) {
  KR_TRY(kr_devices_init());
  return kr_nulldevice(st);
}

void kr_close_devices() {
  for (int i = 0; i < kr_device_list_count; i++)
    if (list[i]) (void)kr_closedevice(list[i]);
  // Printers made from the prototypes, open to the end.
  printer_close_all();
}

device* kr_null_device() { return null_device; }

device* kr_getdevice(int n) { return n >= 0 && n < kr_device_list_count ? list[n] : nullptr; }

int kr_setdevice(kr_state* st, device* dev) {
  if (!dev) return e_typecheck;
  // Read before opening, because only a device opened here gets its page erased; reselecting an
  // open one keeps its page.
  const bool was_open = dev->is_open != 0;
  if (!was_open) {
    KR_TRY(dev_proc_open(dev)(dev));
    dev->is_open = 1;
  }
  auto rgb_to_color = dev_proc_rgb_to_color(dev);
  // White is every component at the device's maximum: for "vga" that is 3, 3, 3, which maps to
  // colour 15.
  const uint16_t m = dev->max_rgb_value;
  st->device->dev = dev;
  st->device->black = rgb_to_color(dev, 0, 0, 0);
  st->device->white = rgb_to_color(dev, m, m, m);
  KR_TRY(kr_initmatrix(st));
  KR_TRY(kr_initclip(st));
  if (!was_open) KR_TRY(kr_erasepage(st));
  return kx_remap_color(st);
}

int kr_nulldevice(kr_state* st) {
  if (!null_device) return e_undefined;
  return kr_setdevice(st, null_device);
}

int kr_closedevice(device* dev) {
  if (!dev->is_open) return 0;
  int code = dev_proc_close(dev)(dev);
  // A failed close leaves the device marked open, so a later call tries again.
  if (code >= 0) dev->is_open = 0;
  return code;
}

int kr_copyscanlines(device* dev, int first, uint8_t* buffer, uint32_t size, int* lines, uint32_t* bytes) {
  if (!kr_is_memory_device(dev)) return e_undefined;
  memory_device* md = mem_device_of(dev);
  int n = mem_copy_scan_lines(md, first, buffer, size);
  if (lines) *lines = n;
  if (bytes) *bytes = uint32_t(n) * mem_line_bytes(md);
  return 0;
}

int kr_copypage(kr_state* st) {
  device* dev = kr_currentdevice(st);
  return dev ? dev_proc_output_page(dev)(dev) : 0;
}

int kr_flushpage(kr_state* st) {
  device* dev = kr_currentdevice(st);
  return dev ? dev_proc_flush(dev)(dev) : 0;
}

int kr_deviceparams(device* dev, matrix* out, int* width, int* height) {
  // Entries that the device's procedure leaves alone keep their identity values.
  kr_make_identity(out);
  dev_proc_initial_matrix(dev)(dev, out);
  *width = dev->width;
  *height = dev->height;
  return 0;
}

const char* kr_devicename(const device* dev) { return dev->name; }

device* kr_currentdevice(const kr_state* st) {
  device* dev = st->device ? st->device->dev : nullptr;
  return dev ? dev : null_device;
}
