// The emulated EGA/VGA adapter (see vga_adapter.h for the rules).
//
// Method: a write of one byte computes, for each plane of the map mask, the
// plane's data byte (the rotated value, set/reset, or the value's bit spread
// by write mode 2), combines it with the latch by the function, and merges
// it under the bit mask.  Every such combination is, for a data byte fixed
// per plane, of the form ((latch & and) | or) ^ xor, so the block routines
// compute three constants per plane once and then store each byte with two
// or three operations; when the plane is simply replaced under a full bit
// mask the row becomes a memset.  A read loads the four latches first, as
// the devices always read a byte before writing it.
#include "devices/vga_adapter.h"

#include <cstring>

namespace {

uint8_t video_memory[4][vga_plane_bytes];
vga_adapter screen;
bool screen_ready;

struct mode_row {
  int mode, width, height, colors;
};
constexpr mode_row modes[] = {
    {0x06, 640, 200, 2},   {0x0D, 320, 200, 16},  {0x0E, 640, 200, 16},   {0x10, 640, 350, 16},
    {0x11, 640, 480, 2},   {0x12, 640, 480, 16},  {0x40, 640, 400, 2},    {0x7F, 720, 348, 2},
    {0x102, 800, 600, 16}, {0x104, 1024, 768, 16}, {0x106, 1280, 1024, 16},
};

// The modes of each kind besides text mode 3.
bool kind_has(int kind, int mode) {
  switch (kind) {
    case vga_kind_vga:
      return mode != 0x40 && mode != 0x7F;
    case vga_kind_ega:
      return mode == 0x06 || mode == 0x0D || mode == 0x0E || mode == 0x10;
    case vga_kind_ega64:
      return mode == 0x06 || mode == 0x0D || mode == 0x0E;
    case vga_kind_mcga:
      return mode == 0x06 || mode == 0x11;
    case vga_kind_cga:
      return mode == 0x06;
    case vga_kind_att400:
      return mode == 0x06 || mode == 0x40;
    case vga_kind_herc:
      return mode == 0x7F;
    default:
      return false;
  }
}

constexpr const char* kind_names[vga_kind_count] = {"vga", "ega", "ega64", "mcga", "cga", "att400", "herc", "none"};

constexpr uint8_t default_palette[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                         0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

uint8_t rotate_right(uint8_t v, int n) {
  n &= 7;
  return n ? static_cast<uint8_t>(v >> n | v << (8 - n)) : v;
}

void mark_dirty(vga_adapter* a, uint32_t lo, uint32_t hi) {
  if (lo < a->dirty_lo) a->dirty_lo = lo;
  if (hi > a->dirty_hi || a->dirty_hi == UINT32_MAX) a->dirty_hi = hi;
  a->changes++;
}

// A plane's store as ((latch & and) | or) ^ xor, for data byte v under
// bit mask m and function fn.
struct plane_op {
  uint8_t and_, or_, xor_;
};
plane_op op_for(uint8_t v, uint8_t m, uint8_t fn) {
  switch (fn) {
    case gc_and:
      return {static_cast<uint8_t>(v | ~m), 0, 0};
    case gc_or:
      return {0xFF, static_cast<uint8_t>(v & m), 0};
    case gc_xor:
      return {0xFF, 0, static_cast<uint8_t>(v & m)};
    default:
      return {static_cast<uint8_t>(~m), static_cast<uint8_t>(v & m), 0};
  }
}

// The data byte of plane i and the bit mask for a write of value in the
// current state (write modes 0, 2 and 3; mode 1 stores the latch).
void plane_data(const vga_adapter* a, uint8_t value, int i, uint8_t* v, uint8_t* m) {
  const uint8_t bit = static_cast<uint8_t>(1 << i);
  const uint8_t rotated = rotate_right(value, a->gc[gc_data_rotate]);
  *m = a->gc[gc_bit_mask];
  switch (a->gc[gc_mode] & 3) {
    case 2:
      *v = value & bit ? 0xFF : 0x00;
      break;
    case 3:
      *v = a->gc[gc_set_reset] & bit ? 0xFF : 0x00;
      *m = rotated & a->gc[gc_bit_mask];
      break;
    default:
      *v = a->gc[gc_enable_set_reset] & bit ? (a->gc[gc_set_reset] & bit ? 0xFF : 0x00) : rotated;
      break;
  }
}

}  // namespace

const char* vga_kind_name(int kind) { return kind >= 0 && kind < vga_kind_count ? kind_names[kind] : nullptr; }

int vga_kind_of(const char* name) {
  for (int k = 0; k < vga_kind_count; k++)
    if (strcmp(name, kind_names[k]) == 0) return k;
  return -1;
}

vga_adapter* vga_screen() {
  if (!screen_ready) {
    screen_ready = true;
    for (int i = 0; i < 4; i++) screen.plane[i] = video_memory[i];
    screen.kind = vga_kind_vga;
    vga_reset(&screen);
  }
  return &screen;
}

void vga_reset(vga_adapter* a) {
  const int kind = a->kind;
  uint8_t* planes[4];
  for (int i = 0; i < 4; i++) planes[i] = a->plane[i];
  *a = vga_adapter{};
  a->kind = kind;
  for (int i = 0; i < 4; i++) a->plane[i] = planes[i], memset(planes[i], 0, vga_plane_bytes);
  a->mode = vga_text_mode;
  a->map_mask = 0x0F;
  a->gc[gc_bit_mask] = 0xFF;
  memcpy(a->palette, default_palette, sizeof default_palette);
  a->dirty_lo = UINT32_MAX;
  a->dirty_hi = UINT32_MAX;
}

void vga_set_kind(vga_adapter* a, int kind) {
  a->kind = kind;
  vga_reset(a);
}

void (*vga_out_hook)(uint16_t port, uint8_t value);

void vga_out(vga_adapter* a, uint16_t port, uint8_t value) {
  if (vga_out_hook) vga_out_hook(port, value);
  switch (port) {
    case port_seq_index:
      a->seq_index = value;
      break;
    case port_seq_data:
      if (a->seq_index == seq_map_mask) a->map_mask = value & 0x0F;
      break;
    case port_gc_index:
      a->gc_index = value;
      break;
    case port_gc_data:
      if (a->gc_index < sizeof a->gc) a->gc[a->gc_index] = value;
      break;
    default:
      break;
  }
}

void vga_outw(vga_adapter* a, uint16_t port, uint16_t value) {
  vga_out(a, port, static_cast<uint8_t>(value));
  vga_out(a, static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
}

uint8_t vga_read(vga_adapter* a, uint32_t off) {
  if (off >= vga_plane_bytes) return 0xFF;
  for (int i = 0; i < 4; i++) a->latch[i] = a->plane[i][off];
  if (a->gc[gc_mode] & 0x08) {
    uint8_t differ = 0;
    for (int i = 0; i < 4; i++)
      if (a->gc[gc_color_dont_care] & (1 << i))
        differ |= a->latch[i] ^ (a->gc[gc_color_compare] & (1 << i) ? 0xFF : 0x00);
    return static_cast<uint8_t>(~differ);
  }
  return a->latch[a->gc[gc_read_map] & 3];
}

void vga_write(vga_adapter* a, uint32_t off, uint8_t value) {
  if (off >= vga_plane_bytes) return;
  mark_dirty(a, off, off);
  const uint8_t fn = a->gc[gc_data_rotate] & 0x18;
  for (int i = 0; i < 4; i++) {
    if (!(a->map_mask & (1 << i))) continue;
    if ((a->gc[gc_mode] & 3) == 1) {
      a->plane[i][off] = a->latch[i];
      continue;
    }
    uint8_t v, m;
    plane_data(a, value, i, &v, &m);
    const plane_op op = op_for(v, m, fn);
    a->plane[i][off] = static_cast<uint8_t>(((a->latch[i] & op.and_) | op.or_) ^ op.xor_);
  }
}

bool vga_mode_info(int kind, int mode, int* width, int* height, int* colors) {
  if (!kind_has(kind, mode)) return false;
  for (const mode_row& m : modes)
    if (m.mode == mode) {
      *width = m.width, *height = m.height, *colors = m.colors;
      return true;
    }
  return false;
}

bool vga_bios_set_mode(vga_adapter* a, int mode) {
  const bool keep = (mode & 0x80) && mode < 0x100;
  if (keep) mode &= 0x7F;
  int w = 0, h = 0, colors = 16;
  if (mode != vga_text_mode && !vga_mode_info(a->kind, mode, &w, &h, &colors)) return false;
  if (!keep)
    for (int i = 0; i < 4; i++) memset(a->plane[i], 0, vga_plane_bytes);
  a->mode = mode;
  a->graphics = mode != vga_text_mode;
  a->width = w, a->height = h, a->colors = colors;
  a->bytes_per_line = static_cast<uint16_t>(w / 8);
  a->map_mask = 0x0F;
  memset(a->gc, 0, sizeof a->gc);
  a->gc[gc_bit_mask] = 0xFF;
  memset(a->latch, 0, sizeof a->latch);
  if (colors == 2) {
    a->palette[0] = 0x00;
    for (int i = 1; i < 16; i++) a->palette[i] = 0x3F;
  } else {
    memcpy(a->palette, default_palette, sizeof default_palette);
  }
  mark_dirty(a, 0, a->graphics ? uint32_t(a->bytes_per_line) * h - 1 : 0);
  return true;
}

int vga_bios_get_mode(const vga_adapter* a) { return a->mode; }

void vga_scan_line(const vga_adapter* a, int y, uint8_t* out) {
  // spread[b] has, in byte k, bit 7 - k of b: eight pixels of one plane.
  static uint64_t spread[256];
  static bool spread_ready;
  if (!spread_ready) {
    for (int b = 0; b < 256; b++) {
      uint64_t s = 0;
      for (int k = 0; k < 8; k++)
        if (b & (0x80 >> k)) s |= uint64_t(1) << (8 * k);
      spread[b] = s;
    }
    spread_ready = true;
  }
  const uint32_t base = uint32_t(y) * a->bytes_per_line;
  for (int x = 0; x < a->bytes_per_line; x++) {
    const uint32_t off = base + uint32_t(x);
    const uint64_t px = spread[a->plane[0][off]] | spread[a->plane[1][off]] << 1 | spread[a->plane[2][off]] << 2 |
                        spread[a->plane[3][off]] << 3;
    memcpy(out + 8 * x, &px, 8);  // little-endian: byte k is pixel k
  }
}

void vga_palette_rgb(const vga_adapter* a, int index, uint8_t rgb[3]) {
  const uint8_t c = a->palette[index & 15];
  // rgbRGB: the capital bits give two thirds of full intensity, the others one.
  rgb[0] = static_cast<uint8_t>((c & 0x04 ? 0xAA : 0) + (c & 0x20 ? 0x55 : 0));
  rgb[1] = static_cast<uint8_t>((c & 0x02 ? 0xAA : 0) + (c & 0x10 ? 0x55 : 0));
  rgb[2] = static_cast<uint8_t>((c & 0x01 ? 0xAA : 0) + (c & 0x08 ? 0x55 : 0));
}

bool vga_take_dirty(vga_adapter* a, int* top, int* bottom) {
  if (a->dirty_hi == UINT32_MAX || !a->graphics || a->bytes_per_line == 0) {
    a->dirty_lo = a->dirty_hi = UINT32_MAX;
    return false;
  }
  int t = int(a->dirty_lo / a->bytes_per_line), b = int(a->dirty_hi / a->bytes_per_line) + 1;
  if (b > a->height) b = a->height;
  a->dirty_lo = a->dirty_hi = UINT32_MAX;
  if (t >= b) return false;
  *top = t, *bottom = b;
  return true;
}

void vga_fill_block(vga_adapter* a, const vga_block* b) {
  if (b->rows == 0 || b->bytes == 0) return;
  const uint32_t last = b->dest + uint32_t(b->rows - 1) * b->dest_stride + b->bytes - 1u;
  if (last >= vga_plane_bytes) return;
  mark_dirty(a, b->dest, last);
  uint8_t last_old[4];
  for (int i = 0; i < 4; i++) last_old[i] = a->plane[i][last];
  const bool latch_mode = (a->gc[gc_mode] & 3) == 1;  // stores what it read: no change
  const uint8_t fn = a->gc[gc_data_rotate] & 0x18;
  for (int i = 0; i < 4 && !latch_mode; i++) {
    if (!(a->map_mask & (1 << i))) continue;
    uint8_t v, m;
    plane_data(a, b->fill, i, &v, &m);
    const plane_op op = op_for(v, m, fn);
    uint8_t* p = a->plane[i] + b->dest;
    for (int r = 0; r < b->rows; r++, p += b->dest_stride) {
      if (op.and_ == 0 && op.xor_ == 0) {
        memset(p, op.or_, b->bytes);
        continue;
      }
      for (int k = 0; k < b->bytes; k++) p[k] = static_cast<uint8_t>(((p[k] & op.and_) | op.or_) ^ op.xor_);
    }
  }
  memcpy(a->latch, last_old, 4);
}

void vga_copy_column(vga_adapter* a, const vga_block* b) {
  if (b->rows == 0) return;
  const uint32_t last = b->dest + uint32_t(b->rows - 1) * b->dest_stride;
  if (last >= vga_plane_bytes) return;
  const int shift = b->shift & 7;
  // The column's data bytes, assembled once for all planes.
  uint8_t data[1024];
  const int rows = b->rows;
  const int done = rows < int(sizeof data) ? rows : int(sizeof data);
  const uint8_t* s = b->src;
  for (int r = 0; r < done; r++, s += b->src_stride) {
    int v = s[0] << shift;
    if (b->wide) v |= s[1] >> (8 - shift);
    data[r] = static_cast<uint8_t>(v ^ b->invert);
  }
  if (done < rows) {  // a column taller than the buffer: in two pieces
    vga_block rest = *b;
    rest.dest += uint32_t(done) * b->dest_stride;
    rest.src += size_t(done) * b->src_stride;
    rest.rows = static_cast<uint16_t>(rows - done);
    vga_block first = *b;
    first.rows = static_cast<uint16_t>(done);
    vga_copy_column(a, &first);
    vga_copy_column(a, &rest);
    return;
  }
  if ((a->gc[gc_mode] & 3) != 0) {
    // Other write modes take the general path byte by byte.
    for (uint32_t r = 0, off = b->dest; r < b->rows; r++, off += b->dest_stride) {
      (void)vga_read(a, off);
      vga_write(a, off, data[r]);
    }
    return;
  }
  mark_dirty(a, b->dest, last);
  uint8_t last_old[4];
  for (int i = 0; i < 4; i++) last_old[i] = a->plane[i][last];
  const uint8_t fn = a->gc[gc_data_rotate] & 0x18, m = a->gc[gc_bit_mask];
  if (const int rot = a->gc[gc_data_rotate] & 7)
    for (int r = 0; r < rows; r++) data[r] = rotate_right(data[r], rot);
  const uint8_t keep = static_cast<uint8_t>(~m);
  const uint16_t stride = b->dest_stride;
  for (int i = 0; i < 4; i++) {
    if (!(a->map_mask & (1 << i))) continue;
    uint8_t* p = a->plane[i] + b->dest;
    const uint8_t bit = static_cast<uint8_t>(1 << i);
    if (a->gc[gc_enable_set_reset] & bit) {
      const plane_op op = op_for(a->gc[gc_set_reset] & bit ? 0xFF : 0x00, m, fn);
      for (int r = 0; r < rows; r++, p += stride) *p = static_cast<uint8_t>(((*p & op.and_) | op.or_) ^ op.xor_);
      continue;
    }
    switch (fn) {
      case gc_and:
        for (int r = 0; r < rows; r++, p += stride) *p &= data[r] | keep;
        break;
      case gc_or:
        for (int r = 0; r < rows; r++, p += stride) *p |= data[r] & m;
        break;
      case gc_xor:
        for (int r = 0; r < rows; r++, p += stride) *p ^= data[r] & m;
        break;
      default:
        for (int r = 0; r < rows; r++, p += stride) *p = static_cast<uint8_t>((data[r] & m) | (*p & keep));
        break;
    }
  }
  memcpy(a->latch, last_old, 4);
}
