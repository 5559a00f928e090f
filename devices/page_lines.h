// Reading a printed page one output line at a time, averaged down when the
// printer is anti-aliased (drawn `scale` times larger each way).
#pragma once

#include <cstdint>

struct printer_device;

struct page_lines {
  printer_device* pd;
  int scale;
  int width, height;        // output pixels
  uint32_t line_bytes;      // of an output line
  uint32_t in_line_bytes;   // of a drawn line
  uint8_t* in;              // scale drawn lines
  uint8_t* out;             // one output line (when averaging)
};

// 0 or "VMerror" (the buffers; client "page lines").
int page_lines_init(page_lines* r, printer_device* pd);
// Output line y: its bytes in standard order (bits past a one-bit width
// are 0), or a negative code.
int page_lines_read(page_lines* r, int y, const uint8_t** line);
void page_lines_free(page_lines* r);
