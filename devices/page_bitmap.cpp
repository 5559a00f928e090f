// The bitmap behind a device (devices/page_bitmap.h).
#include "devices/page_bitmap.h"

#include "devices/printer.h"

// Finds the memory device that holds a device's pixels and converts colour indices to its stored
// form. The format is cleared first and its depth set only on success, so after a null return
// kr_bitmap_pixel stores nothing and gives 0.
memory_device* kr_page_bitmap(device* dev, kr_bitmap_format* f) {
  f->depth = f->swapped = f->black_bit = 0;
  if (!dev || !dev->is_open) return nullptr;
  memory_device* md = nullptr;
  if (kr_is_memory_device(dev)) {
    md = mem_device_of(dev);
  } else if (kr_is_printer_device(dev)) {
    printer_device* pd = printer_of(dev);
    if (pd->buffer_space != 0 || pd->target != &pd->clist.band.dev) return nullptr;
    md = &pd->clist.band;
  }
  // Equal sizes let coordinates on dev be used unchanged on md; the line table is there only once
  // mem_open has built it.
  if (!md || !md->base || !md->line_table || md->dev.width != dev->width || md->dev.height != dev->height)
    return nullptr;
  const int depth = md->dev.depth;
  uint8_t probe[4];
  if (depth == 1) {
    f->depth = 1;
    f->swapped = md->swapped ? 1 : 0;
    f->black_bit = md->palette_inverted ? 1 : 0;
    return md;
  }
  // A kind of the byte-per-component devices: it can store colour 0.
  if ((depth == 8 || depth == 24 || depth == 32) && mem_pixel_bytes(&md->dev, 0, probe) == depth / 8) {
    f->depth = uint8_t(depth);
    return md;
  }
  return nullptr;
}

int kr_bitmap_pixel(const kr_bitmap_format& f, color_index c, uint8_t out[4]) {
  if (c == no_color) return 0;
  switch (f.depth) {
    case 1:
      if (c > 1) return 0;
      // With black_bit 1, colour 0 gives 1 and colour 1 gives 1 ^ 1 = 0.
      out[0] = c == 0 ? f.black_bit : uint8_t(f.black_bit ^ 1);
      return 1;
    case 8:
      // Tests the low 16 bits only, as pixel_bytes does, so 0x1FFFF is refused too.
      if ((c & 0xFFFF) == 0xFFFF) return 0;
      out[0] = uint8_t(c);
      return 1;
    case 24:
      out[0] = uint8_t(c >> 8), out[1] = uint8_t(c >> 16), out[2] = uint8_t(c >> 24);
      return 3;
    case 32:
      // Low byte first: 0x30201000 becomes 00 10 20 30.
      for (int i = 0; i < 4; i++) out[i] = uint8_t(c >> (8 * i));
      return 4;
    default: return 0;
  }
}
