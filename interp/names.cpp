// The name table: 256 hash chains over entries kept in blocks of 128.
//
// Indices 1 .. 256 are the one-character names (byte b has index b + 1),
// found by direct indexing; longer names are hashed (h = h * 19 + c in 16
// bits) onto 256 chains.  New names go to the head of their chain and indices
// only grow, so the names entered after any moment form a prefix of every
// chain: a restore drops them by cutting the chain heads.  A direct-mapped
// table of recently found names by full hash lets most lookups of a text
// (string keys, cvn) skip the chain walk; an entry there is only a guess,
// checked against the name's characters and the live count of names.
#include "interp/names.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "interp/alloc.h"
#include "interp/errors.h"
#include "interp/heap.h"
#include "interp/kr.h"
#include "interp/objutil.h"

namespace {

constexpr unsigned sub_size = 128;
constexpr unsigned sub_count = 512;

struct name_table {
  uint16_t heads[256];
  uint32_t subs[sub_count];  // offsets of the sub-tables
  ref count;                 // next free index
};

name_table* table;
uint8_t* one_byte_chars;  // the 256 one-byte texts, never released

constexpr unsigned recent_size = 1024;
uint16_t recent[recent_size];  // name index by hash, 0 for none

bool same_text(const uint8_t* a, const uint8_t* b, unsigned length) {
  if (length > 16) return memcmp(a, b, length) == 0;
  for (unsigned i = 0; i < length; i++)
    if (a[i] != b[i]) return false;
  return true;
}

}  // namespace

name_entry* name_entry_at(unsigned index) {
  return vm_ptr<name_entry>(table->subs[index / sub_size]) + index % sub_size;
}

static int alloc_sub(unsigned k) {
  void* b = alloc(sub_size, sizeof(name_entry), "name_alloc_sub");
  if (!b) return e_VMerror;
  memset(b, 0, sub_size * sizeof(name_entry));
  table->subs[k] = vm_off(b);
  return 0;
}

int name_init() {
  table = static_cast<name_table*>(alloc(1, sizeof(name_table), "name_init"));
  one_byte_chars = static_cast<uint8_t*>(heap_alloc(256, 1, "name_init(chars)"));
  if (!table || !one_byte_chars) return e_VMerror;
  memset(table, 0, sizeof *table);
  for (unsigned i = 0; i < 256; i++) one_byte_chars[i] = static_cast<uint8_t>(i);
  make_int(&table->count, 1);
  for (unsigned k = 0; k < 3; k++) {
    make_int(&table->count, static_cast<int32_t>(k * sub_size + 1));
    KR_TRY(alloc_sub(k));
  }
  make_int(&table->count, 257);
  return 0;
}

static void entry_ref(name_entry* e, ref* out) { make_tasv(out, ta_name, 0, vm_off(e)); }

int name_ref(const uint8_t* chars, unsigned length, ref* out, int mode) {
  name_entry* e;
  if (length == 1) {
    e = name_entry_at(chars[0] + 1u);
    if (e->size != 0) {
      entry_ref(e, out);
      return 0;
    }
    if (mode < 0) return e_undefined;
    e->index = static_cast<uint16_t>(chars[0] + 1u);
    e->next = 0;
    e->chars = vm_off(one_byte_chars + chars[0]);
    e->size = 1;
    e->value_cache = name_cache_none;
    entry_ref(e, out);
    return 0;
  }
  if (length > 0xffff) return e_limitcheck;
  const uint16_t full_hash = string_hash(chars, length);
  uint16_t& guess = recent[full_hash & (recent_size - 1)];
  if (guess != 0 && guess < table->count.value) {
    e = name_entry_at(guess);
    if (e->size == length && same_text(name_chars(e), chars, length)) {
      entry_ref(e, out);
      return 0;
    }
  }
  unsigned h = full_hash & 0xff;
  for (unsigned i = table->heads[h]; i; i = e->next) {
    e = name_entry_at(i);
    if (e->size == length && same_text(name_chars(e), chars, length)) {
      guess = static_cast<uint16_t>(i);
      entry_ref(e, out);
      return 0;
    }
  }
  if (mode < 0) return e_undefined;
  uint32_t index = table->count.value;
  if (index > 0xffff) return e_limitcheck;
  if ((index & (sub_size - 1)) == 0) KR_TRY(alloc_sub(index / sub_size));
  // Characters: a copy in VM, or the caller's (when they already lie in
  // the arena; constant texts outside it get a permanent heap copy).
  uint32_t chars_off;
  if (mode > 0) {
    void* copy = alloc(length, 1, "name_ref(string)");
    if (!copy) return e_VMerror;
    if (length) memcpy(copy, chars, length);
    chars_off = vm_off(copy);
  } else if (vm_contains(chars)) {
    chars_off = vm_off(chars);
  } else {
    void* copy = heap_alloc(length ? length : 1, 1, "name_enter");
    if (!copy) return e_VMerror;
    if (length) memcpy(copy, chars, length);
    chars_off = vm_off(copy);
  }
  if (ref_save_before_change(&table->count, "name_ref(count)") < 0) return e_VMerror;
  e = name_entry_at(index);
  e->index = static_cast<uint16_t>(index);
  e->next = table->heads[h];
  table->heads[h] = static_cast<uint16_t>(index);
  table->count.value = index + 1;
  e->chars = chars_off;
  e->size = static_cast<uint16_t>(length);
  e->value_cache = name_cache_none;
  entry_ref(e, out);
  return 0;
}

static int name_find_entered(const uint8_t* chars, unsigned length, ref* out) {
  return name_ref(chars, length, out, name_lookup_only) == 0 ? 1 : 0;
}

int name_find(const uint8_t* chars, unsigned length, ref* out) {
  if (length > 1 && length <= 0xffff) {
    const unsigned guess = recent[string_hash(chars, length) & (recent_size - 1)];
    if (guess != 0 && guess < table->count.value) {
      const name_entry* e = vm_ptr<name_entry>(table->subs[guess / sub_size]) + guess % sub_size;
      if (e->size == length && same_text(name_chars(e), chars, length)) {
        make_tasv(out, ta_name, 0, vm_off(e));
        return 1;
      }
    }
  }
  return name_find_entered(chars, length, out);
}

int name_enter_text(const char* text, ref* out) {
  return name_ref(reinterpret_cast<const uint8_t*>(text), static_cast<unsigned>(strlen(text)), out,
                  name_enter_in_place);
}

void name_enter(const char* text, ref* out) {
  if (name_ref(reinterpret_cast<const uint8_t*>(text), static_cast<unsigned>(strlen(text)), out,
               name_enter_in_place) < 0) {
    fprintf(stderr, "%s(%d): ", "iname", 155);
    fprintf(stderr, "name_enter failed - %s", text);
    program_exit(1);
  }
}

int name_from_string(const ref* string, ref* out) {
  KR_TRY(name_ref(r_bytes(string), string->size, out, name_enter_copy));
  if (string->type_attrs & a_executable) out->type_attrs |= a_executable;
  return 0;
}

void name_string_ref(const ref* name, ref* out) {
  const name_entry* e = name_entry_of(name);
  make_tasv(out, ta_string_ro, e->size, e->chars);
}

void name_index_ref(unsigned index, ref* out) { entry_ref(name_entry_at(index), out); }

unsigned name_count() { return table->count.value; }

void name_restore(unsigned old_count) {
  for (unsigned h = 0; h < 256; h++) {
    while (table->heads[h] != 0 && table->heads[h] >= old_count)
      table->heads[h] = name_entry_at(table->heads[h])->next;
  }
}
