// The process heap of kr.
//
// Every object that a PostScript `ref` can point at must be reachable through
// a 32-bit `value`, so all of kr's memory lives in one address range (the
// arena) reserved at start-up; a ref holds the offset of its object from the
// arena base.  heap_alloc/heap_free carve blocks out of that range.  Each
// block carries a header with its size and the client name that allocated
// it, so that frees can be checked and everything can be released at exit.
#pragma once

#include <cstddef>
#include <cstdint>

// Base of the arena; offset 0 is never handed out, so 0 serves as null.
extern uint8_t* kr_arena_base;

// Offset <-> pointer conversions for ref values.
template <class T = void>
inline T* vm_ptr(uint32_t offset) {
  return reinterpret_cast<T*>(kr_arena_base + offset);
}
inline uint32_t vm_off(const void* p) {
  return p ? static_cast<uint32_t>(static_cast<const uint8_t*>(p) - kr_arena_base) : 0u;
}
// True when p lies inside the arena (so it can be stored in a ref).
bool vm_contains(const void* p);

// Allocates count * element_size bytes, 16-byte aligned, or returns null.
// Requests above 65525 bytes are refused with a message on stderr.
void* heap_alloc(unsigned count, unsigned element_size, const char* client);

// Releases a block from heap_alloc.  An unknown block is reported and ignored.
void heap_free(void* block, unsigned count, unsigned element_size, const char* client);

// Allocation without the 65525-byte cap, for the VM allocator's chunks and
// large objects (an 8190-element array needs 65520 bytes plus its header).
void* heap_alloc_bytes(size_t bytes, const char* client);
void heap_free_bytes(void* block, const char* client);

// Releases every block still held (at exit).  The arena stays reserved, so
// the heap can be used again afterwards (the test and fuzz harnesses do).
void heap_free_all();

// Statistics, for diagnostics and tests.
struct heap_stats {
  size_t blocks;       // blocks in use
  size_t bytes_in_use; // payload bytes in use
  size_t high_water;   // arena bytes ever touched
};
heap_stats heap_get_stats();

// Limits the arena bytes the heap may use (the default is the whole arena).
// Tests lower it to provoke VMerror.  Returns the previous limit.
size_t heap_set_limit(size_t bytes);

// Test hook: when nonzero, the n-th following heap allocation fails (1 = the
// next one).  Used to check that every caller survives an allocation failure.
void heap_fail_after(unsigned n);
// The allocations still to go before the armed failure (0: it happened, or
// none was armed), so that a harness can also count allocations.
unsigned heap_fail_pending();
// Allocations refused so far (for want of room, or armed by heap_fail_after).
unsigned long heap_failures();
