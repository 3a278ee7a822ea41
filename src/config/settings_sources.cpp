/*
 * Copies the values of two settings files into the process environment and records in origins_
 * which source won each name. load() has to come first: apply_user_file() relies on its record to
 * tell the names it may overwrite or unset from those that belong to a stronger source.
 */
#include "config/settings_sources.h"

#include "config/dotenv.h"
#include "config/settings_file.h"

#include <cstdlib>

namespace zorblax {
namespace fs = std::filesystem;

SettingsSources::SettingsSources(fs::path dotenv_file, fs::path user_file)
    : dotenv_file_(std::move(dotenv_file)), user_file_(std::move(user_file)) {}

void SettingsSources::load() {
    origins_.clear();
    const auto dotenv = read_settings_file(dotenv_file_);
    const auto user = read_settings_file(user_file_);
    // Has to run for both files before the first setenv below; afterwards getenv would also find
    // the values that came from the files.
    auto note = [this](const std::string& name, SettingOrigin from_file) {
        if (origins_.contains(name)) return;
        origins_[name] = std::getenv(name.c_str()) ? SettingOrigin::Environment : from_file;
    };
    for (const auto& [name, value] : dotenv) note(name, SettingOrigin::WorkingDirectoryFile);
    for (const auto& [name, value] : user) note(name, SettingOrigin::UserFile);
    // The last argument 0 keeps an existing value, so writing `.env` first is what lets it win
    // over the user file.
    for (const auto& [name, value] : dotenv) ::setenv(name.c_str(), value.c_str(), 0);
    for (const auto& [name, value] : user) ::setenv(name.c_str(), value.c_str(), 0);
}

void SettingsSources::apply_user_file() {
    const auto user = read_settings_file(user_file_);
    for (auto& [name, origin] : origins_) {
        if (origin == SettingOrigin::UserFile && !user.contains(name)) {
            ::unsetenv(name.c_str());
            origin = SettingOrigin::Unset;
        }
    }
    for (const auto& [name, value] : user) {
        auto [it, added] = origins_.try_emplace(name, SettingOrigin::Unset);
        // A name first seen now may still be set by the environment.
        if (added && std::getenv(name.c_str())) it->second = SettingOrigin::Environment;
        // Here the old value is normally still in the environment, so setenv must overwrite.
        if (it->second == SettingOrigin::Unset || it->second == SettingOrigin::UserFile) {
            ::setenv(name.c_str(), value.c_str(), 1);
            it->second = SettingOrigin::UserFile;
        }
    }
}

SettingOrigin SettingsSources::origin(const std::string& name) const {
    if (auto it = origins_.find(name); it != origins_.end()) return it->second;
    // Reached for names that neither file has set.
    return std::getenv(name.c_str()) ? SettingOrigin::Environment : SettingOrigin::Unset;
}

}  // namespace zorblax
