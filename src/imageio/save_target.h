#pragma once

#include "imageio/image.h"

#include <chrono>
#include <filesystem>
#include <string>

namespace zorblax {

/** Where and how Save Image writes the image the user chose a path for: JPEG
 *  when the path ends in ".jpg" or ".jpeg" (any case), otherwise PNG, with
 *  ".png" appended to any other ending. */
struct SaveTarget {
    std::filesystem::path path;
    ImageFileFormat format = ImageFileFormat::Png;
    /** ".png" was appended: the user never saw this name in the save dialog. */
    bool png_appended = false;
};

/** The target for a path as the save dialog returned it (UTF-8). A file name
 *  without any ending, chosen with the JPEG filter (`filter` JPEG), gets ".jpg";
 *  `png_appended` then tells the same: the user never saw the name. */
SaveTarget save_target_for(const std::string& chosen_path, ImageFileFormat filter = ImageFileFormat::Png);

/** The name the save dialog suggests: "ai_generated_image_{%Y%m%d_%H%M%S}.png", local time. */
std::string suggested_save_name(std::chrono::system_clock::time_point now);

}  // namespace zorblax
