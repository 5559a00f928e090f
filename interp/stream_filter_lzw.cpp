// LZWDecode and LZWEncode: Lempel-Ziv-Welch codes of 9 to 12 bits, most
// significant bit first; code 256 clears the table, 257 ends the data, and
// the table's entries start at 258.
//
// Method.  The decoder's table holds each entry as its prefix code, last
// byte, first byte and length; a code's string is written backwards from
// its end by following the prefixes, straight into the output when it
// fits and otherwise into a held string that later calls hand out.  The
// code width grows to 10, 11 and 12 bits when the next entry to be made,
// plus EarlyChange (0 or 1), reaches 512, 1024 and 2048; a full table
// makes no more entries until a clear.  A source that ends without the
// end code ends the data; a code beyond the next entry is malformed.
//
// The encoder finds (prefix, byte) pairs in an open-addressed hash table,
// starts with a clear code, and clears the table when it reaches 4094
// entries, before any decoder would need 13 bits; it follows the decoder's
// rule for the code width by tracking the table the decoder will have.
#include <cstring>

#include "interp/errors.h"
#include "interp/stream_filter_impl.h"

namespace {

constexpr int clear_code = 256, eod_code = 257, first_entry = 258, table_size = 4096;

// ---- decoding -----------------------------------------------------------------------

struct lzw_entry {
  uint16_t prefix;
  uint16_t length;
  uint8_t last;
  uint8_t first;
};

struct lzwd_state {
  lzw_entry table[table_size];
  uint8_t held[table_size];  // a string that did not fit
  unsigned held_at, held_end;
  uint32_t bits;  // input bits not yet used, the last `nbits` of them
  unsigned nbits;
  unsigned width;
  unsigned next;
  int prev;  // the previous code, -1 after a clear
  int early;
  bool done;
};

void reset_table(lzwd_state* st) {
  st->next = first_entry;
  st->width = 9;
  st->prev = -1;
}

int lzwd_init(stream_filter* f, const filter_params* p) {
  if (p->early_change != 0 && p->early_change != 1) return e_rangecheck;
  auto* st = state_of<lzwd_state>(f);
  for (int i = 0; i < 256; i++) st->table[i] = {0, 1, static_cast<uint8_t>(i), static_cast<uint8_t>(i)};
  st->early = p->early_change;
  reset_table(st);
  return 0;
}

// Writes the string of `code` ending at `end` (its length bytes before).
void write_string(const lzwd_state* st, unsigned code, uint8_t* end) {
  for (;;) {
    *--end = st->table[code].last;
    if (st->table[code].length == 1) break;
    code = st->table[code].prefix;
  }
}

// The next code, or a negative input result (-1 the end of the source).
int next_code(stream_filter* f, lzwd_state* st) {
  while (st->nbits < st->width) {
    const int c = input_byte(f);
    if (c < 0) return c;
    st->bits = (st->bits << 8) | static_cast<uint32_t>(c);
    st->nbits += 8;
  }
  st->nbits -= st->width;
  return static_cast<int>((st->bits >> st->nbits) & ((1u << st->width) - 1));
}

int lzwd_decode(stream_filter* f, uint8_t* out, unsigned room, unsigned* produced) {
  auto* st = state_of<lzwd_state>(f);
  unsigned n = 0;
  int result = fd_more;
  while (n < room) {
    if (st->held_at < st->held_end) {
      n = give_held(st->held, &st->held_at, st->held_end, out, n, room);
      continue;
    }
    if (st->done) {
      result = fd_eod;
      break;
    }
    const int code = next_code(f, st);
    if (code < 0) {
      result = code == -1 ? fd_eod : code == input_wait ? fd_wait : fd_error;
      break;
    }
    if (code == clear_code) {
      reset_table(st);
      continue;
    }
    if (code == eod_code) {
      st->done = true;
      continue;
    }
    unsigned length;
    if (st->prev < 0) {
      if (code > 255) {
        result = fd_error;
        break;
      }
      length = 1;
    } else if (static_cast<unsigned>(code) < st->next || (code == int(st->next) && st->next < table_size)) {
      const bool known = static_cast<unsigned>(code) < st->next;
      // A code one beyond the table is the previous string and its own
      // first byte.
      const uint8_t first = st->table[known ? code : st->prev].first;
      if (st->next < table_size) {
        lzw_entry& e = st->table[st->next];
        e.prefix = static_cast<uint16_t>(st->prev);
        e.last = first;
        e.first = st->table[st->prev].first;
        e.length = static_cast<uint16_t>(st->table[st->prev].length + 1);
        st->next++;
      }
      length = st->table[code].length;
      if (st->width < 12 && st->next + unsigned(st->early) >= (1u << st->width)) st->width++;
    } else {
      result = fd_error;
      break;
    }
    st->prev = code;
    if (length <= room - n) {
      write_string(st, static_cast<unsigned>(code), out + n + length);
      n += length;
    } else {
      write_string(st, static_cast<unsigned>(code), st->held + length);
      st->held_at = 0;
      st->held_end = length;
    }
  }
  *produced = n;
  if (result == fd_eod && st->held_at < st->held_end) return fd_more;
  return result;
}

// ---- encoding -----------------------------------------------------------------------

constexpr unsigned hash_size = 8192;  // a power of two above twice the table
constexpr unsigned clear_at = 4094;

struct lzwe_state {
  uint32_t keys[hash_size];    // (prefix << 8 | byte) + 1, 0 for an empty slot
  uint16_t codes[hash_size];
  int w;                       // the code of the string being matched, -1 none
  unsigned next;               // the encoder's next entry
  unsigned dnext;              // the decoder's next entry
  unsigned width;
  bool first_code;             // no code since the last clear
  bool started;
  int early;
  uint32_t bits;
  unsigned nbits;
};

int lzwe_init(stream_filter* f, const filter_params* p) {
  if (p->early_change != 0 && p->early_change != 1) return e_rangecheck;
  auto* st = state_of<lzwe_state>(f);
  st->early = p->early_change;
  st->w = -1;
  st->width = 9;
  return 0;
}

int put_code(stream_filter* f, lzwe_state* st, unsigned code) {
  st->bits = (st->bits << st->width) | code;
  st->nbits += st->width;
  while (st->nbits >= 8) {
    st->nbits -= 8;
    if (output_byte(f, static_cast<int>((st->bits >> st->nbits) & 0xff)) < 0) return -1;
  }
  // What the decoder does on reading the code.
  if (code == clear_code) {
    st->dnext = first_entry;
    st->width = 9;
    st->first_code = true;
  } else if (code != eod_code) {
    if (!st->first_code && st->dnext < table_size) st->dnext++;
    st->first_code = false;
    if (st->width < 12 && st->dnext + unsigned(st->early) >= (1u << st->width)) st->width++;
  }
  return 0;
}

int clear_table(stream_filter* f, lzwe_state* st) {
  memset(st->keys, 0, sizeof st->keys);
  st->next = first_entry;
  st->started = true;
  return put_code(f, st, clear_code);
}

inline unsigned hash_of(uint32_t key) { return (key * 2654435761u) >> 19; }

int lzwe_encode(stream_filter* f, const uint8_t* in, unsigned n, int how) {
  auto* st = state_of<lzwe_state>(f);
  if (!st->started && clear_table(f, st) < 0) return -1;
  for (unsigned i = 0; i < n; i++) {
    const uint8_t c = in[i];
    if (st->w < 0) {
      st->w = c;
      continue;
    }
    const uint32_t key = ((uint32_t(st->w) << 8) | c) + 1;
    unsigned h = hash_of(key) & (hash_size - 1);
    while (st->keys[h] && st->keys[h] != key) h = (h + 1) & (hash_size - 1);
    if (st->keys[h]) {
      st->w = st->codes[h];
      continue;
    }
    if (put_code(f, st, static_cast<unsigned>(st->w)) < 0) return -1;
    st->keys[h] = key;
    st->codes[h] = static_cast<uint16_t>(st->next++);
    st->w = c;
    if (st->next >= clear_at && clear_table(f, st) < 0) return -1;
  }
  if (how != fe_finish) return 0;
  if (st->w >= 0 && put_code(f, st, static_cast<unsigned>(st->w)) < 0) return -1;
  st->w = -1;
  if (put_code(f, st, eod_code) < 0) return -1;
  if (st->nbits > 0 && output_byte(f, static_cast<int>((st->bits << (8 - st->nbits)) & 0xff)) < 0) return -1;
  st->nbits = 0;
  return 0;
}

}  // namespace

extern const filter_class filter_class_LZWDecode = {stream_read, 4096,    sizeof(lzwd_state), lzwd_init,
                                                    lzwd_decode, nullptr, nullptr,            nullptr};
extern const filter_class filter_class_LZWEncode = {stream_write, 4096,        sizeof(lzwe_state), lzwe_init,
                                                    nullptr,      lzwe_encode, nullptr,            nullptr};
