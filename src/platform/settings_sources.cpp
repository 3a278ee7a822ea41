/*
 * Merges settings from the environment, the working folder's .env, the user's file and the keyring
 * into the process environment, and records where each name came from. load comes first; it holds
 * back service hosts from an unapproved .env until allow_held_hosts. The apply methods later
 * refresh the user file's and keyring's values, using origins_ to leave stronger sources alone.
 * Precedence runs from environment through .env and user file to keyring.
 */
#include "platform/settings_sources.h"

#include "platform/dotenv.h"
#include "platform/service_hosts.h"
#include "platform/settings_file.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSaveFile>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <set>
#include <sstream>

namespace zorblax {
namespace fs = std::filesystem;
namespace {

/** A line of the allowed-folders file for this version of the .env file: its
 *  checksum and its full path; empty when the file cannot be read. */
std::string allowed_line(const fs::path& dotenv) {
    QFile file(QString::fromStdString(dotenv.string()));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file)) return {};
    std::error_code ec;
    const fs::path full = fs::weakly_canonical(fs::absolute(dotenv, ec), ec);
    return hash.result().toHex().toStdString() + " " + full.string();
}

// A file that cannot be opened gives an empty list, the same as nothing allowed yet.
std::vector<std::string> lines_of(const fs::path& file) {
    QFile in(QString::fromStdString(file.string()));
    std::vector<std::string> lines;
    if (!in.open(QIODevice::ReadOnly)) return lines;
    std::istringstream text(in.readAll().toStdString());
    for (std::string line; std::getline(text, line);) {
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

/** The path part of an allowed-folders line. */
std::string path_of(const std::string& line) {
    // The hexadecimal checksum has no spaces, so the first space ends it and spaces in the path
    // survive: "ab12 /home/my app/.env" gives "/home/my app/.env".
    const auto space = line.find(' ');
    return space == std::string::npos ? std::string() : line.substr(space + 1);
}

}  // namespace

const std::vector<std::string>& secret_setting_names() {
    static const std::vector<std::string> names{"GEMINI_API_KEY", "OPENAI_API_KEY", "HUGGINGFACE_API_TOKEN"};
    return names;
}

bool is_secret_setting(const std::string& name) {
    const auto& names = secret_setting_names();
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The default folder is taken from the member user_file_, as the parameter has been moved from;
// the class must therefore declare user_file_ before allowed_folders_.
SettingsSources::SettingsSources(fs::path dotenv_file, fs::path user_file, fs::path allowed_folders)
    : dotenv_file_(std::move(dotenv_file)),
      user_file_(std::move(user_file)),
      allowed_folders_(allowed_folders.empty() ? user_file_.parent_path() / "allowed-folders"
                                               : std::move(allowed_folders)) {}

void SettingsSources::load() {
    origins_.clear();
    held_.clear();
    const auto dotenv = read_settings_file(dotenv_file_);
    const auto user = read_settings_file(user_file_);
    // A .env comes with whatever folder the app starts in, a downloaded one too: a
    // host it sets would receive the user's keys, so it waits for the user's consent.
    std::set<std::string> held_names;
    for (const auto& host : service_host_settings()) {
        const auto it = dotenv.find(host.name);
        // A host already in the environment needs no consent, because the .env value could not
        // replace it below.
        if (it == dotenv.end() || it->second.empty() || std::getenv(host.name)) continue;
        // Naming the public host, with or without a trailing slash, changes nothing about where
        // keys go.
        if (without_trailing_slash(it->second) == host.public_url) continue;
        held_.emplace_back(host.name, it->second);
        held_names.insert(host.name);
    }
    if (!held_.empty()) {
        const std::string allowed = allowed_line(dotenv_file_);
        const auto lines = lines_of(allowed_folders_);
        // One matching line releases all held hosts together, as it stands for the whole file.
        if (!allowed.empty() && std::find(lines.begin(), lines.end(), allowed) != lines.end()) {
            held_.clear();
            held_names.clear();
        }
    }
    // The first source to note a name keeps it, so .env goes before the user file. This must
    // finish before the setenv calls, after which getenv could not tell the environment's own
    // values from the files'.
    auto note = [this](const std::string& name, SettingOrigin from_file) {
        if (origins_.contains(name)) return;
        origins_[name] = std::getenv(name.c_str()) ? SettingOrigin::Environment : from_file;
    };
    for (const auto& [name, value] : dotenv) {
        if (!held_names.contains(name)) note(name, SettingOrigin::WorkingDirectoryFile);
    }
    for (const auto& [name, value] : user) note(name, SettingOrigin::UserFile);
    // With overwrite 0, setenv keeps what is there, so the order of the two loops gives .env
    // precedence over the user file. A held host is skipped here, and the user file's value for
    // it, if present, applies meanwhile.
    for (const auto& [name, value] : dotenv) {
        if (!held_names.contains(name)) ::setenv(name.c_str(), value.c_str(), 0);
    }
    for (const auto& [name, value] : user) ::setenv(name.c_str(), value.c_str(), 0);
}

// Records consent for the current .env and applies the held hosts at once. If the record cannot be
// saved, they still apply for this run, and the next load holds them again.
void SettingsSources::allow_held_hosts() {
    if (held_.empty()) return;
    // Remembered first, so the line names the file as it was when the user agreed.
    if (const std::string allowed = allowed_line(dotenv_file_); !allowed.empty()) {
        std::vector<std::string> lines = lines_of(allowed_folders_);
        const std::string path = path_of(allowed);
        // Lines for older versions of the same file go, leaving one line per path.
        std::erase_if(lines, [&](const std::string& line) { return path_of(line) == path; });
        lines.push_back(allowed);
        std::error_code ec;
        if (!fs::is_directory(allowed_folders_.parent_path(), ec)) {
            // The parents get default permissions; the last folder is then made separately for the
            // owner alone.
            fs::create_directories(allowed_folders_.parent_path().parent_path(), ec);
            ::mkdir(allowed_folders_.parent_path().c_str(), S_IRWXU);
        }
        QSaveFile out(QString::fromStdString(allowed_folders_.string()));
        if (out.open(QIODevice::WriteOnly)) {
            for (const auto& line : lines) out.write((line + "\n").c_str());
            // Set before commit, so the file is already private to the owner when it takes its
            // final name.
            out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            out.commit();
        }
    }
    for (const auto& [name, value] : held_) {
        ::setenv(name.c_str(), value.c_str(), 1);  // wins over the user file, as .env does
        origins_[name] = SettingOrigin::WorkingDirectoryFile;
    }
    held_.clear();
}

// Brings the environment in line with the user file after it has changed. Names owned by the
// environment or .env stay as they are.
void SettingsSources::apply_user_file() {
    const auto user = read_settings_file(user_file_);
    for (auto& [name, origin] : origins_) {
        // A name dropped from the file is unset here and marked Unset, which lets the keyring
        // claim it at the end.
        if (origin == SettingOrigin::UserFile && !user.contains(name)) {
            ::unsetenv(name.c_str());
            origin = SettingOrigin::Unset;
        }
    }
    for (const auto& [name, value] : user) {
        auto [it, added] = origins_.try_emplace(name, SettingOrigin::Unset);
        // A name first seen now may still be set by the environment.
        if (added && std::getenv(name.c_str())) it->second = SettingOrigin::Environment;
        // The file replaces a keyring value: a key stored in both has the origin UserFile.
        if (it->second == SettingOrigin::Unset || it->second == SettingOrigin::UserFile ||
            it->second == SettingOrigin::Keyring) {
            ::setenv(name.c_str(), value.c_str(), 1);
            it->second = SettingOrigin::UserFile;
        }
    }
    apply_keyring(keyring_);  // a name the file gave up may be in the keyring
}

void SettingsSources::apply_keyring(const std::map<std::string, std::string>& values) {
    // apply_user_file passes keyring_ itself, which makes this a harmless self-assignment. The
    // loops read the member, so both callers work alike.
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
        // The keyring is the weakest source and fills names that are unset or already its own.
        if (it->second == SettingOrigin::Unset || it->second == SettingOrigin::Keyring) {
            ::setenv(name.c_str(), value.c_str(), 1);
            it->second = SettingOrigin::Keyring;
        }
    }
}

// A name that no source has mentioned is looked up in the environment directly, without being
// recorded.
SettingOrigin SettingsSources::origin(const std::string& name) const {
    if (auto it = origins_.find(name); it != origins_.end()) return it->second;
    return std::getenv(name.c_str()) ? SettingOrigin::Environment : SettingOrigin::Unset;
}

}  // namespace zorblax
