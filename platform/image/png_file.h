// PNG encoding of a Raster through libpng (8-bit RGB, no interlace).
#pragma once

#include <string>

#include "platform/image/raster.h"

namespace kuvo::platform {

// The PNG file bytes of the picture; false with error when libpng fails.
bool EncodePng(const Raster& picture, std::string& bytes, std::string& error);

}  // namespace kuvo::platform
