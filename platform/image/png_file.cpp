// libpng writing into memory, with its errors turned into return values.
#include "platform/image/png_file.h"

#include <png.h>

#include <csetjmp>

namespace kuvo::platform {
namespace {

// Encodes a picture row by row into the caller's string. One Sink on EncodePng's stack is both
// libpng's error pointer and its write pointer: Append adds the output to the string through it,
// and OnError stores the message there and jumps back into EncodePng.
struct Sink {
  std::string* Bytes;
  std::string Error;
};

void Append(png_structp png, png_bytep data, png_size_t size) {
  auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
  sink->Bytes->append(reinterpret_cast<const char*>(data), size);
}

void NoFlush(png_structp) {}

// libpng requires that an error handler does not return, so the jump comes last, once the message
// is kept.
void OnError(png_structp png, png_const_charp message) {
  auto* sink = static_cast<Sink*>(png_get_error_ptr(png));
  sink->Error = message;
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

}  // namespace

bool EncodePng(const Raster& picture, std::string& bytes, std::string& error) {
  bytes.clear();
  Sink sink{&bytes, {}};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, OnError, OnWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    // Also reached when only the info struct could not be made; png must then still be freed.
    png_destroy_write_struct(&png, nullptr);
    error = "cannot start the PNG encoder";
    return false;
  }
  // libpng reports its errors by jumping back here; nothing with a destructor lives between.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    error = "PNG encoding failed: " + sink.Error;
    return false;
  }
  png_set_write_fn(png, &sink, Append, NoFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture.Width()),
               static_cast<png_uint_32>(picture.Height()), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const uint8_t* row = picture.Pixels().data();
  // Three bytes a pixel without padding: a picture 100 wide moves on by 300 bytes a row.
  const size_t stride = static_cast<size_t>(picture.Width()) * 3;
  for (int y = 0; y < picture.Height(); ++y, row += stride) {
    png_write_row(png, const_cast<png_bytep>(row));
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace kuvo::platform
