// The ASCII filters: ASCIIHexDecode and ASCIIHexEncode (two hexadecimal
// digits a byte, `>` at the end), ASCII85Decode and ASCII85Encode (four
// bytes as five characters from `!` to `u` in base 85, `z` for four zeros,
// `~>` at the end).
//
// Method.  The decoders scan their source's buffer in place with a table of
// character classes.  ASCII85 decodes whole groups of five characters with
// one range test each while the input and the room allow, and falls back to
// a character at a time (white space, `z`, the end, groups split between
// buffers), keeping a partial group's value and a decoded group that did
// not fit in their state.  White space is the six PostScript white-space
// characters; anything else is malformed data.  A source that ends without
// the end marker ends the data as the marker would, except in the middle of
// a unit (a lone ASCII85 character), which is malformed.  The encoders
// break their lines every 64 characters.
#include <cstring>
#include <initializer_list>

#include "interp/stream_filter_impl.h"

namespace {

constexpr int8_t c_space = -2, c_other = -1;

struct char_table {
  int8_t v[256];
};

// Hexadecimal digit values, c_space for white space, c_other for the rest.
constexpr char_table make_hex_table() {
  char_table t{};
  for (int i = 0; i < 256; i++) t.v[i] = c_other;
  for (int i = 0; i < 10; i++) t.v['0' + i] = static_cast<int8_t>(i);
  for (int i = 0; i < 6; i++) {
    t.v['a' + i] = static_cast<int8_t>(10 + i);
    t.v['A' + i] = static_cast<int8_t>(10 + i);
  }
  for (int c : {0, 9, 10, 12, 13, 32}) t.v[c] = c_space;
  return t;
}
constexpr char_table hex_table = make_hex_table();

// ASCII85 digit values; 0x80 set for every other character, a85_space for
// white space.
constexpr uint8_t a85_space = 0xc0;
struct digit_table {
  uint8_t v[256];
};
constexpr digit_table make_a85_table() {
  digit_table t{};
  for (int i = 0; i < 256; i++) t.v[i] = i >= '!' && i <= 'u' ? static_cast<uint8_t>(i - '!') : 0x80;
  for (int c : {0, 9, 10, 12, 13, 32}) t.v[c] = a85_space;
  return t;
}
constexpr digit_table a85_table = make_a85_table();

inline bool is_space(uint8_t c) { return hex_table.v[c] == c_space; }

constexpr char hex_digits[] = "0123456789abcdef";
constexpr unsigned line_length = 64;

// ---- ASCIIHexDecode ---------------------------------------------------------------

struct ahx_state {
  int odd;  // a digit waiting for its pair, +1 (0: none)
};

int ahx_init(stream_filter*, const filter_params*) { return 0; }

int ahx_decode(stream_filter* f, uint8_t* out, unsigned room, unsigned* produced) {
  auto* st = state_of<ahx_state>(f);
  unsigned n = 0;
  while (n < room) {
    const int avail = filter_input(f);
    if (avail <= 0) {
      if (avail < 0) {
        *produced = n;
        return avail;
      }
      // The source ended without `>`: the data ends as if it were there.
      if (st->odd) out[n++] = static_cast<uint8_t>((st->odd - 1) << 4);
      st->odd = 0;
      *produced = n;
      return fd_eod;
    }
    const uint8_t* p = input_at(f);
    const uint8_t* end = p + avail;
    int odd = st->odd;
    int result = fd_more;
    while (p < end && n < room) {
      const uint8_t c = *p++;
      const int v = hex_table.v[c];
      if (v >= 0) {
        if (odd) {
          out[n++] = static_cast<uint8_t>(((odd - 1) << 4) | v);
          odd = 0;
        } else {
          odd = v + 1;
        }
      } else if (v != c_space) {
        if (c == '>') {
          // An odd final digit is followed by an implied 0.
          if (odd) out[n++] = static_cast<uint8_t>((odd - 1) << 4);
          odd = 0;
          result = fd_eod;
        } else {
          result = fd_error;
        }
        break;
      }
    }
    st->odd = odd;
    input_take(f, static_cast<unsigned>(p - input_at(f)));
    if (result != fd_more) {
      *produced = n;
      return result;
    }
  }
  *produced = n;
  return fd_more;
}

// ---- ASCIIHexEncode ---------------------------------------------------------------

struct ahx_encode_state {
  unsigned column;
};

int ahx_encode(stream_filter* f, const uint8_t* in, unsigned n, int how) {
  auto* st = state_of<ahx_encode_state>(f);
  uint8_t chunk[520];
  unsigned k = 0;
  for (unsigned i = 0; i < n; i++) {
    chunk[k++] = static_cast<uint8_t>(hex_digits[in[i] >> 4]);
    chunk[k++] = static_cast<uint8_t>(hex_digits[in[i] & 15]);
    st->column += 2;
    if (st->column >= line_length) {
      chunk[k++] = '\n';
      st->column = 0;
    }
    if (k >= 512) {
      if (output_bytes(f, chunk, k) < 0) return -1;
      k = 0;
    }
  }
  if (how == fe_finish) chunk[k++] = '>';
  return output_bytes(f, chunk, k);
}

// ---- ASCII85Decode ----------------------------------------------------------------

struct a85_state {
  uint32_t value;   // the partial group
  unsigned count;   // its characters
  bool tilde;       // `~` seen, `>` expected
  bool done;        // the end was reached
  bool marker;      // ... at `~>`, not at the end of the source
  uint8_t held[4];  // a decoded group that did not fit: held[held_at .. held_end)
  unsigned held_at, held_end;
};


int a85_init(stream_filter*, const filter_params*) { return 0; }

inline void put_group(uint8_t* out, uint32_t v) {
  const uint8_t b[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                        static_cast<uint8_t>(v)};
  memcpy(out, b, 4);
}

// The fast path: decodes whole groups of five digits from *p while they
// and the room for their bytes last, skipping line ends and other white
// space between groups; stops at anything else (z, ~, a group split by
// white space or above 2^32 - 1).  The five products are independent, so
// that groups overlap in the processor.  Moves *p and *out.
void a85_groups(const uint8_t** p, const uint8_t* end, uint8_t** out, const uint8_t* out_end) {
  const uint8_t* in = *p;
  uint8_t* o = *out;
  while (end - in >= 5 && out_end - o >= 4) {
    const uint32_t d0 = a85_table.v[in[0]], d1 = a85_table.v[in[1]], d2 = a85_table.v[in[2]],
                   d3 = a85_table.v[in[3]], d4 = a85_table.v[in[4]];
    if ((d0 | d1 | d2 | d3 | d4) & 0x80) {
      if (d0 != a85_space) break;
      in++;
      continue;
    }
    const uint64_t v = uint64_t(d0) * (85u * 85 * 85 * 85) + d1 * (85u * 85 * 85) + d2 * (85u * 85) + d3 * 85u + d4;
    if (v > 0xffffffffu) break;
    put_group(o, static_cast<uint32_t>(v));
    in += 5;
    o += 4;
  }
  *p = in;
  *out = o;
}

// Writes the bytes of a group (4, or 1 .. 3 for the last), holding those
// that do not fit.
void emit_group(a85_state* st, uint32_t v, unsigned bytes, uint8_t* out, unsigned room, unsigned* n) {
  uint8_t g[4];
  put_group(g, v);
  unsigned fit = room - *n < bytes ? room - *n : bytes;
  memcpy(out + *n, g, fit);
  *n += fit;
  memcpy(st->held, g + fit, bytes - fit);
  st->held_at = 0;
  st->held_end = bytes - fit;
}

// The final partial group at the end of the data: false when malformed.
bool finish_group(a85_state* st, uint8_t* out, unsigned room, unsigned* n) {
  if (st->count == 0) return true;
  if (st->count == 1) return false;
  uint64_t v = st->value;
  for (unsigned i = st->count; i < 5; i++) v = v * 85 + 84;
  if (v > 0xffffffffu) return false;
  emit_group(st, static_cast<uint32_t>(v), st->count - 1, out, room, n);
  st->count = 0;
  return true;
}

int a85_decode(stream_filter* f, uint8_t* out, unsigned room, unsigned* produced) {
  auto* st = state_of<a85_state>(f);
  unsigned n = give_held(st->held, &st->held_at, st->held_end, out, 0, room);
  while (n < room && st->held_at == st->held_end && !st->done) {
    const int avail = filter_input(f);
    if (avail < 0) {
      *produced = n;
      return avail;
    }
    if (avail == 0) {
      // The source ended without `~>`.
      if (st->tilde || !finish_group(st, out, room, &n)) {
        *produced = n;
        return fd_error;
      }
      st->done = true;
      break;
    }
    const uint8_t* p = input_at(f);
    const uint8_t* end = p + avail;
    bool bad = false;
    while (p < end && n < room && st->held_at == st->held_end) {
      // Whole groups of five while they fit.
      if (st->count == 0 && !st->tilde) {
        uint8_t* o = out + n;
        a85_groups(&p, end, &o, out + room);
        n = static_cast<unsigned>(o - out);
        if (p == end || n == room) break;
      }
      const uint8_t c = *p++;
      if (st->tilde) {
        if (is_space(c)) continue;
        bad = c != '>' || !finish_group(st, out, room, &n);
        st->done = st->marker = !bad;
        break;
      }
      if (c >= '!' && c <= 'u') {
        const uint64_t v = uint64_t(st->value) * 85 + (c - 33u);
        if (++st->count < 5) {
          st->value = static_cast<uint32_t>(v);
          continue;
        }
        st->count = 0;
        st->value = 0;
        if (v > 0xffffffffu) {
          bad = true;
          break;
        }
        emit_group(st, static_cast<uint32_t>(v), 4, out, room, &n);
      } else if (c == 'z' && st->count == 0) {
        emit_group(st, 0, 4, out, room, &n);
      } else if (c == '~') {
        st->tilde = true;
      } else if (!is_space(c)) {
        bad = true;
        break;
      }
    }
    input_take(f, static_cast<unsigned>(p - input_at(f)));
    if (bad) {
      *produced = n;
      return fd_error;
    }
  }
  *produced = n;
  // A last group that did not fit is given before the end.
  return st->done && st->held_at == st->held_end ? fd_eod : fd_more;
}

// ---- ASCII85Encode ----------------------------------------------------------------

struct a85_encode_state {
  uint8_t part[4];  // bytes of an incomplete group
  unsigned part_n;
  unsigned column;
};

// Appends the characters of a group of `bytes` bytes (4 for a whole one).
unsigned encode_group(const uint8_t* g, unsigned bytes, uint8_t* out) {
  const uint32_t v = (uint32_t(g[0]) << 24) | (uint32_t(g[1]) << 16) | (uint32_t(g[2]) << 8) | g[3];
  if (v == 0 && bytes == 4) {
    out[0] = 'z';
    return 1;
  }
  uint8_t d[5];
  uint32_t r = v;
  for (int i = 4; i >= 0; i--) {
    d[i] = static_cast<uint8_t>('!' + r % 85);
    r /= 85;
  }
  memcpy(out, d, bytes + 1);
  return bytes + 1;
}

int a85_encode(stream_filter* f, const uint8_t* in, unsigned n, int how) {
  auto* st = state_of<a85_encode_state>(f);
  uint8_t chunk[600];
  unsigned k = 0;
  unsigned i = 0;
  auto put = [&](const uint8_t* g, unsigned bytes) {
    const unsigned w = encode_group(g, bytes, chunk + k);
    k += w;
    st->column += w;
    if (st->column >= line_length) {
      chunk[k++] = '\n';
      st->column = 0;
    }
  };
  while (i < n) {
    if (st->part_n || n - i < 4) {
      st->part[st->part_n++] = in[i++];
      if (st->part_n == 4) {
        put(st->part, 4);
        st->part_n = 0;
      }
    } else {
      put(in + i, 4);
      i += 4;
    }
    if (k >= 512) {
      if (output_bytes(f, chunk, k) < 0) return -1;
      k = 0;
    }
  }
  if (how == fe_finish) {
    if (st->part_n) {
      memset(st->part + st->part_n, 0, 4 - st->part_n);
      put(st->part, st->part_n);
      st->part_n = 0;
    }
    chunk[k++] = '~';
    chunk[k++] = '>';
  }
  return output_bytes(f, chunk, k);
}

}  // namespace

extern const filter_class filter_class_ASCIIHexDecode = {stream_read,     4096,    sizeof(ahx_state), ahx_init,
                                                         ahx_decode,      nullptr, nullptr,           nullptr};
extern const filter_class filter_class_ASCIIHexEncode = {
    stream_write, 4096, sizeof(ahx_encode_state), ahx_init, nullptr, ahx_encode, nullptr, nullptr};
extern const filter_class filter_class_ASCII85Decode = {stream_read,     16384,   sizeof(a85_state), a85_init,
                                                        a85_decode,      nullptr, nullptr,           nullptr};
extern const filter_class filter_class_ASCII85Encode = {
    stream_write, 4096, sizeof(a85_encode_state), a85_init, nullptr, a85_encode, nullptr, nullptr};

bool stream_ascii85_marker_seen(const stream* s) {
  return s->filter && s->filter->cls == &filter_class_ASCII85Decode && state_of<a85_state>(s->filter)->marker;
}
