// What save and restore need of the graphics state: the graphics operators
// install these so that a save object also keeps the graphics state.
#pragma once

#include <cstddef>

struct vm_gstate_hooks {
  // Bytes of graphics-state data kept in a save object.
  size_t size;
  // At save: record the current graphics state in data and detach the gsave
  // chain (0 or an error).
  int (*save)(void* data);
  // After save pushed its object: the extra gsave (0 or an error).
  int (*after_save)();
  // At restore: make the graphics state recorded in data current again.
  void (*restore)(void* data);
};
extern vm_gstate_hooks kr_vm_gstate_hooks;
