// Running the filters of the stream layer over byte strings, for the filter
// unit tests: decoding a string source, encoding into a string target, and
// seeded sample data.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "interp/stream_filter.h"

struct decoded {
  std::string bytes;
  int end = 0;           // the filter's end_status at the end
  std::string rest;      // what the source still held
};

inline const uint8_t* as_bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Reads everything the filter gives, in pieces of `chunk` bytes (0: one
// byte at a time with stream_getc).
inline std::string read_all(stream* s, unsigned chunk) {
  std::string out;
  if (chunk == 0) {
    for (int c; (c = stream_getc(s)) >= 0;) out += static_cast<char>(c);
    return out;
  }
  std::vector<uint8_t> buf(chunk);
  for (;;) {
    const unsigned n = stream_read_bytes(s, buf.data(), chunk);
    out.append(reinterpret_cast<const char*>(buf.data()), n);
    if (n < chunk) return out;
  }
}

inline decoded decode_with(filter_id id, const std::string& input, const filter_params& p = {},
                           unsigned chunk = 1000) {
  stream src;
  stream_open_string_read(&src, as_bytes(input), static_cast<unsigned>(input.size()));
  stream f;
  decoded d;
  if (stream_filter_open(&f, id, &src, false, &p) != 0) {
    d.end = -1;
    return d;
  }
  d.bytes = read_all(&f, chunk);
  d.end = f.end_status;
  f.procs->close(&f);
  d.rest = std::string(reinterpret_cast<const char*>(src.cptr + 1), static_cast<size_t>(src.endptr - src.cptr));
  return d;
}

// Encodes in pieces of `chunk` bytes into a string target of `room` bytes;
// *code gets the result of the close (0 or -1).
inline std::string encode_with(filter_id id, const std::string& input, const filter_params& p = {},
                               unsigned chunk = 1000, size_t room = 0, int* code = nullptr) {
  std::vector<uint8_t> out(room ? room : input.size() * 3 + 1000);
  stream target;
  stream_open_string_write(&target, out.data(), static_cast<unsigned>(out.size() > 0xffff ? 0xffff : out.size()));
  if (out.size() > 0xffff) target.endptr = out.data() + out.size() - 1;
  stream f;
  if (stream_filter_open(&f, id, &target, false, &p) != 0) return "<open failed>";
  int result = 0;
  for (size_t i = 0; i < input.size(); i += chunk) {
    const unsigned n = static_cast<unsigned>(input.size() - i < chunk ? input.size() - i : chunk);
    if (stream_write_bytes(&f, as_bytes(input) + i, n) != n) result = -1;
  }
  if (f.procs->close(&f) < 0) result = -1;
  if (code) *code = result;
  return std::string(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(target.cptr + 1 - target.cbuf));
}

// Seeded sample data of several characters: random bytes, long runs, text
// with repeats, mostly zeros.
inline std::string sample(unsigned kind, size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s;
  s.reserve(n);
  while (s.size() < n) {
    switch (kind % 4) {
      case 0:
        s += static_cast<char>(rng() & 0xff);
        break;
      case 1:
        s.append(1 + rng() % 300, static_cast<char>(rng() % 3));
        break;
      case 2: {
        static const char* words[] = {"filter ", "stream ", "the ", "data ", "\n", "%%EOF", "~>", "\x80"};
        s += words[rng() % 8];
        break;
      }
      default:
        s += rng() % 16 ? '\0' : static_cast<char>(rng() & 0xff);
        break;
    }
  }
  s.resize(n);
  return s;
}
