// The command-list device: a page too large for one bitmap, recorded as
// compact commands per horizontal band and played back band by band.
//
// While the page is drawn, every fill_rectangle, tile_rectangle, copy_mono
// and copy_color call is split at band boundaries and recorded, for each
// band it touches, as commands in the band's list in a work buffer; when
// the buffer fills, the lists are appended to a scratch file as one
// segment.  When the driver asks for scan lines, the device replays every
// segment's commands for one band into a memory device of the page's width
// and depth and one band high (the band device), and hands lines out of it.
//
// The work buffer of S bytes:
//   [tile area: S / 20 * 4 bytes][band table: 42 bytes per band][commands]
// and, while playing back, [tile area][band bitmap and its row table].
// Band height = (S - tile area) / (raster + 4), band count = height / band
// height + 1; open fails (-1) when the band table would take more than half
// of what follows the tile area.
//
// Scratch file (integers little-endian): a sequence of segments, each
//   data size D (2), the start of each band's data within the data part
//   and after the last band D (2 x (band count + 1)), then each band's
//   commands followed by the end command 0xC0.
// A segment's data size is 16 bits: the recorder starts a new segment
// before D would pass 65535, and splits a copy whose bits do not fit into
// pieces of fewer rows ("limitcheck" when a single row cannot fit).
//
// Commands (the high nibble selects, the low nibble is a parameter):
//   0x00 c(4) / 0x01..0x0F   colour0 = c / low nibble - 2 (0x01 no_color)
//   0x10 c(4) / 0x11..0x1F   colour1 likewise
//   0x20 raster w h (2 each), raster x h bytes: the tile
//   0x30 phase x, phase y (2 each)
//   0x40 x y w h (2 each)                 fill with colour1, absolute
//   0x50 dx dy dw dh (1 each, + 128)      fill, relative to the band's last
//   0x51..0x5F dx dy dw (1 each, + 128)   fill, dh = low nibble - 8
//   0x60..0x6F (dx + 8) << 4 | (dy + 8)   fill, dw = low nibble - 8, dh 0
//   0x70, 0x80..0x8F, 0x90..0x9F          the same forms: tile rectangle
//   0xA0 x y w h data_x raster (2 each), raster x h bytes: copy_mono
//   0xB0 the same: copy_color
//   0xC0                                  end of the band's data
// Rectangles carry page coordinates; every rectangle command replaces the
// band's last rectangle.  The recorder keeps, per band, the state the
// player will have reached (colours, tile, phase, last rectangle), so it
// records only changes.
//
// Pages: a fill of the whole page hides everything before it, so it starts
// the file afresh (truncated, every band back to its initial state); this
// keeps the file to one page and playback linear in the page.  Otherwise the
// file keeps what earlier pages recorded (copypage, then drawing without
// erasing, shows the earlier marks) and the band states are carried from
// one page to the next in step with it.
#pragma once

#include <cstdio>

#include "devices/memory_device.h"

struct clist_device {
  device dev;                 // named "command list"
  device* target;             // the page: width, height, depth, initial matrix
  uint8_t* buffer;            // the work buffer (16-byte aligned)
  uint32_t buffer_size;
  FILE* file;                 // the scratch file, open for reading and writing
  uint8_t* bands;             // the band table
  uint8_t* cmd_start;         // the command area
  uint8_t* cmd_next;
  uint8_t* cmd_end;
  int32_t current;            // the band whose block is being extended, or -1
  uint8_t* tile_area;
  uint32_t tile_area_size;
  uint32_t tile_generation;   // names the tile in the tile area (0: none yet)
  uint16_t band_height;
  uint16_t band_count;
  int32_t first_line;         // lines held by the band device; -1 after open:
  int32_t end_line;           // not prepared for reading
  uint32_t segment_total;     // the sum of the bands' totals
  uint16_t erased;            // the file begins with a fill of the whole page
  uint8_t* saved_bands;       // heap: the band table kept over playback
  uint8_t* play_buffer;       // heap: one band's data of one segment
  uint8_t* big_tile;          // heap: a played tile larger than the tile area
  uint32_t big_tile_size;
  memory_device band;         // the band device
};

// The prototype's procedures and record; a printer copies it into the
// clist_device it embeds, then sets target, buffer, buffer_size and file.
const clist_device* clist_template();

// Whether a page of this size and depth can be recorded with a buffer of
// `size` bytes (open would succeed).
bool clist_fits(int width, int height, int depth, uint32_t size);

// open: the band table in its initial state, or, after a page was played
// back, in the state the file has reached; -1 when the page does not fit
// the buffer.
int clist_open(device* dev);
// Writes what the buffer holds as one segment ("ioerror").
int clist_flush_commands(clist_device* cl);
// Ends recording: flushes, makes the band device of the target's depth
// ("rangecheck" for depths other than 1, 8, 24, 32).
int clist_prepare_read(clist_device* cl);
// Copies lines from y into the buffer (size bytes), rendering the band
// that holds them when needed: the number of lines, or a negative code
// (-1 after a bad command in the file, with a message).
int clist_get_lines(clist_device* cl, int y, uint8_t* buffer, uint32_t size);
// Gives back the heap blocks of recording and playback (not the buffer).
void clist_release(clist_device* cl);
