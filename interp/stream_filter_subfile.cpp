// SubFileDecode and ReusableStreamDecode.
//
// SubFileDecode passes its source's bytes through unchanged up to an end:
// the (EODCount + 1)-th occurrence of EODString, which it reads but does
// not pass on (earlier occurrences are data), or with an empty EODString
// after EODCount bytes; an EODCount of 0 with an empty EODString passes
// everything up to the source's end.  The string is found with the
// Knuth-Morris-Pratt automaton, so that every byte of the source is looked
// at once and occurrences split between buffers or overlapping false
// starts are found: the bytes of a partial match are not passed on until
// the match fails, and since they always equal the start of EODString they
// are then written from EODString itself.  Bytes before the first possible
// match are found with memchr and copied in blocks.  The filter reads
// nothing beyond its end.
//
// ReusableStreamDecode reads its whole source into memory when it is made
// and is then a positionable stream whose buffer is that memory: it can be
// read again after setfileposition or resetfile.
#include <cstring>

#include "interp/errors.h"
#include "interp/stream_filter_impl.h"

namespace {

// ---- SubFileDecode ------------------------------------------------------------------

constexpr const char* pattern_client = "SubFileDecode(string)";

struct sfd_state {
  uint8_t* pattern;
  uint32_t* fail;  // fail[i]: the longest proper border of pattern[0 .. i]
  unsigned m;
  unsigned q;         // bytes of the pattern matched so far
  unsigned pend_at;   // pattern[pend_at .. pend_end) still to pass on
  unsigned pend_end;
  uint32_t count;     // occurrences, or bytes, still to pass
  bool unlimited;
  bool done;
};

int sfd_init(stream_filter* f, const filter_params* p) {
  if (p->eod_count < 0) return e_rangecheck;
  auto* st = state_of<sfd_state>(f);
  st->count = static_cast<uint32_t>(p->eod_count);
  st->m = p->eod_length;
  st->unlimited = st->m == 0 && st->count == 0;
  if (st->m == 0) return 0;
  st->pattern = static_cast<uint8_t*>(filter_alloc(st->m, pattern_client));
  st->fail = static_cast<uint32_t*>(filter_alloc(size_t(st->m) * sizeof(uint32_t), pattern_client));
  if (!st->pattern || !st->fail) return e_VMerror;
  memcpy(st->pattern, p->eod_string, st->m);
  st->fail[0] = 0;
  for (unsigned i = 1, k = 0; i < st->m; i++) {
    while (k > 0 && st->pattern[i] != st->pattern[k]) k = st->fail[k - 1];
    if (st->pattern[i] == st->pattern[k]) k++;
    st->fail[i] = k;
  }
  return 0;
}

void sfd_release(stream_filter* f) {
  auto* st = state_of<sfd_state>(f);
  if (st->pattern) filter_free(st->pattern, pattern_client);
  if (st->fail) filter_free(st->fail, pattern_client);
  st->pattern = nullptr;
  st->fail = nullptr;
}

// Passes on up to `avail` source bytes (those a byte count allows, or those
// before a possible match), as many as there is room for.
unsigned copy_through(stream_filter* f, uint8_t* out, unsigned avail, unsigned room) {
  unsigned k = avail < room ? avail : room;
  memcpy(out, input_at(f), k);
  input_take(f, k);
  return k;
}

int sfd_decode(stream_filter* f, uint8_t* out, unsigned room, unsigned* produced) {
  auto* st = state_of<sfd_state>(f);
  unsigned n = 0;
  int result = fd_more;
  while (n < room) {
    if (st->pend_at < st->pend_end) {
      n = give_held(st->pattern, &st->pend_at, st->pend_end, out, n, room);
      continue;
    }
    if (st->done || (st->m == 0 && !st->unlimited && st->count == 0)) {
      result = fd_eod;
      break;
    }
    const int avail = filter_input(f);
    if (avail <= 0) {
      if (avail < 0) {
        result = avail;
        break;
      }
      // The source's end: a partial match was data after all.
      st->pend_at = 0;
      st->pend_end = st->q;
      st->q = 0;
      st->done = true;
      continue;
    }
    if (st->m == 0) {
      unsigned limit = static_cast<unsigned>(avail);
      if (!st->unlimited && limit > st->count) limit = st->count;
      const unsigned k = copy_through(f, out + n, limit, room - n);
      n += k;
      if (!st->unlimited) st->count -= k;
      continue;
    }
    const uint8_t* p = input_at(f);
    if (st->q == 0) {
      const unsigned span = static_cast<unsigned>(avail) < room - n ? static_cast<unsigned>(avail) : room - n;
      const void* hit = memchr(p, st->pattern[0], span);
      const unsigned before = hit ? static_cast<unsigned>(static_cast<const uint8_t*>(hit) - p) : span;
      if (before) {
        n += copy_through(f, out + n, before, room - n);
        continue;
      }
    }
    const uint8_t c = *p;
    if (st->pattern[st->q] == c) {
      input_take(f, 1);
      if (++st->q < st->m) continue;
      st->q = 0;
      if (st->count == 0) {
        st->done = true;
        continue;
      }
      st->count--;
      st->pend_at = 0;
      st->pend_end = st->m;
    } else if (st->q == 0) {
      input_take(f, 1);
      out[n++] = c;
    } else {
      // The match fails: the bytes that can no longer start one are data.
      const unsigned shorter = st->fail[st->q - 1];
      st->pend_at = 0;
      st->pend_end = st->q - shorter;
      st->q = shorter;
    }
  }
  *produced = n;
  if (result == fd_eod && st->pend_at < st->pend_end) return fd_more;
  return result;
}

// ---- ReusableStreamDecode -----------------------------------------------------------

constexpr const char* data_client = "ReusableStreamDecode(data)";
constexpr uint32_t data_limit = 64u << 20;

struct rsd_state {
  uint8_t* data;
  uint32_t length, cap;
  bool loaded;
};

int rsd_init(stream_filter* f, const filter_params*) {
  f->self->position = 0;
  filter_set_empty(f->self, filter_no_bytes);
  return 0;
}

void rsd_release(stream_filter* f) {
  auto* st = state_of<rsd_state>(f);
  if (st->data) filter_free(st->data, data_client);
  st->data = nullptr;
}

// Reads the source to its end: 0, filter_wait, or an error.
int rsd_load(stream_filter* f) {
  auto* st = state_of<rsd_state>(f);
  stream* s = f->self;
  while (!st->loaded) {
    const int avail = filter_input(f);
    if (avail == fd_wait) return filter_wait;
    if (avail < 0) return e_ioerror;
    if (avail == 0) {
      st->loaded = true;
      break;
    }
    const uint32_t k = static_cast<uint32_t>(avail);
    if (k > st->cap - st->length) {
      if (st->length + k > data_limit) return e_limitcheck;
      uint32_t bigger = st->cap ? st->cap : 4096;
      while (bigger < st->length + k) bigger *= 2;
      if (bigger > data_limit) bigger = data_limit;
      auto* b = static_cast<uint8_t*>(filter_alloc(bigger, data_client));
      if (!b) return e_VMerror;
      if (st->length) memcpy(b, st->data, st->length);
      if (st->data) filter_free(st->data, data_client);
      st->data = b;
      st->cap = bigger;
    }
    memcpy(st->data + st->length, input_at(f), k);
    input_take(f, k);
    st->length += k;
  }
  // Everything is here: the source is done with.
  if (f->owns_under && f->under) {
    stream_filter_free_stream(f->under);
    f->owns_under = false;
  }
  f->under = nullptr;
  s->underlying = nullptr;
  f->calls_out = false;
  uint8_t* b = st->data ? st->data : filter_no_bytes;
  s->cbuf = b;
  s->cptr = b - 1;
  s->endptr = b + st->length - 1;
  s->end_status = 0;
  return 0;
}

int rsd_fill(stream* s) {
  stream_filter* f = s->filter;
  auto* st = state_of<rsd_state>(f);
  f->waited = false;
  if (st->loaded) {
    s->cptr = s->endptr;
    return 0;
  }
  const int code = rsd_load(f);
  if (code == filter_wait) {
    f->waited = true;
    return -1;
  }
  if (code < 0) {
    f->status = stream_end_error;
    s->end_status = stream_end_error;
    return -1;
  }
  s->endptr = s->cptr;  // the caller counts the bytes from the cursor
  return static_cast<int>(st->length);
}

int rsd_available(stream* s, int32_t* count) {
  const auto* st = state_of<rsd_state>(s->filter);
  const int32_t n = static_cast<int32_t>(s->endptr - s->cptr);
  *count = !st->loaded ? 0 : n > 0 ? n : -1;
  return 0;
}

int rsd_seek(stream* s, int32_t position) {
  const auto* st = state_of<rsd_state>(s->filter);
  if (!st->loaded || position < 0 || static_cast<uint32_t>(position) > st->length) return -1;
  s->cptr = s->cbuf + position - 1;
  s->end_status = 0;
  return 0;
}

const stream_procs rsd_procs = {rsd_available, rsd_seek, filter_zero, filter_close_decoder, rsd_fill, filter_no_drain};

}  // namespace

extern const filter_class filter_class_SubFileDecode = {stream_read, 4096,    sizeof(sfd_state), sfd_init,
                                                        sfd_decode,  nullptr, sfd_release,       nullptr};
extern const filter_class filter_class_ReusableStreamDecode = {stream_read, 0,       sizeof(rsd_state), rsd_init,
                                                               nullptr,     nullptr, rsd_release,       &rsd_procs};

int stream_filter_load(stream* s) {
  if (!s->filter || s->filter->cls != &filter_class_ReusableStreamDecode) return 0;
  return rsd_load(s->filter);
}

bool stream_filter_loading(const stream* s) {
  return s->filter && s->filter->cls == &filter_class_ReusableStreamDecode &&
         !static_cast<const rsd_state*>(s->filter->state)->loaded;
}

int stream_filter_reset(stream* s) {
  if (!s->filter || s->filter->cls != &filter_class_ReusableStreamDecode) return -1;
  return rsd_seek(s, 0);
}
