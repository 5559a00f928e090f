// Type 42 faces: FreeType's view of the TrueType data in sfnts.
//
// Method: FreeType runs on kr's heap (its allocations are heap blocks
// named "FreeType", so memory limits and the release at exit cover them)
// and is loaded and started by the first Type 42 font.  Only its TrueType driver
// opens the data, so sfnts holding anything else is an invalid font.  A
// face reads from a copy of the font's bytes that it owns, never from the
// strings in VM: a program that changes or discards them cannot pull the
// data from under FreeType.
//
// Eight faces are kept, the least recently used one closed when a ninth is
// needed.  A face is found by the length and a hash of its bytes, confirmed
// by comparing the bytes when a font is built; at a glyph, a face whose key
// is the font's is taken as it is.  A font whose face was closed has its
// bytes gathered and read again.
#include <cstring>

#include "fonts/font.h"
#include "fonts/type42.h"
#include "fonts/type42_internal.h"
#include "interp/errors.h"
#include "interp/heap.h"

constexpr int face_slots = 8;

struct type42_face {
  FT_Face face;  // null: a free slot
  uint8_t* data;
  uint32_t length;
  uint64_t key;
  uint32_t used;  // the clock at its last use
};

struct type42_faces {
  const freetype_table* ft;
  FT_MemoryRec_ memory;
  FT_Library library;
  uint32_t clock;
  type42_face slots[face_slots];
};

namespace {

const char* const ft_client = "FreeType";
const char* const data_client = "type42(sfnts)";

void* ft_alloc(FT_Memory, long size) { return size > 0 ? heap_alloc_bytes(size_t(size), ft_client) : nullptr; }

void ft_free(FT_Memory, void* block) {
  if (block) heap_free_bytes(block, ft_client);
}

void* ft_realloc(FT_Memory, long cur_size, long new_size, void* block) {
  void* bigger = ft_alloc(nullptr, new_size);
  if (!bigger) return nullptr;
  if (block) {
    memcpy(bigger, block, size_t(cur_size < new_size ? cur_size : new_size));
    heap_free_bytes(block, ft_client);
  }
  return bigger;
}

uint64_t hash_bytes(const uint8_t* p, uint32_t n) {
  uint64_t h = 0x9e3779b97f4a7c15ull ^ n;
  uint32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    memcpy(&w, p + i, 8);
    h = (h ^ w) * 0xff51afd7ed558ccdull;
    h ^= h >> 29;
  }
  for (; i < n; i++) h = (h ^ p[i]) * 0x100000001b3ull;
  return h ^ (h >> 31);
}

// The table, with FreeType started, made on first use.
int faces_of(font_dir* dir, type42_faces** out) {
  if (!dir->type42) {
    const freetype_table* ft = kx_freetype();
    if (!ft) return e_invalidfont;
    auto* t = static_cast<type42_faces*>(heap_alloc(1, sizeof(type42_faces), "type42(faces)"));
    if (!t) return e_VMerror;
    memset(static_cast<void*>(t), 0, sizeof *t);
    t->ft = ft;
    t->memory.alloc = ft_alloc;
    t->memory.free = ft_free;
    t->memory.realloc = ft_realloc;
    if (ft->FT_New_Library(&t->memory, &t->library) != 0) {
      heap_free(t, 1, sizeof(type42_faces), "type42(faces)");
      return e_VMerror;
    }
    // A module that does not fit is left out: the TrueType driver and the
    // sfnt tables' reader it needs must both be there.
    ft->FT_Add_Default_Modules(t->library);
    if (!ft->FT_Get_Module(t->library, "truetype") || !ft->FT_Get_Module(t->library, "sfnt")) {
      ft->FT_Done_Library(t->library);
      heap_free(t, 1, sizeof(type42_faces), "type42(faces)");
      return e_VMerror;
    }
    dir->type42 = t;
  }
  *out = dir->type42;
  return 0;
}

void close_slot(const type42_faces* t, type42_face* s) {
  if (!s->face) return;
  t->ft->FT_Done_Face(s->face);
  heap_free_bytes(s->data, data_client);
  *s = type42_face{};
}

type42_face* find(type42_faces* t, uint64_t key, uint32_t length) {
  for (type42_face& s : t->slots)
    if (s.face && s.key == key && s.length == length) {
      s.used = ++t->clock;
      return &s;
    }
  return nullptr;
}

// Opens data (taking it over, whatever the outcome) in the least recently
// used slot.
int open_face(type42_faces* t, uint8_t* data, uint32_t length, uint64_t key, type42_face** out) {
  FT_Open_Args args{};
  args.flags = FT_OPEN_MEMORY | FT_OPEN_DRIVER;
  args.memory_base = data;
  args.memory_size = FT_Long(length);
  args.driver = t->ft->FT_Get_Module(t->library, "truetype");
  FT_Face face;
  FT_Error error = t->ft->FT_Open_Face(t->library, &args, 0, &face);
  if (error) {
    heap_free_bytes(data, data_client);
    return kx_type42_error(error);
  }
  if (!FT_IS_SCALABLE(face) || face->num_glyphs <= 0 || face->units_per_EM == 0) {
    t->ft->FT_Done_Face(face);
    heap_free_bytes(data, data_client);
    return e_invalidfont;
  }
  type42_face* slot = &t->slots[0];
  for (type42_face& s : t->slots) {
    if (!s.face) {
      slot = &s;
      break;
    }
    if (s.used < slot->used) slot = &s;
  }
  close_slot(t, slot);
  *slot = type42_face{face, data, length, key, ++t->clock};
  *out = slot;
  return 0;
}

// The bytes of sfnts in a new heap block.
int gather(const ref* sfnts, const type42_data& d, uint8_t** out) {
  const uint32_t length = d.length;
  if (length == 0) return e_invalidfont;
  auto* data = static_cast<uint8_t*>(heap_alloc_bytes(length, data_client));
  if (!data) return e_VMerror;
  int code = d.data_proc(sfnts, data, length);
  if (code < 0) {
    heap_free_bytes(data, data_client);
    return code;
  }
  *out = data;
  return 0;
}

}  // namespace

int kx_type42_error(FT_Error error) {
  if (error == 0) return 0;
  return FT_ERROR_BASE(error) == FT_Err_Out_Of_Memory ? e_VMerror : e_invalidfont;
}

int kr_type42_open(font_dir* dir, const ref* sfnts, type42_data* t) {
  type42_faces* faces;
  KR_TRY(faces_of(dir, &faces));
  uint8_t* data;
  KR_TRY(gather(sfnts, *t, &data));
  const uint64_t key = hash_bytes(data, t->length);
  type42_face* s = find(faces, key, t->length);
  if (s && memcmp(s->data, data, t->length) != 0) {
    close_slot(faces, s);  // the same hash for other bytes: the newer bytes win
    s = nullptr;
  }
  if (s)
    heap_free_bytes(data, data_client);
  else
    KR_TRY(open_face(faces, data, t->length, key, &s));
  t->key = key;
  return 0;
}

int kx_type42_face(font_dir* dir, const font* f, FT_Face* out, const freetype_table** ft) {
  const type42_data& d = f->data.base_font.type42;
  type42_faces* faces;
  KR_TRY(faces_of(dir, &faces));
  type42_face* s = find(faces, d.key, d.length);
  if (!s) {
    uint8_t* data;
    KR_TRY(gather(&f->client_data->subrs, d, &data));
    KR_TRY(open_face(faces, data, d.length, hash_bytes(data, d.length), &s));
  }
  *out = s->face;
  *ft = faces->ft;
  return 0;
}

void kr_type42_release(font_dir* dir) {
  type42_faces* t = dir->type42;
  if (!t) return;
  for (type42_face& s : t->slots) close_slot(t, &s);
  t->ft->FT_Done_Library(t->library);
  heap_free(t, 1, sizeof(type42_faces), "type42(faces)");
  dir->type42 = nullptr;
}
