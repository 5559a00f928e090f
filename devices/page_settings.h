// What the command line says about printed pages: where they go, their
// resolution and paper size, anti-aliasing and the memory a page bitmap
// may take.  The command line sets these before the devices are made;
// kr_devices_init applies them to the printer prototypes of the built-in
// list (printer_apply_settings), so getdevice and makedevice see the
// devices as they will print.
#pragma once

#include <cstddef>
#include <cstdint>

struct device;

struct printer_settings {
  const char* output = nullptr;  // -sOutputFile=, or null: scratch files
  float x_resolution = 0;        // -r, or 0: the device's own
  float y_resolution = 0;
  float paper_width = 0;         // -sPAPERSIZE=, in points, or 0: the device's own
  float paper_height = 0;
  int antialias = 1;             // -A: 1, 2 or 4
  uint64_t max_bitmap = uint64_t(64) << 20;  // bytes; larger pages go in bands
};

printer_settings& kr_printer_settings();

// The size in points of a named paper (a3, a4, a5, letter, legal, 11x17
// ...); false for an unknown name.  kr_paper_names lists the names.
bool kr_paper_size(const char* name, float* width, float* height);
const char* kr_paper_names();

// The largest page in pixels a device can have, each way.
constexpr int kr_max_page_pixels = 32767;
// Pixels across `points` at `resolution` dots per inch, rounded.
long kr_page_pixels(double points, double resolution);

// An output name may hold one page number, written %d, %Nd or %0Nd, and
// %% for a percent sign: 1 when it holds a page number, 0 when not, -1 when
// it holds any other conversion or more than one number.
int kr_output_pattern(const char* destination);
// The name of page n (from 1) under a pattern; false when it does not fit.
bool kr_format_page_name(const char* pattern, unsigned page, char* out, size_t size);

// Gives a printer prototype the resolution and page size of the settings;
// other devices are left alone.  (Anti-aliasing and the memory budget are
// taken when a printer that has none of its own opens.)
void printer_apply_settings(device* dev);
