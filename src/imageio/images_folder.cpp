/*
 * Settles which folder images are saved to and tests that it can be written. images_folder_choice
 * gathers the candidates, choose_images_folder ranks them without creating anything, and
 * prepare_images_folder makes the chosen folder and tries a file in it.
 */
#include "imageio/images_folder.h"

#include "config/environment.h"

#include <QStandardPaths>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace zorblax {
namespace fs = std::filesystem;

fs::path choose_images_folder(const ImagesFolderChoice& choice) {
    auto from_working_dir = [&](const fs::path& folder) {
        return folder.is_absolute() ? folder : choice.working_dir / folder;
    };
    if (choice.command_line && !choice.command_line->empty()) return from_working_dir(*choice.command_line);
    if (!choice.configured.empty()) return from_working_dir(choice.configured);
    std::error_code ec;
    // equivalent() compares the directories themselves, so a symlink to the home folder counts as
    // home. With an error code a failed lookup gives false instead of throwing, and the working
    // directory is used.
    const bool started_at_home = !choice.home.empty() && fs::equivalent(choice.working_dir, choice.home, ec);
    if (started_at_home && !choice.pictures.empty()) return choice.pictures / "Zorblax Me";
    return choice.working_dir;
}

ImagesFolderChoice images_folder_choice(std::optional<fs::path> command_line, std::string configured) {
    ImagesFolderChoice choice;
    choice.command_line = std::move(command_line);
    choice.configured = std::move(configured);
    std::error_code ec;
    // On failure this leaves an empty path instead of throwing.
    choice.working_dir = fs::current_path(ec);
    choice.home = env_value("HOME");
    choice.pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation).toStdString();
    if (choice.pictures == choice.home) choice.pictures = choice.home / "Pictures";  // no Pictures entry known
    return choice;
}

std::string prepare_images_folder(const fs::path& folder) {
    const std::string start = "Images cannot be saved to " + folder.string() + ": ";
    std::error_code ec;
    if (!fs::exists(folder, ec)) {
        fs::create_directories(folder, ec);
        if (ec) return start + "the folder cannot be made (" + ec.message() + ").";
    }
    if (!fs::is_directory(folder, ec)) return start + "it is not a folder.";
    // Creating a file is the only test that also sees read-only mounts and ACLs.
    std::string pattern = (folder / ".zorblax-write-test.XXXXXX").string();
    // mkstemp writes the generated name over the X's, so it needs a writable, null-terminated
    // buffer; unlink then removes the file by that same name.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return start + std::strerror(errno) + ".";
    ::close(fd);
    ::unlink(name.data());
    return {};
}

}  // namespace zorblax
