/*
 * Finds a resource by trying the installed, working and configured directories in turn.
 */
#include "base/resources.h"

#include <QCoreApplication>

namespace zorblax {
namespace fs = std::filesystem;

fs::path resource_path(const std::string& relative) {
    std::error_code ec;
    if (QCoreApplication::instance()) {
        const fs::path exe_dir = QCoreApplication::applicationDirPath().toStdString();
        const fs::path installed = exe_dir / ".." / "share" / "zorblax";
        // Once this directory exists it settles the answer, even for a missing file, which
        // weakly_canonical accepts.
        if (fs::is_directory(installed, ec)) return fs::weakly_canonical(installed / relative, ec);
    }
    const fs::path configured = ZORBLAX_DATA_DIR;
    const fs::path cwd = fs::absolute(fs::current_path(ec), ec);
    if (fs::exists(cwd / "resources" / relative, ec)) return cwd / "resources" / relative;
    if (fs::exists(configured / relative, ec)) return configured / relative;
    // Reached when neither candidate exists, so the returned path may name nothing.
    return cwd / relative;
}

}  // namespace zorblax
