// SPDX-License-Identifier: GPL-2.0-only
// png_file.cpp - indexed PNG files through libpng.
#include "png_file.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>

#include "palette.h"

namespace {

// libpng reports an error by calling this and expects it not to return: the message is kept and
// the write jumps back to the setjmp in the function that started it.
struct LibpngErrors {
  std::string message;
};

void onLibpngError(png_structp png, png_const_charp message) {
  auto* errors = static_cast<LibpngErrors*>(png_get_error_ptr(png));
  errors->message = message;
  png_longjmp(png, 1);
}

void onLibpngWarning(png_structp, png_const_charp) {}

// The libpng calls of one write, kept apart so that the longjmp crosses no C++ object with a
// destructor. Returns false when libpng reported an error.
bool writeWithLibpng(png_structp png, png_infop info, std::FILE* out, const PngPicture& picture,
                     png_colorp colours, png_textp texts, int textCount) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, out);
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width),
               static_cast<png_uint_32>(picture.height), 4, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, colours, 16);
  if (textCount > 0) png_set_text(png, info, texts, textCount);
  png_write_info(png, info);
  // One palette index per byte in, two per byte in the file.
  png_set_packing(png);
  for (int r = 0; r < picture.height; ++r)
    png_write_row(png, picture.pixels + static_cast<std::size_t>(r) * picture.width);
  png_write_end(png, info);
  return true;
}

}  // namespace

bool writePng(std::FILE* out, const PngPicture& picture, std::string& error) {
  LibpngErrors errors;
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &errors, onLibpngError, onLibpngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    error = "out of memory";
    return false;
  }
  png_color colours[16];
  for (int i = 0; i < 16; ++i)
    colours[i] = {static_cast<png_byte>(PALETTE[i] >> 16),
                  static_cast<png_byte>((PALETTE[i] >> 8) & 0xFF),
                  static_cast<png_byte>(PALETTE[i] & 0xFF)};
  std::vector<png_text> texts(picture.text.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    texts[i] = {};
    texts[i].compression = PNG_TEXT_COMPRESSION_NONE;
    texts[i].key = const_cast<char*>(picture.text[i].first.c_str());
    texts[i].text = const_cast<char*>(picture.text[i].second.c_str());
    texts[i].text_length = picture.text[i].second.size();
  }
  bool ok = writeWithLibpng(png, info, out, picture, colours, texts.data(),
                            static_cast<int>(texts.size()));
  png_destroy_write_struct(&png, &info);
  if (!ok) {
    // libpng says "Write Error" for a short fwrite; errno tells why.
    error = errno != 0 ? std::strerror(errno) : errors.message;
    return false;
  }
  if (std::fflush(out) != 0 || std::ferror(out)) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

bool savePng(const std::string& path, const PngPicture& picture, std::string& error) {
  errno = 0;
  if (path == "-") {
    if (writePng(stdout, picture, error)) return true;
    error = "standard output: " + error;
    return false;
  }
  // The temporary file goes beside the target, so that the rename stays within one file system.
  std::string temporary = path + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  // mkstemp makes the file private; a picture gets the mode of any new file.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  std::FILE* out = fdopen(fd, "wb");
  if (!out) {
    error = path + ": " + std::strerror(errno);
    close(fd);
    unlink(temporary.c_str());
    return false;
  }
  errno = 0;
  bool ok = writePng(out, picture, error);
  if (ok && fsync(fileno(out)) != 0) {
    error = std::strerror(errno);
    ok = false;
  }
  if (std::fclose(out) != 0 && ok) {
    error = std::strerror(errno);
    ok = false;
  }
  if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) {
    error = std::strerror(errno);
    ok = false;
  }
  if (!ok) {
    unlink(temporary.c_str());
    error = path + ": " + error;
  }
  return ok;
}

namespace {

bool readWithLibpng(png_structp png, png_infop info, std::FILE* in, DecodedPng& decoded) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, in);
  png_read_info(png, info);
  decoded.width = static_cast<int>(png_get_image_width(png, info));
  decoded.height = static_cast<int>(png_get_image_height(png, info));
  decoded.bitDepth = png_get_bit_depth(png, info);
  const int type = png_get_color_type(png, info);
  if (type != PNG_COLOR_TYPE_PALETTE && type != PNG_COLOR_TYPE_GRAY) png_error(png, "not indexed");
  if (decoded.bitDepth < 8) png_set_packing(png);
  png_colorp colours = nullptr;
  int count = 0;
  if (png_get_PLTE(png, info, &colours, &count) != 0)
    for (int i = 0; i < count; ++i)
      decoded.palette.push_back(std::uint32_t{colours[i].red} << 16 |
                                std::uint32_t{colours[i].green} << 8 | colours[i].blue);
  png_read_update_info(png, info);
  decoded.pixels.resize(static_cast<std::size_t>(decoded.width) * decoded.height);
  for (int r = 0; r < decoded.height; ++r)
    png_read_row(png, decoded.pixels.data() + static_cast<std::size_t>(r) * decoded.width, nullptr);
  png_read_end(png, info);
  png_textp texts = nullptr;
  const int textCount = png_get_text(png, info, &texts, nullptr);
  for (int i = 0; i < textCount; ++i)
    decoded.text.emplace_back(texts[i].key, std::string(texts[i].text, texts[i].text_length));
  return true;
}

}  // namespace

bool readPng(const std::string& path, DecodedPng& decoded, std::string& error) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  LibpngErrors errors;
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, &errors, onLibpngError, onLibpngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = info && readWithLibpng(png, info, in, decoded);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(in);
  if (!ok) error = path + ": " + (errors.message.empty() ? "out of memory" : errors.message);
  return ok;
}
