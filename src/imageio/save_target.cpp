/*
 * Decides the path and format an image is saved under from the ending of the chosen path, and
 * builds a time-stamped default name. A bare name under the JPEG filter is handled first, since
 * the later checks would give it ".png".
 */
#include "imageio/save_target.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>

namespace zorblax {

namespace {

// The suffix must be passed in lower case, as just the text is folded. The size check keeps the
// backward comparison inside the text.
bool ends_with_ignoring_case(const std::string& text, const std::string& lower_suffix) {
    if (text.size() < lower_suffix.size()) return false;
    return std::equal(lower_suffix.rbegin(), lower_suffix.rend(), text.rbegin(),
                      [](char s, char t) { return s == std::tolower(static_cast<unsigned char>(t)); });
}

}  // namespace

SaveTarget save_target_for(const std::string& chosen_path, ImageFileFormat filter) {
    SaveTarget target;
    const std::string name = std::filesystem::path(chosen_path).filename().string();
    // Looks for a dot in the file name alone, so "pics.v2/cat" still becomes "pics.v2/cat.jpg".
    if (filter == ImageFileFormat::Jpeg && !name.empty() && name.find('.') == std::string::npos) {
        target.path = chosen_path + ".jpg";
        target.format = ImageFileFormat::Jpeg;
        target.png_appended = true;
        return target;
    }
    if (ends_with_ignoring_case(chosen_path, ".jpg") || ends_with_ignoring_case(chosen_path, ".jpeg")) {
        target.path = chosen_path;
        target.format = ImageFileFormat::Jpeg;
        return target;
    }
    // "cat.PNG" stays as it is, "cat.webp" becomes "cat.webp.png".
    target.png_appended = !ends_with_ignoring_case(chosen_path, ".png");
    target.path = target.png_appended ? chosen_path + ".png" : chosen_path;
    return target;
}

std::string suggested_save_name(std::chrono::system_clock::time_point now) {
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);
    return std::string("ai_generated_image_") + stamp + ".png";
}

}  // namespace zorblax
