#include "platform/settings_sources.h"

#include "platform/dotenv.h"
#include "platform/settings_file.h"

#include <algorithm>
#include <cstdlib>

namespace zorblax {
namespace fs = std::filesystem;

const std::vector<std::string>& secret_setting_names() {
    static const std::vector<std::string> names{"GEMINI_API_KEY", "OPENAI_API_KEY", "HUGGINGFACE_API_TOKEN"};
    return names;
}

bool is_secret_setting(const std::string& name) {
    const auto& names = secret_setting_names();
    return std::find(names.begin(), names.end(), name) != names.end();
}

SettingsSources::SettingsSources(fs::path dotenv_file, fs::path user_file)
    : dotenv_file_(std::move(dotenv_file)), user_file_(std::move(user_file)) {}

void SettingsSources::load() {
    origins_.clear();
    const auto dotenv = read_settings_file(dotenv_file_);
    const auto user = read_settings_file(user_file_);
    auto note = [this](const std::string& name, SettingOrigin from_file) {
        if (origins_.contains(name)) return;
        origins_[name] = std::getenv(name.c_str()) ? SettingOrigin::Environment : from_file;
    };
    for (const auto& [name, value] : dotenv) note(name, SettingOrigin::WorkingDirectoryFile);
    for (const auto& [name, value] : user) note(name, SettingOrigin::UserFile);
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
        if (it->second == SettingOrigin::Unset || it->second == SettingOrigin::UserFile ||
            it->second == SettingOrigin::Keyring) {
            ::setenv(name.c_str(), value.c_str(), 1);
            it->second = SettingOrigin::UserFile;
        }
    }
    apply_keyring(keyring_);  // a name the file gave up may be in the keyring
}

void SettingsSources::apply_keyring(const std::map<std::string, std::string>& values) {
    keyring_ = values;
    for (auto& [name, origin] : origins_) {
        if (origin == SettingOrigin::Keyring && !keyring_.contains(name)) {
            ::unsetenv(name.c_str());
            origin = SettingOrigin::Unset;
        }
    }
    for (const auto& [name, value] : keyring_) {
        auto [it, added] = origins_.try_emplace(name, SettingOrigin::Unset);
        if (added && std::getenv(name.c_str())) it->second = SettingOrigin::Environment;
        if (it->second == SettingOrigin::Unset || it->second == SettingOrigin::Keyring) {
            ::setenv(name.c_str(), value.c_str(), 1);
            it->second = SettingOrigin::Keyring;
        }
    }
}

SettingOrigin SettingsSources::origin(const std::string& name) const {
    if (auto it = origins_.find(name); it != origins_.end()) return it->second;
    return std::getenv(name.c_str()) ? SettingOrigin::Environment : SettingOrigin::Unset;
}

}  // namespace zorblax
