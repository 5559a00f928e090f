// Unpacking image samples: packed bytes of 1, 2, 4 or 8 bits per sample to
// one byte per sample, scaled to 0 .. 255 (v x 255 / (2^bits - 1)).
//
// Method: interleaved data (stride 1) goes through small tables that
// expand a whole nibble at once (four bytes for 1-bit samples, two for
// 2-bit ones), copied with memcpy; planar data writes every stride-th byte
// so that the planes of one row interleave into the row buffer.
#include <cstring>

#include "graphics/image.h"
#include "graphics/image_internal.h"

namespace {

struct nibble_tables {
  uint8_t bits1[16][4];  // four 1-bit samples
  uint8_t bits2[16][2];  // two 2-bit samples
};

constexpr nibble_tables make_tables() {
  nibble_tables t{};
  for (int n = 0; n < 16; n++) {
    for (int i = 0; i < 4; i++) t.bits1[n][i] = (n >> (3 - i)) & 1 ? 0xFF : 0x00;
    t.bits2[n][0] = static_cast<uint8_t>((n >> 2) * 85);
    t.bits2[n][1] = static_cast<uint8_t>((n & 3) * 85);
  }
  return t;
}

constexpr nibble_tables tables = make_tables();

void unpack1(uint8_t* dest, const uint8_t* src, unsigned n, unsigned) {
  for (unsigned i = 0; i < n; i++, dest += 8) {
    memcpy(dest, tables.bits1[src[i] >> 4], 4);
    memcpy(dest + 4, tables.bits1[src[i] & 15], 4);
  }
}

void unpack1_planar(uint8_t* dest, const uint8_t* src, unsigned n, unsigned stride) {
  for (unsigned i = 0; i < n; i++)
    for (int b = 7; b >= 0; b--, dest += stride) *dest = (src[i] >> b) & 1 ? 0xFF : 0x00;
}

void unpack2(uint8_t* dest, const uint8_t* src, unsigned n, unsigned) {
  for (unsigned i = 0; i < n; i++, dest += 4) {
    memcpy(dest, tables.bits2[src[i] >> 4], 2);
    memcpy(dest + 2, tables.bits2[src[i] & 15], 2);
  }
}

void unpack2_planar(uint8_t* dest, const uint8_t* src, unsigned n, unsigned stride) {
  static constexpr uint8_t levels[4] = {0, 85, 170, 255};
  for (unsigned i = 0; i < n; i++)
    for (int s = 6; s >= 0; s -= 2, dest += stride) *dest = levels[(src[i] >> s) & 3];
}

void unpack4(uint8_t* dest, const uint8_t* src, unsigned n, unsigned stride) {
  for (unsigned i = 0; i < n; i++) {
    dest[0] = static_cast<uint8_t>((src[i] >> 4) * 17);
    dest[stride] = static_cast<uint8_t>((src[i] & 15) * 17);
    dest += 2 * stride;
  }
}

void unpack8(uint8_t* dest, const uint8_t* src, unsigned n, unsigned) {
  if (dest != src) memcpy(dest, src, n);
}

void unpack8_planar(uint8_t* dest, const uint8_t* src, unsigned n, unsigned stride) {
  for (unsigned i = 0; i < n; i++, dest += stride) *dest = src[i];
}

}  // namespace

kx_image_unpack_proc kx_image_unpacker(unsigned log2_bits, unsigned planes) {
  const bool planar = planes > 1;
  switch (log2_bits) {
    case 0: return planar ? unpack1_planar : unpack1;
    case 1: return planar ? unpack2_planar : unpack2;
    case 2: return unpack4;
    default: return planar ? unpack8_planar : unpack8;
  }
}
