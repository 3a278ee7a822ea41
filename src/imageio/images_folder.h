#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace zorblax {

/** What decides where auto-saved images go. */
struct ImagesFolderChoice {
    std::optional<std::filesystem::path> command_line;  ///< --images-dir, for this run only
    std::string configured;                             ///< ZORBLAX_IMAGES_DIR (Settings)
    std::filesystem::path working_dir;
    std::filesystem::path home;
    std::filesystem::path pictures;                     ///< the user's Pictures folder
};

/** The folder for auto-saved images: --images-dir, else the folder set in Settings,
 *  else a "Zorblax Me" folder in Pictures when the app was started in the home folder
 *  (as desktop menus start programs), else the working directory as before. A relative
 *  folder is taken from the working directory. */
std::filesystem::path choose_images_folder(const ImagesFolderChoice& choice);

/** The choice for this process: `configured` is the ZORBLAX_IMAGES_DIR setting, the
 *  Pictures folder comes from the desktop's settings. */
ImagesFolderChoice images_folder_choice(std::optional<std::filesystem::path> command_line,
                                        std::string configured);

/** Makes the folder when it is missing and checks that a file can be created in it.
 *  Empty when images can be saved there, else a sentence saying why not. */
std::string prepare_images_folder(const std::filesystem::path& folder);

}  // namespace zorblax
