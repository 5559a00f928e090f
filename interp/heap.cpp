// The process heap: a coalescing allocator over one reserved address range.
//
// Method.  The arena is reserved once with mmap (pages are committed by the
// kernel when first touched).  Blocks are laid out back to back; each starts
// with a 32-byte header holding its size, the size of the block physically
// before it, a tag telling used from free, and the client name.  Free blocks
// sit on segregated lists: exact lists for every size below 4 KiB (16-byte
// steps) and eight lists per power of two above, with a bitmap of non-empty
// lists so a search is a few word scans.  A free merges with free neighbours;
// the untouched space at the top of the arena ("top") takes what no list can
// serve.  This keeps small requests O(1) and bounds fragmentation, which
// matters because the graphics library allocates every path segment here.
//
// Under AddressSanitizer the payload of every free block is poisoned and each
// used block gets a poisoned 16-byte red zone after its payload.
#include "heap.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstring>

#include "interp/asan.h"

#ifdef KR_ASAN
static constexpr uint32_t kRedZone = 16;
#else
static constexpr uint32_t kRedZone = 0;
#endif

uint8_t* kr_arena_base = nullptr;

namespace {

constexpr size_t kArenaBytes = size_t(256) << 20;  // 256 MiB of address space
constexpr uint32_t kStart = 4096;                   // offsets below are never used
constexpr uint32_t kTagUsed = 0x4b52a110u;
constexpr uint32_t kTagFree = 0x4b52f4eeu;
constexpr uint32_t kHeader = 32;
constexpr uint32_t kMinBlock = 48;
constexpr int kExactBins = 256;  // sizes 0 .. 4080 in 16-byte steps
constexpr int kBins = kExactBins + 8 * 20;

struct block {
  uint32_t size;       // whole block, header included, multiple of 16
  uint32_t prev_size;  // size of the block just below, 0 for the first
  uint32_t tag;
  uint32_t request;    // bytes the client asked for
  const char* client;
  uint32_t next_free;  // offsets, while on a free list
  uint32_t prev_free;
};
static_assert(sizeof(block) == kHeader);

uint32_t top;    // offset of the untouched space
uint32_t last_block_size;  // size of the block that ends at the top (0: none)
uint32_t limit;  // offset the heap may not pass
uint32_t high_water;
uint32_t bins[kBins];
uint64_t bin_bits[(kBins + 63) / 64];
size_t blocks_in_use;
size_t bytes_in_use;
unsigned fail_countdown;
unsigned long failures;

block* at(uint32_t off) { return reinterpret_cast<block*>(kr_arena_base + off); }
uint32_t off_of(const block* b) { return static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(b) - kr_arena_base); }

int bin_of(uint32_t size) {
  if (size < 4096) return static_cast<int>(size >> 4);
  int fl = 31 - __builtin_clz(size);  // 12 and up
  int sl = static_cast<int>((size >> (fl - 3)) & 7);
  int b = kExactBins + (fl - 12) * 8 + sl;
  return b < kBins ? b : kBins - 1;
}

void bin_insert(block* b) {
  int i = bin_of(b->size);
  b->tag = kTagFree;
  b->prev_free = 0;
  b->next_free = bins[i];
  if (bins[i]) at(bins[i])->prev_free = off_of(b);
  bins[i] = off_of(b);
  bin_bits[i >> 6] |= uint64_t(1) << (i & 63);
}

void bin_remove(block* b) {
  int i = bin_of(b->size);
  if (b->prev_free)
    at(b->prev_free)->next_free = b->next_free;
  else
    bins[i] = b->next_free;
  if (b->next_free) at(b->next_free)->prev_free = b->prev_free;
  if (!bins[i]) bin_bits[i >> 6] &= ~(uint64_t(1) << (i & 63));
}

// First non-empty bin at or above i, or -1.
int next_bin(int i) {
  while (i < kBins) {
    uint64_t w = bin_bits[i >> 6] >> (i & 63);
    if (w) return i + __builtin_ctzll(w);
    i = (i | 63) + 1;
  }
  return -1;
}

bool reserve() {
  void* p = mmap(nullptr, kArenaBytes, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return false;
  kr_arena_base = static_cast<uint8_t*>(p);
  POISON(kr_arena_base, kArenaBytes);
  top = kStart;
  limit = static_cast<uint32_t>(kArenaBytes);
  high_water = kStart;
  return true;
}

// The block just above b, or null when b ends at the top.
block* above(block* b) {
  uint32_t o = off_of(b) + b->size;
  return o < top ? at(o) : nullptr;
}

// Splits b so that it is `size` bytes, returning the rest to the lists.
void trim(block* b, uint32_t size) {
  uint32_t rest = b->size - size;
  if (rest < kMinBlock) return;
  block* r = at(off_of(b) + size);
  UNPOISON(r, kHeader);
  r->size = rest;
  r->prev_size = size;
  r->client = nullptr;
  r->request = 0;
  if (block* n = above(r))
    n->prev_size = rest;
  else
    last_block_size = rest;
  b->size = size;
  bin_insert(r);
}

block* take(uint32_t size) {
  int i = bin_of(size);
  if (i < kExactBins) {
    if (bins[i]) {
      block* b = at(bins[i]);
      bin_remove(b);
      return b;
    }
  } else {
    for (uint32_t o = bins[i]; o; o = at(o)->next_free) {
      block* b = at(o);
      if (b->size >= size) {
        bin_remove(b);
        trim(b, size);
        return b;
      }
    }
  }
  int j = next_bin(i + 1);
  if (j >= 0) {
    block* b = at(bins[j]);
    bin_remove(b);
    trim(b, size);
    return b;
  }
  // Carve from the top.
  if (top >= limit || size > limit - top) return nullptr;
  block* b = at(top);
  UNPOISON(b, kHeader);
  b->size = size;
  b->prev_size = last_block_size;
  last_block_size = size;
  top += size;
  if (top > high_water) high_water = top;
  return b;
}

}  // namespace

bool vm_contains(const void* p) {
  if (!kr_arena_base) return false;
  const uint8_t* q = static_cast<const uint8_t*>(p);
  return q >= kr_arena_base + kStart && q < kr_arena_base + top;
}

// The memory pages inside a large free block go back to the system (they
// read as zeros when next touched): a page bitmap freed for one of another
// size does not stay resident beside its successor.  Only blocks of a grey
// or colour page's size: smaller ones come and go too often to pay for the
// page faults of touching them again.
constexpr uint32_t kReleaseAbove = 4 << 20;

// A page bitmap is touched all over as soon as it is erased: in pages of
// 2 MiB where the system has them, it costs a few hundred page faults less.
static void use_large_pages(void* p, size_t bytes) {
#ifdef MADV_HUGEPAGE
  const uintptr_t huge = uintptr_t(2) << 20;
  const uintptr_t from = (reinterpret_cast<uintptr_t>(p) + huge - 1) & ~(huge - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(huge - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
  (void)p;
  (void)bytes;
#endif
}

void* heap_alloc_bytes(size_t bytes, const char* client) {
  if (!kr_arena_base && !reserve()) return nullptr;
  if (fail_countdown && --fail_countdown == 0) {
    failures++;
    return nullptr;
  }
  if (bytes > (size_t(1) << 27)) return nullptr;
  uint32_t size = static_cast<uint32_t>((bytes + kRedZone + kHeader + 15) & ~size_t(15));
  if (size < kMinBlock) size = kMinBlock;
  block* b = take(size);
  if (!b) {
    failures++;
    return nullptr;
  }
  b->tag = kTagUsed;
  b->client = client;
  b->request = static_cast<uint32_t>(bytes);
  b->next_free = b->prev_free = 0;
  uint8_t* payload = reinterpret_cast<uint8_t*>(b) + kHeader;
  UNPOISON(payload, bytes);
  blocks_in_use++;
  bytes_in_use += bytes;
  if (bytes >= kReleaseAbove) use_large_pages(payload, bytes);
  return payload;
}

void* heap_alloc(unsigned count, unsigned element_size, const char* client) {
  if (element_size == 0) element_size = 1;
  if (count > 65525u / element_size) {
    fprintf(stderr, "%s(%d): ", "krmisc", 50);
    fprintf(stderr, "%s: malloc(%u,%u) too large for size_t\n", client, count, element_size);
    return nullptr;
  }
  return heap_alloc_bytes(size_t(count) * element_size, client);
}

static block* find_used(void* p) {
  if (!kr_arena_base || !p) return nullptr;
  uint8_t* q = static_cast<uint8_t*>(p);
  if (q < kr_arena_base + kStart + kHeader || q >= kr_arena_base + top) return nullptr;
  uint32_t o = static_cast<uint32_t>(q - kr_arena_base) - kHeader;
  if (o & 15) return nullptr;
  block* b = at(o);
  if (b->tag != kTagUsed || b->size < kMinBlock || o + b->size > top) return nullptr;
  block* n = above(b);
  if (n && n->prev_size != b->size) return nullptr;
  return b;
}


static void release_pages(block* b) {
  if (b->size < kReleaseAbove) return;
  const uintptr_t page = 4096;
  const uintptr_t from = (reinterpret_cast<uintptr_t>(b) + kHeader + page - 1) & ~(page - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(b) + b->size) & ~(page - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

void heap_free_bytes(void* p, const char* client) {
  block* b = find_used(p);
  if (!b) {
    fprintf(stderr, "%s(%d): ", "krmisc", 118);
    fprintf(stderr, "%s: free 0x%lx(%u,%u) not found\n", client,
            static_cast<unsigned long>(p ? vm_off(p) : 0), 0u, 0u);
    return;
  }
  blocks_in_use--;
  bytes_in_use -= b->request;
  POISON(reinterpret_cast<uint8_t*>(b) + kHeader, b->size - kHeader);
  b->client = nullptr;
  // Merge with the block above.
  block* n = above(b);
  if (n && n->tag == kTagFree) {
    bin_remove(n);
    b->size += n->size;
    n->tag = 0;
    POISON(n, kHeader);
  }
  // Merge with the block below.
  if (b->prev_size) {
    block* l = at(off_of(b) - b->prev_size);
    if (l->tag == kTagFree) {
      bin_remove(l);
      l->size += b->size;
      b->tag = 0;
      POISON(b, kHeader);
      b = l;
    }
  }
  release_pages(b);
  n = above(b);
  if (!n) {
    // b ends at the top: give it back to the top.
    top = off_of(b);
    last_block_size = b->prev_size;
    b->tag = 0;
    POISON(b, kHeader);
    return;
  }
  n->prev_size = b->size;
  bin_insert(b);
}

void heap_free(void* p, unsigned count, unsigned element_size, const char* client) {
  if (!find_used(p)) {
    fprintf(stderr, "%s(%d): ", "krmisc", 118);
    fprintf(stderr, "%s: free 0x%lx(%u,%u) not found\n", client,
            static_cast<unsigned long>(p && kr_arena_base ? vm_off(p) : 0), count, element_size);
    return;
  }
  heap_free_bytes(p, client);
}

void heap_free_all() {
  if (!kr_arena_base) return;
  POISON(kr_arena_base, kArenaBytes);
  top = kStart;
  last_block_size = 0;
  memset(bins, 0, sizeof bins);
  memset(bin_bits, 0, sizeof bin_bits);
  blocks_in_use = 0;
  bytes_in_use = 0;
}

heap_stats heap_get_stats() { return {blocks_in_use, bytes_in_use, high_water}; }

size_t heap_set_limit(size_t bytes) {
  if (!kr_arena_base) reserve();
  size_t old = limit;
  if (bytes > kArenaBytes) bytes = kArenaBytes;
  if (bytes < kStart) bytes = kStart;
  limit = static_cast<uint32_t>(bytes);
  return old;
}

void heap_fail_after(unsigned n) { fail_countdown = n; }
unsigned heap_fail_pending() { return fail_countdown; }
unsigned long heap_failures() { return failures; }
