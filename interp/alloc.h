// Virtual memory (VM): the allocator of PostScript objects, with save and
// restore.
//
// Objects are carved out of chunks taken from the heap: ref-sized objects
// upwards from cbot (rounded to 8 bytes), byte objects (strings) downwards
// from ctop with their exact size.  Released blocks of up to 248 bytes go on
// per-size free lists; requests of chunk_size / 4 or more are large objects
// with a heap block of their own.  Nothing allocated before the latest save
// is ever reused while that save can still be restored.
//
// Save and restore rest on the n bit of every stored ref and two masks:
// without an active save ref_test_mask is -1 (matches no n bit) and
// ref_new_mask 0; with one, ref_test_mask is 0 and ref_new_mask 2.  A store
// into a slot whose n bit equals ref_test_mask records the old contents
// first (alloc_save_change) - so each slot is recorded once per save level
// and objects made since the save, born with the n bit set, never are.
#pragma once

#include <cstdint>

#include "interp/errors.h"
#include "interp/ref.h"

extern int ref_test_mask;
extern uint16_t ref_new_mask;

using heap_alloc_proc = void* (*)(unsigned count, unsigned element_size, const char* client);
using heap_free_proc = void (*)(void* block, unsigned count, unsigned element_size, const char* client);

void alloc_init(heap_alloc_proc a, heap_free_proc f, unsigned chunk_size);

// A block of count * element_size bytes (at most 65535) or null.
void* alloc(unsigned count, unsigned element_size, const char* client);
void alloc_free(void* block, unsigned count, unsigned element_size, const char* client);
void* alloc_grow(void* block, unsigned old_count, unsigned new_count, unsigned element_size,
                 const char* client);
void* alloc_shrink(void* block, unsigned old_count, unsigned new_count, unsigned element_size,
                   const char* client);
// Test hook: when nonzero, the n-th following call of alloc (which every
// VM allocation goes through: objects, refs, change records, saves) fails
// (1 = the next one).  alloc_fail_pending gives the calls still to go
// before it (0: it happened, or none was armed); alloc_failures counts the
// calls that failed this way.
void alloc_fail_after(unsigned n);
unsigned alloc_fail_pending();
unsigned long alloc_failures();
// Bytes in use and bytes obtained from the heap (vmstatus).
void alloc_status(uint32_t* used, uint32_t* total);
unsigned alloc_chunk_size();
// The chunks VM has taken from the heap (each one heap block).
unsigned alloc_chunk_count();

// count refs; while a save is active the block is also recorded so that
// restore can mark and reclaim it.  The caller fills the refs.
ref* alloc_refs(unsigned count, const char* client);

// Records a slot before it is overwritten.  0, or -1 when out of memory.
int alloc_save_change(ref* slot, const char* client);

// The store protocol: record the slot if needed, store, mark the slot new.
// The stored ref's n bit describes the slot, not the source: it is set
// exactly when the slot belongs to the current save level.  (A copied n bit
// would leave a slot looking recorded when the next save begins, and its
// change would survive the restore.)
[[nodiscard]] inline int ref_assign(ref* slot, const ref* value, const char* client) {
  if ((slot->type_attrs & a_new) == ref_test_mask && alloc_save_change(slot, client) < 0)
    return e_VMerror;
  *slot = *value;
  slot->type_attrs = static_cast<uint16_t>((slot->type_attrs & ~a_new) | ref_new_mask);
  return 0;
}
// Stores into memory allocated since the latest save (nothing to record).
inline void ref_assign_new(ref* slot, const ref* value) {
  *slot = *value;
  slot->type_attrs = static_cast<uint16_t>((slot->type_attrs & ~a_new) | ref_new_mask);
}
// Records a slot whose contents the caller is about to change in place.
[[nodiscard]] inline int ref_save_before_change(ref* slot, const char* client) {
  if ((slot->type_attrs & a_new) == ref_test_mask && alloc_save_change(slot, client) < 0)
    return e_VMerror;
  return 0;
}

// ---- save and restore -----------------------------------------------------

struct alloc_save;  // a save record

alloc_save* alloc_save_state();
// Returns to the state before save s, undoing every newer save as well.
void alloc_restore_state(alloc_save* s);
// True when p (the data of a VM object) was allocated after save s.
bool alloc_since_save(const void* p, const alloc_save* s);
// True when s is on the current chain of saves.
bool alloc_save_is_active(const alloc_save* s);
unsigned save_level();
// The name count recorded by save s.
unsigned alloc_save_name_count(const alloc_save* s);
alloc_save* alloc_latest_save();

// Callbacks a restore runs for each level undone, before memory is reset:
// the file operators close the files opened since the save, the fonts drop
// what was made since.  Registered at start-up.
using restore_hook = void (*)(const alloc_save* s);
void alloc_set_restore_hooks(restore_hook close_files, restore_hook purge_fonts);
// Sets the font hook alone (the font operators' start-up).
void alloc_set_purge_fonts_hook(restore_hook purge_fonts);
// The device operators' hook: the caches forget what they keep for devices
// made since the save, whose memory another device may take next.
void alloc_set_purge_devices_hook(restore_hook purge_devices);
