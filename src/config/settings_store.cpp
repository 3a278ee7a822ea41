#include "config/settings_store.h"

#include "config/settings_file.h"

#include <QCryptographicHash>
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

/** The checksum of a .env text, as the allowed-folders file keeps it. */
std::string checksum_of(const std::string& bytes) {
    return QCryptographicHash::hash(QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())),
                                    QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

/** A line of the allowed-folders file: the checksum of the .env text that was read
 *  and the file's full path. */
std::string allowed_line(const fs::path& dotenv, const std::string& checksum) {
    std::error_code ec;
    const fs::path full = fs::weakly_canonical(fs::absolute(dotenv, ec), ec);
    return checksum + " " + full.string();
}

std::vector<std::string> lines_of(const fs::path& file) {
    std::vector<std::string> lines;
    std::istringstream text(read_settings_text(file).bytes);
    for (std::string line; std::getline(text, line);) {
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

/** The path part of an allowed-folders line. */
std::string path_of(const std::string& line) {
    const auto space = line.find(' ');
    return space == std::string::npos ? std::string() : line.substr(space + 1);
}

}  // namespace

// The default folder is taken from user_file_, because the parameter has been moved from by then.
// This needs user_file_ to stay declared before allowed_folders_.
SettingsStore::SettingsStore(fs::path dotenv_file, fs::path user_file, fs::path allowed_folders, QObject* parent)
    : QObject(parent),
      dotenv_file_(std::move(dotenv_file)),
      user_file_(std::move(user_file)),
      allowed_folders_(allowed_folders.empty() ? user_file_.parent_path() / "allowed-folders"
                                               : std::move(allowed_folders)) {}

// Unset names are cached as nullopt too, so a variable changed later goes unnoticed until load()
// clears the cache. The returned reference survives further insertions, as map nodes don't move,
// but not that clearing.
const std::optional<std::string>& SettingsStore::environment(const std::string& name) const {
    auto it = environment_.find(name);
    if (it == environment_.end()) {
        const char* value = std::getenv(name.c_str());
        it = environment_.emplace(name, value ? std::optional<std::string>(value) : std::nullopt).first;
    }
    return it->second;
}

void SettingsStore::load() {
    environment_.clear();
    held_.clear();
    // The question about held hosts is decided on these very bytes: the file may change
    // while it is open.
    {
        const SettingsText text = read_settings_text(dotenv_file_);
        dotenv_checksum_ = checksum_of(text.bytes);
        dotenv_ = settings_values(text.bytes);
    }
    user_ = read_settings_file(user_file_);
    // A .env comes with whatever folder the app starts in, a downloaded one too: a
    // host it sets would receive the user's keys, so it waits for the user's consent.
    for (const auto& entry : settings_schema()) {
        if (entry.kind != SettingKind::Address) continue;
        const auto it = dotenv_.find(entry.name);
        if (it == dotenv_.end() || it->second.empty() || environment(entry.name)) continue;
        if (without_trailing_slash(it->second) == entry.default_value) continue;
        held_.emplace_back(entry.name, it->second);
    }
    if (!held_.empty()) {
        const std::string allowed = allowed_line(dotenv_file_, dotenv_checksum_);
        const auto lines = lines_of(allowed_folders_);
        if (std::find(lines.begin(), lines.end(), allowed) != lines.end()) held_.clear();
    }
    for (const auto& [name, value] : held_) dotenv_.erase(name);
    emit changed();
}

void SettingsStore::allow_held_hosts() {
    if (held_.empty()) return;
    // The checksum is that of the text the user was shown, not of the file as it is now:
    // a file rewritten while the question was open does not match and is asked about again.
    {
        const std::string allowed = allowed_line(dotenv_file_, dotenv_checksum_);
        std::vector<std::string> lines = lines_of(allowed_folders_);
        const std::string path = path_of(allowed);
        std::erase_if(lines, [&](const std::string& line) { return path_of(line) == path; });
        lines.push_back(allowed);
        std::error_code ec;
        if (!fs::is_directory(allowed_folders_.parent_path(), ec)) {
            fs::create_directories(allowed_folders_.parent_path().parent_path(), ec);
            ::mkdir(allowed_folders_.parent_path().c_str(), S_IRWXU);
        }
        QSaveFile out(QString::fromStdString(allowed_folders_.string()));
        if (out.open(QIODevice::WriteOnly)) {
            for (const auto& line : lines) out.write((line + "\n").c_str());
            out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            out.commit();
        }
    }
    for (const auto& [name, value] : held_) dotenv_[name] = value;
    held_.clear();
    emit changed();
}

void SettingsStore::apply_user_file() {
    user_ = read_settings_file(user_file_);
    emit changed();
}

void SettingsStore::apply_keyring(const std::map<std::string, std::string>& values) {
    keyring_ = values;
    emit changed();
}

// The order of these tests must stay the same as in value(), or the reported source would not be
// the one that supplied the value.
SettingOrigin SettingsStore::origin(const std::string& name) const {
    if (environment(name)) return SettingOrigin::Environment;
    if (dotenv_.contains(name)) return SettingOrigin::WorkingDirectoryFile;
    if (user_.contains(name)) return SettingOrigin::UserFile;
    if (keyring_.contains(name)) return SettingOrigin::Keyring;
    return SettingOrigin::Unset;
}

std::string SettingsStore::value(const std::string& name) const {
    // Tests whether the variable is set, not whether it has text: a variable set to nothing still
    // wins and gives an empty string.
    if (const auto& from_environment = environment(name)) return *from_environment;
    for (const auto* source : {&dotenv_, &user_, &keyring_}) {
        if (auto it = source->find(name); it != source->end()) return it->second;
    }
    return {};
}

std::map<std::string, std::string> SettingsStore::values() const {
    std::set<std::string> names;
    // The environment can only be asked name by name, so the schema supplies the names to try; a
    // variable outside it shows up only if a file or the keyring has the name too.
    for (const auto& entry : settings_schema()) names.insert(entry.name);
    for (const auto* source : {&dotenv_, &user_, &keyring_}) {
        for (const auto& [name, value] : *source) names.insert(name);
    }
    std::map<std::string, std::string> resolved;
    for (const auto& name : names) {
        // Asking for the origin keeps a name that is set to an empty value and leaves out one that
        // is not set at all.
        if (origin(name) != SettingOrigin::Unset) resolved[name] = value(name);
    }
    return resolved;
}

ServiceSettings SettingsStore::snapshot() const { return ServiceSettings::from_values(values()); }

}  // namespace zorblax
