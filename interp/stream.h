// Streams: buffered byte sources and sinks over a standard-library file, a
// PostScript string, or another stream with Type 1 decryption; filters
// (interp/stream_filter.h) are streams over streams.
//
// The fast paths - get and put a byte - are inline cursor moves; the six
// procedures (available, seek, flush, close, fill, drain) are called once per
// buffer.  A read stream is empty when cptr == endptr; a write stream is full
// when cptr == endptr.  cptr points at the last byte read or written.
#pragma once

#include <cstdint>
#include <cstdio>

struct stream;

struct stream_procs {
  int (*available)(stream* s, int32_t* count);  // 0 with count (-1: none); -1 unsupported
  int (*seek)(stream* s, int32_t position);     // 0 or -1
  int (*flush)(stream* s);                      // 0 or -1
  int (*close)(stream* s);                      // 0 or -1
  int (*fill)(stream* s);   // read: bytes now in the buffer, 0 at end of data, -1 error
  int (*drain)(stream* s);  // write: 0 or -1
};

enum stream_mode : uint8_t { stream_read = 0, stream_write = 1 };

// Kinds of streams as the file operators see them.
enum stream_kind : int16_t {
  stream_kind_line_edit = -1,  // over the line-edit buffer
  stream_kind_standard = 0,    // a standard stream, never released
  stream_kind_owned = 1,       // opened by the file operators
  stream_kind_filter = 2,      // a filter made by the filter operator
};

// end_status: 0 more may come, 1 end of data, 2 the data was bad (a
// filter's ioerror).  Both nonzero values end reading.
constexpr uint8_t stream_end_data = 1;
constexpr uint8_t stream_end_error = 2;

struct stream_filter;

struct stream {
  uint8_t* cptr;
  uint8_t* endptr;
  uint8_t* cbuf;
  uint16_t bsize;  // 0 once closed
  uint8_t mode;
  uint8_t end_status;
  int32_t position;  // of the buffer's first byte; negative: not positionable
  const stream_procs* procs;
  stream* underlying;  // decrypting stream: its source
  FILE* file;          // file streams
  // Owned by the file operators.
  int16_t kind;
  stream* newer;
  stream* older;
  // Decrypting streams.
  int16_t odd_digit;
  uint16_t key;
  int16_t format;  // -1 undecided, 0 hexadecimal, 1 binary
  // PFB font files: bytes left in the current segment.
  uint32_t segment_left;
  // Filters: their state (null for every other stream).
  stream_filter* filter;
};

void stream_open_string_read(stream* s, const uint8_t* string, unsigned length);
void stream_open_string_write(stream* s, uint8_t* string, unsigned length);
void stream_open_file_read(stream* s, FILE* file, uint8_t* buffer, unsigned size);
void stream_open_file_write(stream* s, FILE* file, uint8_t* buffer, unsigned size);
void stream_open_decrypt(stream* s, stream* underlying, uint8_t* buffer, unsigned size, uint16_t key);
// A file read stream whose file begins with a PFB segment header becomes a
// stream of the font program the segments hold (interp/stream_pfb.cpp).
void stream_pfb_check(stream* s);

int stream_getc_slow(stream* s);
int stream_putc_slow(stream* s, int c);

// The next byte (0 .. 255), or -1 at end of data or on a read error.
inline int stream_getc(stream* s) {
  if (s->cptr < s->endptr) return *++s->cptr;
  return stream_getc_slow(s);
}
// Writes a byte; returns it, or -1.
inline int stream_putc(stream* s, int c) {
  if (s->cptr < s->endptr) {
    *++s->cptr = static_cast<uint8_t>(c);
    return c & 0xff;
  }
  return stream_putc_slow(s, c);
}
// Puts c back (read streams, not before the buffer's start): 0, else -1.
int stream_ungetc(stream* s, int c);
unsigned stream_read_bytes(stream* s, uint8_t* buffer, unsigned n);
unsigned stream_write_bytes(stream* s, const uint8_t* bytes, unsigned n);
// Reads hexadecimal digits into n bytes: 0 when n bytes were produced, 1 at
// end of data.  *odd_digit carries a pending high nibble (-1 for none).
int stream_read_hex(stream* s, uint8_t* buffer, unsigned n, unsigned* count, int* odd_digit);

// The Type 1 running-key cipher (r = 4330 for charstrings, 55665 for eexec).
uint16_t kr_type1decrypt(uint8_t* dest, const uint8_t* src, unsigned n, uint16_t key);
uint16_t kr_type1encrypt(uint8_t* dest, const uint8_t* src, unsigned n, uint16_t key);
