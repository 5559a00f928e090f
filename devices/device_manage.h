// Device management: the prototypes, making devices, selecting, opening,
// closing, reading them.  This is what the device operators call; each
// operator is one call here after its operand checks.
//
// Memory: every device PostScript can see lives in the arena, so that a
// device ref's value (an arena offset) reaches it.  The prototypes (the
// built-in list, the null device, the four memory-device prototypes) are
// arena copies made by kr_devices_init; devices made by kr_makedevice and
// kr_makeimagedevice come from the allocator the caller passes (the
// interpreter passes its VM `alloc`, so they die with their save level).
// Nothing here frees a made device.
//
// Start-up: the interpreter's graphics-state set-up calls
//     st = kr_state_alloc(heap_alloc, heap_free);
//     code = kr_graphics_start(st);
// which makes the prototypes and selects the null device.  At exit,
// kr_close_devices closes the prototypes of the built-in list (it fits
// program_hooks::close_devices).
//
// Results are 0 (or a count) or a negative error code.
#pragma once

#include <cstdint>

#include "devices/device.h"
#include "graphics/memory.h"

struct kr_state;
struct matrix;

// Makes the arena prototypes (again after the heap has been reset);
// "VMerror".  kr_devices_release gives them back (tests).
int kr_devices_init();
void kr_devices_release();
// kr_devices_init, then kr_nulldevice on st.
int kr_graphics_start(kr_state* st);
// Closes every prototype of the built-in list.
void kr_close_devices();

// The null device prototype (null before kr_devices_init).
device* kr_null_device();
const device* kr_null_device_template();

// Prototype n of the built-in list, from 0; null past the end (the
// getdevice operator turns that into "rangecheck").
device* kr_getdevice(int n);

// A closed copy of the prototype with the given size (1 .. 32767 each,
// else "rangecheck"), allocated with `alloc` (client "kr_makedevice",
// "VMerror").  The matrix is accepted and not used: a device's matrix
// comes from its initial_matrix.  A copy of a memory image device gets a
// bitmap of its own of the new size (with the prototype's palette), so the
// size limits of kr_makeimagedevice apply.
int kr_makedevice(device** out, const device* prototype, const matrix* m, int width, int height,
                  kr_alloc_proc alloc);

// A memory image device.  colors selects the kind: 2 one-bit, 256 eight-bit
// (palette), -24 24-bit, -32 32-bit.  For 2 and 256, palette holds colors x
// (red, green, blue) in 0 .. 1 (each within [-0.001, 1.001], else
// "rangecheck"), with at least one black and one white entry
// ("rangecheck"); a palette with a non-grey entry makes a colour device.
// The palette is ignored for -24 and -32.  "rangecheck" for a size outside
// 1 .. 32767 or another colour count; "limitcheck" when the bitmap
// ((raster + 4) x height bytes) and the palette do not fit in 64 KiB;
// "VMerror".  The matrix (48 bytes) becomes the device's initial matrix.
int kr_makeimagedevice(device** out, const matrix* m, int width, int height, const float* palette, int colors,
                       kr_alloc_proc alloc);

// Installs the device in the graphics state: opens it unless it is open
// (a failure returns at once, the state unchanged), records it with its
// white and black, resets the CTM and the clipping region from it, erases
// the page when it was opened here, and renders the current colour for it.
int kr_setdevice(kr_state* st, device* dev);
int kr_nulldevice(kr_state* st);
// Calls close when the device is open, then clears is_open; close's code.
int kr_closedevice(device* dev);

// Memory image devices only ("undefined" for any other device): copies
// whole scan lines from line `first` into the buffer; lines and bytes (each
// may be null) receive the number of lines and of bytes copied.
int kr_copyscanlines(device* dev, int first, uint8_t* buffer, uint32_t size, int* lines, uint32_t* bytes);

// output_page / flush of the state's device; the procedure's code.
int kr_copypage(kr_state* st);
int kr_flushpage(kr_state* st);

// The device's initial matrix, width and height.
int kr_deviceparams(device* dev, matrix* out, int* width, int* height);
const char* kr_devicename(const device* dev);
// The state's device (the null device when it has none).
device* kr_currentdevice(const kr_state* st);
