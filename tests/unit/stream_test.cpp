// Streams: string, file and decrypting streams through their byte, block
// and procedure interfaces, and the Type 1 cipher.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "interp/scanner.h"
#include "interp/stream.h"
#include "kr_fixture.h"

namespace {

// The class table comes from the scanner.
class StreamTest : public KrTest {};

// Only the pointer type changes and nothing is copied, so the text must live as long as the result
// is used.
const uint8_t* bytes(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

// Reads until the first negative result. A byte 0xff comes back as 255, not as -1, so it does not
// end the loop.
std::string drain_all(stream* s) {
  std::string out;
  for (int c; (c = stream_getc(s)) >= 0;) out += static_cast<char>(c);
  return out;
}

TEST_F(StreamTest, StringRead) {
  stream s;
  // An empty string is at its end at once, and asking again gives -1 again.
  stream_open_string_read(&s, bytes(""), 0);
  EXPECT_EQ(stream_getc(&s), -1);
  EXPECT_EQ(stream_getc(&s), -1);

  stream_open_string_read(&s, bytes("xyz"), 3);
  EXPECT_EQ(stream_ungetc(&s, 'x'), -1);  // nothing read yet
  EXPECT_EQ(stream_getc(&s), 'x');
  EXPECT_EQ(stream_ungetc(&s, 'x'), 0);
  EXPECT_EQ(stream_getc(&s), 'x');
  int32_t n = 0;
  EXPECT_EQ(s.procs->available(&s, &n), 0);
  // One of the three bytes has been read, which leaves 2. Once the end is reached the count
  // becomes -1 instead of 0.
  EXPECT_EQ(n, 2);
  EXPECT_EQ(drain_all(&s), "yz");
  EXPECT_EQ(s.procs->available(&s, &n), 0);
  EXPECT_EQ(n, -1);
  // Positions 0 .. length are valid.
  EXPECT_EQ(s.procs->seek(&s, 1), 0);
  EXPECT_EQ(drain_all(&s), "yz");
  EXPECT_EQ(s.procs->seek(&s, 3), 0);
  EXPECT_EQ(stream_getc(&s), -1);
  EXPECT_EQ(s.procs->seek(&s, 4), -1);
  EXPECT_EQ(s.procs->seek(&s, -1), -1);
  EXPECT_EQ(s.procs->flush(&s), 0);
  EXPECT_EQ(s.procs->close(&s), 0);
}

TEST_F(StreamTest, StringWriteAcceptsExactlyItsLength) {
  // The stream is given three bytes of the four, so the '#' shows a write past its end.
  uint8_t buf[4] = {0, 0, 0, '#'};
  stream s;
  stream_open_string_write(&s, buf, 3);
  // A block that does not fit is written as far as it goes: 3 of 5 bytes are stored and the count
  // says so.
  EXPECT_EQ(stream_write_bytes(&s, bytes("abcde"), 5), 3u);
  EXPECT_EQ(stream_putc(&s, 'f'), -1);
  EXPECT_EQ(memcmp(buf, "abc#", 4), 0);

  stream_open_string_write(&s, buf, 3);
  EXPECT_EQ(stream_putc(&s, 'x'), 'x');
  // Only the low eight bits are stored and returned, so 0x1ff gives 0xff, which cannot be mistaken
  // for the -1 of a full string.
  EXPECT_EQ(stream_putc(&s, 0x1ff), 0xff);
  EXPECT_EQ(stream_putc(&s, 'z'), 'z');
  EXPECT_EQ(stream_putc(&s, 'w'), -1);
  EXPECT_EQ(memcmp(buf, "x\xffz#", 4), 0);
  EXPECT_EQ(stream_getc(&s), -1);  // not a read stream
}

TEST_F(StreamTest, ReadHex) {
  // The result is 0 when all n bytes were delivered and 1 when the text ended first. Characters
  // that are not hexadecimal digits are skipped. In "414" the first two digits give 'A' and the
  // last 4 is handed back in odd; -1 there means that no digit is pending.
  const struct {
    const char* text;
    unsigned n;
    int result;
    std::string bytes;
    int odd;
  } cases[] = {
      {"4 1 x 4 2", 2, 0, "AB", -1},
      {"4 1 x 4 2", 4, 1, "AB", -1},
      {"414", 2, 1, "A", 4},
      {"6a6B", 2, 0, "jk", -1},
      {"", 1, 1, "", -1},
      {"zz\n\t", 1, 1, "", -1},
      {"4142", 0, 0, "", -1},
  };
  for (const auto& c : cases) {
    stream s;
    stream_open_string_read(&s, bytes(c.text), static_cast<unsigned>(strlen(c.text)));
    uint8_t out[8] = {};
    // 99 is a wrong count in every case, so the call must set it even when it delivers no bytes.
    unsigned count = 99;
    int odd = -1;
    EXPECT_EQ(stream_read_hex(&s, out, c.n, &count, &odd), c.result) << c.text;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), count), c.bytes) << c.text;
    EXPECT_EQ(odd, c.odd) << c.text;
  }
  // A pending nibble carries over to the next call.
  stream s;
  stream_open_string_read(&s, bytes("2"), 1);
  uint8_t out[1];
  unsigned count;
  // The pending 4 becomes the high half and the 2 from the text the low half, which gives 0x42.
  int odd = 4;
  EXPECT_EQ(stream_read_hex(&s, out, 1, &count, &odd), 0);
  EXPECT_EQ(out[0], 0x42);
}

// ---- files -------------------------------------------------------------------

class StreamFileTest : public KrTest {
 protected:
  // TearDown closes whatever is stored here, so a test must not leave a file in it that is already
  // closed.
  FILE* f = nullptr;
  // The size passed when a stream is opened may not exceed these 16 bytes; the tests pass 4 or 8
  // so that refills and flushes happen early.
  uint8_t buffer[16];
  stream s{};
  void TearDown() override {
    if (f) fclose(f);
  }
  void open_read(const std::string& content, unsigned size) {
    f = tmpfile();
    ASSERT_NE(f, nullptr);
    fwrite(content.data(), 1, content.size(), f);
    // The write left the position at the end, and C also requires a reposition between writing and
    // reading the same file.
    rewind(f);
    stream_open_file_read(&s, f, buffer, size);
  }
};

TEST_F(StreamFileTest, ReadAcrossRefills) {
  open_read("0123456789abcdefghij", 8);
  EXPECT_EQ(stream_getc(&s), '0');
  uint8_t out[32];
  // Seven bytes are left in the 8-byte buffer, so a request for 12 has to go on through a refill.
  // After 1 + 12 bytes, 7 of the 20 remain, and the next request for 32 returns just those.
  EXPECT_EQ(stream_read_bytes(&s, out, 12), 12u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 12), "123456789abc");
  EXPECT_EQ(stream_read_bytes(&s, out, 32), 7u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 7), "defghij");
  EXPECT_EQ(stream_getc(&s), -1);
  EXPECT_EQ(stream_read_bytes(&s, out, 1), 0u);
}

TEST_F(StreamFileTest, AvailableCountsBufferAndFile) {
  open_read("0123456789", 4);
  int32_t n = 0;
  EXPECT_EQ(s.procs->available(&s, &n), 0);
  // All 10 bytes count although the buffer can hold only 4 of them.
  EXPECT_EQ(n, 10);
  stream_getc(&s);
  EXPECT_EQ(s.procs->available(&s, &n), 0);
  EXPECT_EQ(n, 9);
  uint8_t out[16];
  EXPECT_EQ(stream_read_bytes(&s, out, 9), 9u);
  EXPECT_EQ(s.procs->available(&s, &n), 0);
  EXPECT_EQ(n, -1);  // at the end: -1, not 0
}

TEST_F(StreamFileTest, SeekInsideAndOutsideTheBuffer) {
  open_read("0123456789", 4);
  EXPECT_EQ(stream_getc(&s), '0');  // buffer holds 0123
  // Position 3 lies in the buffered part, 8 beyond it, and 1 before what is buffered by then, so
  // the three seeks take different situations in turn.
  EXPECT_EQ(s.procs->seek(&s, 3), 0);
  EXPECT_EQ(stream_getc(&s), '3');
  EXPECT_EQ(s.procs->seek(&s, 8), 0);
  EXPECT_EQ(stream_getc(&s), '8');
  EXPECT_EQ(s.procs->seek(&s, 1), 0);
  EXPECT_EQ(drain_all(&s), "123456789");
  // After the end, a seek back makes the data readable again.
  EXPECT_EQ(s.procs->seek(&s, 0), 0);
  EXPECT_EQ(drain_all(&s), "0123456789");
  EXPECT_EQ(s.procs->seek(&s, -1), -1);
}

TEST_F(StreamFileTest, WriteBuffersAndBypassesLargeBlocks) {
  f = tmpfile();
  ASSERT_NE(f, nullptr);
  stream_open_file_write(&s, f, buffer, 4);
  int32_t n;
  // A write stream answers both available and seek with -1, and available still stores -1 in n.
  EXPECT_EQ(s.procs->available(&s, &n), -1);
  EXPECT_EQ(n, -1);
  EXPECT_EQ(s.procs->seek(&s, 0), -1);
  // Six single bytes overfill the 4-byte buffer. Bytes still waiting there must reach the file
  // before the larger block that follows, or the order would change.
  for (char c : std::string("abcdef")) EXPECT_EQ(stream_putc(&s, c), c);
  EXPECT_EQ(stream_write_bytes(&s, bytes("0123456789"), 10), 10u);  // larger than the buffer
  EXPECT_EQ(stream_write_bytes(&s, bytes("XYZ"), 3), 3u);
  // XYZ is shorter than the buffer and may still be waiting in it, so the flush must come before
  // the file is read back.
  EXPECT_EQ(s.procs->flush(&s), 0);
  rewind(f);
  // Filled with zeros, so the 19 bytes read (6 + 10 + 3) are followed by the terminator that the
  // string comparison needs.
  char back[32] = {};
  EXPECT_EQ(fread(back, 1, sizeof back, f), 19u);
  EXPECT_STREQ(back, "abcdef0123456789XYZ");
}

TEST_F(StreamFileTest, CloseWritesTheBuffer) {
  // A named file is needed because the data is read back through a second open after the close.
  // mkstemp replaces the X characters in place, so the name must be a writable array.
  char name[] = "/tmp/kr_stream_test_XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  FILE* w = fdopen(fd, "wb");
  stream_open_file_write(&s, w, buffer, 8);
  // Five bytes fit in the 8-byte buffer and there is no flush, so close has to write them.
  EXPECT_EQ(stream_write_bytes(&s, bytes("hello"), 5), 5u);
  EXPECT_EQ(s.procs->close(&s), 0);
  // f receives the reopened file and never w, so TearDown closes only this one.
  f = fopen(name, "rb");
  ASSERT_NE(f, nullptr);
  char back[8] = {};
  EXPECT_EQ(fread(back, 1, sizeof back, f), 5u);
  EXPECT_STREQ(back, "hello");
  remove(name);
}

// ---- decryption --------------------------------------------------------------

TEST_F(StreamTest, CipherRoundTripAndKeyContinuation) {
  uint8_t cipher[3], plain[3];
  // Both directions return the key for the next byte. It is derived from the cipher bytes, which
  // both sides see, so k1 and k2 must agree.
  uint16_t k1 = kr_type1encrypt(cipher, bytes("abc"), 3, 4330);
  uint16_t k2 = kr_type1decrypt(plain, cipher, 3, 4330);
  EXPECT_EQ(memcmp(plain, "abc", 3), 0);
  EXPECT_EQ(k1, k2);
  // The first cipher byte is the plain byte XOR the key's high byte.
  EXPECT_EQ(cipher[0], 'a' ^ (4330 >> 8));
  // In pieces, with the returned key, the same as in one go.
  const char* text = "a longer text in two parts";
  unsigned n = static_cast<unsigned>(strlen(text));
  std::vector<uint8_t> whole(n), parts(n);
  kr_type1encrypt(whole.data(), bytes(text), n, 55665);
  uint16_t k = kr_type1encrypt(parts.data(), bytes(text), 10, 55665);
  kr_type1encrypt(parts.data() + 10, bytes(text) + 10, n - 10, k);
  EXPECT_EQ(whole, parts);
}

// The output is as long as the input: no lead bytes are added. The decrypting stream drops the
// first four bytes, so callers put four bytes of their own in front of the text they expect back.
std::vector<uint8_t> encrypt(const std::string& plain, uint16_t key) {
  std::vector<uint8_t> out(plain.size());
  kr_type1encrypt(out.data(), reinterpret_cast<const uint8_t*>(plain.data()), static_cast<unsigned>(plain.size()),
                  key);
  return out;
}

// line is the number of bytes, not digits, between line ends; 0 means no line ends. A line end
// also follows the last byte when the length is a multiple of line.
std::string hex_of(const std::vector<uint8_t>& data, unsigned line, const char* prefix) {
  static const char digits[] = "0123456789abcdef";
  std::string out = prefix;
  for (size_t i = 0; i < data.size(); i++) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
    if (line && (i + 1) % line == 0) out += "\r\n";
  }
  return out;
}

// d reads from under, which reads from source, so all of them and the buffer must live until the
// stream is drained; that happens before the return.
std::string decrypt_via_stream(const std::string& source, unsigned buffer_size, uint16_t key) {
  stream under, d;
  stream_open_string_read(&under, reinterpret_cast<const uint8_t*>(source.data()),
                          static_cast<unsigned>(source.size()));
  std::vector<uint8_t> buffer(buffer_size);
  stream_open_decrypt(&d, &under, buffer.data(), buffer_size, key);
  return drain_all(&d);
}

TEST_F(StreamTest, DecryptingHexAndBinaryGiveTheSameBytes) {
  // The literal is split because the c of currentdict is a hexadecimal digit and would otherwise
  // be taken into the \x44 escape.
  std::string plain = "\x11\x22\x33\x44" "currentdict end currentfile closefile";
  // The text becomes 341 bytes long. That is more than the three smaller buffers hold but less
  // than 512, while its 682 hexadecimal digits exceed that one too.
  plain += std::string(300, '0');
  std::vector<uint8_t> cipher = encrypt(plain, 55665);
  // The binary form must not look like hexadecimal text.
  ASSERT_NE(scan_char_class(cipher[0]), cc_space);
  // A class above 15 is no hexadecimal digit, and one such byte among the first four is enough.
  ASSERT_TRUE(scan_char_class(cipher[0]) > 15 || scan_char_class(cipher[1]) > 15 ||
              scan_char_class(cipher[2]) > 15 || scan_char_class(cipher[3]) > 15);
  std::string binary(cipher.begin(), cipher.end());
  const struct {
    std::string source;
    const char* what;
  } inputs[] = {
      {binary, "binary"},
      {hex_of(cipher, 0, ""), "hex"},
      {hex_of(cipher, 32, ""), "hex lines"},
      {hex_of(cipher, 1, "\n"), "hex with leading white space, a pair per line"},
  };
  for (const auto& in : inputs) {
    // The result may not depend on where the refills fall; 5 leaves room for just one byte beyond
    // the four that are dropped.
    for (unsigned size : {5u, 9u, 64u, 512u}) {
      EXPECT_EQ(decrypt_via_stream(in.source, size, 55665), plain.substr(4)) << in.what << " buffer " << size;
    }
  }
}

TEST_F(StreamTest, DecryptingShortData) {
  // Fewer than four bytes: the first fill fails.
  EXPECT_EQ(decrypt_via_stream("\x01\x02\x03", 64, 55665), "");
  // Exactly four: nothing for the reader.
  std::vector<uint8_t> four = encrypt("abcd", 55665);
  EXPECT_EQ(decrypt_via_stream(std::string(four.begin(), four.end()), 64, 55665), "");
  // Hex with an odd final digit delivers the complete bytes only.
  std::vector<uint8_t> six = encrypt("abcdef", 55665);
  // Six bytes give 12 digits, so the added 7 has no partner. Of the six decrypted bytes the first
  // four are dropped, which leaves "ef".
  std::string hex = hex_of(six, 0, "");
  EXPECT_EQ(decrypt_via_stream(hex + "7", 64, 55665), "ef");
}

TEST_F(StreamTest, DecryptingStreamReportsAvailableBytes) {
  std::vector<uint8_t> cipher = encrypt("1234abcdefgh", 55665);
  std::string hex = hex_of(cipher, 0, "");
  stream under, d;
  stream_open_string_read(&under, reinterpret_cast<const uint8_t*>(hex.data()), static_cast<unsigned>(hex.size()));
  uint8_t buffer[64];
  stream_open_decrypt(&d, &under, buffer, sizeof buffer, 55665);
  int32_t n = 0;
  // The source holds 24 digits, that is 12 bytes, and the four lead bytes are still included
  // because nothing has been read.
  EXPECT_EQ(d.procs->available(&d, &n), 0);
  EXPECT_EQ(n, 12);  // not yet decided: counted as hexadecimal
  EXPECT_EQ(stream_getc(&d), 'a');
  EXPECT_EQ(d.procs->available(&d, &n), 0);
  // The four lead bytes and the 'a' are gone: 12 - 4 - 1 = 7.
  EXPECT_EQ(n, 7);
  EXPECT_EQ(drain_all(&d), "bcdefgh");
  EXPECT_EQ(d.procs->available(&d, &n), 0);
  EXPECT_EQ(n, -1);
  EXPECT_EQ(d.procs->seek(&d, 0), -1);
}

}  // namespace
