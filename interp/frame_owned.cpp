// Records owned by execution-stack frames: one list for all kinds.
#include "interp/frame_owned.h"

#include "interp/stacks.h"

namespace {

frame_owned* live;

bool is_handle(const ref* r, const frame_owned* record) {
  const frame_kind* k = record->kind;
  if (r->type_attrs != k->handle_type_attrs || r->size != k->handle_size || r->value != vm_off(record)) return false;
  // The mark lies depth entries lower: with depth 3, a handle at es_base + 5 needs its mark at
  // es_base + 2. The bound is tested before the mark is read.
  const ref* mark = r - k->depth;
  return mark >= es_base && r_has_type(mark, t_null) && r_is_executable(mark) && mark->value == k->mark_value;
}

bool frame_on_estack(const frame_owned* record) {
  // Entries lower than this have no room for a mark beneath them.
  for (const ref* r = es_base + record->kind->depth; r <= es_top; r++)
    if (is_handle(r, record)) return true;
  return false;
}

void unlink(frame_owned* record) {
  for (frame_owned** link = &live; *link; link = &(*link)->next) {
    if (*link == record) {
      *link = record->next;
      return;
    }
  }
}

}  // namespace

void frame_owned_add(frame_owned* record, const frame_kind* kind, ref* handle) {
  // Sweep before linking: the new record's handle is not written yet, so the sweep would release
  // it as abandoned.
  frame_owned_release_abandoned();
  record->kind = kind;
  record->next = live;
  live = record;
  make_tasv(handle, kind->handle_type_attrs, kind->handle_size, vm_off(record));
}

frame_owned* frame_owned_at(const ref* handle, const frame_kind* kind) {
  for (frame_owned* r = live; r; r = r->next)
    if (r->kind == kind && is_handle(handle, r)) return r;
  return nullptr;
}

void frame_owned_end(frame_owned* record) {
  // Unlink first, because release frees the record and its next pointer.
  unlink(record);
  record->kind->release(record);
}

void frame_owned_release_abandoned() {
  // After a removal link stays put, so the successor now in *link is tested next.
  for (frame_owned** link = &live; *link;) {
    frame_owned* r = *link;
    if (frame_on_estack(r)) {
      link = &r->next;
    } else {
      *link = r->next;
      r->kind->release(r);
    }
  }
}

void frame_owned_release_all() {
  while (live) {
    frame_owned* r = live;
    // Advance the head while r is still readable.
    live = r->next;
    r->kind->release(r);
  }
}
