/*
 * Encodes RGB pixels as a PNG with its own Deflate compressor and checksums. encode_png filters
 * the rows, hands them to zlib_compress and wraps the results in chunks; zlib_compress looks for
 * earlier copies of the bytes ahead through hash chains and sends literals and matches to a
 * BitWriter as fixed Huffman codes. chunk adds each chunk's length and CRC, while the compressed
 * stream ends with an Adler-32 of the uncompressed bytes.
 */
#include "map/png.h"

#include <array>

namespace pelnoro::map {
namespace {

// Entry n is the effect of eight single-bit CRC steps on the byte n, so crc32 can take a whole
// byte at each step.
constexpr std::array<std::uint32_t, 256> make_crc_table() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}
constexpr std::array<std::uint32_t, 256> kCrcTable = make_crc_table();

// Bits go out from the least significant end of each byte (RFC 1951).
class BitWriter {
 public:
  // Keeps a reference, so out must outlive the writer. Nothing else may append to out before
  // flush, or it would land ahead of the bits still waiting.
  explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}
  // value must have no bits set above count, as they would mix with the next ones written. Fewer
  // than 8 bits remain after each call, so the 64-bit buffer has room for any 32-bit value.
  void bits(std::uint32_t value, int count) {
    buffer_ |= std::uint64_t{value} << filled_;
    filled_ += count;
    while (filled_ >= 8) {
      out_.push_back(static_cast<std::uint8_t>(buffer_));
      buffer_ >>= 8;
      filled_ -= 8;
    }
  }
  // A Huffman code goes out from its most significant bit.
  void code(std::uint32_t code, int length) {
    // Reversed so that bits, which sends the lowest bit first, sends the code's highest one first:
    // 00011 with length 5 becomes 11000.
    std::uint32_t reversed = 0;
    for (int k = 0; k < length; ++k) reversed |= ((code >> k) & 1u) << (length - 1 - k);
    bits(reversed, length);
  }
  // Fills the last byte with zero bits; it does nothing when the output already ends on a whole
  // byte.
  void flush() {
    if (filled_ > 0) bits(0, 8 - filled_);
  }

 private:
  std::vector<std::uint8_t>& out_;
  std::uint64_t buffer_ = 0;
  int filled_ = 0;
};

// The fixed literal/length code (RFC 1951 3.2.6).
void literal(BitWriter& w, std::uint32_t symbol) {
  // Each range has its own first code and length: symbol 200 is 0x190 + 56 = 0x1C8 in 9 bits.
  if (symbol < 144) {
    w.code(0x30 + symbol, 8);
  } else if (symbol < 256) {
    w.code(0x190 + symbol - 144, 9);
  } else if (symbol < 280) {
    w.code(symbol - 256, 7);
  } else {
    w.code(0xC0 + symbol - 280, 8);
  }
}

// Entry k belongs to symbol 257 + k: the shortest length it stands for, with kLengthExtra[k] bits
// for the rest.
constexpr std::array<std::uint16_t, 29> kLengthBase{3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                    15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                    67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> kLengthExtra{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                    2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint16_t, 30> kDistanceBase{
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<std::uint8_t, 30> kDistanceExtra{0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                      4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                      9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Precondition: length from 3 to 258 and distance from 1 to 32768; below those the downward
// searches would pass index 0. Length 20 at distance 100 becomes symbol 269 (base 19) with 1 in
// two extra bits, then distance code 13 (base 97) with 3 in five. Searching from the top gives
// length 258 its own entry rather than 227 plus extra bits.
void match(BitWriter& w, std::uint32_t length, std::uint32_t distance) {
  std::size_t k = kLengthBase.size() - 1;
  while (kLengthBase[k] > length) --k;
  literal(w, static_cast<std::uint32_t>(257 + k));
  w.bits(length - kLengthBase[k], kLengthExtra[k]);
  std::size_t d = kDistanceBase.size() - 1;
  while (kDistanceBase[d] > distance) --d;
  w.code(static_cast<std::uint32_t>(d), 5);
  w.bits(distance - kDistanceBase[d], kDistanceExtra[d]);
}

// The farthest distance the tables can express: 24577 plus 13 extra bits.
constexpr std::size_t kWindow = 32768;
constexpr std::size_t kMinMatch = 3;
constexpr std::size_t kMaxMatch = 258;
constexpr int kHashBits = 15;
// Candidates tried a position: pictures repeat whole runs of pixels and
// rows, which the nearest few candidates find.
constexpr int kChainLimit = 8;

// Reads three bytes, so the caller makes sure they exist. The top 15 bits of the product index the
// 2^15 slots of head.
std::uint32_t hash3(const std::uint8_t* p) {
  const std::uint32_t v = p[0] | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16;
  return (v * 2654435761u) >> (32 - kHashBits);
}

// Most significant byte first, the order of PNG's integers and of the zlib checksum.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void chunk(std::vector<std::uint8_t>& out, std::string_view type,
           std::span<const std::uint8_t> data) {
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  // Taken after the length is written: the CRC covers the type and the data but not the length.
  const std::size_t start = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  put_u32(out, crc32(std::span(out).subspan(start)));
}

}  // namespace

// Passing an earlier result as crc carries on from it, because the first inversion undoes the last
// one.
std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
  crc = ~crc;
  for (const std::uint8_t b : bytes) crc = kCrcTable[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// a is the running sum of the bytes and b the sum of the a values. From an adler of 1, the single
// byte 97 gives a = b = 98, so 0x00620062.
std::uint32_t adler32(std::span<const std::uint8_t> bytes, std::uint32_t adler) {
  constexpr std::uint32_t kModulus = 65521;
  // Sums stay below 2^32 for this many bytes between reductions.
  constexpr std::size_t kRun = 5552;
  std::uint32_t a = adler & 0xFFFF;
  std::uint32_t b = adler >> 16;
  for (std::size_t start = 0; start < bytes.size(); start += kRun) {
    const std::size_t end = std::min(bytes.size(), start + kRun);
    for (std::size_t k = start; k < end; ++k) {
      a += bytes[k];
      b += a;
    }
    a %= kModulus;
    b %= kModulus;
  }
  return b << 16 | a;
}

std::vector<std::uint8_t> zlib_compress(std::span<const std::uint8_t> data) {
  // Deflate, 32 KiB window; the fastest level's flags (header % 31 == 0).
  std::vector<std::uint8_t> out{0x78, 0x01};
  BitWriter w(out);
  w.bits(1, 1);  // the last block
  w.bits(1, 2);  // fixed Huffman codes
  // head holds the latest position for each hash and previous the one before it with the same
  // hash, so a chain runs from near to far and ends at -1.
  std::vector<std::int32_t> head(std::size_t{1} << kHashBits, -1);
  std::vector<std::int32_t> previous(data.size(), -1);
  auto insert = [&](std::size_t at) {
    // The last two positions have no three bytes to hash.
    if (at + kMinMatch > data.size()) return;
    const std::uint32_t h = hash3(&data[at]);
    previous[at] = head[h];
    head[h] = static_cast<std::int32_t>(at);
  };
  std::size_t at = 0;
  // Greedy: takes the best match at this position or else one literal. Six zero bytes become a
  // literal and a match of length 5 at distance 1.
  while (at < data.size()) {
    std::size_t best_length = 0;
    std::size_t best_distance = 0;
    if (at + kMinMatch <= data.size()) {
      const std::size_t longest = std::min(kMaxMatch, data.size() - at);
      std::int32_t candidate = head[hash3(&data[at])];
      for (int tries = 0; candidate >= 0 && tries < kChainLimit; ++tries) {
        const auto from = static_cast<std::size_t>(candidate);
        // Later candidates are farther still, so the search can end here.
        if (at - from > kWindow) break;
        // Bytes are compared because different triples can share a hash. A match may run past at
        // into the bytes it describes, which is how a run of equal bytes repeats from distance 1.
        std::size_t length = 0;
        while (length < longest && data[from + length] == data[at + length]) ++length;
        // Strictly longer, so among equal lengths the nearest stays, and its distance takes no
        // more bits.
        if (length > best_length) {
          best_length = length;
          best_distance = at - from;
          if (length == longest) break;
        }
        candidate = previous[from];
      }
    }
    if (best_length >= kMinMatch) {
      match(w, static_cast<std::uint32_t>(best_length), static_cast<std::uint32_t>(best_distance));
      // Positions inside the match are entered too, so that later data can match from the middle
      // of it.
      for (std::size_t k = 0; k < best_length; ++k) insert(at + k);
      at += best_length;
    } else {
      literal(w, data[at]);
      insert(at);
      ++at;
    }
  }
  // Symbol 256 ends the block; for empty data it is the block's whole content.
  literal(w, 256);
  // The checksum is appended as whole bytes, so the pending bits must go out first.
  w.flush();
  put_u32(out, adler32(data));
  return out;
}

// Precondition: rgb holds 3 * width * height bytes, row by row from the top.
std::vector<std::uint8_t> encode_png(int width, int height, std::span<const std::uint8_t> rgb,
                                     std::span<const TextChunk> texts) {
  const auto w = static_cast<std::size_t>(width);
  const auto h = static_cast<std::size_t>(height);
  // Each row after its filter byte: "up" (the difference from the row above),
  // which turns a map's repeated rows into runs of zeros.
  constexpr std::uint8_t kFilterUp = 2;
  std::vector<std::uint8_t> raw;
  raw.reserve(h * (1 + 3 * w));
  for (std::size_t y = 0; y < h; ++y) {
    raw.push_back(kFilterUp);
    const std::uint8_t* row = &rgb[y * 3 * w];
    for (std::size_t x = 0; x < 3 * w; ++x) {
      // Row 0 has no row above, which counts as zeros. The difference wraps modulo 256: 10 below
      // 20 is stored as 246, and the reader's addition wraps back to 10.
      raw.push_back(static_cast<std::uint8_t>(row[x] - (y > 0 ? row[x - 3 * w] : 0)));
    }
  }
  std::vector<std::uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> header;
  put_u32(header, static_cast<std::uint32_t>(width));
  put_u32(header, static_cast<std::uint32_t>(height));
  // 8 bits a sample, truecolour, deflate, adaptive filtering, no interlace.
  header.insert(header.end(), {8, 2, 0, 0, 0});
  chunk(out, "IHDR", header);
  for (const TextChunk& t : texts) {
    std::vector<std::uint8_t> data(t.keyword.begin(), t.keyword.end());
    // The zero byte separates the keyword from the text, so the keyword must not contain one.
    data.push_back(0);
    data.insert(data.end(), t.text.begin(), t.text.end());
    chunk(out, "tEXt", data);
  }
  chunk(out, "IDAT", zlib_compress(raw));
  chunk(out, "IEND", {});
  return out;
}

}  // namespace pelnoro::map
