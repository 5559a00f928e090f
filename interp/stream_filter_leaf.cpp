// The two leaves that stand for PostScript procedures under filters: a
// source that delivers the strings its procedure returns, and a target
// that collects what is written to it until it is handed to its procedure.
//
// Method.  The source copies each string it is given behind the bytes it
// still holds (a procedure may give back the same string every time), and
// when empty its fill stops with `waited` set instead of ending.  The
// target's buffer doubles whenever it fills, up to sink_limit, so that a
// write always completes; the operator that wrote takes the bytes after.
#include <cstring>

#include "interp/errors.h"
#include "interp/stream_filter_impl.h"

namespace {

constexpr const char* leaf_client = "filter(procedure data)";
// Bytes a procedure target may hold before they are handed over.
constexpr uint32_t sink_limit = 4u << 20;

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
  filter_release(s);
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

const stream_procs source_procs = {source_available, filter_no_seek, filter_zero, leaf_close, source_fill, filter_no_drain};
const stream_procs sink_procs = {filter_no_available, filter_no_seek, filter_zero, leaf_close, filter_no_fill, sink_drain};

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
  stream_filter* f = filter_new_record(s, cls, nullptr, false);
  if (!f) return e_VMerror;
  auto* st = state_of<leaf_state>(f);
  st->proc = *proc;
  if (string) st->string = *string;
  f->calls_out = cls == &source_class;
  filter_open_record(s, f, cls->mode, cls->procs);
  return 0;
}

}  // namespace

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

