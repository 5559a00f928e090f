// Filters: the machinery every kind shares - the table of kinds, opening and
// closing, the buffer a decoding filter fills and an encoding filter
// drains, the mark that lets an operator read again what it read before a
// procedure had to run, and the two leaves that stand for procedures.
//
// Method.  A decoding filter's fill asks its kind to decode into the
// buffer until at least one byte is there or the data ends; the kind reads
// its input directly from the source's buffer (filter_input), so nothing
// is read from the source that the filter does not use.  While a mark is
// set the fill first moves the bytes from the mark on to the buffer's
// start, growing the buffer when they fill it (up to retain_limit), so that
// a rewind to the mark finds them all.  An encoding filter's drain hands
// its buffer to its kind, which writes to the target with the stream
// layer's own put operations.
#include <cstring>

#include "interp/errors.h"
#include "interp/heap.h"
#include "interp/stream_filter_impl.h"

#define KR_X(name) extern const filter_class filter_class_##name;
KR_FILTER_LIST(KR_X)
#undef KR_X

namespace {

const filter_class* const classes[] = {
#define KR_X(name) &filter_class_##name,
    KR_FILTER_LIST(KR_X)
#undef KR_X
};
const char* const names[] = {
#define KR_X(name) #name,
    KR_FILTER_LIST(KR_X)
#undef KR_X
};

constexpr const char* record_client = "filter(record)";
constexpr const char* state_client = "filter(state)";
constexpr const char* buffer_client = "filter(buffer)";
constexpr const char* leaf_client = "filter(procedure data)";
// Bytes an operator may read from a procedure-fed filter in one go: more
// than the largest string, read as hexadecimal with line ends.  Each run
// of the procedure makes the operator read its bytes again, so this also
// bounds that work.
constexpr uint32_t retain_limit = 256u << 10;
// Bytes a procedure target may hold before they are handed over.
constexpr uint32_t sink_limit = 4u << 20;

// What empty buffers point at, so that cursor arithmetic never starts
// from a null pointer (the byte before it is there too: cptr starts there).
uint8_t no_bytes_store[2];
uint8_t* const no_bytes = no_bytes_store + 1;

void set_empty(stream* s, uint8_t* buffer) {
  s->cbuf = buffer;
  s->cptr = s->endptr = buffer - 1;
}

// ---- a closed filter ------------------------------------------------------------

int closed_available(stream*, int32_t* count) {
  *count = -1;
  return 0;
}
int closed_seek(stream*, int32_t) { return -1; }
int closed_zero(stream*) { return 0; }
int closed_fill(stream* s) {
  s->end_status = stream_end_data;
  return -1;
}
int closed_fail(stream*) { return -1; }
const stream_procs closed_procs = {closed_available, closed_seek, closed_zero, closed_zero, closed_fill, closed_fail};

// Frees the filter's state and buffer, and what it owns below it; the
// record becomes a closed stream.
void release(stream* s) {
  stream_filter* f = s->filter;
  if (!f) return;
  if (f->cls->release) f->cls->release(f);
  if (f->state) filter_free(f->state, state_client);
  if (f->buf) filter_free(f->buf, buffer_client);
  if (f->owns_under && f->under) {
    f->under->procs->close(f->under);
    heap_free(f->under, 1, sizeof(stream), record_client);
  }
  heap_free(f, 1, sizeof(stream_filter), record_client);
  s->filter = nullptr;
  s->procs = &closed_procs;
  set_empty(s, no_bytes);
  s->end_status = stream_end_data;
}

// Makes a filter record for s (and its kind's state).
stream_filter* new_record(stream* s, const filter_class* cls, stream* under, bool owns_under) {
  auto* f = static_cast<stream_filter*>(heap_alloc(1, sizeof(stream_filter), record_client));
  if (!f) return nullptr;
  memset(f, 0, sizeof *f);
  f->cls = cls;
  f->self = s;
  f->under = under;
  f->owns_under = owns_under;
  if (cls->state_size) {
    f->state = filter_alloc(cls->state_size, state_client);
    if (!f->state) {
      heap_free(f, 1, sizeof(stream_filter), record_client);
      return nullptr;
    }
    memset(f->state, 0, cls->state_size);
  }
  if (cls->buffer_size) {
    f->buf = static_cast<uint8_t*>(filter_alloc(cls->buffer_size, buffer_client));
    if (!f->buf) {
      if (f->state) filter_free(f->state, state_client);
      heap_free(f, 1, sizeof(stream_filter), record_client);
      return nullptr;
    }
    f->cap = cls->buffer_size;
  }
  return f;
}

// Everything of a stream record that a filter or leaf sets up.
void open_record(stream* s, stream_filter* f, uint8_t mode, const stream_procs* procs) {
  memset(s, 0, sizeof *s);
  s->mode = mode;
  s->position = -1;
  s->procs = procs;
  s->underlying = f->under;
  s->odd_digit = -1;
  s->format = -1;
  s->filter = f;
  uint8_t* b = f->buf ? f->buf : no_bytes;
  s->bsize = static_cast<uint16_t>(f->cap > 0xffff ? 0xffff : f->cap > 0 ? f->cap : 1);
  set_empty(s, b);
  if (mode == stream_write) s->endptr = b + f->cap - 1;
}

// ---- decoding ---------------------------------------------------------------------

// Makes room at the buffer's start for the bytes from the mark on: the
// number kept, or -1 when they are more than an operator may read at once.
int64_t keep_marked(stream* s, stream_filter* f) {
  if (!f->mark) return 0;
  uint8_t* from = f->mark + 1;
  uint32_t keep = static_cast<uint32_t>(s->endptr + 1 - from);
  if (keep >= f->cap) {
    if (f->cap >= retain_limit) return -1;
    uint32_t bigger = f->cap * 2 > retain_limit ? retain_limit : f->cap * 2;
    auto* b = static_cast<uint8_t*>(filter_alloc(bigger, buffer_client));
    if (!b) return -1;
    memcpy(b, from, keep);
    filter_free(f->buf, buffer_client);
    f->buf = b;
    f->cap = bigger;
  } else if (keep) {
    memmove(f->buf, from, keep);
  }
  f->mark = f->buf - 1;
  return keep;
}

int decode_fill(stream* s) {
  stream_filter* f = s->filter;
  f->waited = false;
  const int64_t keep = keep_marked(s, f);
  if (keep < 0) f->status = stream_end_error;
  if (f->status) {
    set_empty(s, f->buf);
    if (keep > 0) s->cptr = s->endptr = f->buf + keep - 1;
    if (f->status == stream_end_error) {
      s->end_status = stream_end_error;
      return -1;
    }
    return 0;
  }
  s->cbuf = f->buf;
  uint8_t* out = f->buf + keep;
  const unsigned room = static_cast<unsigned>(f->cap - keep);
  s->cptr = s->endptr = out - 1;
  for (;;) {
    unsigned n = 0;
    const int st = f->cls->decode(f, out, room, &n);
    if (n > 0) {
      if (st == fd_eod) f->status = stream_end_data;
      if (st == fd_error) f->status = stream_end_error;
      s->endptr = out - 1 + n;
      return static_cast<int>(n);
    }
    switch (st) {
      case fd_more:
        continue;
      case fd_eod:
        f->status = stream_end_data;
        return 0;
      case fd_wait:
        f->waited = true;
        return -1;
      default:
        f->status = stream_end_error;
        s->end_status = stream_end_error;
        return -1;
    }
  }
}

// The bytes in the buffer, or after a fill when that cannot wait: when the
// source has bytes or is at its end (never for a terminal that has none
// yet, nor a procedure source); -1 at the end.
int decode_available(stream* s, int32_t* count) {
  stream_filter* f = s->filter;
  int32_t n = static_cast<int32_t>(s->endptr - s->cptr);
  int32_t below = 0;
  if (n == 0 && !s->end_status && !f->calls_out && f->under->procs->available(f->under, &below) == 0 &&
      below != 0) {
    const int got = s->procs->fill(s);
    if (got > 0) {
      s->endptr = s->cptr + got;
      n = got;
    } else if (got == 0) {
      s->end_status = stream_end_data;
    }
  }
  *count = n > 0 ? n : s->end_status ? -1 : 0;
  return 0;
}

int no_seek(stream*, int32_t) { return -1; }
int zero(stream*) { return 0; }
int no_drain(stream*) { return -1; }
int no_fill(stream*) { return -1; }
int no_available(stream*, int32_t* count) {
  *count = -1;
  return -1;
}

}  // namespace

int filter_close_decoder(stream* s) {
  release(s);
  return 0;
}

namespace {

const stream_procs decode_procs = {decode_available, no_seek, zero, filter_close_decoder, decode_fill, no_drain};

// ---- encoding ---------------------------------------------------------------------

// Hands the buffer to the kind.
int encode_buffer(stream* s, int how) {
  stream_filter* f = s->filter;
  const unsigned n = static_cast<unsigned>(s->cptr + 1 - s->cbuf);
  int code = f->status ? -1 : f->cls->encode(f, s->cbuf, n, how);
  s->cptr = s->cbuf - 1;
  s->endptr = s->cbuf + f->cap - 1;
  if (code < 0) {
    f->status = stream_end_error;
    s->end_status = stream_end_error;
    return -1;
  }
  return 0;
}

int encode_drain(stream* s) { return encode_buffer(s, fe_data); }

int encode_flush(stream* s) {
  if (encode_buffer(s, fe_flush) < 0) return -1;
  stream* t = s->filter->under;
  return t->procs->flush(t) < 0 ? -1 : 0;
}

int encode_close(stream* s) {
  int code = encode_buffer(s, fe_finish);
  release(s);
  return code;
}

const stream_procs encode_procs = {no_available, no_seek, encode_flush, encode_close, no_fill, encode_drain};

// ---- the procedure leaves ------------------------------------------------------------

struct leaf_state {
  ref proc;
  ref string;  // a sink's string for handing bytes over
};

const ref* leaf_proc(const stream* s) { return &static_cast<leaf_state*>(s->filter->state)->proc; }

// A source is empty until it is given a string; its fill then waits.
int source_fill(stream* s) {
  stream_filter* f = s->filter;
  s->cptr = s->endptr;
  if (s->end_status) return -1;
  f->waited = true;
  return -1;
}

int source_available(stream* s, int32_t* count) {
  int32_t n = static_cast<int32_t>(s->endptr - s->cptr);
  *count = n > 0 ? n : s->end_status ? -1 : 0;
  return 0;
}

int leaf_close(stream* s) {
  release(s);
  return 0;
}

// A sink's buffer grows: the bytes stay until they are handed over.
int sink_drain(stream* s) {
  stream_filter* f = s->filter;
  const uint32_t used = static_cast<uint32_t>(s->cptr + 1 - s->cbuf);
  if (used < f->cap) return 0;
  if (f->cap >= sink_limit) return -1;
  const uint32_t bigger = f->cap ? (f->cap * 2 > sink_limit ? sink_limit : f->cap * 2) : 4096;
  auto* b = static_cast<uint8_t*>(filter_alloc(bigger, leaf_client));
  if (!b) return -1;
  if (used) memcpy(b, f->buf, used);
  if (f->buf) filter_free(f->buf, leaf_client);
  f->buf = b;
  f->cap = bigger;
  s->cbuf = b;
  s->cptr = b + used - 1;
  s->endptr = b + bigger - 1;
  s->bsize = static_cast<uint16_t>(bigger > 0xffff ? 0xffff : bigger);
  return 0;
}

const stream_procs source_procs = {source_available, no_seek, zero, leaf_close, source_fill, no_drain};
const stream_procs sink_procs = {no_available, no_seek, zero, leaf_close, no_fill, sink_drain};

int leaf_init(stream_filter*, const filter_params*) { return 0; }
void leaf_release(stream_filter* f) {
  // The buffer is the leaf's own block of the leaf client.
  if (f->buf) filter_free(f->buf, leaf_client);
  f->buf = nullptr;
}

const filter_class source_class = {stream_read, 0, sizeof(leaf_state), leaf_init, nullptr, nullptr,
                                   leaf_release, &source_procs};
const filter_class sink_class = {stream_write, 0, sizeof(leaf_state), leaf_init, nullptr, nullptr,
                                 leaf_release, &sink_procs};

int open_leaf(stream* s, const filter_class* cls, const ref* proc, const ref* string) {
  stream_filter* f = new_record(s, cls, nullptr, false);
  if (!f) return e_VMerror;
  auto* st = state_of<leaf_state>(f);
  st->proc = *proc;
  if (string) st->string = *string;
  f->calls_out = cls == &source_class;
  open_record(s, f, cls->mode, cls->procs);
  return 0;
}

}  // namespace

// ---- kinds -----------------------------------------------------------------------

int filter_lookup(const uint8_t* name, unsigned length) {
  for (int i = 0; i < filter_id_count; i++)
    if (strlen(names[i]) == length && memcmp(names[i], name, length) == 0) return i;
  return -1;
}

const char* filter_name(filter_id id) { return id < filter_id_count ? names[id] : nullptr; }
uint8_t filter_mode(filter_id id) { return classes[id]->mode; }

void* filter_alloc(size_t bytes, const char* client) { return heap_alloc_bytes(bytes ? bytes : 1, client); }
void filter_free(void* block, const char* client) { heap_free_bytes(block, client); }

int filter_input(stream_filter* f) {
  stream* u = f->under;
  if (u->cptr < u->endptr) return static_cast<int>(u->endptr - u->cptr);
  if (u->end_status) return u->end_status == stream_end_error ? fd_error : 0;
  if (u->mode != stream_read) return fd_error;
  const int n = u->procs->fill(u);
  if (n > 0) {
    u->endptr = u->cptr + n;
    return n;
  }
  if (n == 0 || u->end_status == stream_end_data) {
    u->end_status = stream_end_data;
    return 0;
  }
  if (u->filter && u->filter->waited) return fd_wait;
  return fd_error;
}

int output_bytes(stream_filter* f, const uint8_t* p, unsigned n) {
  return stream_write_bytes(f->under, p, n) == n ? 0 : -1;
}

// ---- opening and closing -----------------------------------------------------------

int stream_filter_open(stream* s, filter_id id, stream* under, bool owns_under, const filter_params* p) {
  if (id >= filter_id_count || !under) return e_rangecheck;
  const filter_class* cls = classes[id];
  if (under->mode != cls->mode) return e_typecheck;
  stream_filter* f = new_record(s, cls, under, owns_under);
  if (!f) return e_VMerror;
  f->closes = p->close_underlying && !owns_under ? under : nullptr;
  f->calls_out = cls->mode == stream_read && under->filter && under->filter->calls_out;
  open_record(s, f, cls->mode, cls->procs ? cls->procs : cls->mode == stream_read ? &decode_procs : &encode_procs);
  const int code = cls->init(f, p);
  if (code < 0) {
    // The source or target stays the caller's.
    f->owns_under = false;
    release(s);
    return code;
  }
  return 0;
}

int stream_open_source(stream* s, const ref* proc) { return open_leaf(s, &source_class, proc, nullptr); }
int stream_open_sink(stream* s, const ref* proc, const ref* string) {
  return open_leaf(s, &sink_class, proc, string);
}
bool stream_is_source(const stream* s) { return s->filter && s->filter->cls == &source_class; }
bool stream_is_sink(const stream* s) { return s->filter && s->filter->cls == &sink_class; }
const ref* stream_leaf_proc(const stream* s) { return leaf_proc(s); }
const ref* stream_leaf_string(const stream* s) { return &static_cast<leaf_state*>(s->filter->state)->string; }

int stream_source_supply(stream* s, const uint8_t* bytes, unsigned n) {
  stream_filter* f = s->filter;
  f->waited = false;
  if (n == 0) {
    s->end_status = stream_end_data;
    return 0;
  }
  // What is still unread stays in front of the new bytes.
  const uint32_t left = static_cast<uint32_t>(s->endptr - s->cptr);
  const uint32_t total = left + n;
  if (total > f->cap) {
    auto* b = static_cast<uint8_t*>(filter_alloc(total, leaf_client));
    if (!b) return e_VMerror;
    if (left) memcpy(b, s->cptr + 1, left);
    if (f->buf) filter_free(f->buf, leaf_client);
    f->buf = b;
    f->cap = total;
  } else if (left) {
    memmove(f->buf, s->cptr + 1, left);
  }
  memcpy(f->buf + left, bytes, n);
  s->cbuf = f->buf;
  s->cptr = f->buf - 1;
  s->endptr = f->buf + total - 1;
  s->bsize = static_cast<uint16_t>(f->cap > 0xffff ? 0xffff : f->cap);
  return 0;
}

unsigned stream_sink_pending(const stream* s, const uint8_t** bytes) {
  *bytes = s->cbuf;
  return static_cast<unsigned>(s->cptr + 1 - s->cbuf);
}

void stream_sink_clear(stream* s) { s->cptr = s->cbuf - 1; }

stream* stream_filter_new_stream() {
  auto* s = static_cast<stream*>(heap_alloc(1, sizeof(stream), record_client));
  if (s) memset(s, 0, sizeof *s);
  return s;
}

void stream_filter_free_stream(stream* s) {
  if (s->procs) s->procs->close(s);
  heap_free(s, 1, sizeof(stream), record_client);
}

// ---- what operators ask ---------------------------------------------------------------

void filter_read_begin(stream* s) {
  stream_filter* f = s->filter;
  f->waited = false;
  f->mark = f->calls_out && s->mode == stream_read ? s->cptr : nullptr;
}

int filter_read_end(stream* s) {
  stream_filter* f = s->filter;
  if (!f) return s->end_status == stream_end_error ? e_ioerror : 0;
  uint8_t* mark = f->mark;
  f->mark = nullptr;
  if (f->waited && mark) {
    s->cptr = mark;
    return filter_wait;
  }
  // An error found while the buffer's last bytes were decoded counts only
  // when the reading reaches it.
  return s->end_status == stream_end_error ? e_ioerror : 0;
}

bool stream_wants_input(const stream* s) { return s->filter && s->filter->waited; }

stream* stream_filter_source_leaf(stream* s) {
  while (s && s->filter) {
    if (stream_is_source(s)) return s;
    if (s->mode != stream_read) return nullptr;
    s = s->filter->under;
  }
  return nullptr;
}

stream* stream_filter_closes(const stream* s) { return s->filter ? s->filter->closes : nullptr; }

void stream_filter_set_closes(stream* s, stream* other) {
  if (s->filter) s->filter->closes = other;
}

stream* stream_filter_sink_owner(stream* s) {
  while (s && s->filter && s->mode == stream_write) {
    stream* t = s->filter->under;
    if (!t) return nullptr;
    if (stream_is_sink(t)) return s;
    s = t;
  }
  return nullptr;
}

stream* stream_filter_keep_sink(stream* owner) {
  stream_filter* f = owner->filter;
  if (!f || !f->under || !stream_is_sink(f->under) || !f->owns_under) return nullptr;
  f->owns_under = false;
  return f->under;
}

bool stream_filter_calls_out(const stream* s) { return s->filter && s->filter->calls_out; }
