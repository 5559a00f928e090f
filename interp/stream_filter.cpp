// Filters: the machinery every kind shares - the table of kinds, opening and
// closing, the buffer a decoding filter fills and an encoding filter
// drains, the mark that lets an operator read again what it read before a
// procedure had to run, and what the procedure leaves
// (interp/stream_filter_leaf.cpp) share with the filters.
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
// Bytes an operator may read from a procedure-fed filter in one go: more
// than the largest string, read as hexadecimal with line ends.  Each run
// of the procedure makes the operator read its bytes again, so this also
// bounds that work.
constexpr uint32_t retain_limit = 256u << 10;

// ---- a closed filter ------------------------------------------------------------

int closed_available(stream*, int32_t* count) {
  *count = -1;
  return 0;
}
int closed_fill(stream* s) {
  s->end_status = stream_end_data;
  return -1;
}
const stream_procs closed_procs = {closed_available, filter_no_seek, filter_zero, filter_zero, closed_fill,
                                   filter_no_drain};

}  // namespace

namespace {
uint8_t no_bytes_store[2];
}  // namespace
extern uint8_t* const filter_no_bytes = no_bytes_store + 1;

void filter_set_empty(stream* s, uint8_t* buffer) {
  s->cbuf = buffer;
  s->cptr = s->endptr = buffer - 1;
}

void filter_release(stream* s) {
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
  filter_set_empty(s, filter_no_bytes);
  s->end_status = stream_end_data;
}

stream_filter* filter_new_record(stream* s, const filter_class* cls, stream* under, bool owns_under) {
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

void filter_open_record(stream* s, stream_filter* f, uint8_t mode, const stream_procs* procs) {
  memset(s, 0, sizeof *s);
  s->mode = mode;
  s->position = -1;
  s->procs = procs;
  s->underlying = f->under;
  s->odd_digit = -1;
  s->format = -1;
  s->filter = f;
  uint8_t* b = f->buf ? f->buf : filter_no_bytes;
  s->bsize = static_cast<uint16_t>(f->cap > 0xffff ? 0xffff : f->cap > 0 ? f->cap : 1);
  filter_set_empty(s, b);
  if (mode == stream_write) s->endptr = b + f->cap - 1;
}

namespace {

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
    filter_set_empty(s, f->buf);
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


}  // namespace

int filter_close_decoder(stream* s) {
  filter_release(s);
  return 0;
}

namespace {

const stream_procs decode_procs = {decode_available, filter_no_seek, filter_zero, filter_close_decoder, decode_fill, filter_no_drain};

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
  filter_release(s);
  return code;
}

const stream_procs encode_procs = {filter_no_available, filter_no_seek, encode_flush, encode_close, filter_no_fill, encode_drain};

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
  stream_filter* f = filter_new_record(s, cls, under, owns_under);
  if (!f) return e_VMerror;
  f->closes = p->close_underlying && !owns_under ? under : nullptr;
  f->calls_out = cls->mode == stream_read && under->filter && under->filter->calls_out;
  filter_open_record(s, f, cls->mode, cls->procs ? cls->procs : cls->mode == stream_read ? &decode_procs : &encode_procs);
  const int code = cls->init(f, p);
  if (code < 0) {
    // The source or target stays the caller's.
    f->owns_under = false;
    filter_release(s);
    return code;
  }
  return 0;
}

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
