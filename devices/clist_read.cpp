// The command list's player: preparing the band device and rendering one
// band at a time from the scratch file.
//
// Method.  A band is rendered by reading, from every segment of the file in
// order, the band's own part (its start and end come from the segment's
// offset table) into a playback buffer in one read, and decoding it there:
// every command is checked against what remains of the part, so a damaged
// file ends with a message, never with a read past the data.  The decoder
// carries its state (colours, tile, phase, last rectangle) from segment to
// segment, as the recorder assumed.  A tile is kept in the tile area, or in
// a heap block when it is larger; copies are drawn straight from the
// playback buffer.
#include <cstring>

#include "devices/clist_internal.h"
#include "devices/device_defaults.h"
#include "interp/errors.h"
#include "interp/heap.h"
#include "platform/kp.h"

namespace {

constexpr uint32_t play_buffer_size = 65536;

struct player {
  clist_device* cl;
  memory_device* md;
  int band;
  int offset;  // page row of the band's first row
  color_index color0 = no_color, color1 = no_color;
  tile_bitmap tile{};
  int phase_x = 0, phase_y = 0;
  int x = 0, y = 0, w = 0, h = 0;
};

int modulo(int a, int m) {
  int r = a % m;
  return r < 0 ? r + m : r;
}

int bad_op(const player& p, unsigned op, long file_pos, size_t pos, size_t length) {
  fprintf(stderr, "%s(%d): ", "kxclist", 754);
  fprintf(stderr, "Bad op %02x band %d file pos %ld buf pos %d/%d\n", op, p.band, file_pos, int(pos), int(length));
  return -1;
}

int draw_rect(player& p, bool tiled) {
  device* dev = &p.md->dev;
  const auto x = static_cast<int16_t>(p.x), y = static_cast<int16_t>(p.y - p.offset);
  const auto w = static_cast<int16_t>(p.w), h = static_cast<int16_t>(p.h);
  if (!tiled) return dev_proc_fill_rectangle(dev)(dev, x, y, w, h, p.color1);
  const auto px = static_cast<int16_t>(modulo(p.phase_x, p.tile.width));
  const auto py = static_cast<int16_t>(modulo(p.phase_y + p.offset, p.tile.height));
  int code = dev_proc_tile_rectangle(dev)(dev, &p.tile, x, y, w, h, p.color0, p.color1, px, py);
  if (code < 0) code = dev_default_tile_rectangle(dev, &p.tile, x, y, w, h, p.color0, p.color1, px, py);
  return code;
}

int load_tile(player& p, const uint8_t* c) {
  clist_device* cl = p.cl;
  const unsigned raster = get16(c), width = get16(c + 2), height = get16(c + 4);
  const uint32_t bytes = raster * height;
  uint8_t* home = cl->tile_area;
  if (bytes > cl->tile_area_size) {
    if (bytes > cl->big_tile_size) {
      if (cl->big_tile) heap_free_bytes(cl->big_tile, "clist playback tile");
      cl->big_tile = static_cast<uint8_t*>(heap_alloc_bytes(bytes, "clist playback tile"));
      cl->big_tile_size = cl->big_tile ? bytes : 0;
      if (!cl->big_tile) return e_VMerror;
    }
    home = cl->big_tile;
  }
  memcpy(home, c + 6, bytes);
  p.tile = {home, static_cast<uint16_t>(raster), static_cast<uint16_t>(width), static_cast<uint16_t>(height)};
  return 0;
}

// Decodes one band's part of one segment.
int decode(player& p, const uint8_t* data, size_t length, long file_pos) {
  size_t pos = 0;
  while (pos < length) {
    const unsigned op = data[pos];
    const uint8_t* c = data + pos + 1;
    const size_t left = length - pos - 1;
    auto bad = [&]() { return bad_op(p, op, file_pos + long(pos), pos, length); };
    size_t used;  // bytes after the opcode
    int code = 0;
    const unsigned kind = op >> 4, low = op & 15;
    switch (kind) {
      case 0x0:
      case 0x1: {
        color_index& target = kind == 0 ? p.color0 : p.color1;
        if (low == 0) {
          if (left < 4) return bad();
          target = get32(c), used = 4;
        } else {
          target = static_cast<color_index>(int32_t(low) - 2), used = 0;
        }
        break;
      }
      case 0x2: {
        if (low || left < 6) return bad();
        const uint32_t bytes = get16(c) * get16(c + 4);
        if (get16(c + 2) == 0 || get16(c + 4) == 0 || left < 6 + bytes) return bad();
        KR_TRY(load_tile(p, c));
        used = 6 + bytes;
        break;
      }
      case 0x3:
        if (low || left < 4) return bad();
        p.phase_x = get16s(c), p.phase_y = get16s(c + 2), used = 4;
        break;
      case 0x4:
      case 0x5:
      case 0x6:
      case 0x7:
      case 0x8:
      case 0x9: {
        const bool tiled = kind >= 7;
        const unsigned form = tiled ? kind - 3 : kind;
        if (form == 4) {
          if (low || left < 8) return bad();
          p.x = get16s(c), p.y = get16s(c + 2), p.w = get16s(c + 4), p.h = get16s(c + 6), used = 8;
        } else if (form == 5) {
          const bool full = low == 0;
          if (left < (full ? 4u : 3u)) return bad();
          p.x += c[0] - 128, p.y += c[1] - 128, p.w += c[2] - 128;
          p.h += full ? c[3] - 128 : int(low) - 8;
          used = full ? 4 : 3;
        } else {
          if (left < 1) return bad();
          p.x += (c[0] >> 4) - 8, p.y += (c[0] & 15) - 8, p.w += int(low) - 8, used = 1;
        }
        if (tiled && p.tile.data == nullptr) return bad();
        code = draw_rect(p, tiled);
        break;
      }
      case 0xA:
      case 0xB: {
        if (low || left < 12) return bad();
        const int x = get16s(c), y = get16s(c + 2), w = get16s(c + 4), h = get16s(c + 6);
        const int data_x = get16s(c + 8);
        const unsigned raster = get16(c + 10);
        if (h < 0 || left < 12 + size_t(raster) * h) return bad();
        device* dev = &p.md->dev;
        const auto x16 = static_cast<int16_t>(x), y16 = static_cast<int16_t>(y - p.offset);
        const auto w16 = static_cast<int16_t>(w), h16 = static_cast<int16_t>(h);
        const auto dx16 = static_cast<int16_t>(data_x);
        const auto r16 = static_cast<uint16_t>(raster);
        code = kind == 0xA ? dev_proc_copy_mono(dev)(dev, c + 12, dx16, r16, x16, y16, w16, h16, p.color0, p.color1)
                           : dev_proc_copy_color(dev)(dev, c + 12, dx16, r16, x16, y16, w16, h16);
        p.x = x, p.y = y, p.w = w, p.h = h;
        used = 12 + size_t(raster) * h;
        break;
      }
      case 0xC:
        if (low || pos + 1 != length) return bad();
        return 0;
      default:
        return bad();
    }
    if (code < 0) return code;
    pos += 1 + used;
  }
  return bad_op(p, 0, file_pos + long(pos), pos, length);  // no end command
}

// Plays band b back into the band device.
int render_band(clist_device* cl, int b) {
  memory_device* md = &cl->band;
  KR_TRY(mem_open(&md->dev));
  // A band starts blank, unless the file's first command paints all of it.
  if (!cl->erased) memset(md->base, 0, size_t(md->raster) * md->dev.height);
  player p{cl, md, b, b * cl->band_height};
  // The tile area starts empty: a tile command comes before any tiling.
  FILE* f = cl->file;
  if (fflush(f) != 0) return e_ioerror;
  const long table = 2 * (long(cl->band_count) + 1);
  uint8_t bytes[4];
  for (long seg = 0;; ) {
    if (kp_interrupt_take()) return e_interrupt;  // Ctrl-C while a long page plays back
    if (fseek(f, seg, SEEK_SET) != 0) return e_ioerror;
    const size_t got = fread(bytes, 1, 2, f);
    if (got == 0 && feof(f)) break;
    if (got != 2) return bad_op(p, 0, seg, 0, 0);
    const long data = seg + 2 + table;
    const unsigned size = get16(bytes);
    if (fseek(f, seg + 2 + 2 * long(b), SEEK_SET) != 0 || fread(bytes, 1, 4, f) != 4)
      return bad_op(p, 0, seg, 0, size);
    const unsigned start = get16(bytes), end = get16(bytes + 2);
    if (end <= start || end > size) return bad_op(p, 0, seg, start, end);
    const size_t length = end - start;
    if (fseek(f, data + long(start), SEEK_SET) != 0 || fread(cl->play_buffer, 1, length, f) != length)
      return bad_op(p, 0, data + long(start), 0, length);
    KR_TRY(decode(p, cl->play_buffer, length, data + long(start)));
    seg = data + long(size);
  }
  mem_unswap_bits(md);
  cl->first_line = b * cl->band_height;
  cl->end_line = cl->first_line + cl->band_height;
  return 0;
}

}  // namespace

int clist_prepare_read(clist_device* cl) {
  KR_TRY(clist_flush_commands(cl));
  const device* t = cl->target;
  const memory_device* proto = mem_prototype(t->depth);
  if (!proto) proto = mem_prototype_template(t->depth);
  if (!proto) return e_rangecheck;
  if (!cl->play_buffer) {
    cl->play_buffer = static_cast<uint8_t*>(heap_alloc_bytes(play_buffer_size, "clist playback"));
    if (!cl->play_buffer) return e_VMerror;
  }
  // The band table is about to be overwritten by the band bitmap; the next
  // page goes on from the states it holds.
  const size_t table = size_t(cl->band_count) * sizeof(clist_band);
  if (!cl->saved_bands) {
    cl->saved_bands = static_cast<uint8_t*>(heap_alloc_bytes(table, "clist band states"));
    if (!cl->saved_bands) return e_VMerror;
  }
  memcpy(cl->saved_bands, cl->bands, table);
  memory_device* md = &cl->band;
  uint8_t* base = cl->bands;
  *md = *proto;
  md->base = base;
  dev_proc_initial_matrix(cl->target)(cl->target, &md->initial);
  md->dev.width = t->width;
  md->dev.height = static_cast<int16_t>(cl->band_height);
  md->dev.is_open = 1;
  mem_bitmap_size(md);
  cl->first_line = cl->end_line = 0;
  return 0;
}

int clist_get_lines(clist_device* cl, int y, uint8_t* buffer, uint32_t size) {
  const uint32_t line_bytes = mem_line_bytes(&cl->band);
  if (line_bytes == 0 || y < 0 || y >= cl->target->height) return 0;
  uint32_t n = size / line_bytes;
  if (n > uint32_t(cl->target->height - y)) n = cl->target->height - y;
  for (uint32_t done = 0; done < n;) {
    const int line = y + int(done);
    if (line < cl->first_line || line >= cl->end_line) KR_TRY(render_band(cl, line / cl->band_height));
    uint32_t k = uint32_t(cl->end_line - line);
    if (k > n - done) k = n - done;
    mem_copy_scan_lines(&cl->band, line - cl->first_line, buffer + done * line_bytes, k * line_bytes);
    done += k;
  }
  return static_cast<int>(n);
}
