// The command list's band table and segments: the band geometry of a page
// in its buffer, open, and writing the lists out as one segment.
//
// A segment is written straight from the blocks in the command area: the
// data size and the offset table (each band's start is the sum of the
// totals before it) go out through a small staging buffer, then each
// band's blocks in their order and its end command.
#include <cstring>

#include "devices/clist_internal.h"
#include "interp/errors.h"
#include "interp/heap.h"

namespace {

struct layout {
  uint32_t tile_area, raster;
  uint32_t band_height, band_count;
};

// The band geometry of a page in a buffer; false when it does not fit: no
// whole line fits, the band table would take more than half of what
// follows the tile area, or the command area cannot hold one row of a
// page-wide copy.
bool plan(int width, int height, int depth, uint32_t size, layout* out) {
  if (width <= 0 || height <= 0) return false;
  const uint32_t tile = clist_tile_area(size), raster = clist_raster(width, depth);
  if (raster > 0xFFFF || size <= tile) return false;
  const uint32_t rest = size - tile;
  // A band is at most as high as a device can be (a big buffer and a
  // narrow page would otherwise give a band device of negative height).
  uint32_t band_height = rest / (raster + 4);
  if (band_height == 0) return false;
  if (band_height > 0x7FFF) band_height = 0x7FFF;
  const uint32_t band_count = uint32_t(height) / band_height + 1;
  if (band_count * sizeof(clist_band) > rest / 2) return false;
  const uint32_t line_bytes = (uint32_t(width) * depth + 7) / 8;
  if (rest - band_count * sizeof(clist_band) < line_bytes + 13 + 10) return false;
  if (band_count + 13 + line_bytes > clist_max_segment) return false;
  *out = {tile, raster, band_height, band_count};
  return true;
}

}  // namespace

void clist_init_bands(clist_device* cl) {
  for (int b = 0; b < cl->band_count; b++) {
    clist_band* band = clist_band_at(cl, b);
    memset(band, 0, sizeof *band);
    band->color0 = band->color1 = no_color;
    band->tile_raster = band->tile_width = band->tile_height = 1;
    band->total = 1;
    band->number = static_cast<uint16_t>(b);
  }
}

void clist_empty_lists(clist_device* cl) {
  for (int b = 0; b < cl->band_count; b++) {
    clist_band* band = clist_band_at(cl, b);
    band->total = 1;
    band->first = band->last = 0;
  }
  cl->cmd_next = cl->cmd_start;
  cl->current = -1;
  cl->segment_total = cl->band_count;
}

bool clist_fits(int width, int height, int depth, uint32_t size) {
  layout l;
  return plan(width, height, depth, size, &l);
}

int clist_open(device* dev) {
  clist_device* cl = reinterpret_cast<clist_device*>(dev);
  const device* t = cl->target;
  layout l;
  if (!t || !cl->buffer || !cl->file || !plan(t->width, t->height, t->depth, cl->buffer_size, &l)) return -1;
  cl->dev.width = t->width, cl->dev.height = t->height, cl->dev.depth = t->depth;
  cl->first_line = cl->end_line = -1;
  cl->tile_area = cl->buffer;
  cl->tile_area_size = l.tile_area;
  cl->band_height = static_cast<uint16_t>(l.band_height);
  cl->band_count = static_cast<uint16_t>(l.band_count);
  cl->bands = cl->buffer + l.tile_area;
  cl->cmd_start = cl->bands + l.band_count * sizeof(clist_band);
  cl->cmd_end = cl->buffer + cl->buffer_size;
  cl->band.base = cl->bands;
  if (cl->saved_bands) {
    // A page was played back: the player's state at the end of the file.
    // The tile area now holds what playback left there.
    memcpy(cl->bands, cl->saved_bands, l.band_count * sizeof(clist_band));
    heap_free_bytes(cl->saved_bands, "clist band states");
    cl->saved_bands = nullptr;
    for (int b = 0; b < cl->band_count; b++) clist_band_at(cl, b)->tile_generation = 0;
  } else {
    clist_init_bands(cl);
  }
  clist_empty_lists(cl);
  return 0;
}

int clist_flush_commands(clist_device* cl) {
  if (cl->segment_total <= cl->band_count) return 0;  // nothing recorded
  uint8_t head[512];
  unsigned n = 0;
  auto out = [&](unsigned v) -> bool {
    put16(head + n, v);
    n += 2;
    if (n < sizeof head) return true;
    bool ok = fwrite(head, 1, n, cl->file) == n;
    n = 0;
    return ok;
  };
  bool ok = out(cl->segment_total);
  uint32_t start = 0;
  for (int b = 0; b < cl->band_count && ok; b++) {
    ok = out(start);
    start += clist_band_at(cl, b)->total;
  }
  ok = ok && out(start) && fwrite(head, 1, n, cl->file) == n;
  for (int b = 0; b < cl->band_count && ok; b++) {
    for (uint32_t off = clist_band_at(cl, b)->first; off && ok; off = get32(cl->buffer + off)) {
      const unsigned length = get16(cl->buffer + off + 4);
      ok = fwrite(cl->buffer + off + clist_block_header, 1, length, cl->file) == length;
    }
    ok = ok && fputc(cmd_end_band, cl->file) != EOF;
  }
  clist_empty_lists(cl);
  return ok ? 0 : e_ioerror;
}

void clist_release(clist_device* cl) {
  if (cl->saved_bands) heap_free_bytes(cl->saved_bands, "clist band states");
  if (cl->play_buffer) heap_free_bytes(cl->play_buffer, "clist playback");
  if (cl->big_tile) heap_free_bytes(cl->big_tile, "clist playback tile");
  cl->saved_bands = cl->play_buffer = cl->big_tile = nullptr;
  cl->big_tile_size = 0;
}
