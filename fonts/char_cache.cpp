// The character cache: font/matrix pairs, the arena and the hash chains.
//
// Method: a cached character is a 32-byte header followed by its one-bit
// bitmap, bump-allocated from one arena.  Nothing is freed piecemeal: when
// pairs, characters or bitmap bytes run out, the whole cache is emptied and
// the allocation proceeds in the empty cache.  A character is found by its
// code's chain (code mod 128) and its pair: the scaled font and the linear
// part of the character matrix, compared exactly.
//
// While a character is being built its bitmap is the cache device's: the
// arena bytes hold the rows and, after them, the device's row table, which
// add_cached_char gives back when the entry is the newest.
#include <cstring>

#include "devices/memory_device.h"
#include "fonts/font.h"

namespace {

constexpr uint32_t header_size = sizeof(cached_char);

bool pair_matches(const fm_pair& p, const font* f, const matrix* m) {
  return p.scaled == f && p.xx == mcoef(m->xx) && p.xy == mcoef(m->xy) && p.yx == mcoef(m->yx) &&
         p.yy == mcoef(m->yy);
}

cached_char* at(font_dir* dir, uint32_t link) {
  return link ? reinterpret_cast<cached_char*>(dir->data + link - 1) : nullptr;
}
uint32_t link_of(font_dir* dir, const cached_char* cc) {
  return static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(cc) - dir->data) + 1;
}

// Bytes an entry occupies: while being built, the bitmap with its row
// table; once added, the rows alone.
uint32_t building_size(const cached_char* cc) { return (cc->raster + 4u) * cc->height + header_size; }

}  // namespace

void clear_cache(font_dir* dir) {
  dir->bitmap_used = 0;
  dir->pairs_used = 0;
  dir->chars_used = 0;
  dir->next_pair = 0;
  dir->data_free = 0;
  dir->data_end = dir->data_size;
  dir->last_alloc = nullptr;
  dir->has_name_keys = 0;
  dir->name_key_max = 0;
  dir->generation++;
  for (auto& c : dir->chains) c = 0;
  if (dir->pairs)
    for (unsigned i = 0; i < dir->pairs_max; i++) dir->pairs[i] = fm_pair{};
}

fm_pair* lookup_fm_pair(font_dir* dir, const font* f, const matrix* m) {
  if (dir->pairs_max == 0) return nullptr;
  // Most recently created first.
  for (unsigned k = 0; k < dir->pairs_used; k++) {
    unsigned i = (dir->next_pair + dir->pairs_max - 1 - k) % dir->pairs_max;
    if (pair_matches(dir->pairs[i], f, m)) return &dir->pairs[i];
  }
  if (dir->pairs_used >= dir->pairs_max) clear_cache(dir);
  fm_pair* p = &dir->pairs[dir->next_pair];
  dir->next_pair = static_cast<uint16_t>((dir->next_pair + 1) % dir->pairs_max);
  dir->pairs_used++;
  *p = fm_pair{const_cast<font*>(f), mcoef(m->xx), mcoef(m->xy), mcoef(m->yx), mcoef(m->yy), 0};
  return p;
}

cached_char* lookup_cached_char(font_dir* dir, const fm_pair* pair, unsigned code) {
  const auto index = static_cast<uint16_t>(pair - dir->pairs);
  for (cached_char* c = at(dir, dir->chains[code % char_hash_size]); c; c = at(dir, c->next))
    if (c->code == (code & 0xffff) && c->code_high == code >> 16 && c->pair == index) return c;
  return nullptr;
}

cached_char* alloc_cached_char(font_dir* dir, memory_device* cd, unsigned width, unsigned height) {
  cd->dev.width = static_cast<int16_t>(width);
  cd->dev.height = static_cast<int16_t>(height);
  cd->raster = 0;
  const uint32_t b = mem_bitmap_size(cd);
  const uint32_t raster = cd->raster;
  if (b == UINT32_MAX) return nullptr;
  if (raster != 0 && height > dir->upper_limit / raster) return nullptr;
  const uint32_t need = b + header_size;
  const bool overflow = b > 0xffff || need > 0xffff;
  if (dir->chars_used >= dir->chars_max || overflow || dir->bitmap_used > dir->bitmap_max ||
      dir->bitmap_max - dir->bitmap_used < need) {
    if (dir->chars_max == 0 || overflow || dir->bitmap_max < need) return nullptr;
    clear_cache(dir);
  }
  if (dir->data_end - dir->data_free < need) clear_cache(dir);
  if (dir->data_end - dir->data_free < need) return nullptr;
  auto* cc = reinterpret_cast<cached_char*>(dir->data + dir->data_free);
  memset(cc, 0, need);
  cc->width = static_cast<uint16_t>(width);
  cc->height = static_cast<uint16_t>(height);
  cc->raster = static_cast<uint16_t>(raster);
  cd->base = cc->bits();
  mem_open(&cd->dev);
  cd->dev.is_open = 1;
  dir->chars_used++;
  dir->bitmap_used += need;
  dir->data_free += need;
  dir->last_alloc = cc;
  return cc;
}

void add_cached_char(font_dir* dir, memory_device* cd, cached_char* cc, fm_pair* pair) {
  mem_unswap_bits(cd);
  cc->next = 0;
  cc->pair = static_cast<uint16_t>(pair - dir->pairs);
  pair->count++;
  if (cc->code_high & (cache_name_key >> 16)) {
    if (!dir->has_name_keys || cc->code > dir->name_key_max) dir->name_key_max = cc->code;
    dir->has_name_keys = 1;
  }
  uint32_t* link = &dir->chains[cc->code % char_hash_size];
  while (*link) link = &at(dir, *link)->next;
  *link = link_of(dir, cc);
  if (dir->last_alloc == cc) {
    const uint32_t table = 4u * cc->height;  // the row table is no longer needed
    dir->data_free -= table;
    dir->bitmap_used -= table;
  }
  dir->last_alloc = nullptr;
}

void unalloc_cached_char(font_dir* dir, cached_char* cc) {
  if (dir->last_alloc != cc) return;
  const uint32_t n = building_size(cc);
  dir->data_free -= n;
  dir->bitmap_used -= n;
  dir->chars_used--;
  dir->last_alloc = nullptr;
}

void purge_font_from_cache(font_dir* dir, const font* f) {
  for (unsigned i = 0; i < dir->pairs_used; i++) {
    if (dir->pairs[i].scaled == f) {
      clear_cache(dir);
      return;
    }
  }
}

void purge_name_keys(font_dir* dir, unsigned name_count) {
  if (dir->has_name_keys && dir->name_key_max >= name_count) clear_cache(dir);
}

void cache_status(const font_dir* dir, int32_t out[7]) {
  out[0] = static_cast<int32_t>(dir->bitmap_used);
  out[1] = static_cast<int32_t>(dir->bitmap_max);
  out[2] = dir->pairs_used;
  out[3] = dir->pairs_max;
  out[4] = dir->chars_used;
  out[5] = dir->chars_max;
  out[6] = static_cast<int32_t>(dir->upper_limit);
}
