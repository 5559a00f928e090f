// What the filter kinds share: the filter record, the class of procedures
// each kind provides, and the helpers through which a kind takes input
// from its source and gives output to its target.
#pragma once

#include "interp/stream_filter.h"

// Results of a class's decode procedure.
enum : int {
  fd_more = 0,    // produced bytes, or used input: call again
  fd_eod = 1,     // the end-of-data marker (or the source's end) was reached
  fd_error = -1,  // the data is malformed, or the source failed
  fd_wait = -2,   // the source waits for its procedure
};

// How a class's encode procedure is called.
enum : int {
  fe_data = 0,    // more data; keep what does not fill a unit
  fe_flush = 1,   // push out everything that can be, the data goes on
  fe_finish = 2,  // the end: write the rest and the end-of-data marker
};

struct filter_class {
  uint8_t mode;          // stream_read or stream_write
  unsigned buffer_size;  // the filter's own buffer
  unsigned state_size;   // the kind's state record, zeroed
  // 0, VMerror or rangecheck.
  int (*init)(stream_filter* f, const filter_params* p);
  // Decodes up to `room` bytes into out, *produced saying how many, and
  // returns how it stopped: the bytes produced come first, an end or an
  // error takes effect after them.  fd_more with nothing produced is
  // allowed only after using input, so that the caller's loop ends.
  int (*decode)(stream_filter* f, uint8_t* out, unsigned room, unsigned* produced);
  // Encodes the n bytes at in: 0 or -1.
  int (*encode)(stream_filter* f, const uint8_t* in, unsigned n, int how);
  // Frees what init allocated besides the state record (may be null).
  void (*release)(stream_filter* f);
  // Procedures replacing the generic ones (leaves, reusable streams).
  const stream_procs* procs;
};

struct stream_filter {
  const filter_class* cls;
  stream* self;
  stream* under;   // the source or target (self->underlying)
  uint8_t* buf;    // the stream's buffer (self->cbuf)
  uint32_t cap;
  uint8_t* mark;   // while an operator reads: the byte before its first
  uint8_t status;  // 0, or how the data ended: stream_end_data, stream_end_error
  bool waited;     // the last fill stopped for a procedure
  bool calls_out;  // a procedure source is at the bottom
  bool owns_under;
  stream* closes;  // closed with the filter by the file operators
  void* state;     // the kind's record
};

template <class T>
inline T* state_of(stream_filter* f) {
  return static_cast<T*>(f->state);
}

// The bytes waiting in the source's buffer, refilling it when empty: a
// count > 0, 0 at the end of the source, fd_error or fd_wait.
int filter_input(stream_filter* f);
inline const uint8_t* input_at(const stream_filter* f) { return f->under->cptr + 1; }
inline void input_take(stream_filter* f, unsigned n) { f->under->cptr += n; }
// One input byte: 0 .. 255, -1 at the end of the source, or input_error
// or input_wait (filter_input's failures moved below -1).
inline int input_byte(stream_filter* f) {
  stream* u = f->under;
  if (u->cptr < u->endptr) return *++u->cptr;
  int n = filter_input(f);
  if (n > 0) return *++u->cptr;
  return n == 0 ? -1 : n - 1;
}
constexpr int input_error = fd_error - 1;
constexpr int input_wait = fd_wait - 1;

// Bytes a decoder holds because they did not fit in the room of an earlier
// call: copies held[*at .. end) into out[n .. room) as far as they fit,
// moves *at, and returns the new n.
inline unsigned give_held(const uint8_t* held, unsigned* at, unsigned end, uint8_t* out, unsigned n, unsigned room) {
  unsigned k = end - *at;
  if (k > room - n) k = room - n;
  for (unsigned i = 0; i < k; i++) out[n + i] = held[*at + i];
  *at += k;
  return n + k;
}

// Output to the target: 0, or -1 when the target refused bytes.
inline int output_byte(stream_filter* f, int c) { return stream_putc(f->under, c) < 0 ? -1 : 0; }
int output_bytes(stream_filter* f, const uint8_t* p, unsigned n);

// Procedures for the slots a kind of stream does not use.
inline int filter_no_seek(stream*, int32_t) { return -1; }
inline int filter_zero(stream*) { return 0; }
inline int filter_no_drain(stream*) { return -1; }
inline int filter_no_fill(stream*) { return -1; }
inline int filter_no_available(stream*, int32_t* count) {
  *count = -1;
  return -1;
}

// Frees a decoding filter (its close procedure).
int filter_close_decoder(stream* s);

// What every filter and leaf is made of: a record for s with its kind's
// state and buffer (null when memory ran out), then the stream record set
// up over it.  filter_release frees both, and what the filter owns below
// it; s becomes a closed stream.
stream_filter* filter_new_record(stream* s, const filter_class* cls, stream* under, bool owns_under);
void filter_open_record(stream* s, stream_filter* f, uint8_t mode, const stream_procs* procs);
void filter_release(stream* s);
// What empty buffers point at; the byte before it exists too, since a
// fresh cursor points there.
extern uint8_t* const filter_no_bytes;
void filter_set_empty(stream* s, uint8_t* buffer);

// Heap blocks of any size for the kinds' tables and buffers.
void* filter_alloc(size_t bytes, const char* client);
void filter_free(void* block, const char* client);
