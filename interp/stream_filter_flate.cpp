// FlateDecode and FlateEncode: zlib data (a deflate stream with the zlib
// header and checksum) through zlib.
//
// Method.  inflate reads straight from the source's buffer and writes into
// the filter's buffer; the source's cursor moves past what inflate used, so
// the bytes after the zlib stream's checksum stay in the source.  A source
// that ends before the stream does is malformed data, as is everything zlib
// rejects.  deflate writes through a block of the state into the target.
// zlib's memory comes from kr's heap like every other allocation.
#include <zlib.h>

#include <cstring>

#include "interp/errors.h"
#include "interp/stream_filter_impl.h"

namespace {

constexpr const char* zlib_client = "filter(zlib)";

voidpf z_alloc(voidpf, uInt items, uInt size) { return filter_alloc(size_t(items) * size, zlib_client); }
void z_free(voidpf, voidpf block) { filter_free(block, zlib_client); }

void z_setup(z_stream* z) {
  memset(z, 0, sizeof *z);
  z->zalloc = z_alloc;
  z->zfree = z_free;
  z->opaque = nullptr;
}

// ---- decoding -----------------------------------------------------------------------

struct flated_state {
  z_stream z;
  bool ready;
};

int flated_init(stream_filter* f, const filter_params*) {
  auto* st = state_of<flated_state>(f);
  z_setup(&st->z);
  if (inflateInit(&st->z) != Z_OK) return e_VMerror;
  st->ready = true;
  return 0;
}

void flated_release(stream_filter* f) {
  auto* st = state_of<flated_state>(f);
  if (st->ready) inflateEnd(&st->z);
  st->ready = false;
}

int flated_decode(stream_filter* f, uint8_t* out, unsigned room, unsigned* produced) {
  z_stream* z = &state_of<flated_state>(f)->z;
  z->next_out = out;
  z->avail_out = room;
  int result = fd_more;
  while (z->avail_out > 0) {
    const int avail = filter_input(f);
    if (avail <= 0) {
      // A source that ends first cuts the data short.
      result = avail == 0 ? fd_error : avail;
      break;
    }
    z->next_in = const_cast<Bytef*>(input_at(f));
    z->avail_in = static_cast<uInt>(avail);
    const uInt out_before = z->avail_out;
    const int ret = inflate(z, Z_NO_FLUSH);
    const unsigned used = static_cast<unsigned>(avail) - z->avail_in;
    input_take(f, used);
    if (ret == Z_STREAM_END) {
      result = fd_eod;
      break;
    }
    if ((ret != Z_OK && ret != Z_BUF_ERROR) || (used == 0 && z->avail_out == out_before)) {
      result = fd_error;
      break;
    }
  }
  *produced = room - z->avail_out;
  return result;
}

// ---- encoding -----------------------------------------------------------------------

struct flatee_state {
  z_stream z;
  bool ready;
  uint8_t out[8192];
};

int flatee_init(stream_filter* f, const filter_params* p) {
  if (p->effort < -1 || p->effort > 9) return e_rangecheck;
  auto* st = state_of<flatee_state>(f);
  z_setup(&st->z);
  if (deflateInit(&st->z, p->effort) != Z_OK) return e_VMerror;
  st->ready = true;
  return 0;
}

void flatee_release(stream_filter* f) {
  auto* st = state_of<flatee_state>(f);
  if (st->ready) deflateEnd(&st->z);
  st->ready = false;
}

int flatee_encode(stream_filter* f, const uint8_t* in, unsigned n, int how) {
  auto* st = state_of<flatee_state>(f);
  z_stream* z = &st->z;
  z->next_in = const_cast<Bytef*>(in);
  z->avail_in = n;
  const int flush = how == fe_data ? Z_NO_FLUSH : how == fe_flush ? Z_SYNC_FLUSH : Z_FINISH;
  for (;;) {
    z->next_out = st->out;
    z->avail_out = sizeof st->out;
    const int ret = deflate(z, flush);
    if (ret == Z_STREAM_ERROR) return -1;
    const unsigned k = static_cast<unsigned>(sizeof st->out - z->avail_out);
    if (k && output_bytes(f, st->out, k) < 0) return -1;
    if (flush == Z_FINISH ? ret == Z_STREAM_END : z->avail_out > 0) break;
    if (ret == Z_BUF_ERROR && k == 0) break;  // nothing more to do
  }
  return 0;
}

}  // namespace

extern const filter_class filter_class_FlateDecode = {stream_read,   16384,   sizeof(flated_state), flated_init,
                                                      flated_decode, nullptr, flated_release,       nullptr};
extern const filter_class filter_class_FlateEncode = {stream_write, 16384,         sizeof(flatee_state), flatee_init,
                                                      nullptr,      flatee_encode, flatee_release,       nullptr};
