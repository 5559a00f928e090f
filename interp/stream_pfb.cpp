// PFB font files: the segments of a binary Type 1 font, read as the font
// program they hold.
//
// A PFB file is a sequence of segments, each a header of six bytes (128,
// the type: 1 text or 2 binary; the length, four bytes least significant
// first) and its data; a header of type 3 ends the file.  The stream drops
// the headers and delivers the data of all segments one after another, so
// that the scanner, eexec's decryption and readstring all see the font
// program itself.  A header that is not one, or a file that ends inside a
// segment, ends the data there.
#include <cstdio>

#include "interp/stream.h"

namespace {

int pfb_available(stream* s, int32_t* count) {
  int32_t n = static_cast<int32_t>(s->endptr - s->cptr);
  *count = n == 0 && s->end_status ? -1 : n;
  return 0;
}

int pfb_seek(stream*, int32_t) { return -1; }
int pfb_no_op(stream*) { return 0; }
int pfb_no_drain(stream*) { return -1; }

int pfb_close(stream* s) {
  if (!s->file) return 0;
  int code = fclose(s->file);
  s->file = nullptr;
  return code == 0 ? 0 : -1;
}

// Reads the next segment header: true when a data segment follows.
bool next_segment(stream* s) {
  int c0 = getc(s->file), type = getc(s->file);
  if (c0 != 0x80 || (type != 1 && type != 2)) return false;
  uint32_t length = 0;
  for (int i = 0; i < 4; i++) {
    int c = getc(s->file);
    if (c == EOF) return false;
    length |= uint32_t(c) << (8 * i);
  }
  s->segment_left = length;
  return true;
}

int pfb_fill(stream* s) {
  s->cptr = s->cbuf - 1;
  s->endptr = s->cptr;
  if (s->end_status) return -1;
  unsigned n = 0;
  while (n < s->bsize) {
    if (s->segment_left == 0 && !next_segment(s)) {
      s->end_status = 1;
      break;
    }
    unsigned want = s->bsize - n;
    if (want > s->segment_left) want = static_cast<unsigned>(s->segment_left);
    size_t got = fread(s->cbuf + n, 1, want, s->file);
    n += static_cast<unsigned>(got);
    s->segment_left -= static_cast<uint32_t>(got);
    if (got < want) {
      s->end_status = 1;
      break;
    }
  }
  s->endptr = s->cptr + n;
  return static_cast<int>(n);
}

const stream_procs pfb_procs = {pfb_available, pfb_seek, pfb_no_op, pfb_close, pfb_fill, pfb_no_drain};

}  // namespace

void stream_pfb_check(stream* s) {
  if (!s->file) return;
  // A PFB file opens with a text segment: 128, 1, four length bytes and
  // the font program's "%!".  Only that is taken for one, so that other
  // binary data that starts with 128 (LZW data always does) reads as it is.
  // A file that cannot be positioned is only peeked at.
  bool pfb;
  if (ftell(s->file) < 0) {
    const int c = getc(s->file);
    if (c == EOF) {
      clearerr(s->file);
      return;
    }
    ungetc(c, s->file);
    pfb = c == 0x80;
  } else {
    uint8_t head[7];
    const size_t n = fread(head, 1, sizeof head, s->file);
    clearerr(s->file);
    if (fseek(s->file, 0, SEEK_SET) != 0) return;
    pfb = n == sizeof head && head[0] == 0x80 && head[1] == 1 && head[6] == '%';
  }
  if (!pfb) return;
  s->procs = &pfb_procs;
  s->position = -1;
  s->segment_left = 0;
}
