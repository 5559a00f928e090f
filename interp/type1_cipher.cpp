// The Type 1 running-key cipher.  Each byte is combined with the high byte
// of a 16-bit key r, and the key then advances with the cipher byte:
//   plain = cipher ^ (r >> 8);  r = (cipher + r) * 52845 + 22719 (mod 2^16)
// Encryption is the same step with the roles of the bytes exchanged.  The
// key is returned so that a long text can be processed in pieces; source and
// destination may be the same buffer.
#include <cstdint>

#include "interp/stream.h"

namespace {
constexpr unsigned cipher_c1 = 52845;
constexpr unsigned cipher_c2 = 22719;
}  // namespace

uint16_t kr_type1decrypt(uint8_t* dest, const uint8_t* src, unsigned n, uint16_t key) {
  unsigned r = key;
  for (unsigned i = 0; i < n; i++) {
    unsigned c = src[i];
    dest[i] = static_cast<uint8_t>(c ^ (r >> 8));
    r = ((c + r) * cipher_c1 + cipher_c2) & 0xffff;
  }
  return static_cast<uint16_t>(r);
}

uint16_t kr_type1encrypt(uint8_t* dest, const uint8_t* src, unsigned n, uint16_t key) {
  unsigned r = key;
  for (unsigned i = 0; i < n; i++) {
    unsigned c = (src[i] ^ (r >> 8)) & 0xff;
    dest[i] = static_cast<uint8_t>(c);
    r = ((c + r) * cipher_c1 + cipher_c2) & 0xffff;
  }
  return static_cast<uint16_t>(r);
}
