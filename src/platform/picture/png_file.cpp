#include "platform/picture/png_file.h"

#include <png.h>

#include <csetjmp>
#include <thread>

namespace pelnoro::platform {
namespace {

// A little above zlib's default level: smaller than the default makes of
// the rows unfiltered, at twice its time, where the best level takes ten
// times as long on a map's long runs of one colour.
constexpr int kLevel = 7;
// The pixels' stream in few IDAT chunks, with few chunk headers.
constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

void write_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* bytes = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  bytes->insert(bytes->end(), data, data + length);
}

void flush_nothing(png_structp) {}

// libpng reports through these: its error ends the encoding, its warnings
// are not the user's concern.
void on_error(png_structp png, png_const_charp message) {
  auto* problem = static_cast<std::string*>(png_get_error_ptr(png));
  *problem = message;
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// Everything libpng holds, released on every way out.
struct Writer {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~Writer() { png_destroy_write_struct(&png, &info); }
};

// Apart from encode_png, so that nothing with a destructor lives in the
// frame libpng's errors jump back to.
void encode(Writer& w, std::vector<std::uint8_t>& bytes, int width, int height,
            std::span<const std::uint8_t> rgb, std::span<const PngText> texts,
            std::vector<png_text>& chunks, int filters) {
  if (setjmp(png_jmpbuf(w.png)) != 0) return;
  png_set_write_fn(w.png, &bytes, write_bytes, flush_nothing);
  png_set_IHDR(w.png, w.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(w.png, PNG_FILTER_TYPE_BASE, filters);
  png_set_compression_level(w.png, kLevel);
  png_set_compression_buffer_size(w.png, kChunkBytes);
  for (const PngText& t : texts) {
    png_text chunk{};
    chunk.compression = PNG_TEXT_COMPRESSION_NONE;
    chunk.key = const_cast<char*>(t.keyword.c_str());
    chunk.text = const_cast<char*>(t.text.c_str());
    chunk.text_length = t.text.size();
    chunks.push_back(chunk);
  }
  if (!chunks.empty()) png_set_text(w.png, w.info, chunks.data(), static_cast<int>(chunks.size()));
  png_write_info(w.png, w.info);
  const std::size_t stride = std::size_t(width) * 3;
  for (int y = 0; y < height; ++y) png_write_row(w.png, rgb.data() + stride * std::size_t(y));
  png_write_end(w.png, w.info);
}

PngBytes encode_with(int width, int height, std::span<const std::uint8_t> rgb,
                     std::span<const PngText> texts, int filters) {
  PngBytes out;
  Writer w;
  w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &out.problem, on_error, on_warning);
  if (w.png != nullptr) w.info = png_create_info_struct(w.png);
  if (w.png == nullptr || w.info == nullptr) {
    out.problem = "libpng could not start";
    return out;
  }
  std::vector<png_text> chunks;
  chunks.reserve(texts.size());
  encode(w, out.bytes, width, height, rgb, texts, chunks, filters);
  if (!out.problem.empty()) out.bytes.clear();
  return out;
}

}  // namespace

// libpng chooses a filter a row by its own measure of what compresses, but
// a map's many small regions of colour often compress better unfiltered:
// both are made, at once on two cores, and the smaller kept.
PngBytes encode_png(int width, int height, std::span<const std::uint8_t> rgb,
                    std::span<const PngText> texts) {
  if (width <= 0 || height <= 0 || rgb.size() != std::size_t(width) * height * 3) {
    return {{}, "the picture's pixels do not fill its size"};
  }
  PngBytes chosen;
  std::thread other([&] { chosen = encode_with(width, height, rgb, texts, PNG_ALL_FILTERS); });
  PngBytes plain = encode_with(width, height, rgb, texts, PNG_FILTER_NONE);
  other.join();
  if (!chosen.problem.empty()) return chosen;
  if (!plain.problem.empty()) return plain;
  return chosen.bytes.size() <= plain.bytes.size() ? std::move(chosen) : std::move(plain);
}

}  // namespace pelnoro::platform
