/*
 * Resolves the app's settings from the environment, `.env` and the user file into one immutable
 * snapshot. load() reads both files, works out which `.env` addresses must wait for consent, picks
 * a winner for each name, swaps the snapshot in and emits changed(). allow_held_hosts() records
 * consent as a checksum-and-path line and then runs load() again, so the addresses take effect by
 * the same route. The mutex guards only the snapshot pointer; held_ and allowed_now_ are used
 * without it and so belong to the thread that loads.
 */
#include "platform/settings_store.h"

#include "platform/settings_file.h"
#include "platform/settings_schema.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSaveFile>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace zorblax {
namespace fs = std::filesystem;
namespace {

/** A line of the allowed-folders file for this version of the .env file: its
 *  checksum and its full path; empty when the file cannot be read. */
std::string allowed_line(const fs::path& dotenv) {
    // The checksum ties consent to the file's bytes and the path ties it to the folder: an edited
    // file, or the same file elsewhere, gives another line and has to be allowed again.
    QFile file(QString::fromStdString(dotenv.string()));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file)) return {};
    std::error_code ec;
    const fs::path full = fs::weakly_canonical(fs::absolute(dotenv, ec), ec);
    return hash.result().toHex().toStdString() + " " + full.string();
}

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
    // Splits at the first space, which ends the checksum since hex digits hold none, so a path
    // with spaces stays whole: `ab12 /a b/.env` gives `/a b/.env`.
    const auto space = line.find(' ');
    return space == std::string::npos ? std::string() : line.substr(space + 1);
}

}  // namespace

std::string SettingsSnapshot::value(const std::string& name) const {
    const auto it = entries_.find(name);
    return it == entries_.end() ? std::string() : it->second.value;
}

SettingOrigin SettingsSnapshot::origin(const std::string& name) const {
    const auto it = entries_.find(name);
    return it == entries_.end() ? SettingOrigin::Unset : it->second.origin;
}

std::map<std::string, std::string> SettingsSnapshot::values() const {
    std::map<std::string, std::string> values;
    for (const auto& [name, entry] : entries_) values[name] = entry.value;
    return values;
}

// user_file_ must be initialised before allowed_folders_, whose default is built from it. The
// snapshot starts empty rather than null, so value() works before the first load().
SettingsStore::SettingsStore(fs::path dotenv_file, fs::path user_file, fs::path allowed_folders, QObject* parent)
    : QObject(parent),
      dotenv_file_(std::move(dotenv_file)),
      user_file_(std::move(user_file)),
      allowed_folders_(allowed_folders.empty() ? user_file_.parent_path() / "allowed-folders"
                                               : std::move(allowed_folders)),
      snapshot_(std::make_shared<SettingsSnapshot>()) {}

void SettingsStore::load() {
    const auto dotenv = read_settings_file(dotenv_file_);
    const auto user = read_settings_file(user_file_);
    held_.clear();
    for (const auto& spec : settings_schema()) {
        if (spec.kind != SettingKind::Address) continue;
        const auto it = dotenv.find(spec.name);
        // An address the environment sets, even to nothing, is not held, since the `.env` value
        // would lose anyway.
        if (it == dotenv.end() || it->second.empty() || std::getenv(spec.name)) continue;
        if (without_trailing_slash(it->second) == spec.default_value) continue;
        held_.emplace_back(spec.name, it->second);
    }
    if (!held_.empty() && allowed(allowed_line(dotenv_file_))) held_.clear();

    std::set<std::string> names;
    for (const auto& spec : settings_schema()) names.insert(spec.name);
    for (const auto& [name, value] : dotenv) names.insert(name);
    for (const auto& [name, value] : user) names.insert(name);
    std::map<std::string, SettingsSnapshot::Entry> entries;
    for (const auto& name : names) {
        // Set in the environment wins even when empty, as a shell's `NAME=` means.
        if (const char* from_environment = std::getenv(name.c_str())) {
            entries[name] = {from_environment, SettingOrigin::Environment};
            continue;
        }
        // A held name falls through to the user file; with no value there it gets no entry and
        // reads as Unset.
        const bool held = std::any_of(held_.begin(), held_.end(), [&](const auto& h) { return h.first == name; });
        if (auto it = dotenv.find(name); it != dotenv.end() && !held) {
            entries[name] = {it->second, SettingOrigin::WorkingDirectoryFile};
        } else if (auto mine = user.find(name); mine != user.end()) {
            entries[name] = {mine->second, SettingOrigin::UserFile};
        }
    }
    {
        // The lock covers just the swap and is released before changed(): a directly connected
        // slot that calls snapshot() would otherwise block on a mutex its own thread holds.
        // Workers keep the old snapshot alive through their pointers.
        std::lock_guard lock(mutex_);
        snapshot_ = std::make_shared<SettingsSnapshot>(std::move(entries));
    }
    emit changed();
}

std::shared_ptr<const SettingsSnapshot> SettingsStore::snapshot() const {
    std::lock_guard lock(mutex_);
    return snapshot_;
}

bool SettingsStore::allowed(const std::string& line) const {
    if (line.empty()) return false;
    if (allowed_now_.contains(line)) return true;
    const auto lines = lines_of(allowed_folders_);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

void SettingsStore::allow_held_hosts() {
    if (held_.empty()) return;
    if (const std::string line = allowed_line(dotenv_file_); !line.empty()) {
        // Noted before writing, so the load() below accepts the addresses even if the list cannot
        // be saved.
        allowed_now_.insert(line);
        std::vector<std::string> lines = lines_of(allowed_folders_);
        const std::string path = path_of(line);
        // One line per path: consent to a new version replaces that to the old.
        std::erase_if(lines, [&](const std::string& old) { return path_of(old) == path; });
        lines.push_back(line);
        std::error_code ec;
        const fs::path folder = allowed_folders_.parent_path();
        if (!fs::is_directory(folder, ec)) {
            fs::create_directories(folder.parent_path(), ec);
            ::mkdir(folder.c_str(), S_IRWXU);  // the app's own folder is private
        }
        // QSaveFile replaces the old list only on commit(), so a failed write leaves it intact.
        QSaveFile out(QString::fromStdString(allowed_folders_.string()));
        if (out.open(QIODevice::WriteOnly)) {
            for (const auto& kept : lines) out.write((kept + "\n").c_str());
            out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            out.commit();
        }
    }
    load();
}

}  // namespace zorblax
