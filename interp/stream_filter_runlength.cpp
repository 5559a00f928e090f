// RunLengthDecode and RunLengthEncode, and NullEncode.
//
// Run-length data is a sequence of runs, each a length byte and its data:
// 0 .. 127 is a literal run of that many bytes plus one, 129 .. 255 one
// byte repeated 257 minus the length times, 128 the end of the data.
//
// Method.  The decoder copies literal runs straight from its source's
// buffer and repeats with memset; a run split between buffers or calls is
// carried in its state (bytes still to copy or repeat).  The encoder keeps
// a pending literal run of up to 128 bytes and the current repeat: three
// equal bytes begin a repeat (two in a row are cheaper as a literal, except
// at a literal's start); a repeat ends at 128 bytes or a different byte.
// With a record size, no run crosses the end of a record.  A source that
// ends between runs ends the data; one that ends inside a run is malformed.
#include <cstring>

#include "interp/errors.h"
#include "interp/stream_filter_impl.h"

namespace {

// ---- RunLengthDecode --------------------------------------------------------------

struct rld_state {
  unsigned literal;  // literal bytes still to copy
  unsigned repeat;   // times the repeated byte is still to be written
  int length_byte;   // a repeat's length byte whose data byte is missing, or -1
  uint8_t byte;
};

int rld_init(stream_filter* f, const filter_params*) {
  state_of<rld_state>(f)->length_byte = -1;
  return 0;
}

int rld_decode(stream_filter* f, uint8_t* out, unsigned room, unsigned* produced) {
  auto* st = state_of<rld_state>(f);
  unsigned n = 0;
  int result = fd_more;
  while (n < room) {
    if (st->repeat) {
      const unsigned k = st->repeat < room - n ? st->repeat : room - n;
      memset(out + n, st->byte, k);
      n += k;
      st->repeat -= k;
      continue;
    }
    const int avail = filter_input(f);
    if (avail <= 0) {
      // At the source's end only a whole run may have been last.
      result = avail < 0 ? avail : st->literal || st->length_byte >= 0 ? fd_error : fd_eod;
      break;
    }
    if (st->literal) {
      unsigned k = static_cast<unsigned>(avail);
      if (k > st->literal) k = st->literal;
      if (k > room - n) k = room - n;
      memcpy(out + n, input_at(f), k);
      input_take(f, k);
      n += k;
      st->literal -= k;
      continue;
    }
    const uint8_t c = *input_at(f);
    input_take(f, 1);
    if (st->length_byte >= 0) {
      st->byte = c;
      st->repeat = 257u - static_cast<unsigned>(st->length_byte);
      st->length_byte = -1;
    } else if (c < 128) {
      st->literal = c + 1u;
    } else if (c == 128) {
      result = fd_eod;
      break;
    } else {
      st->length_byte = c;
    }
  }
  *produced = n;
  return result;
}

// ---- RunLengthEncode --------------------------------------------------------------

struct rle_state {
  uint8_t literal[128];
  unsigned literal_n;
  unsigned repeat;  // length of the current repeat (0: none)
  uint8_t byte;     // its byte
  uint32_t record;  // 0: no records
  uint32_t in_record;
};

int rle_init(stream_filter* f, const filter_params* p) {
  if (p->record_size < 0) return e_rangecheck;
  state_of<rle_state>(f)->record = static_cast<uint32_t>(p->record_size);
  return 0;
}

int flush_literal(stream_filter* f, rle_state* st) {
  if (!st->literal_n) return 0;
  int code = output_byte(f, static_cast<int>(st->literal_n - 1));
  if (code == 0) code = output_bytes(f, st->literal, st->literal_n);
  st->literal_n = 0;
  return code;
}

int flush_repeat(stream_filter* f, rle_state* st) {
  if (!st->repeat) return 0;
  int code = output_byte(f, static_cast<int>(257 - st->repeat));
  if (code == 0) code = output_byte(f, st->byte);
  st->repeat = 0;
  return code;
}

int flush_runs(stream_filter* f, rle_state* st) {
  int code = flush_literal(f, st);
  if (code == 0) code = flush_repeat(f, st);
  return code;
}

int rle_add(stream_filter* f, rle_state* st, uint8_t b) {
  if (st->repeat) {
    if (b == st->byte && st->repeat < 128) {
      st->repeat++;
      return 0;
    }
    if (flush_repeat(f, st) < 0) return -1;
  }
  const unsigned n = st->literal_n;
  if ((n >= 2 && st->literal[n - 1] == b && st->literal[n - 2] == b) || (n == 1 && st->literal[0] == b)) {
    // The equal bytes at the literal's end become a repeat.
    const unsigned equal = n >= 2 && st->literal[n - 1] == b && st->literal[n - 2] == b ? 2 : 1;
    st->literal_n -= equal;
    if (flush_literal(f, st) < 0) return -1;
    st->byte = b;
    st->repeat = equal + 1;
    return 0;
  }
  st->literal[st->literal_n++] = b;
  if (st->literal_n == 128) return flush_literal(f, st);
  return 0;
}

int rle_encode(stream_filter* f, const uint8_t* in, unsigned n, int how) {
  auto* st = state_of<rle_state>(f);
  for (unsigned i = 0; i < n; i++) {
    if (rle_add(f, st, in[i]) < 0) return -1;
    if (st->record && ++st->in_record == st->record) {
      if (flush_runs(f, st) < 0) return -1;
      st->in_record = 0;
    }
  }
  if (how == fe_data) return 0;
  if (flush_runs(f, st) < 0) return -1;
  return how == fe_finish ? output_byte(f, 128) : 0;
}

// ---- NullEncode ---------------------------------------------------------------------

int null_init(stream_filter*, const filter_params*) { return 0; }
int null_encode(stream_filter* f, const uint8_t* in, unsigned n, int) { return output_bytes(f, in, n); }

}  // namespace

extern const filter_class filter_class_RunLengthDecode = {stream_read, 4096,    sizeof(rld_state), rld_init,
                                                          rld_decode,  nullptr, nullptr,           nullptr};
extern const filter_class filter_class_RunLengthEncode = {stream_write, 4096,       sizeof(rle_state), rle_init,
                                                          nullptr,      rle_encode, nullptr,           nullptr};
extern const filter_class filter_class_NullEncode = {stream_write, 4096,        0,       null_init,
                                                     nullptr,      null_encode, nullptr, nullptr};
