// Output lines of a printed page.  Without anti-aliasing a line is read as
// drawn.  With a factor a, output pixel (x, y) is the rounded mean of the
// a x a drawn pixels (a x .. a x + a - 1, a y .. a y + a - 1), component by
// component, so a page of flat colours keeps its exact colours and only
// edges take in-between values.
#include "devices/page_lines.h"

#include "devices/printer.h"
#include "interp/errors.h"
#include "interp/heap.h"

namespace {
constexpr const char* client = "page lines";
}

int page_lines_init(page_lines* r, printer_device* pd) {
  const device& d = pd->dev;
  const int a = pd->scale > 1 ? pd->scale : 1;
  const uint32_t bytes_per_pixel = d.depth >= 8 ? d.depth / 8 : 0;
  *r = {pd, a, d.width / a, d.height / a, 0, 0, nullptr, nullptr};
  r->in_line_bytes = (uint32_t(d.width) * d.depth + 7) / 8;
  r->line_bytes = a > 1 ? uint32_t(r->width) * bytes_per_pixel : r->in_line_bytes;
  r->in = static_cast<uint8_t*>(heap_alloc_bytes(size_t(r->in_line_bytes) * a, client));
  if (r->in && a > 1) r->out = static_cast<uint8_t*>(heap_alloc_bytes(r->line_bytes ? r->line_bytes : 1, client));
  if (!r->in || (a > 1 && !r->out)) {
    page_lines_free(r);
    return e_VMerror;
  }
  return 0;
}

int page_lines_read(page_lines* r, int y, const uint8_t** line) {
  const int a = r->scale;
  const int got = printer_get_lines(r->pd, y * a, r->in, r->in_line_bytes * a);
  if (got < 0) return got;
  if (got < a) return -1;
  if (a == 1) {
    *line = r->in;
    return 0;
  }
  const int bpp = r->pd->dev.depth / 8;
  const int components = bpp == 4 ? 4 : bpp;
  const uint32_t half = uint32_t(a * a) / 2;
  for (int x = 0; x < r->width; x++) {
    for (int c = 0; c < components; c++) {
      uint32_t sum = 0;
      for (int j = 0; j < a; j++) {
        const uint8_t* p = r->in + size_t(j) * r->in_line_bytes + size_t(x) * a * bpp + c;
        for (int i = 0; i < a; i++) sum += p[i * bpp];
      }
      r->out[size_t(x) * bpp + c] = static_cast<uint8_t>((sum + half) / uint32_t(a * a));
    }
  }
  *line = r->out;
  return 0;
}

void page_lines_free(page_lines* r) {
  if (r->in) heap_free_bytes(r->in, client);
  if (r->out) heap_free_bytes(r->out, client);
  r->in = r->out = nullptr;
}
