/*
 * Writes the pixels row by row through libpng, after checking their count against the picture
 * size. Failures return false with a message in error, and both the libpng structures and the file
 * are released on the way out.
 */
#include "machine/png_writer.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tethrasim {

bool write_png(const std::string& path, const std::vector<uint32_t>& pixels, int width, int height,
               std::string& error) {
  if (pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) {
    error = "screenshot: pixel count does not match the picture size";
    return false;
  }
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // Allocated before setjmp, so a longjmp out of libpng does not skip its destructor.
  std::vector<png_byte> row(static_cast<size_t>(width) * 3);
  bool ok = false;
  // libpng reports errors by jumping back here with a nonzero value, which skips the block and
  // leaves ok false.
  if (png && info && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        uint32_t p = pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
        // 0x112233 becomes the bytes 11, 22, 33; the top byte is dropped.
        row[x * 3 + 0] = static_cast<png_byte>(p >> 16);
        row[x * 3 + 1] = static_cast<png_byte>(p >> 8);
        row[x * 3 + 2] = static_cast<png_byte>(p);
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    ok = true;
  }
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  // fclose comes first so that it runs even after a failure; it also reveals errors in flushing
  // buffered data.
  ok = (std::fclose(f) == 0) && ok;
  if (!ok) error = path + ": cannot write the PNG";
  return ok;
}

}  // namespace tethrasim
