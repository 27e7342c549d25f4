// A PNG file in memory: 8-bit RGB, one IDAT, optional tEXt chunks. The zlib
// stream is written here too (fixed-Huffman deflate with a short-range
// match search), with its CRC-32 and Adler-32.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelnoro::map {

std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);
std::uint32_t adler32(std::span<const std::uint8_t> bytes, std::uint32_t adler = 1);

// A zlib stream (RFC 1950) of data.
std::vector<std::uint8_t> zlib_compress(std::span<const std::uint8_t> data);

struct TextChunk {
  std::string keyword;  // 1 to 79 Latin-1 characters
  std::string text;
};

// rgb: width * height pixels, row by row from the top, 3 bytes each.
std::vector<std::uint8_t> encode_png(int width, int height, std::span<const std::uint8_t> rgb,
                                     std::span<const TextChunk> texts);

}  // namespace pelnoro::map
