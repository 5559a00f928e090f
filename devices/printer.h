// Printer devices: pages rendered into a bitmap and handed to a driver.
//
// A `printer_device` draws into a target chosen when it opens: one memory
// device holding the whole page when its bitmap is small enough, else the
// command list (devices/clist.h), which records the page and plays it back
// band by band.  At output_page the driver's `print_page` reads the page
// with printer_get_lines and never knows which route was taken.
//
// Where pages go: when kr was given an output (-sOutputFile=: a file, a
// page-numbered file pattern, "-" for the standard output or "|command")
// and the device prints directly (every printer here does), pages go
// there; otherwise each page goes into a scratch file of its own, whose
// name is reported on the standard error.  The command list's scratch file
// lives while the device is open and is deleted when it closes, or when
// kr ends however it ends.
//
// Colours: depth 1 is ink (colour 1 black, a set bit is a dot); depth 8 a
// grey level (0 black .. 255 white); depths 24 and 32 pack red, green and
// blue as the memory devices do (blue << 24 | green << 16 | red << 8).
//
// Results: 0 or a negative code.  Failures of the framework itself are -1
// ("unknownerror"), with a message where the cause is outside kr; output
// that cannot be written is "ioerror".
#pragma once

#include <cstdio>

#include "devices/clist.h"

struct printer_device;
struct printer_job;  // the files and buffers of an open printer (printer_output.cpp)

using print_page_proc = int (*)(printer_device* pd, FILE* file);

struct printer_device {
  device dev;
  print_page_proc print_page;  // the driver
  uint32_t buffer_space;       // 0: the whole page is one bitmap; else the command list's buffer
  uint16_t direct;             // print to the output stream when kr has one
  printer_job* job;            // what the open device holds; null when closed
  clist_device clist;          // the command list; its band device holds the
                               // whole page when there is no command list
  device* target;              // &clist.dev or &clist.band.dev
  // Beyond the printer itself: the page-file devices' parameters.
  int (*check)(printer_device* pd);  // refuses what the driver cannot print, or null
  const char* suffix;          // of a page's scratch file ("" or ".png" ...)
  const char* kept_message;    // names a page's scratch file: one %s
  uint32_t band_threshold;     // a page bitmap of this many bytes or more goes in bands
  uint32_t band_buffer;        // the command list's buffer then (enlarged to what the page needs);
                               // both 0: kr's memory budget
  uint16_t one_page_per_file;  // pages cannot follow each other in one file (PNG)
  uint16_t antialias;          // 1, 2 or 4: drawn that many times larger, averaged down;
                               // 0: as kr was told (grey and colour pages only)
  uint16_t scale;              // while open: the factor in force
  int16_t out_width;           // while open: the page in output pixels
  int16_t out_height;
  float out_x_resolution;
  float out_y_resolution;
  uint32_t page_number;        // pages output since open
};

inline printer_device* printer_of(device* dev) { return reinterpret_cast<printer_device*>(dev); }

// True for a device of this framework.
bool kr_is_printer_device(const device* dev);

// A printer template with the framework's procedures; the driver fills in
// print_page and its parameters.
printer_device printer_make_template(const char* name, int width, int height, float x_res, float y_res,
                                     int depth, bool is_color, print_page_proc print_page);

// Copies lines from y into the buffer (size bytes): the number of lines, or
// a negative code.  Bits past the width of a one-bit page are 0.
int printer_get_lines(printer_device* pd, int y, uint8_t* buffer, uint32_t size);

// Reads 8 bytes at stride `from` and writes 8 at stride `to` such that bit
// (7 - i) of output byte j is bit (7 - j) of input byte i: from 8 lines'
// bytes, the 8 pixel columns, top line in the most significant bit.
void transpose_8x8(const uint8_t* source, int from, uint8_t* dest, int to);

// Closes what every open printer still holds (files, pipes, buffers): at
// exit, after the built-in devices were closed.  Devices made in VM may be
// gone by then; their jobs are not.
void printer_close_all();

// Gives a printer another page size (pixels) and resolution.  An open one
// keeps its output and its page count and draws the next page on a blank
// route of the new size; should that fail, it goes back to its old size
// and the error is returned; the page it has already is kept as it is.
// "rangecheck" for a size outside 1 .. 32767
// or a resolution that is not positive.
int printer_change_page(device* dev, int width, int height, float x_res, float y_res);

// Sends the open printer's next pages somewhere else (setpagedevice's
// OutputFile: a file, a page-number pattern, "-" or "|command"), after
// completing its output so far.  "invalidfileaccess" where safe mode
// forbids it (platform/kp_safe.h), "ioerror" when the new output cannot be
// opened (pages then go to scratch files).  A closed printer is left alone.
int printer_change_output(device* dev, const char* destination);

// The device procedures (for drivers that wrap one).
int printer_open(device* dev);
int printer_output_page(device* dev);
int printer_close(device* dev);
