// Dictionaries.  Keys hash by name index or integer value (times 0x9E37, a
// multiplier that spreads consecutive indices; a real of integer value as
// that integer), other types by type code;
// names compare by entry, so a name lookup never compares bytes.  Probes
// move downwards through consecutive pairs and wrap at the sentinel pair 0.
#include "interp/dict.h"

#include <cstring>

#include "interp/alloc.h"
#include "interp/errors.h"
#include "interp/names.h"
#include "interp/objutil.h"
#include "interp/stacks.h"

namespace {

// Hash of a key that is not a string.
unsigned name_hash(const ref* name) { return (name_index(name) * 40503u) & 0xffff; }

unsigned key_hash(const ref* key) {
  switch (r_btype(key)) {
    case t_name:
      return name_hash(key);
    case t_integer:
      return ((key->value & 0xffff) * 40503u) & 0xffff;
    case t_real: {
      // A real equal to an integer is the same key as that integer, so it
      // must start its search where the integer does.
      float f = r_real(key);
      if (f >= -2147483648.0f && f < 2147483648.0f && f == static_cast<float>(static_cast<int32_t>(f)))
        return ((static_cast<uint32_t>(static_cast<int32_t>(f)) & 0xffff) * 40503u) & 0xffff;
      return static_cast<unsigned>(r_btype(key)) * 99u;
    }
    default:
      return static_cast<unsigned>(r_btype(key)) * 99u;
  }
}

bool is_empty_key(const ref* k) { return (k->type_attrs & ~a_new) == ta_null; }
bool is_deleted_key(const ref* k) { return (k->type_attrs & ~a_new) == ta_exec_null; }

bool keys_match(const ref* key, const ref* slot_key) {
  if (r_has_type(key, t_name)) return r_has_type(slot_key, t_name) && slot_key->value == key->value;
  if (r_has_type(slot_key, t_name)) return false;
  return object_equal(key, slot_key);
}

// A string key as the name of its characters.
int normalize_key(const ref* key, ref* name) {
  if (r_has_type(key, t_string)) return name_from_string(key, name);
  *name = *key;
  return 0;
}

// Searches one dictionary.  1 and the value slot when found; otherwise 0
// with the insertion slot, or dictfull when there is none.  A name key
// (the usual case) is compared by its entry alone.
template <bool name_key>
int search(const dict_record* d, const ref* key, unsigned h, ref** out) {
  ref* pairs = dict_pairs(d);
  unsigned cap = dict_capacity(d);
  unsigned i = h % cap + 1;
  ref* deleted = nullptr;
  bool wrapped = false;
  while (true) {
    ref* k = pairs + 2 * i;
    if (name_key) {
      if (k->value == key->value && r_has_type(k, t_name)) {
        *out = k + 1;
        return 1;
      }
    }
    if (is_empty_key(k)) {
      if (i == 0 && !wrapped) {
        wrapped = true;
        i = cap;
        continue;
      }
      if (deleted) {
        *out = deleted + 1;
        return 0;
      }
      if (i == 0) return e_dictfull;
      *out = k + 1;
      return 0;
    }
    if (is_deleted_key(k)) {
      if (!deleted) deleted = k;
    } else if (!name_key && keys_match(key, k)) {
      *out = k + 1;
      return 1;
    }
    i--;
  }
}

int search_key(const dict_record* d, const ref* key, unsigned h, ref** out) {
  return r_has_type(key, t_name) ? search<true>(d, key, h, out) : search<false>(d, key, h, out);
}

bool growing = false;

// The capacity a full dictionary grows to: twice its own, at least 8, at
// most dict_max_capacity.
unsigned grown_capacity(unsigned cap) {
  unsigned n = cap < 4 ? 8 : cap * 2;
  return n > dict_max_capacity ? dict_max_capacity : n;
}

bool is_sys_or_user(const ref* dict) {
  return dict->value == systemdict_slot()->value || dict->value == userdict_slot()->value;
}

}  // namespace

void dict_set_growing(bool on) { growing = on; }
bool dict_growing() { return growing; }

int dict_create(unsigned capacity, ref* out) {
  // search takes the hash modulo the capacity, so the capacity must not be 0.
  if (capacity == 0) capacity = 1;
  if (capacity > dict_max_capacity) return e_limitcheck;
  ref* rec = alloc_refs(2, "dict_create");
  if (!rec) return e_VMerror;
  ref* pairs = alloc_refs((capacity + 1) * 2, "dict_create(pairs)");
  if (!pairs) {
    alloc_free(rec, 2, sizeof(ref), "dict_create");
    return e_VMerror;
  }
  make_int(&rec[0], 0);
  rec[0].type_attrs |= ref_new_mask;
  // Capacity 10 gives size 22 with the sentinel, from which dict_capacity gets back 22 / 2 - 1 =
  // 10.
  make_tasv(&rec[1], ta_array | ref_new_mask, static_cast<uint16_t>(2 * (capacity + 1)), vm_off(pairs));
  for (unsigned i = 0; i < 2 * (capacity + 1); i++) make_tasv(&pairs[i], ta_null | ref_new_mask, 0, 0);
  make_tasv(out, ta_dict | ref_new_mask, 0, vm_off(rec));
  return 0;
}

int dict_lookup(const ref* bottom, const ref* top, const ref* key, ref** out) {
  ref k;
  KR_TRY(normalize_key(key, &k));
  unsigned h = key_hash(&k);
  int result = 1;  // nothing decided yet
  for (const ref* ds = top; ds >= bottom; ds--) {
    ref* slot;
    int code = search_key(dict_of(ds), &k, h, &slot);
    if (code == 1) {
      *out = slot;
      return 1;
    }
    if (result == 1) {
      result = code;
      if (code == 0) *out = slot;
    }
  }
  return result;
}

int dict_find(const ref* dict, const ref* key, ref** out) {
  if (r_has_type(key, t_name)) return search<true>(dict_of(dict), key, name_hash(key), out);
  return dict_lookup(dict, dict, key, out);
}

ref* dict_find_name(const ref* dict, const ref* name) {
  // search<true> without the insertion slot: deleted pairs are passed over
  // like any other key, and an empty key ends the search (pair 0, the
  // sentinel, once it has been wrapped around).
  const dict_record* d = dict_of(dict);
  ref* pairs = dict_pairs(d);
  const unsigned cap = dict_capacity(d);
  const uint32_t v = name->value;
  unsigned i = name_hash(name) % cap + 1;
  bool wrapped = false;
  while (true) {
    ref* k = pairs + 2 * i;
    if (k->value == v && r_has_type(k, t_name)) return k + 1;
    if (is_empty_key(k)) {
      if (i != 0 || wrapped) return nullptr;
      wrapped = true;
      i = cap;
      continue;
    }
    i--;
  }
}

int dict_put(const ref* dict, const ref* key, const ref* value) {
  ref* slot;
  int code = dict_find(dict, key, &slot);
  if (code < 0 && code != e_dictfull) return code;
  if (code != 1) {
    dict_record* d = dict_of(dict);
    if (static_cast<unsigned>(d->count.value) >= dict_capacity(d) || code == e_dictfull) {
      if (!growing || dict_capacity(d) >= dict_max_capacity) return e_dictfull;
      // The table is rebuilt, so the insertion slot is found again in it.
      KR_TRY(dict_resize(dict, grown_capacity(dict_capacity(d))));
      code = dict_find(dict, key, &slot);
      if (code < 0) return code;
    }
    ref k;
    KR_TRY(normalize_key(key, &k));
    // Record everything first, so that a failure changes nothing.
    KR_TRY(ref_save_before_change(&d->count, "dict_put(count)"));
    KR_TRY(ref_save_before_change(slot - 1, "dict_put(key)"));
    KR_TRY(ref_save_before_change(slot, "dict_put(value)"));
    d->count.value++;
    ref_assign_new(slot - 1, &k);
    if (r_has_type(&k, t_name)) {
      name_entry* e = name_entry_of(&k);
      if (e->value_cache == name_cache_none && is_sys_or_user(dict) && save_level() == 0)
        e->value_cache = vm_off(slot);
      else
        e->value_cache = name_cache_off;
    }
  }
  return ref_assign(slot, value, "dict_put(value)");
}

int dict_undef(const ref* dict, const ref* key) {
  ref* slot;
  int code = dict_find(dict, key, &slot);
  if (code < 0 && code != e_dictfull) return code;
  if (code != 1) return e_undefined;
  dict_record* d = dict_of(dict);
  ref* k = slot - 1;
  ref old_key = *k;
  KR_TRY(ref_save_before_change(k, "dict_undef(value)"));
  KR_TRY(ref_save_before_change(&d->count, "dict_undef(count)"));
  ref* pairs = dict_pairs(d);
  unsigned i = static_cast<unsigned>((k - pairs) / 2);
  const ref* lower = pairs + 2 * (i - 1);
  uint16_t keep = k->type_attrs & a_new;
  // A pair may become empty only if the next probe would end the search anyway. Removing pair 3
  // while pair 2 is empty leaves it empty; removing pair 1 leaves a deleted mark, because the
  // sentinel below it sends a search back to the top.
  if (i - 1 != 0 && is_empty_key(lower))
    make_tasv(k, ta_null | keep | ref_new_mask, 0, 0);
  else
    make_tasv(k, ta_exec_null | keep | ref_new_mask, 0, 0);
  d->count.value--;
  if (r_has_type(&old_key, t_name)) {
    name_entry* e = name_entry_of(&old_key);
    // The cached slot no longer has a key. Resetting to none lets a later definition be cached
    // again, while a cache that is off stays off.
    if (e->value_cache != name_cache_none && e->value_cache != name_cache_off && is_sys_or_user(dict))
      e->value_cache = name_cache_none;
  }
  return 0;
}

unsigned dict_length(const ref* dict) { return dict_of(dict)->count.value; }
unsigned dict_maxlength(const ref* dict) { return dict_capacity(dict_of(dict)); }

int dict_copy_entries(const ref* from, const ref* to) {
  const dict_record* d = dict_of(from);
  const ref* pairs = dict_pairs(d);
  unsigned cap = dict_capacity(d);
  for (unsigned i = 1; i <= cap; i++) {
    const ref* k = pairs + 2 * i;
    if (is_empty_key(k) || is_deleted_key(k)) continue;
    KR_TRY(dict_put(to, k, k + 1));
  }
  return 0;
}

int dict_resize(const ref* dict, unsigned capacity) {
  ref fresh;
  KR_TRY(dict_create(capacity, &fresh));
  dict_record* nd = dict_of(&fresh);
  dict_record* od = dict_of(dict);
  unsigned old_cap = dict_capacity(od);
  // The copy goes through dict_put into a record that is neither systemdict nor userdict, which
  // turns off the cache of each name copied. A cached slot would otherwise still point into the
  // old pairs.
  int code = dict_copy_entries(dict, &fresh);
  if (code < 0) return code;
  ref* old_pairs = dict_pairs(od);
  // Keep the dictionary's access in the new pairs ref.
  ref pairs = nd->pairs;
  pairs.type_attrs = static_cast<uint16_t>((pairs.type_attrs & ~a_all) | (od->pairs.type_attrs & (a_access | a_executable)));
  // The copy holds the same entries and so the same count: if the next store fails, the count
  // still fits the old pairs.
  KR_TRY(ref_assign(&od->count, &nd->count, "dict_resize"));
  KR_TRY(ref_assign(&od->pairs, &pairs, "dict_resize"));
  alloc_free(nd, 2, sizeof(ref), "dict_resize(new)");
  // With a save active, a restore may bring back the old pairs ref, so its block has to stay.
  if (save_level() == 0) alloc_free(old_pairs, (old_cap + 1) * 2, sizeof(ref), "dict_resize(old)");
  return 0;
}

int dict_next(const ref* dict, int index, ref out_pair[2]) {
  const dict_record* d = dict_of(dict);
  const ref* pairs = dict_pairs(d);
  // The returned index is passed back to go on. dict_undef moves no other entry, so removing one
  // between calls does not disturb the walk.
  for (int i = index - 1; i >= 0; i--) {
    const ref* k = pairs + 2 * i;
    if (is_empty_key(k) || is_deleted_key(k)) continue;
    out_pair[0] = k[0];
    out_pair[1] = k[1];
    return i;
  }
  return -1;
}

ref* dict_stack_find(const ref* name) {
  ref* slot;
  return dict_lookup(ds_base, ds_top, name, &slot) == 1 ? slot : nullptr;
}
