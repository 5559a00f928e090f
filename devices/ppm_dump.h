// Image dumps: a memory image device written to a file as a binary PBM
// (depth 1), PGM (8 bits, grey palette) or PPM (8 bits with a colour
// palette, 24 and 32 bits) image with a comment line naming the kind.
#pragma once

#include <cstdio>

#include "interp/ref.h"

struct device;

// 0, "VMerror" (the line buffer), "undefinedresult" (a depth other than 1,
// 8, 24, 32) or "ioerror" (a short write).  The device must be a memory
// image device.
int kr_writeppmfile(device* dev, FILE* f);

// The same for a device object; "typecheck" unless it is a memory image
// device.  Has the type of the writeppmfile operator's hook.
int kr_writeppmfile_ref(const ref* device_object, FILE* f);
