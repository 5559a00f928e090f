// Dictionaries: open-addressing hash tables of key/value ref pairs with a
// fixed capacity, probed downwards with wrap-around.
//
// A dictionary record is two refs: the count (an integer) and the pairs (an
// array ref whose access bits are the dictionary's access, size 2 * (capacity
// + 1)).  Pair 0 is a sentinel whose key is always empty, so the wrap test is
// one comparison.  Key slots: a literal null is empty, an executable null is
// deleted, anything else is in use.  String keys are stored as names.
#pragma once

#include "interp/ref.h"

struct dict_record {
  ref count;
  ref pairs;
};

constexpr unsigned dict_max_capacity = 4094;  // (4094 + 1) pairs = 65520 bytes

// Whether a full dictionary grows (the language level's rule): while on, a
// store of a new key into a full dictionary doubles its capacity, up to
// dict_max_capacity, where it is dictfull; while off, a full dictionary is
// dictfull at its capacity.  Off until the initialization turns it on.
void dict_set_growing(bool on);
bool dict_growing();

inline dict_record* dict_of(const ref* d) { return vm_ptr<dict_record>(d->value); }
inline ref* dict_pairs(const dict_record* r) { return vm_ptr<ref>(r->pairs.value); }
inline unsigned dict_capacity(const dict_record* r) { return r->pairs.size / 2u - 1u; }
// The dictionary's own access word (the pairs ref's type_attrs).
inline uint16_t dict_access(const ref* d) { return dict_of(d)->pairs.type_attrs; }

int dict_create(unsigned capacity, ref* out);
// Searches the dictionaries in the dictionary-stack slots from top down to
// bottom.  1 with the value slot when found; 0 with the insertion slot of the
// top dictionary; or dictfull, or the error of entering a string key's name.
int dict_lookup(const ref* bottom, const ref* top, const ref* key, ref** out_slot);
int dict_find(const ref* dict, const ref* key, ref** out_slot);
// The value slot of a name in one dictionary, or null.
ref* dict_find_name(const ref* dict, const ref* name);
// Stores; 0, dictfull or VMerror.  The caller has checked access and that
// the key is not null.  A full dictionary grows first when dict_growing().
int dict_put(const ref* dict, const ref* key, const ref* value);
int dict_undef(const ref* dict, const ref* key);
unsigned dict_length(const ref* dict);
unsigned dict_maxlength(const ref* dict);
int dict_copy_entries(const ref* from, const ref* to);
int dict_resize(const ref* dict, unsigned capacity);
// Enumeration, from index capacity + 1 down; returns the new index, or -1.
int dict_next(const ref* dict, int index, ref out_pair[2]);

// Looks a name up on the whole dictionary stack: the value slot or null.
ref* dict_stack_find(const ref* name);
