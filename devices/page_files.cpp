// The page-file devices: pages written as portable bitmaps ("pbm" 1 bit,
// "pgm" 8-bit grey, "ppm" 24-bit colour, one P4, P5 or P6 image per page,
// so that pages written to one file form a valid multi-image stream) or as
// PNG images ("pngmono", "pnggray", "png"; one page per file).  They are
// printers: US Letter at 72 dots per inch unless kr is told otherwise, the
// same routes and outputs as the Epson printer, bands when the page bitmap
// passes kr's memory budget, and optional anti-aliasing for grey and colour.
#include "devices/page_files.h"

#include <cstring>

#include "devices/page_lines.h"
#include "devices/png_write.h"
#include "devices/printer.h"
#include "interp/errors.h"

namespace {

int read_line(void* context, int y, const uint8_t** line) {
  return page_lines_read(static_cast<page_lines*>(context), y, line);
}

int pnm_print_page(printer_device* pd, FILE* f) {
  page_lines r;
  KR_TRY(page_lines_init(&r, pd));
  const int depth = pd->dev.depth;
  const char* magic = depth == 1 ? "P4" : depth == 8 ? "P5" : "P6";
  int code = 0;
  if (fprintf(f, "%s\n# kr page %u\n%d %d\n%s", magic, pd->page_number + 1, r.width, r.height,
              depth == 1 ? "" : "255\n") < 0)
    code = e_ioerror;
  for (int y = 0; y < r.height && code == 0; y++) {
    const uint8_t* line;
    code = page_lines_read(&r, y, &line);
    if (code == 0 && fwrite(line, 1, r.line_bytes, f) != r.line_bytes) code = e_ioerror;
  }
  page_lines_free(&r);
  return code;
}

int png_print_page(printer_device* pd, FILE* f) {
  page_lines r;
  KR_TRY(page_lines_init(&r, pd));
  const png_page page{r.width, r.height, pd->dev.depth, pd->out_x_resolution, pd->out_y_resolution,
                      kr_png_compression};
  const int code = kr_write_png(f, &page, read_line, &r);
  page_lines_free(&r);
  return code;
}

printer_device make(const char* name, int depth, bool png, const char* suffix) {
  printer_device pd =
      printer_make_template(name, 612, 792, 72, 72, depth, depth == 24, png ? png_print_page : pnm_print_page);
  pd.suffix = suffix;
  pd.kept_message = "The page is in the file %s\n";
  pd.one_page_per_file = png;
  return pd;
}

const printer_device templates[kr_page_file_device_count] = {
    make("pbm", 1, false, ".pbm"),     make("pgm", 8, false, ".pgm"), make("ppm", 24, false, ".ppm"),
    make("png", 24, true, ".png"), make("pnggray", 8, true, ".png"), make("pngmono", 1, true, ".png"),
};

}  // namespace

const device* kr_page_file_template(int i) {
  return i >= 0 && i < kr_page_file_device_count ? &templates[i].dev : nullptr;
}
