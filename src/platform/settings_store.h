#pragma once

#include "platform/settings.h"

#include <QObject>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zorblax {

/** Where the value of a setting comes from. */
enum class SettingOrigin { Unset, Environment, WorkingDirectoryFile, UserFile };

/** Every setting at one moment, resolved. Immutable: workers keep one while the
 *  window's thread loads the next. */
class SettingsSnapshot {
public:
    struct Entry {
        std::string value;
        SettingOrigin origin = SettingOrigin::Unset;
    };
    SettingsSnapshot() = default;
    explicit SettingsSnapshot(std::map<std::string, Entry> entries) : entries_(std::move(entries)) {}

    /** The value in effect; empty when unset. */
    std::string value(const std::string& name) const;
    SettingOrigin origin(const std::string& name) const;
    /** Every value in effect, by name. */
    std::map<std::string, std::string> values() const;
    /** The service clients' hosts, models and keys. */
    ServiceSettings service_settings() const { return ServiceSettings::from_values(values()); }

private:
    std::map<std::string, Entry> entries_;
};

/** The app's settings, from three places in this order: the process environment,
 *  then `.env` in the working directory, then the user settings file. The only
 *  reader of the environment for settings; nothing writes the environment. It loads
 *  on the window's thread, and says so with changed(); any thread may take the
 *  current snapshot.
 *
 *  A service address that `.env` sets to anything but the public one would receive
 *  the user's keys from whatever folder the app starts in: it is held back (the next
 *  source or the public address applies) until the user allows this version of the
 *  file, which is remembered with the file's checksum. */
class SettingsStore : public QObject {
    Q_OBJECT
public:
    /** `allowed_folders` records the folders whose addresses the user allowed; by
     *  default "allowed-folders" beside the user file. */
    SettingsStore(std::filesystem::path dotenv_file, std::filesystem::path user_file,
                  std::filesystem::path allowed_folders = {}, QObject* parent = nullptr);

    /** Reads the three sources again and resolves every setting. */
    void load();

    /** The settings now in effect; safe from any thread. */
    std::shared_ptr<const SettingsSnapshot> snapshot() const;
    std::string value(const std::string& name) const { return snapshot()->value(name); }
    SettingOrigin origin(const std::string& name) const { return snapshot()->origin(name); }

    /** The service addresses `.env` sets that wait for the user's consent: (name, value). */
    const std::vector<std::pair<std::string, std::string>>& held_hosts() const { return held_; }
    /** The user allows the held addresses: they take effect, and this version of the
     *  folder's file is remembered, so the next start does not ask again. */
    void allow_held_hosts();

    const std::filesystem::path& user_file() const { return user_file_; }
    const std::filesystem::path& dotenv_file() const { return dotenv_file_; }

signals:
    /** A load has ended; the snapshot may hold other values. */
    void changed();

private:
    bool allowed(const std::string& allowed_line) const;

    std::filesystem::path dotenv_file_;
    std::filesystem::path user_file_;
    std::filesystem::path allowed_folders_;
    std::vector<std::pair<std::string, std::string>> held_;
    std::set<std::string> allowed_now_;  ///< allowed in this run, even if it could not be remembered
    mutable std::mutex mutex_;
    std::shared_ptr<const SettingsSnapshot> snapshot_;
};

}  // namespace zorblax
