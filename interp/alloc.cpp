// The VM allocator and the save/restore mechanism behind it.
//
// Chunks: a chunk is one heap block whose header receives the descriptor of
// the chunk (cbase, cbot, ctop, climit, its save level, the previous chunk)
// whenever it stops being current.  Objects grow upwards from cbot, strings
// downwards from ctop, so objects need no per-block header; a release of the
// latest block simply moves the mark back.
//
// Saves: a save record is a copy of the allocator state.  After a save the
// free lists and the large-object list start empty and saved_cbot/saved_ctop
// remember the free gap of the current chunk, so everything allocated before
// the save is recognisably "protected" and is never handed out again until a
// restore.  The change list records every slot overwritten since the save
// (old contents) and every ref block allocated since (so restore can reset
// their n bits one level down).  Restore walks one level at a time: it puts
// the old contents back, returns the chunks and large objects of the level to
// the heap and copies the saved state back.
#include "interp/alloc.h"

#include <cstring>

#include "interp/exec.h"
#include "interp/names.h"

#include "interp/asan.h"

int ref_test_mask = -1;
uint16_t ref_new_mask = 0;

namespace {

struct chunk_descriptor {
  uint8_t* cbase;
  uint8_t* cbot;
  uint8_t* ctop;
  uint8_t* climit;
  uint16_t chunk_level;
  struct chunk_head* prev_chunk;
  struct chunk_head* chunk_header;
};

struct chunk_head {
  chunk_descriptor d;
  uint32_t bytes;  // size of the heap block
};
constexpr unsigned chunk_head_size = (sizeof(chunk_head) + 7) & ~7u;

// Header in front of a large object's data: 16 bytes.
struct large_head {
  uint32_t next;   // offset of the next large object's header
  uint16_t size;   // data bytes
  uint16_t level;  // save level at allocation
  uint32_t state;  // unused: there is one allocator state
  uint32_t pad;
};
static_assert(sizeof(large_head) == 16);

struct change {
  change* next;
  ref* where;  // null in an allocation record
  union {
    ref old;
    struct {
      uint16_t unused;
      uint16_t count;
      uint32_t block;  // offset of the block
    } a;
  };
};

constexpr int free_list_count = 32;

}  // namespace

struct alloc_state {
  chunk_descriptor cur;
  unsigned chunk_size;
  unsigned big_size;
  heap_alloc_proc halloc;
  heap_free_proc hfree;
  uint32_t prev_used;
  uint32_t total_obtained;
  uint16_t chunk_count;
  uint8_t* free_lists[free_list_count];
  uint32_t large_list;  // offset of the first large object's header
  uint16_t save_level;
  alloc_save* saved;
  uint8_t* saved_cbot;
  uint8_t* saved_ctop;
  change* changes;
};

struct alloc_save {
  alloc_state state;  // the allocator state before the save
  alloc_state* owner;
  unsigned name_count;
};

namespace {

alloc_state vm;
unsigned fail_countdown;
unsigned long failures;

// Change records kept aside for the error handlers: when memory is
// exhausted after a save, the handlers' stores into $error still need a
// record each, and without one the report of the VMerror would fail in
// turn.  They are taken only while a handler runs and only when the VM has
// no room; restore gives them back.
constexpr int reserve_count = 128;
change reserve_records[reserve_count];
change* reserve_free;

bool is_reserve_record(const change* c) { return c >= reserve_records && c < reserve_records + reserve_count; }

void reserve_init() {
  reserve_free = nullptr;
  for (int i = reserve_count - 1; i >= 0; i--) {
    reserve_records[i].next = reserve_free;
    reserve_free = &reserve_records[i];
  }
}

restore_hook hook_close_files;
restore_hook hook_purge_fonts;
restore_hook hook_purge_devices;

unsigned round8(unsigned n) { return (n + 7) & ~7u; }

large_head* large_at(uint32_t off) { return vm_ptr<large_head>(off); }

void chunk_save_descriptor() {
  if (vm.cur.chunk_header) vm.cur.chunk_header->d = vm.cur;
}

bool add_chunk(unsigned need) {
  unsigned size = vm.chunk_size;
  chunk_head* h = nullptr;
  while (true) {
    if (size >= chunk_head_size + need) h = static_cast<chunk_head*>(vm.halloc(size, 1, "alloc chunk"));
    if (h || size / 2 < chunk_head_size + need) break;
    size /= 2;
  }
  if (!h) return false;
  vm.chunk_count++;
  vm.total_obtained += size;
  vm.prev_used += static_cast<uint32_t>((vm.cur.cbot - vm.cur.cbase) + (vm.cur.climit - vm.cur.ctop));
  chunk_save_descriptor();
  h->bytes = size;
  uint8_t* start = reinterpret_cast<uint8_t*>(h) + chunk_head_size;
  vm.cur.cbase = vm.cur.cbot = start;
  vm.cur.ctop = vm.cur.climit = reinterpret_cast<uint8_t*>(h) + size;
  vm.cur.prev_chunk = vm.cur.chunk_header;
  vm.cur.chunk_level = vm.save_level;
  vm.cur.chunk_header = h;
  h->d = vm.cur;
  POISON(start, size - chunk_head_size);
  return true;
}

// Descriptor of the chunk holding p, or null (a large object or foreign memory).
const chunk_descriptor* chunk_of(const void* p) {
  const uint8_t* q = static_cast<const uint8_t*>(p);
  if (vm.cur.chunk_header && q >= vm.cur.cbase && q < vm.cur.climit) return &vm.cur;
  for (chunk_head* h = vm.cur.prev_chunk; h; h = h->d.prev_chunk)
    if (q >= h->d.cbase && q < h->d.climit) return &h->d;
  return nullptr;
}

// The chunk that was current at the latest save.
const chunk_head* chunk_at_save() { return vm.saved ? vm.saved->state.cur.chunk_header : nullptr; }

bool is_protected(const uint8_t* p, const chunk_descriptor* c, bool bytes) {
  if (vm.save_level == 0) return false;
  if (c->chunk_level == vm.save_level) return false;  // added after the latest save
  if (c->chunk_header == chunk_at_save()) return bytes ? p >= vm.saved_ctop : p < vm.saved_cbot;
  return true;
}

void mark_changes(uint16_t bit) {
  for (change* c = vm.changes; c; c = c->next) {
    if (c->where) {
      c->where->type_attrs = static_cast<uint16_t>((c->where->type_attrs & ~a_new) | bit);
    } else {
      ref* r = vm_ptr<ref>(c->a.block);
      for (unsigned i = 0; i < c->a.count; i++)
        r[i].type_attrs = static_cast<uint16_t>((r[i].type_attrs & ~a_new) | bit);
    }
  }
}

}  // namespace

void alloc_init(heap_alloc_proc a, heap_free_proc f, unsigned chunk_size) {
  memset(&vm, 0, sizeof vm);
  vm.halloc = a;
  vm.hfree = f;
  vm.chunk_size = chunk_size;
  vm.big_size = chunk_size / 4;
  ref_new_mask = 0;
  ref_test_mask = -1;
  reserve_init();
}

unsigned alloc_chunk_size() { return vm.chunk_size; }

void alloc_fail_after(unsigned n) { fail_countdown = n; }
unsigned alloc_fail_pending() { return fail_countdown; }
unsigned long alloc_failures() { return failures; }

void* alloc(unsigned count, unsigned size, const char* client) {
  if (fail_countdown && --fail_countdown == 0) {
    failures++;
    return nullptr;
  }
  uint32_t n32 = count * size;
  if (n32 > 0xffff) return nullptr;
  unsigned n = n32;
  if (n >= vm.big_size) {
    auto* h = static_cast<large_head*>(heap_alloc_bytes(n + sizeof(large_head), client));
    if (h) {
      h->next = vm.large_list;
      h->size = static_cast<uint16_t>(n);
      h->level = vm.save_level;
      h->state = 0;
      h->pad = 0;
      vm.large_list = vm_off(h);
      vm.prev_used += n;
      vm.total_obtained += n;
      return h + 1;
    }
  }
  unsigned r = round8(n == 0 ? 1 : n);
  if (r <= 248 && vm.free_lists[r / 8]) {
    uint8_t* b = vm.free_lists[r / 8];
    UNPOISON(b, r);
    memcpy(&vm.free_lists[r / 8], b, sizeof(uint8_t*));
    return b;
  }
  if (!vm.cur.chunk_header || r > static_cast<unsigned>(vm.cur.ctop - vm.cur.cbot)) {
    if (!add_chunk(r)) return nullptr;
  }
  uint8_t* b;
  if (size == 1) {
    vm.cur.ctop -= n;
    b = vm.cur.ctop;
    UNPOISON(b, n);
  } else {
    b = vm.cur.cbot;
    vm.cur.cbot += r;
    UNPOISON(b, r);
  }
  return b;
}

namespace {

// Gives back n bytes at p.  `bytes`: a string-area block.
void release(uint8_t* p, unsigned n, bool bytes) {
  const chunk_descriptor* c = chunk_of(p);
  if (!c) return;
  if (is_protected(p, c, bytes)) return;
  unsigned r = round8(n == 0 ? 1 : n);
  if (c == &vm.cur && bytes && p == vm.cur.ctop) {
    vm.cur.ctop += n;
    POISON(p, n);
    return;
  }
  if (c == &vm.cur && !bytes && p + r == vm.cur.cbot) {
    vm.cur.cbot = p;
    POISON(p, r);
    return;
  }
  if (p >= c->ctop) return;  // byte area: the space returns with a restore
  if (p + r > c->cbot) return;
  if (r <= 248) {
    memcpy(p, &vm.free_lists[r / 8], sizeof(uint8_t*));
    POISON(p + sizeof(uint8_t*), r - sizeof(uint8_t*));
    vm.free_lists[r / 8] = p;
  }
}

// Releases a large object of the current level; false when p is not one.
bool release_large(uint8_t* p, const char* client) {
  uint32_t target = vm_off(p - sizeof(large_head));
  for (uint32_t* link = &vm.large_list; *link; link = &large_at(*link)->next) {
    if (*link != target) continue;
    large_head* h = large_at(*link);
    *link = h->next;
    vm.prev_used -= h->size;
    vm.total_obtained -= h->size;
    heap_free_bytes(h, client);
    return true;
  }
  return false;
}

}  // namespace

void alloc_free(void* block, unsigned count, unsigned size, const char* client) {
  if (!block) return;
  uint32_t n = count * size;
  if (n > 0xffff) return;
  uint8_t* p = static_cast<uint8_t*>(block);
  if (n >= vm.big_size && !chunk_of(p)) {
    // A large object: released only at the level that made it (older
    // levels' objects are not on the current list).
    release_large(p, client);
    return;
  }
  // A ref block allocated while a save is active may still have an
  // allocation record, which restore walks; never reuse it before then.
  if (size == sizeof(ref) && vm.save_level > 0) return;
  release(p, n, size == 1);
}

void* alloc_grow(void* block, unsigned old_count, unsigned new_count, unsigned size, const char* client) {
  uint32_t o = old_count * size, n = new_count * size;
  if (n > 0xffff) return nullptr;
  if (o == n) return block;
  uint8_t* p = static_cast<uint8_t*>(block);
  if (o < vm.big_size && n < vm.big_size && vm.cur.chunk_header) {
    unsigned free_space = static_cast<unsigned>(vm.cur.ctop - vm.cur.cbot);
    if (size == 1 && p == vm.cur.ctop && free_space >= n - o) {
      uint8_t* start = vm.cur.ctop - (n - o);
      UNPOISON(start, n);
      memmove(start, p, o);
      vm.cur.ctop = start;
      return start;
    }
    if (size != 1 && p + round8(o) == vm.cur.cbot && free_space >= round8(n) - round8(o)) {
      UNPOISON(vm.cur.cbot, round8(n) - round8(o));
      vm.cur.cbot = p + round8(n);
      return p;
    }
  }
  void* q = alloc(new_count, size, client);
  if (!q) return nullptr;
  memcpy(q, p, o);
  alloc_free(p, old_count, size, client);
  return q;
}

void* alloc_shrink(void* block, unsigned old_count, unsigned new_count, unsigned size, const char* client) {
  uint32_t o = old_count * size, n = new_count * size;
  if (o == n || n > o) return block;
  uint8_t* p = static_cast<uint8_t*>(block);
  if (o >= vm.big_size && !chunk_of(p)) {
    void* q = alloc(new_count, size, client);
    if (!q) return block;
    memcpy(q, p, n);
    alloc_free(p, old_count, size, client);
    return q;
  }
  if (size == 1 && p == vm.cur.ctop) {
    uint8_t* start = p + (o - n);
    memmove(start, p, n);
    POISON(p, o - n);
    vm.cur.ctop = start;
    return start;
  }
  unsigned ro = round8(o), rn = round8(n);
  if (ro > rn && size != 1) release(p + rn, ro - rn, false);
  return p;
}

unsigned alloc_chunk_count() { return vm.chunk_count; }

void alloc_status(uint32_t* used, uint32_t* total) {
  uint32_t cur = vm.cur.chunk_header
                     ? static_cast<uint32_t>((vm.cur.cbot - vm.cur.cbase) + (vm.cur.climit - vm.cur.ctop))
                     : 0;
  *used = cur + vm.prev_used;
  *total = vm.total_obtained;
}

ref* alloc_refs(unsigned count, const char* client) {
  ref* r = static_cast<ref*>(alloc(count, sizeof(ref), client));
  if (!r) return nullptr;
  if (vm.save_level > 0) {
    auto* c = static_cast<change*>(alloc(1, sizeof(change), "alloc_refs"));
    if (!c) {
      if (!release_large(reinterpret_cast<uint8_t*>(r), client))
        release(reinterpret_cast<uint8_t*>(r), count * sizeof(ref), false);
      return nullptr;
    }
    c->next = vm.changes;
    c->where = nullptr;
    c->a.unused = 0;
    c->a.count = static_cast<uint16_t>(count);
    c->a.block = vm_off(r);
    vm.changes = c;
  }
  return r;
}

int alloc_save_change(ref* slot, const char* client) {
  if (vm.save_level == 0) return 0;
  auto* c = static_cast<change*>(alloc(1, sizeof(change), "alloc_save_change"));
  if (!c && reserve_free && exec_in_error_handler()) {
    c = reserve_free;
    reserve_free = c->next;
  }
  if (!c) return -1;
  c->next = vm.changes;
  c->where = slot;
  c->old = *slot;
  vm.changes = c;
  slot->type_attrs |= a_new;
  return 0;
}

// ---- save and restore -------------------------------------------------------

alloc_save* alloc_save_state() {
  auto* s = static_cast<alloc_save*>(alloc(1, sizeof(alloc_save), "alloc_save_state"));
  if (!s) return nullptr;
  s->state = vm;
  s->owner = &vm;
  s->name_count = name_count();
  mark_changes(0);
  memset(vm.free_lists, 0, sizeof vm.free_lists);
  vm.large_list = 0;
  vm.saved = s;
  vm.save_level++;
  vm.changes = nullptr;
  vm.saved_cbot = vm.cur.cbot;
  vm.saved_ctop = vm.cur.ctop;
  ref_test_mask = 0;
  ref_new_mask = a_new;
  return s;
}

void alloc_restore_state(alloc_save* target) {
  uint8_t* target_cbot = target ? target->state.cur.cbot : nullptr;
  uint8_t* target_ctop = target ? target->state.cur.ctop : nullptr;
  alloc_save* r;
  do {
    r = vm.saved;
    if (!r) break;
    if (hook_close_files) hook_close_files(target);
    if (hook_purge_fonts) hook_purge_fonts(target);
    if (hook_purge_devices) hook_purge_devices(target);
    name_restore(r->name_count);
    for (change* c = vm.changes, *next; c; c = next) {
      next = c->next;
      if (c->where) {
        *c->where = c->old;
      }
      // Allocation records: the blocks go back with their chunk or with the
      // saved chunk marks below; reserved records go back to the reserve.
      if (is_reserve_record(c)) {
        c->next = reserve_free;
        reserve_free = c;
      }
    }
    chunk_save_descriptor();
    while (vm.cur.chunk_header && vm.cur.chunk_level == vm.save_level) {
      chunk_head* h = vm.cur.chunk_header;
      chunk_head* prev = vm.cur.prev_chunk;
      if (prev)
        vm.cur = prev->d;
      else
        memset(&vm.cur, 0, sizeof vm.cur);
      vm.hfree(h, h->bytes, 1, "alloc_restore_state(chunk)");
    }
    for (uint32_t o = vm.large_list; o;) {
      large_head* h = large_at(o);
      o = h->next;
      heap_free_bytes(h, "alloc_restore_state(malloc'ed)");
    }
    alloc_state saved = r->state;
    vm = saved;
    // The saved state's chunk marks give back everything allocated since.
    if (vm.cur.chunk_header) POISON(vm.cur.cbot, vm.cur.ctop - vm.cur.cbot);
    // The record itself was allocated just before its save.
    alloc_free(r, 1, sizeof(alloc_save), "alloc_restore_state");
  } while (r != target);
  if (target) {
    vm.saved_cbot = target_cbot;
    vm.saved_ctop = target_ctop;
  }
  if (vm.save_level == 0) {
    ref_test_mask = -1;
    ref_new_mask = 0;
  }
  mark_changes(a_new);
}

bool alloc_since_save(const void* p, const alloc_save* s) {
  const uint8_t* q = static_cast<const uint8_t*>(p);
  const chunk_descriptor* c = chunk_of(p);
  if (c) {
    if (c->chunk_level > s->state.save_level) return true;
    if (c->chunk_header == s->state.cur.chunk_header)
      return q >= s->state.cur.cbot && q < s->state.cur.ctop;
    return false;
  }
  // Large objects of the current level and of every level saved after s.
  auto on_list = [q](uint32_t list) {
    for (uint32_t o = list; o; o = large_at(o)->next)
      if (q >= reinterpret_cast<uint8_t*>(large_at(o) + 1) &&
          q < reinterpret_cast<uint8_t*>(large_at(o) + 1) + large_at(o)->size)
        return true;
    return false;
  };
  if (on_list(vm.large_list)) return true;
  for (const alloc_save* r = vm.saved; r && r != s; r = r->state.saved)
    if (on_list(r->state.large_list)) return true;
  return false;
}

bool alloc_save_is_active(const alloc_save* s) {
  for (const alloc_save* r = vm.saved; r; r = r->state.saved)
    if (r == s) return true;
  return false;
}

unsigned save_level() { return vm.save_level; }
unsigned alloc_save_name_count(const alloc_save* s) { return s->name_count; }
alloc_save* alloc_latest_save() { return vm.saved; }

void alloc_set_restore_hooks(restore_hook close_files, restore_hook purge_fonts) {
  hook_close_files = close_files;
  hook_purge_fonts = purge_fonts;
}

void alloc_set_purge_fonts_hook(restore_hook purge_fonts) { hook_purge_fonts = purge_fonts; }
void alloc_set_purge_devices_hook(restore_hook purge_devices) { hook_purge_devices = purge_devices; }
