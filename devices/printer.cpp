// The printer framework: opening a printer on one of its two routes, pages,
// closing, and reading the rendered page.
//
// Method.  open decides the route from the size of the page bitmap
// ((raster + 4) x height): below the device's band threshold (20000 bytes
// for the Epson printer, kr's memory budget for the page-file devices) the
// whole page is one memory device in a heap bitmap; otherwise the page is
// recorded in a command list with a work buffer of the device's band
// buffer size (enlarged, by doubling, until the page's bands fit) and a
// scratch file.  A bitmap that the heap cannot give falls back to the
// command list.  The drawing procedures pass straight to the target, so
// the route costs one indirect call.
//
// Anti-aliasing: a grey or colour printer with a factor of 2 or 4 draws on
// a page that many times larger each way, at that many times the
// resolution, while it is open; its driver averages the blocks down
// (printer_read_page_lines in devices/page_lines.h).
#include "devices/printer.h"

#include <cerrno>
#include <cstring>

#include "devices/device_defaults.h"
#include "devices/page_settings.h"
#include "devices/printer_job.h"
#include "interp/errors.h"
#include "interp/heap.h"
#include "platform/kp.h"
#include "platform/kp_safe.h"

namespace {

constexpr uint32_t epson_buffer = 20000;

color_index printer_rgb_to_color(device* dev, uint16_t r, uint16_t g, uint16_t b) {
  switch (dev->depth) {
    case 1: return r == 0 && g == 0 && b == 0 ? 1 : 0;
    case 8: return (30u * r + 59u * g + 11u * b + 50u) / 100u;
    default: return uint32_t(b) << 24 | uint32_t(g) << 16 | uint32_t(r) << 8;
  }
}

int printer_color_to_rgb(device* dev, color_index c, uint16_t rgb[3]) {
  switch (dev->depth) {
    case 1: rgb[0] = rgb[1] = rgb[2] = c ? 0 : 1; break;
    case 8: rgb[0] = rgb[1] = rgb[2] = static_cast<uint16_t>(c & 0xFF); break;
    default:
      rgb[0] = static_cast<uint16_t>((c >> 8) & 0xFF);
      rgb[1] = static_cast<uint16_t>((c >> 16) & 0xFF);
      rgb[2] = static_cast<uint16_t>(c >> 24);
      break;
  }
  return 0;
}

device* target_of(device* dev) { return printer_of(dev)->target; }

int printer_fill_rectangle(device* dev, int16_t x, int16_t y, int16_t w, int16_t h, color_index color) {
  device* t = target_of(dev);
  return dev_proc_fill_rectangle(t)(t, x, y, w, h, color);
}
int printer_tile_rectangle(device* dev, const tile_bitmap* tile, int16_t x, int16_t y, int16_t w, int16_t h,
                           color_index c0, color_index c1, int16_t px, int16_t py) {
  device* t = target_of(dev);
  return dev_proc_tile_rectangle(t)(t, tile, x, y, w, h, c0, c1, px, py);
}
int printer_copy_mono(device* dev, const uint8_t* data, int16_t dx, uint16_t raster, int16_t x, int16_t y, int16_t w,
                      int16_t h, color_index zero, color_index one) {
  device* t = target_of(dev);
  return dev_proc_copy_mono(t)(t, data, dx, raster, x, y, w, h, zero, one);
}
int printer_copy_color(device* dev, const uint8_t* data, int16_t dx, uint16_t raster, int16_t x, int16_t y,
                       int16_t w, int16_t h) {
  device* t = target_of(dev);
  return dev_proc_copy_color(t)(t, data, dx, raster, x, y, w, h);
}

const device_procs printer_procs = dev_complete_procs({
    .open = printer_open,
    .output_page = printer_output_page,
    .close = printer_close,
    .rgb_to_color = printer_rgb_to_color,
    .color_to_rgb = printer_color_to_rgb,
    .fill_rectangle = printer_fill_rectangle,
    .tile_rectangle = printer_tile_rectangle,
    .copy_mono = printer_copy_mono,
    .copy_color = printer_copy_color,
});

// While open, an anti-aliased printer is its factor larger.
int scale_up(printer_device* pd) {
  device* d = &pd->dev;
  pd->out_width = d->width, pd->out_height = d->height;
  pd->out_x_resolution = d->x_resolution, pd->out_y_resolution = d->y_resolution;
  int a = pd->antialias ? pd->antialias : kr_printer_settings().antialias;
  if (d->depth < 8 || (a != 2 && a != 4)) a = 1;
  if (long(d->width) * a > kr_max_page_pixels || long(d->height) * a > kr_max_page_pixels) {
    fprintf(stderr, "kr: a page of %d x %d pixels anti-aliased %d times is larger than kr can draw (%d pixels)\n",
            d->width, d->height, a, kr_max_page_pixels);
    return e_rangecheck;
  }
  pd->scale = static_cast<uint16_t>(a);
  d->width = static_cast<int16_t>(d->width * a), d->height = static_cast<int16_t>(d->height * a);
  d->x_resolution *= float(a), d->y_resolution *= float(a);
  return 0;
}

void scale_down(printer_device* pd) {
  device* d = &pd->dev;
  d->width = pd->out_width, d->height = pd->out_height;
  d->x_resolution = pd->out_x_resolution, d->y_resolution = pd->out_y_resolution;
  pd->scale = 1;
}

// The route's limits: the device's own, else kr's memory budget.
void limits(const printer_device* pd, uint32_t* threshold, uint32_t* buffer) {
  if (pd->band_threshold || pd->band_buffer) {
    *threshold = pd->band_threshold, *buffer = pd->band_buffer ? pd->band_buffer : epson_buffer;
    return;
  }
  const uint64_t most = uint64_t(UINT32_MAX) - 1, budget = kr_printer_settings().max_bitmap;
  const uint64_t limit = budget < most ? budget : most;
  *threshold = static_cast<uint32_t>(limit + 1);
  *buffer = static_cast<uint32_t>(limit < epson_buffer ? epson_buffer : limit > (1u << 30) ? 1u << 30 : limit);
}

// The command list route: a buffer of at least band_buffer bytes in which
// the page's bands fit, and a scratch file.
int open_clist(printer_device* pd, printer_job* job, uint32_t size) {
  const device* d = &pd->dev;
  while (!clist_fits(d->width, d->height, d->depth, size)) {
    if (size >= (uint32_t(1) << 30)) {
      fprintf(stderr, "kr: a page of %d x %d pixels at %d bits cannot be recorded in bands\n", d->width, d->height,
              d->depth);
      return e_limitcheck;
    }
    size *= 2;
  }
  // A buffer the heap cannot give is halved while the bands still fit.
  while (!(job->buffer = static_cast<uint8_t*>(heap_alloc_bytes(size, "command list buffer")))) {
    if (!clist_fits(d->width, d->height, d->depth, size / 2)) return e_VMerror;
    size /= 2;
  }
  job->buffer_size = size;
  job->scratch = kp_open_scratch_file("", job->scratch_name, sizeof job->scratch_name, &job->scratch_slot);
  if (!job->scratch) {
    fprintf(stderr, "could not open the scratch file %s.\n", job->scratch_name);
    return -1;
  }
  clist_device* cl = &pd->clist;
  cl->target = &pd->dev;
  cl->buffer = job->buffer;
  cl->buffer_size = size;
  cl->file = job->scratch;
  pd->buffer_space = size;
  pd->target = &cl->dev;
  return 0;
}

int open_route(printer_device* pd, printer_job* job) {
  device* d = &pd->dev;
  const memory_device* proto = mem_prototype(d->depth);
  if (!proto) proto = mem_prototype_template(d->depth);
  if (!proto) return e_rangecheck;
  // Nothing of another device's command list: a copy of an open printer
  // carries its pointers.
  pd->clist = *clist_template();
  memory_device* md = &pd->clist.band;
  *md = *proto;
  md->dev.width = d->width, md->dev.height = d->height;
  md->palette_size = 0, md->palette = nullptr;
  const uint32_t size = mem_bitmap_size(md);  // UINT32_MAX when a line is too long
  if (size == UINT32_MAX) {
    fprintf(stderr, "kr: a page %d pixels wide at %d bits is wider than kr can draw\n", d->width, d->depth);
    return e_limitcheck;
  }
  uint32_t threshold, buffer;
  limits(pd, &threshold, &buffer);
  if (size < threshold) {
    job->buffer = static_cast<uint8_t*>(heap_alloc_bytes(size, "printer buffer"));
    if (job->buffer) {
      job->buffer_size = size;
      pd->buffer_space = 0;
      md->base = job->buffer;
      dev_proc_initial_matrix(d)(d, &md->initial);
      pd->target = &md->dev;
      return 0;
    }
  }
  return open_clist(pd, job, buffer);
}

}  // namespace

bool kr_is_printer_device(const device* dev) { return dev && dev->procs && dev->procs->open == printer_open; }

printer_device printer_make_template(const char* name, int width, int height, float x_res, float y_res, int depth,
                                     bool is_color, print_page_proc print_page) {
  printer_device pd{};
  device& d = pd.dev;
  d.record_size = sizeof(printer_device);
  d.procs = &printer_procs;
  d.name = name;
  d.width = static_cast<int16_t>(width), d.height = static_cast<int16_t>(height);
  d.x_resolution = x_res, d.y_resolution = y_res;
  d.is_color = is_color;
  d.max_rgb_value = depth == 1 ? 1 : 255;
  d.depth = static_cast<uint16_t>(depth);
  pd.print_page = print_page;
  pd.direct = 1;
  pd.suffix = "";
  pd.kept_message = "To print the page, copy the file %s to the printer\n";
  pd.scale = 1;
  return pd;
}

int printer_open(device* dev) {
  printer_device* pd = printer_of(dev);
  if (pd->check) KR_TRY(pd->check(pd));
  printer_job* job = printer_job_new();
  if (!job) return e_VMerror;
  int code = scale_up(pd);
  if (code >= 0) code = open_route(pd, job);
  if (code >= 0) {
    const char* output = pd->direct ? kr_printer_settings().output : nullptr;
    code = printer_job_open_output(job, output, pd->one_page_per_file != 0);
  }
  if (code >= 0) {
    pd->job = job;
    pd->page_number = 0;
    code = dev_proc_open(pd->target)(pd->target);
  }
  if (code < 0) {
    pd->job = nullptr;
    clist_release(&pd->clist);
    (void)printer_job_end(job);
    scale_down(pd);
    return code;
  }
  return 0;
}

int printer_output_page(device* dev) {
  printer_device* pd = printer_of(dev);
  printer_job* job = pd->job;
  if (!job) return -1;
  FILE* f = nullptr;
  int code = printer_job_begin_page(job, pd->page_number + 1, pd->suffix, &f);
  if (code < 0) return code;
  errno = 0;
  code = pd->print_page(pd, f);
  code = printer_job_end_page(job, code, errno, pd->kept_message);
  if (code >= 0) pd->page_number++;
  // The command list starts the next page once this one was read (the file
  // keeps this one, so drawing on without erasing still shows its marks).
  if (pd->buffer_space && pd->clist.first_line >= 0) {
    const int reopen = clist_open(&pd->clist.dev);
    if (code >= 0 && reopen < 0) code = reopen;
  }
  return code;
}

namespace {

// The open printer's page of the size in its record, on a new route.
int reopen_route(printer_device* pd) {
  int code = scale_up(pd);
  if (code >= 0) code = open_route(pd, pd->job);
  if (code >= 0) code = dev_proc_open(pd->target)(pd->target);
  if (code < 0) {
    clist_release(&pd->clist);
    printer_job_release_route(pd->job);
    if (pd->scale != 1) scale_down(pd);
  }
  return code;
}

}  // namespace

int printer_change_page(device* dev, int width, int height, float x_res, float y_res) {
  if (width < 1 || height < 1 || width > kr_max_page_pixels || height > kr_max_page_pixels || !(x_res > 0) ||
      !(y_res > 0))
    return e_rangecheck;
  printer_device* pd = printer_of(dev);
  // The page it has already: nothing to make (documents often ask again
  // for the size they are printed at).
  if (pd->job && pd->out_width == width && pd->out_height == height && pd->out_x_resolution == x_res &&
      pd->out_y_resolution == y_res)
    return 0;
  if (!pd->job) {
    dev->width = static_cast<int16_t>(width), dev->height = static_cast<int16_t>(height);
    dev->x_resolution = x_res, dev->y_resolution = y_res;
    return 0;
  }
  clist_release(&pd->clist);
  printer_job_release_route(pd->job);
  scale_down(pd);
  const device old = *dev;
  dev->width = static_cast<int16_t>(width), dev->height = static_cast<int16_t>(height);
  dev->x_resolution = x_res, dev->y_resolution = y_res;
  // What the driver refuses when it opens it refuses here too (the Epson
  // printer's resolutions).
  int code = pd->check ? pd->check(pd) : 0;
  if (code >= 0) code = reopen_route(pd);
  if (code >= 0) return 0;
  dev->width = old.width, dev->height = old.height;
  dev->x_resolution = old.x_resolution, dev->y_resolution = old.y_resolution;
  const int back = reopen_route(pd);
  return back < 0 ? back : code;
}

int printer_change_output(device* dev, const char* destination) {
  if (!kp_safe_may_write_output(destination)) return e_invalidfileaccess;
  printer_device* pd = printer_of(dev);
  // The output it has already (the command line's, given again) goes on.
  if (!pd->job || (pd->job->kind != output_scratch && strcmp(pd->job->destination, destination) == 0)) return 0;
  const int closed = printer_job_close_output(pd->job);
  const int code = printer_job_open_output(pd->job, destination, pd->one_page_per_file != 0);
  if (code < 0) {
    // A stream that could not be opened is no place for pages.
    (void)printer_job_close_output(pd->job);
    return code;
  }
  return closed;
}

int printer_close(device* dev) {
  printer_device* pd = printer_of(dev);
  int code = 0;
  if (pd->job) {
    clist_release(&pd->clist);
    code = printer_job_end(pd->job);
    pd->job = nullptr;
    scale_down(pd);
  }
  pd->buffer_space = 0;
  pd->target = nullptr;
  return code;
}

int printer_get_lines(printer_device* pd, int y, uint8_t* buffer, uint32_t size) {
  device* d = &pd->dev;
  static const uint8_t masks[8] = {0xff, 0x80, 0xc0, 0xe0, 0xf0, 0xf8, 0xfc, 0xfe};
  int n;
  if (pd->buffer_space) {
    clist_device* cl = &pd->clist;
    if (cl->first_line < 0) KR_TRY(clist_prepare_read(cl));
    n = clist_get_lines(cl, y, buffer, size);
  } else {
    n = mem_copy_scan_lines(&pd->clist.band, y, buffer, size);
  }
  if (n > 0 && d->depth == 1 && masks[d->width & 7] != 0xff) {
    const uint32_t line_bytes = (uint32_t(d->width) + 7) / 8;
    for (int i = 0; i < n; i++) buffer[(i + 1) * line_bytes - 1] &= masks[d->width & 7];
  }
  return n;
}

void transpose_8x8(const uint8_t* source, int from, uint8_t* dest, int to) {
  // Three rounds of swapping bit blocks of 4, 2 and 1 across the diagonal
  // of the 8 x 8 matrix held in one 64-bit word (row i in byte 7 - i).
  uint64_t x = 0;
  for (int i = 0; i < 8; i++) x = x << 8 | source[i * from];
  uint64_t t;
  t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull, x ^= t ^ (t << 7);
  t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull, x ^= t ^ (t << 14);
  t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull, x ^= t ^ (t << 28);
  for (int j = 0; j < 8; j++) dest[j * to] = static_cast<uint8_t>(x >> (56 - 8 * j));
}
