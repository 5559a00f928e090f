// Sampled images and image masks.
//
// An image (samples of 1, 2, 4 or 8 bits; one grey component, or three
// (RGB) or four (CMYK) colour components, interleaved in one data source or
// one plane per component) or a mask (1-bit samples marking where the
// current colour is painted) is set up once as an `image_state`, then fed
// with data in pieces of any size:
//
//     image_state is;                       // the caller's record
//     code = kr_image_init(&is, st, w, h, bits, components, &m);
//     while (code == 0 && (more data))
//       code = kr_image_next(&is, piece, length);  // 0 more, 1 complete
//     kr_image_release(&is);                // when abandoned early
//
// Each complete row is unpacked into one byte per sample and rendered:
// runs of equal samples become device rectangles when the image is
// axis-aligned and lies inside a rectangular clip, and parallelograms
// filled through the filler otherwise.  A 1-bit image with one sample per
// device pixel across is copied a row at a time with the device's
// copy_mono.
//
// Multi-plane images take one piece per plane in turn (a cycle); all pieces
// of a cycle must have the same length.  The machinery keeps pointers to
// the pieces of a cycle until its last piece arrives: the caller keeps them
// valid (and unchanged) until then.
//
// The image is drawn in the graphics state as it is when each cycle
// completes: the clipping region is read again for every cycle, and when
// the device or the halftone screen has changed since the last cycle
// (the interpreter runs arbitrary procedures between pieces) the colours
// are rendered again for the new ones, so nothing drawn can lie outside the
// device.  A mask paints in the current colour as the state has it at set-up
// and after such a change.
#pragma once

#include <cstdint>

#include "graphics/color.h"
#include "graphics/fixed.h"

struct kr_state;
struct matrix;
struct image_state;

// Sample maps of an image (kr_image_init_params).  Every table is indexed
// by the unpacked sample (0 .. 255: v x 255 / (2^bits - 1), or the high 8
// bits of a 12- or 16-bit sample).
struct kr_image_params {
  int width, height;
  int bits;        // 1, 2, 4, 8, 12 or 16
  int components;  // 1 .. 8; negative: one plane per component (up to 8)
  const matrix* m;
  // Components 1: the RGB of each sample (a Decode array, an Indexed
  // lookup, a Separation's tint transform folded in), or null for grey.
  const uint8_t (*lookup)[3];
  // Components 3 (RGB) and 4 (CMYK): each component's decoded value, or
  // null for the samples as they are.
  const uint8_t (*decode)[256];
  // Several components of another kind (DeviceN; required for counts other
  // than 1, 3 and 4): the RGB of grid_points^components points spread
  // evenly over the samples' cube, the first component varying fastest; a
  // pixel takes the colour interpolated between the corners of its cell.
  const uint8_t* grid;
  int grid_points;
};

// Expands n packed bytes of one plane into one byte per sample at dest,
// every `stride`-th byte.
using kx_image_unpack_proc = void (*)(uint8_t* dest, const uint8_t* src, unsigned n, unsigned stride);
// Paints the row in the row buffer; 0 or a negative error.
using kx_image_render_proc = int (*)(image_state* is);

// The largest row buffer: the graphics allocators give blocks of up to
// 65525 bytes, and the buffer's size is a 16-bit field.
constexpr unsigned kx_image_max_buffer = 65520;

struct image_state {
  uint16_t width;        // samples per row
  uint16_t height;       // rows
  uint16_t log2_bits;    // 0, 1, 2, 3 for 1, 2, 4, 8 bits per sample (3 for 12, 16)
  uint16_t components;   // samples per pixel: 1, 3 or 4 (1 .. 8 with a grid)
  uint16_t planes;       // 1, or the number of components
  fixed_point sample_step;  // device displacement from one sample to the next
  fixed_point row_step;     // from one row to the next
  kx_image_unpack_proc unpack;
  kx_image_render_proc render;
  kr_state* state;
  uint8_t* buffer;       // the row buffer: components x (width + 8) bytes
  uint16_t buffer_size;
  uint16_t bytes_per_row;  // packed bytes of one row of one plane
  uint16_t inside_clip;  // the image lies inside the rectangular clip and the device
  uint16_t skewed;       // a step has a cross term
  uint16_t path_mode;    // runs are filled as parallelograms
  fixed_coord adjust;    // fill adjust (a quarter pixel for a cached mask)
  const uint8_t* plane_data[8];  // the pieces of the current cycle
  uint16_t planes_received;
  uint32_t piece_length;   // of the cycle's first piece
  uint16_t row_fill;       // packed bytes of the current row unpacked so far
  int64_t row_origin_x;    // device position of the current row's first
  int64_t row_origin_y;    // sample corner (64 bits: rows never wrap it)
  uint16_t rows_done;
  // Colours of the sample values 0 and 255 (no_color: transparent), and
  // what they were rendered for.
  uint16_t is_mask;
  uint16_t invert;
  color_index color_zero;
  color_index color_one;
  device_color mask_color;  // a mask's colour, as the state had it
  const device* bound_device;
  color_index bound_white, bound_black;
  const void* bound_screen;
  uint16_t bound_screen_size;
  fixed_box clip_box;      // the clipping region's box, read every cycle
  // The byte-row path (one sample per pixel on a memory device that stores
  // whole bytes per pixel): rows of device pixels built from the colours
  // below and copied with copy_color.
  void* pixels;            // the pixel block (tables and a row), or null
  uint16_t pixels_size;
  uint8_t pixel_bytes;     // bytes per device pixel
  uint8_t pixels_ready;    // the grey table is filled for the present device
  uint8_t bytes_refused;   // a colour the path cannot store was met
  // The sample maps (kr_image_params); wide_bits is 12 or 16 for samples
  // reduced to their high 8 bits, else 0.
  uint8_t wide_bits;
  uint8_t has_lookup;
  uint8_t has_decode;
  uint8_t grid_points;
  uint8_t lookup_mixed;    // a lookup's 0 or 255 needs a halftone: no fast path
  uint16_t grid_size;      // bytes of the grid copy
  uint8_t lookup[256][3];
  uint8_t decode[4][256];
  uint8_t* grid;           // a copy of the grid ("image grid")
  // One device colour per 8-bit sample value (components 1); an entry whose
  // ht_level is -1 is not rendered yet (rendering never gives a negative
  // level, which would mean a tile in the device's own format).
  device_color gray_cache[256];
};

// Sets up an image for the state.  bits 1, 2, 4 or 8; components 1, 3, 4
// (interleaved) or -3, -4 (one plane per component).  "undefined" while a
// cached character is being built; "rangecheck" for other bits or
// components; "undefinedresult" for width <= 0, height < 0 or a singular
// matrix; "limitcheck" for a width or height above 65535 or a row buffer
// above kx_image_max_buffer; "VMerror".  A height of 0 succeeds with
// nothing to draw (kr_image_next then reports the image complete).
int kr_image_init(image_state* is, kr_state* st, int width, int height, int bits, int components,
                  const matrix* m);
// The same with bits up to 16 and sample maps (copied).
// "rangecheck" also for a grid of fewer than 2 points or a component count
// without one.
int kr_image_init_params(image_state* is, kr_state* st, const kr_image_params* p);
// A mask: invert false paints the 0 samples in the current colour, true
// the 1 samples.  With cache_flag set and a cached character being built
// the runs are widened by a quarter pixel, as the character filler does.
int kr_imagemask_init(image_state* is, kr_state* st, int width, int height, bool invert, const matrix* m,
                      bool cache_flag);
// Feeds one piece: 0 more data wanted, 1 the image is complete (data past
// the last row is ignored), or an error ("undefinedresult" for a piece
// whose length differs from the cycle's first; rendering failures).  The
// row buffer is released on completion and on failure.
int kr_image_next(image_state* is, const uint8_t* data, uint32_t length);
// Packed bytes one plane still needs to complete the image.
uint32_t kr_image_bytes_wanted(const image_state* is);
// Releases the row buffer of an image abandoned before its end.
void kr_image_release(image_state* is);

// Whole images fed in one call.  Interleaved data is one block of height x
// ((width x bits x components + 7) / 8) bytes; with components -3 or -4 the
// planes follow one another, height x ((width x bits + 7) / 8) bytes each.
int kr_image(kr_state* st, int width, int height, int bits, const matrix* m, const uint8_t* data);
int kr_colorimage(kr_state* st, int width, int height, int bits, int components, const matrix* m,
                  const uint8_t* data);
// height x ((width + 7) / 8) bytes; polarity and flag as kr_imagemask_init.
int kr_imagemask(kr_state* st, int width, int height, bool invert, const matrix* m, const uint8_t* data,
                 bool cache_flag);
