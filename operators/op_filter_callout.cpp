// Filters and PostScript procedures: running a procedure source when a
// filter waits for data, and handing a procedure target the bytes written
// to it, through the interpreter loop like every operator that runs
// procedures.
//
// A read that waits (the filter is back where the read began) pushes
//
//   resume, the filter's file, filter_supply, the source's procedure
//
// and returns: the procedure runs, filter_supply gives the string it left
// to the source, and `resume` - the reading operator itself with its
// operands still on the stack, or the file being executed, or an image's
// continuation - reads again.  What an encoding filter passes to a
// procedure target collects in the target until the operator that wrote it
// ends; then a delivery frame
//
//   mark, procedure, string, handle of the bytes, deliver_step
//
// hands the bytes over in pieces of the target's string, one call of the
// procedure each; after the filter is closed the procedure gets one more
// call with an empty string.  The bytes belong to the frame (interp/
// frame_owned.h), so a procedure that stops or fails leaves nothing behind.
#include <cstring>

#include "interp/frame_owned.h"
#include "interp/heap.h"
#include "operators/op_file.h"
#include "operators/op_filter.h"
#include "operators/op_support.h"

namespace {

constexpr const char* delivery_client = "filter(delivery)";
constexpr uint16_t ta_record = 0x0600;  // a string without access

// Runs after a procedure source's procedure: the handle below is the file
// that read, the top operand the string the procedure left.
int filter_supply(ref* op) {
  const ref handle = *es_top;
  es_top--;
  if (op < os_base) return e_stackunderflow;
  CHECK_TYPE(op, t_string);
  CHECK_READ(op);
  stream* top = r_has_type(&handle, t_file) && handle.value ? vm_ptr<stream>(handle.value) : nullptr;
  stream* leaf = top ? stream_filter_source_leaf(top) : nullptr;
  // A filter closed meanwhile takes nothing: the read that resumes finds
  // the file closed.
  if (leaf) KR_TRY(stream_source_supply(leaf, r_bytes(op), op->size));
  pop_to(op, 1);
  return estack_changed;
}

// ---- deliveries ---------------------------------------------------------------------

struct delivery {
  frame_owned base;
  uint8_t* bytes;
  uint32_t length, at;
  bool final;  // the empty string follows
};

void release_delivery(frame_owned* r) {
  auto* d = reinterpret_cast<delivery*>(r);
  if (d->bytes) heap_free_bytes(d->bytes, delivery_client);
  heap_free(d, 1, sizeof(delivery), delivery_client);
}

// The frame: mark, procedure, string, handle.
const frame_kind delivery_frame = {ta_record, sizeof(delivery), 3, 0, release_delivery};

int deliver_step(ref*) {
  auto* d = reinterpret_cast<delivery*>(frame_owned_at(es_top, &delivery_frame));
  if (!d) return e_unknownerror;
  const ref proc = es_top[-2];
  ref piece = es_top[-1];
  if (d->at == d->length && !d->final) {
    frame_owned_end(&d->base);
    es_top -= 4;
    return estack_changed;
  }
  uint32_t k = d->length - d->at;
  if (k > piece.size) k = piece.size;
  if (k == 0) d->final = false;  // the empty string, last
  if (os_top >= os_limit) {
    frame_owned_end(&d->base);
    es_top -= 4;
    return e_stackoverflow;
  }
  if (k) memcpy(r_bytes(&piece), d->bytes + d->at, k);
  d->at += k;
  narrow(&piece, static_cast<uint16_t>(k));
  *++os_top = piece;
  make_internal_op(++es_top, deliver_step);
  *++es_top = proc;
  return estack_changed;
}

// Hands what the sink holds to its procedure (and, when final, the empty
// string after it): estack_changed, 0 when there is nothing to give, or an
// error (the bytes stay in the sink).
int deliver(stream* sink, bool final) {
  const uint8_t* bytes;
  const unsigned n = stream_sink_pending(sink, &bytes);
  if (n == 0 && !final) return 0;
  CHECK_ESTACK(8);
  auto* d = static_cast<delivery*>(heap_alloc(1, sizeof(delivery), delivery_client));
  uint8_t* copy = n ? static_cast<uint8_t*>(heap_alloc_bytes(n, delivery_client)) : nullptr;
  if (!d || (n && !copy)) {
    if (d) heap_free(d, 1, sizeof(delivery), delivery_client);
    if (copy) heap_free_bytes(copy, delivery_client);
    return e_VMerror;
  }
  memset(d, 0, sizeof *d);
  if (n) memcpy(copy, bytes, n);
  d->bytes = copy;
  d->length = n;
  d->final = final;
  stream_sink_clear(sink);
  ref* base = es_top + 1;
  make_tasv(base, ta_exec_null, 0, 0);
  base[1] = *stream_leaf_proc(sink);
  base[2] = *stream_leaf_string(sink);
  frame_owned_add(&d->base, &delivery_frame, base + 3);
  es_top = base + 3;
  make_internal_op(++es_top, deliver_step);
  return estack_changed;
}

// Whether closing s closes `owner` too (s itself, or down a chain of
// CloseTarget filters).
bool closes_down_to(stream* s, const stream* owner) {
  for (stream* t = s; t; t = stream_filter_closes(t))
    if (t == owner) return true;
  return false;
}

}  // namespace

void filter_callout_init() {
  op_set_internal_owner(filter_supply, "filter");
  op_set_internal_owner(deliver_step, "filter");
}

int filter_call_out(stream* s, const ref* resume) {
  stream* leaf = stream_filter_source_leaf(s);
  if (!leaf) return e_ioerror;
  CHECK_ESTACK(5);
  *++es_top = *resume;
  make_tasv(++es_top, ta_file_read, 0, vm_off(s));
  make_internal_op(++es_top, filter_supply);
  *++es_top = *stream_leaf_proc(leaf);
  return estack_changed;
}

int filter_read_result(stream* s, const char* name) {
  const int code = stream_read_end(s);
  if (code != filter_wait) return code;
  const ref* resume = find_operator(name);
  return resume ? filter_call_out(s, resume) : e_ioerror;
}

int filter_after_write(stream* s) {
  stream* owner = stream_filter_sink_owner(s);
  return owner ? deliver(owner->underlying, false) : 0;
}

int filter_closefile(stream* s) {
  stream* owner = stream_filter_sink_owner(s);
  const bool finishes = owner && closes_down_to(s, owner);
  stream* sink = owner ? owner->underlying : nullptr;
  if (finishes) stream_filter_keep_sink(owner);
  int code = file_close(nullptr, s);
  if (sink) {
    const int given = deliver(sink, finishes);
    if (finishes) stream_filter_free_stream(sink);
    if (code == 0) code = given;
  }
  return code;
}

int filter_flush_input(stream* s) {
  while (stream_getc(s) >= 0) {
  }
  if (stream_wants_input(s)) {
    const ref* resume = find_operator("flushfile");
    return resume ? filter_call_out(s, resume) : e_ioerror;
  }
  return s->end_status == stream_end_error ? e_ioerror : 0;
}
