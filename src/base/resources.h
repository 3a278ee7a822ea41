#pragma once

#include <filesystem>
#include <string>

namespace zorblax {

/** The absolute path of a resource file such as "images/icon.ico": under the
 *  installed data directory when the program runs from an installed package,
 *  otherwise under the working directory's "resources" folder (a source checkout),
 *  otherwise under the working directory itself. */
std::filesystem::path resource_path(const std::string& relative);

}  // namespace zorblax
