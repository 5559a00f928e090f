// Streams over strings, standard-library files and decrypted font data.
//
// A stream is a buffer with a cursor and six procedures.  cptr addresses the
// last byte read or written, so the inline get and put are one comparison
// and one pointer step; the procedures are entered only when the buffer is
// empty (fill) or full (drain).  A string stream's buffer is the string
// itself and it is at its end from the start (end_status 1), so its fill is
// never needed.  A decrypting stream reads its source in blocks, turns
// hexadecimal text into bytes and decrypts in place in its own buffer.
#include "interp/stream.h"

#include <climits>
#include <cstring>

#include "interp/scanner.h"

namespace {

// A byte that empty strings without storage can point at, so that the
// cursor arithmetic below never starts from a null pointer.
uint8_t empty_string_byte;

unsigned clamp16(unsigned n) { return n > 0xffff ? 0xffffu : n; }

// Bytes still to read in the buffer.
int32_t buffered(const stream* s) { return static_cast<int32_t>(s->endptr - s->cptr); }

// Everything common to opening a stream.
void open_common(stream* s, uint8_t* buffer, unsigned size, uint8_t mode, const stream_procs* procs) {
  if (!buffer) buffer = &empty_string_byte;
  s->cbuf = buffer;
  s->bsize = static_cast<uint16_t>(clamp16(size));
  s->cptr = buffer - 1;
  s->endptr = buffer - 1;
  s->mode = mode;
  s->end_status = 0;
  s->position = 0;
  s->procs = procs;
  s->underlying = nullptr;
  s->file = nullptr;
  s->kind = stream_kind_standard;
  s->newer = nullptr;
  s->older = nullptr;
  s->odd_digit = -1;
  s->key = 0;
  s->format = -1;
  s->filter = nullptr;
}

int no_available(stream*, int32_t* count) {
  *count = -1;
  return -1;
}
int no_seek(stream*, int32_t) { return -1; }
int no_op(stream*) { return 0; }
int no_fill(stream*) { return -1; }
int no_drain(stream*) { return -1; }

// ---- strings -----------------------------------------------------------------
//
// The string's length is endptr - cbuf + 1 for both directions: endptr never
// moves for a string stream.

int string_available(stream* s, int32_t* count) {
  int32_t n = buffered(s);
  *count = n > 0 ? n : -1;
  return 0;
}

int string_seek(stream* s, int32_t position) {
  if (position < 0 || position > s->endptr - s->cbuf + 1) return -1;
  s->cptr = s->cbuf + position - 1;
  return 0;
}

// The whole string is the buffer: there is never more to read.
int string_fill(stream* s) {
  s->cptr = s->endptr;
  return -1;
}

const stream_procs string_read_procs = {string_available, string_seek, no_op, no_op, string_fill, no_drain};
const stream_procs string_write_procs = {no_available, string_seek, no_op, no_op, no_fill, no_drain};

// ---- files -------------------------------------------------------------------

bool positionable(const stream* s) { return s->position >= 0; }

int file_available(stream* s, int32_t* count) {
  int64_t n = buffered(s);
  if (positionable(s)) {
    long here = ftell(s->file);
    if (here < 0 || fseek(s->file, 0, SEEK_END) != 0) {
      *count = -1;
      return 0;
    }
    long end = ftell(s->file);
    if (end < 0 || fseek(s->file, here, SEEK_SET) != 0) {
      *count = -1;
      return 0;
    }
    if (end > here) n += end - here;
    *count = n > 0 ? static_cast<int32_t>(n > INT32_MAX ? INT32_MAX : n) : -1;
    return 0;
  }
  // A pipe or terminal: only the buffer is known.
  if (n == 0 && (s->end_status || feof(s->file)))
    *count = -1;
  else
    *count = static_cast<int32_t>(n);
  return 0;
}

int file_seek(stream* s, int32_t position) {
  if (!positionable(s) || position < 0) return -1;
  int32_t in_buffer = static_cast<int32_t>(s->endptr - s->cbuf + 1);
  if (position >= s->position && position - s->position <= in_buffer) {
    s->cptr = s->cbuf + (position - s->position) - 1;
    return 0;
  }
  if (fseek(s->file, position, SEEK_SET) != 0) return -1;
  s->cptr = s->endptr = s->cbuf - 1;
  s->end_status = 0;
  s->position = position;
  return 0;
}

int file_read_close(stream* s) {
  if (!s->file) return 0;
  int code = fclose(s->file);
  s->file = nullptr;
  return code == 0 ? 0 : -1;
}

int file_fill(stream* s) {
  if (s->end_status) {
    s->cptr = s->endptr;
    return -1;
  }
  size_t n;
  if (positionable(s)) {
    long here = ftell(s->file);
    if (here >= 0) s->position = here > INT32_MAX ? INT32_MAX : static_cast<int32_t>(here);
    n = fread(s->cbuf, 1, s->bsize, s->file);
  } else {
    // A pipe or a terminal: deliver each line as soon as it is complete
    // instead of waiting for a whole buffer.
    n = 0;
    while (n < s->bsize) {
      int c = getc(s->file);
      if (c == EOF) break;
      s->cbuf[n++] = static_cast<uint8_t>(c);
      if (c == '\n') break;
    }
  }
  s->cptr = s->cbuf - 1;
  s->endptr = s->cptr + n;
  if (n == 0 && ferror(s->file)) {
    clearerr(s->file);
    return -1;
  }
  s->end_status = feof(s->file) ? 1 : 0;
  return static_cast<int>(n);
}

int file_drain(stream* s) {
  size_t count = static_cast<size_t>(s->cptr - s->cbuf + 1);
  size_t written = count ? fwrite(s->cbuf, 1, count, s->file) : 0;
  if (positionable(s)) {
    long here = ftell(s->file);
    if (here >= 0) s->position = here > INT32_MAX ? INT32_MAX : static_cast<int32_t>(here);
  }
  s->cptr = s->cbuf - 1;
  s->endptr = s->cbuf + s->bsize - 1;
  return written < count ? -1 : 0;
}

int file_write_flush(stream* s) {
  int code = file_drain(s);
  if (fflush(s->file) != 0) code = -1;
  return code;
}

int file_write_close(stream* s) {
  if (!s->file) return 0;
  int code = file_drain(s);
  if (fclose(s->file) != 0) code = -1;
  s->file = nullptr;
  return code;
}

const stream_procs file_read_procs = {file_available, file_seek, no_op, file_read_close, file_fill, no_drain};
const stream_procs file_write_procs = {no_available, no_seek, file_write_flush, file_write_close, no_fill,
                                       file_drain};

// ---- decryption --------------------------------------------------------------

// Decrypted bytes at the start of the data that only seed the key.
constexpr unsigned decrypt_skip = 4;

int decrypt_available(stream* s, int32_t* count) {
  int32_t under = -1;
  if (s->underlying->procs->available(s->underlying, &under) < 0) under = -1;
  int32_t n = buffered(s);
  if (under >= 0) n += s->format == 1 ? under : under / 2;
  *count = n > 0 || under >= 0 ? n : -1;
  return 0;
}

// Undecided input is hexadecimal when it starts with white space or with
// four hexadecimal digits.
int16_t decide_format(const uint8_t* p) {
  if (scan_char_class(p[0]) == cc_space) return 0;
  for (unsigned i = 0; i < decrypt_skip; i++)
    if (scan_char_class(p[i]) > 15) return 1;
  return 0;
}

int decrypt_fill(stream* s) {
  bool first = s->format < 0;
  // The first fill must deliver at least one byte beyond the skipped ones:
  // a count of 0 would read as the end of the data.
  unsigned need = first ? decrypt_skip + 1 : 1;
  unsigned have = 0;
  s->cptr = s->endptr = s->cbuf - 1;
  while (have < need && have < s->bsize) {
    uint8_t* part = s->cbuf + have;
    unsigned n = stream_read_bytes(s->underlying, part, s->bsize - have);
    if (n == 0) break;
    if (s->format < 0) {
      if (n < decrypt_skip) {
        s->end_status = 1;
        return -1;
      }
      s->format = decide_format(part);
    }
    if (s->format == 0) {
      // In place: every output byte comes from two or more input bytes.
      stream hex;
      stream_open_string_read(&hex, part, n);
      int odd = s->odd_digit;
      unsigned count = 0;
      stream_read_hex(&hex, part, n, &count, &odd);
      s->odd_digit = static_cast<int16_t>(odd);
      n = count;
    }
    s->key = kr_type1decrypt(part, part, n, s->key);
    have += n;
  }
  if (first) {
    if (have < decrypt_skip) {
      s->end_status = 1;
      return -1;
    }
    have -= decrypt_skip;
    s->cptr += decrypt_skip;
  }
  s->endptr = s->cptr + have;
  if (have == 0) {
    s->end_status = 1;
    return -1;
  }
  return static_cast<int>(have);
}

const stream_procs decrypt_procs = {decrypt_available, no_seek, no_op, no_op, decrypt_fill, no_drain};

}  // namespace

// ---- opening -----------------------------------------------------------------

void stream_open_string_read(stream* s, const uint8_t* string, unsigned length) {
  // The bytes are never written: stream_ungetc only puts back what was read.
  open_common(s, const_cast<uint8_t*>(string), length, stream_read, &string_read_procs);
  s->endptr = s->cbuf + length - 1;
  s->end_status = 1;
}

void stream_open_string_write(stream* s, uint8_t* string, unsigned length) {
  open_common(s, string, length, stream_write, &string_write_procs);
  s->endptr = s->cbuf + length - 1;
  s->end_status = 1;
}

void stream_open_file_read(stream* s, FILE* file, uint8_t* buffer, unsigned size) {
  open_common(s, buffer, size, stream_read, &file_read_procs);
  s->file = file;
  s->position = file == stdin ? -1 : 0;
  if (file != stdin) stream_pfb_check(s);
}

void stream_open_file_write(stream* s, FILE* file, uint8_t* buffer, unsigned size) {
  open_common(s, buffer, size, stream_write, &file_write_procs);
  s->file = file;
  s->endptr = s->cbuf + s->bsize - 1;
  s->position = file == stdout || file == stderr ? -1 : 0;
}

void stream_open_decrypt(stream* s, stream* underlying, uint8_t* buffer, unsigned size, uint16_t key) {
  open_common(s, buffer, size, stream_read, &decrypt_procs);
  s->underlying = underlying;
  s->position = -1;
  s->key = key;
}

// ---- bytes and blocks --------------------------------------------------------

int stream_getc_slow(stream* s) {
  if (s->mode != stream_read) return -1;
  if (s->cptr < s->endptr) return *++s->cptr;
  if (s->end_status) return -1;
  int n = s->procs->fill(s);
  if (n > 0) {
    s->endptr = s->cptr + n;
    return *++s->cptr;
  }
  if (n == 0) s->end_status = 1;
  return -1;
}

int stream_putc_slow(stream* s, int c) {
  if (s->mode != stream_write) return -1;
  if (s->cptr >= s->endptr && s->procs->drain(s) < 0) return -1;
  if (s->cptr >= s->endptr) return -1;
  *++s->cptr = static_cast<uint8_t>(c);
  return c & 0xff;
}

int stream_ungetc(stream* s, int c) {
  if (s->mode != stream_read || !s->cbuf || s->cptr < s->cbuf || c < 0) return -1;
  // Only a different byte is stored: the scanner puts back what it read,
  // and a string stream's buffer is the string itself.
  if (*s->cptr != static_cast<uint8_t>(c)) *s->cptr = static_cast<uint8_t>(c);
  s->cptr--;
  return 0;
}

unsigned stream_read_bytes(stream* s, uint8_t* buffer, unsigned n) {
  if (s->mode != stream_read) return 0;
  unsigned done = 0;
  while (done < n) {
    int32_t in_buffer = buffered(s);
    if (in_buffer > 0) {
      unsigned k = static_cast<unsigned>(in_buffer);
      if (k > n - done) k = n - done;
      memcpy(buffer + done, s->cptr + 1, k);
      s->cptr += k;
      done += k;
      continue;
    }
    if (s->end_status) break;
    int got = s->procs->fill(s);
    if (got > 0) {
      s->endptr = s->cptr + got;
      continue;
    }
    if (got == 0) s->end_status = 1;
    break;
  }
  return done;
}

unsigned stream_write_bytes(stream* s, const uint8_t* bytes, unsigned n) {
  if (s->mode != stream_write) return 0;
  if (s->file && n > s->bsize) {
    // Larger than the buffer: write it out and the bytes directly.
    if (s->procs->drain(s) < 0) return 0;
    size_t written = fwrite(bytes, 1, n, s->file);
    if (positionable(s)) {
      long here = ftell(s->file);
      if (here >= 0) s->position = here > INT32_MAX ? INT32_MAX : static_cast<int32_t>(here);
    }
    return static_cast<unsigned>(written);
  }
  unsigned done = 0;
  while (done < n) {
    int32_t room = buffered(s);
    if (room <= 0) {
      // A full string, or a file that refused the buffer: stop short, so
      // that the caller sees the count fall below n.
      if (s->procs->drain(s) < 0) break;
      continue;
    }
    unsigned k = static_cast<unsigned>(room);
    if (k > n - done) k = n - done;
    memcpy(s->cptr + 1, bytes + done, k);
    s->cptr += k;
    done += k;
  }
  return done;
}

int stream_read_hex(stream* s, uint8_t* buffer, unsigned n, unsigned* count, int* odd_digit) {
  unsigned i = 0;
  int odd = *odd_digit;
  while (i < n) {
    int c = stream_getc(s);
    if (c < 0) {
      *count = i;
      *odd_digit = odd;
      return 1;
    }
    int v = scan_char_class(c);
    if (v > 15) continue;
    if (odd < 0) {
      odd = v;
    } else {
      buffer[i++] = static_cast<uint8_t>((odd << 4) | v);
      odd = -1;
    }
  }
  *count = i;
  *odd_digit = odd;
  return 0;
}
