// Fuzz target for the decoding filters: the input is decoded once from a
// string source, read in large blocks, as the reference, and once more fed
// and read another way; both must give the same bytes and the same end
// (the end of the data or an error), and neither may read or write outside
// a buffer (the sanitizers watch).  The input is read as
//   byte 0   bits 0-2 the filter: ASCIIHexDecode, ASCII85Decode,
//            RunLengthDecode, LZWDecode (EarlyChange 1, then 0),
//            FlateDecode, SubFileDecode, ReusableStreamDecode over
//            FlateDecode; bit 3 a second filter, ASCIIHexDecode, under it
//            (the data is then hexadecimal text of the encoded data);
//            bits 4-5 the feeding: a string, a procedure source given
//            pieces of the input while an operator reads (waiting and
//            starting over from its mark), a file with a buffer of 1 .. 32
//            bytes, or a string again; bits 6-7 the reading: byte by byte
//            with an unread after each, pieces of 1 .. 64 bytes, of 1 ..
//            5000 bytes, or the bytes available at a time
//   byte 1   the piece and block size; for SubFileDecode the EODCount (bits
//            0-2) and the length of the EODString (bits 3-7), which is
//            taken from the start of the data
//   the rest the data
// A reusable stream is also read again after going back to its start.  The
// output is compared up to its first 4 MiB.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "interp/heap.h"
#include "interp/stream_filter.h"

namespace {

constexpr size_t output_limit = 4u << 20;

struct setup {
  filter_id id;
  bool hex_under;
  filter_params p;
};

struct result {
  std::string bytes;
  int end = 0;
};

[[noreturn]] void differ(const char* what) {
  fprintf(stderr, "fuzz_filter: %s\n", what);
  abort();
}

// Opens the filter (and the one under it) over src: the stream to read, or
// null when the parameters are refused.
stream* open_chain(const setup& su, stream* src, stream* under, stream* top) {
  stream* from = src;
  filter_params plain;
  if (su.hex_under) {
    if (stream_filter_open(under, filter_ASCIIHexDecode, src, false, &plain) != 0) return nullptr;
    from = under;
  }
  if (su.id == filter_ReusableStreamDecode) {
    stream* flate = stream_filter_new_stream();
    if (!flate || stream_filter_open(flate, filter_FlateDecode, from, false, &plain) != 0) {
      if (flate) stream_filter_free_stream(flate);
      return nullptr;
    }
    if (stream_filter_open(top, su.id, flate, true, &plain) != 0) {
      stream_filter_free_stream(flate);
      return nullptr;
    }
    return top;
  }
  return stream_filter_open(top, su.id, from, false, &su.p) == 0 ? top : nullptr;
}

void close_chain(const setup& su, stream* under, stream* top) {
  top->procs->close(top);
  if (su.hex_under) under->procs->close(under);
}

// Reads like an operator: begins, reads, ends; on a wait the next piece
// of the input goes to the source and the read starts over.
unsigned read_piece(stream* s, uint8_t* out, unsigned n, stream* leaf, const uint8_t* data, size_t size,
                    size_t* fed, unsigned piece, int* end) {
  for (;;) {
    stream_read_begin(s);
    const unsigned got = stream_read_bytes(s, out, n);
    *end = stream_read_end(s);
    if (*end != filter_wait) return got;
    if (!leaf || !stream_is_source(leaf)) differ("a wait without a procedure source");
    const size_t k = size - *fed < piece ? size - *fed : piece;
    if (stream_source_supply(leaf, data + *fed, static_cast<unsigned>(k)) != 0) differ("supply failed");
    *fed += k;
  }
}

result run(const setup& su, const uint8_t* data, size_t size, int feed, int reading, unsigned size_byte) {
  result r;
  stream src{}, under{}, top{};
  ref proc;
  make_null(&proc);
  FILE* file = nullptr;
  uint8_t file_buffer[32];
  switch (feed) {
    case 1:
      if (stream_open_source(&src, &proc) != 0) return r;
      break;
    case 2:
      // (Not when the data looks like a PFB font file, which a file
      // stream reads as the font program its segments hold.)
      file = size && !(size >= 7 && data[0] == 0x80 && data[1] == 1 && data[6] == '%')
                 ? fmemopen(const_cast<uint8_t*>(data), size, "rb")
                 : nullptr;
      if (file)
        stream_open_file_read(&src, file, file_buffer, 1 + size_byte % 32);
      else
        stream_open_string_read(&src, data, static_cast<unsigned>(size));
      break;
    default:
      stream_open_string_read(&src, data, static_cast<unsigned>(size));
      break;
  }
  stream* s = open_chain(su, &src, &under, &top);
  if (!s) {
    r.end = -1;
  } else {
    if (stream_filter_loading(s)) {
      // A reusable stream over a procedure: its source is read whole first.
      size_t fed = 0;
      int code;
      while ((code = stream_filter_load(s)) == filter_wait) {
        const size_t k = size - fed < 1 + size_byte ? size - fed : 1 + size_byte;
        stream_source_supply(&src, data + fed, static_cast<unsigned>(k));
        fed += k;
      }
      if (code < 0) r.end = -2;
    }
    size_t fed = 0;
    std::vector<uint8_t> block(5000);
    const unsigned piece = 1 + size_byte % 64;
    for (int rounds = 0; r.end == 0; rounds++) {
      if (r.bytes.size() >= output_limit) {
        // Enough: both ways stop at the same byte.
        r.bytes.resize(output_limit);
        r.end = 3;
        break;
      }
      unsigned want;
      switch (reading) {
        case 0:
          want = 1;
          break;
        case 1:
          want = 1 + size_byte % 64;
          break;
        case 2:
          want = 1 + (size_byte * 37u + static_cast<unsigned>(rounds) * 11u) % 5000;
          break;
        default: {
          int32_t n = 0;
          s->procs->available(s, &n);
          want = n > 0 ? static_cast<unsigned>(n < 5000 ? n : 5000) : 1;
          break;
        }
      }
      int end = 0;
      const unsigned got = read_piece(s, block.data(), want, feed == 1 ? &src : nullptr, data, size, &fed, piece, &end);
      r.bytes.append(reinterpret_cast<char*>(block.data()), got);
      if (reading == 0 && got == 1) {
        // An unread and a read again give the same byte.
        if (stream_ungetc(s, block[0]) != 0 || stream_getc(s) != block[0]) differ("unread");
      }
      if (end < 0) r.end = 2;
      if (got < want && end == 0) r.end = s->end_status == stream_end_error ? 2 : 1;
    }
    if (stream_filter_reset(s) == 0) {
      // Read again from the start: the same bytes.
      std::string again(r.bytes.size() + 1, '\0');
      const unsigned n = stream_read_bytes(s, reinterpret_cast<uint8_t*>(again.data()),
                                           static_cast<unsigned>(again.size()));
      if (n != r.bytes.size() || memcmp(again.data(), r.bytes.data(), n) != 0) differ("reusable stream read again");
    }
    close_chain(su, &under, &top);
  }
  if (feed == 1 && src.filter) src.procs->close(&src);
  if (file) fclose(file);
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size < 2 || size > 100000) return 0;
  static const filter_id ids[8] = {filter_ASCIIHexDecode, filter_ASCII85Decode, filter_RunLengthDecode,
                                   filter_LZWDecode,      filter_LZWDecode,     filter_FlateDecode,
                                   filter_SubFileDecode,  filter_ReusableStreamDecode};
  const uint8_t mode = input[0], size_byte = input[1];
  setup su;
  su.id = ids[mode & 7];
  su.hex_under = (mode & 8) != 0;
  su.p.early_change = (mode & 7) == 4 ? 0 : 1;
  const uint8_t* data = input + 2;
  size_t n = size - 2;
  std::vector<uint8_t> eod;
  if (su.id == filter_SubFileDecode) {
    su.p.eod_count = size_byte & 7;
    const size_t k = size_byte >> 3 < n ? size_byte >> 3 : n;
    eod.assign(data, data + k);
    su.p.eod_string = eod.data();
    su.p.eod_length = static_cast<unsigned>(k);
    data += k;
    n -= k;
  }
  // The filters read from memory in the arena, as they do in kr.
  auto* copy = static_cast<uint8_t*>(heap_alloc_bytes(n ? n : 1, "fuzz input"));
  if (!copy) return 0;
  memcpy(copy, data, n);
  const heap_stats before = heap_get_stats();
  const result reference = run(su, copy, n, 0, 2, 255);
  const result other = run(su, copy, n, (mode >> 4) & 3, mode >> 6, size_byte);
  if (reference.end != other.end || reference.bytes != other.bytes) differ("the two ways disagree");
  if (heap_get_stats().blocks != before.blocks) differ("heap blocks left behind");
  heap_free_bytes(copy, "fuzz input");
  return 0;
}
