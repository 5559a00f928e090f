// The name table.  Every name is interned once: two names are equal exactly
// when their refs point at the same entry, and each has a small index that
// packed arrays store in 14 bits.  Each entry caches where the name is
// defined in systemdict or userdict, so the interpreter can skip the
// dictionary search for most executable names.
#pragma once

#include <cstdint>

#include "interp/ref.h"

struct name_entry {
  uint16_t next;   // next entry on the same hash chain; 0 ends it
  uint16_t index;  // this entry's own index
  uint16_t size;   // length of the name; 0 in a one-character slot not yet entered
  uint16_t pad;
  uint32_t chars;        // offset of the characters
  uint32_t value_cache;  // 0: none; 1: do not use; else offset of the value slot
};
static_assert(sizeof(name_entry) == 16);

constexpr uint32_t name_cache_none = 0;
constexpr uint32_t name_cache_off = 1;

// Lookup modes of name_ref.
constexpr int name_lookup_only = -1;
constexpr int name_enter_in_place = 0;  // characters live as long as the program
constexpr int name_enter_copy = 1;      // characters copied into VM

int name_init();
int name_ref(const uint8_t* chars, unsigned length, ref* out, int mode);
// Enters a constant text; a failure is fatal (for start-up).
void name_enter(const char* text, ref* out);
// The same for operators at run time: VMerror when memory has run out.
int name_enter_text(const char* text, ref* out);
int name_from_string(const ref* string, ref* out);
// The name of a text when it has been entered: 1 and the name, or 0.
int name_find(const uint8_t* chars, unsigned length, ref* out);
void name_string_ref(const ref* name, ref* out);
void name_index_ref(unsigned index, ref* out);
unsigned name_count();
void name_restore(unsigned old_count);

inline name_entry* name_entry_of(const ref* name) { return vm_ptr<name_entry>(name->value); }
inline unsigned name_index(const ref* name) { return name_entry_of(name)->index; }
inline const uint8_t* name_chars(const name_entry* e) { return vm_ptr<uint8_t>(e->chars); }
// Entry of a name index (for packed names).
name_entry* name_entry_at(unsigned index);
