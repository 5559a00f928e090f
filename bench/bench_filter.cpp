// Decoding filters against zlib and byte copies: 4 MiB of image-like data
// (smooth ramps with noise, as scanned pictures are) compressed by zlib and
// encoded as ASCII85, decoded through FlateDecode and ASCII85Decode from a
// string source into a 64 KiB string at a time (as readstring does), in the
// same run as zlib's own inflate of the same data into the same pieces and
// three copies of the 4 MiB: memcpy, the bytes read through a filter that
// passes them on (SubFileDecode with no end: the filter machinery alone),
// and the bytes copied one at a time with the stream layer's get and put
// (the per-byte path every reader of a file takes).  Targets: FlateDecode
// at most 1.5 times inflate, ASCII85Decode at most 3 times a byte copy.
// Each case takes the best of five rounds of at least 40 ms.
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "bench_timing.h"
#include "interp/heap.h"
#include "interp/stream_filter.h"

namespace {

constexpr size_t data_size = 4u << 20;
constexpr unsigned piece = 65536;

std::vector<uint8_t> image_like() {
  std::vector<uint8_t> d(data_size);
  std::mt19937 rng(42);
  for (size_t i = 0; i < d.size(); i++) {
    const size_t x = i % 3000, y = i / 3000;
    d[i] = static_cast<uint8_t>((x / 12 + y / 7) + (rng() % 5));
  }
  return d;
}

// The data through a filter of the stream layer into `out`.
std::vector<uint8_t> encode(filter_id id, const std::vector<uint8_t>& in) {
  std::vector<uint8_t> out(in.size() * 2 + 1000);
  stream target, f;
  stream_open_string_write(&target, out.data(), 0xffff);
  target.endptr = out.data() + out.size() - 1;
  filter_params p;
  stream_filter_open(&f, id, &target, false, &p);
  stream_write_bytes(&f, in.data(), static_cast<unsigned>(in.size()));
  f.procs->close(&f);
  out.resize(static_cast<size_t>(target.cptr + 1 - target.cbuf));
  return out;
}

// Reads everything through the filter, a piece at a time: the bytes read.
size_t decode(filter_id id, const uint8_t* in, size_t n, uint8_t* out) {
  stream src, f;
  stream_open_string_read(&src, in, static_cast<unsigned>(n));
  filter_params p;
  if (stream_filter_open(&f, id, &src, false, &p) != 0) return 0;
  size_t total = 0;
  for (;;) {
    const unsigned got = stream_read_bytes(&f, out, piece);
    total += got;
    if (got < piece) break;
  }
  f.procs->close(&f);
  return total;
}

size_t inflate_all(const uint8_t* in, size_t n, uint8_t* out) {
  z_stream z{};
  inflateInit(&z);
  z.next_in = const_cast<Bytef*>(in);
  z.avail_in = static_cast<uInt>(n);
  size_t total = 0;
  int ret;
  do {
    z.next_out = out;
    z.avail_out = piece;
    ret = inflate(&z, Z_NO_FLUSH);
    total += piece - z.avail_out;
  } while (ret == Z_OK);
  inflateEnd(&z);
  return total;
}

// Every byte through stream_getc and stream_putc.
void byte_copy(const uint8_t* in, size_t n, uint8_t* out) {
  stream src, dst;
  stream_open_string_read(&src, in, static_cast<unsigned>(n));
  for (size_t done = 0; done < n; done += piece) {
    stream_open_string_write(&dst, out, piece);
    for (unsigned i = 0; i < piece; i++) stream_putc(&dst, stream_getc(&src));
  }
}

void line(const char* name, double t) {
  printf("%-28s %7.2f ms %7.0f MB/s\n", name, t * 1e3, data_size / 1e6 / t);
}

}  // namespace

int main() {
  const std::vector<uint8_t> data = image_like();
  // The inputs live in the arena, as PostScript strings do.
  const std::vector<uint8_t> z = encode(filter_FlateEncode, data);
  const std::vector<uint8_t> a85 = encode(filter_ASCII85Encode, data);
  auto* zin = static_cast<uint8_t*>(heap_alloc_bytes(z.size(), "bench"));
  auto* ain = static_cast<uint8_t*>(heap_alloc_bytes(a85.size(), "bench"));
  memcpy(zin, z.data(), z.size());
  memcpy(ain, a85.data(), a85.size());
  std::vector<uint8_t> out(piece), whole(data.size());
  if (decode(filter_FlateDecode, zin, z.size(), out.data()) != data.size() ||
      inflate_all(zin, z.size(), out.data()) != data.size() ||
      decode(filter_ASCII85Decode, ain, a85.size(), out.data()) != data.size()) {
    fprintf(stderr, "bench_filter: a decoder gave the wrong length\n");
    return 1;
  }
  printf("%zu bytes: zlib %zu bytes, ASCII85 %zu bytes\n", data.size(), z.size(), a85.size());

  auto* raw = static_cast<uint8_t*>(heap_alloc_bytes(data.size(), "bench"));
  memcpy(raw, data.data(), data.size());
  double flate, zlib_inflate, a85_decode, copy, pass, bytes;
  bench::time_pair<1>([&] { decode(filter_FlateDecode, zin, z.size(), out.data()); },
                      [&] { inflate_all(zin, z.size(), out.data()); }, &flate, &zlib_inflate);
  bench::time_pair<1>([&] { decode(filter_ASCII85Decode, ain, a85.size(), out.data()); },
                      [&] {
                        for (size_t i = 0; i < data.size(); i += piece) memcpy(out.data(), data.data() + i, piece);
                      },
                      &a85_decode, &copy);
  bench::time_pair<1>([&] { decode(filter_SubFileDecode, raw, data.size(), out.data()); },
                      [&] { byte_copy(raw, data.size(), out.data()); }, &pass, &bytes);
  line("zlib inflate", zlib_inflate);
  line("FlateDecode", flate);
  line("memcpy", copy);
  line("pass-through filter", pass);
  line("byte copy (get and put)", bytes);
  line("ASCII85Decode", a85_decode);
  printf("FlateDecode: %.2fx inflate (target 1.5x)\n", flate / zlib_inflate);
  printf("ASCII85Decode: %.2fx the byte copy (target 3x); %.1fx the pass-through filter, %.1fx memcpy\n",
         a85_decode / bytes, a85_decode / pass, a85_decode / copy);
  heap_free_bytes(raw, "bench");
  heap_free_bytes(zin, "bench");
  heap_free_bytes(ain, "bench");
  return 0;
}
