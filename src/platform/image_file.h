#pragma once

#include "platform/image.h"

#include <QImage>

#include <filesystem>
#include <string>
#include <string_view>

namespace zorblax {

/** The whole image file in memory: PNG in the image's own mode, or JPEG with quality
 *  95 from the RGB conversion. Throws ImageError. */
std::string encode_image(const QImage& image, ImageFileFormat format);

/** Writes the bytes through a temporary file beside the target, renamed into place
 *  on success, so a half-written file never carries the target name. Throws ImageError. */
void write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace zorblax
