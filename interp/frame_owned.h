// Records owned by a frame on the execution stack.
//
// Some operators keep state outside PostScript memory for as long as their
// frame is on the execution stack: an enumeration of file names, a snapshot
// of the path being enumerated, a halftone sampling.  A frame can vanish
// without notice (exit, stop, an error, a restore), so the records are kept
// on one list, and every new one first releases those whose frame has gone.
// The list also tells a continuation whether the handle it finds on the
// execution stack belongs to a live record of its kind, so that a stray ref
// can never be taken for one.
//
// A frame is: an executable null (its mark) at the bottom, and `depth`
// entries above it the handle, a ref whose value is the record's offset.
#pragma once

#include <cstdint>

#include "interp/ref.h"

struct frame_owned;

struct frame_kind {
  uint16_t handle_type_attrs;  // the handle's type_attrs and size
  uint16_t handle_size;
  int depth;            // entries from the mark up to the handle
  uint32_t mark_value;  // the mark's value
  void (*release)(frame_owned* record);  // frees the record
};

struct frame_owned {
  frame_owned* next;
  const frame_kind* kind;
};

// Puts a new record on the list and writes its handle.
void frame_owned_add(frame_owned* record, const frame_kind* kind, ref* handle);
// The live record whose handle is this entry of the execution stack, or null.
frame_owned* frame_owned_at(const ref* handle, const frame_kind* kind);
// Takes a record off the list and releases it (its frame is done).
void frame_owned_end(frame_owned* record);
// Releases every record whose frame is no longer on the execution stack.
void frame_owned_release_abandoned();
// Releases every record (at exit, or before the interpreter restarts).
void frame_owned_release_all();
