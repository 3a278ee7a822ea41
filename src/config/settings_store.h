#pragma once

#include "config/settings.h"
#include "config/settings_schema.h"

#include <QObject>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zorblax {

/** Where the value of a setting comes from. */
enum class SettingOrigin { Unset, Environment, WorkingDirectoryFile, UserFile, Keyring };

/** The one place the app's settings are resolved. The sources and the order in which
 *  they win: the process environment, then `.env` in the working directory, then the
 *  user settings file, then (for secrets) the desktop's keyring. The file wins over
 *  the keyring because it only holds a secret that was saved while no keyring
 *  answered, or one saved before keys went to the keyring; the next Save moves it
 *  there.
 *
 *  The store lives on the window's thread and is read and changed only there; it
 *  never writes the process environment. Workers get an immutable snapshot
 *  (ServiceSettings). changed() follows every change of what the store resolves. */
class SettingsStore : public QObject {
    Q_OBJECT
public:
    /** `allowed_folders` records the folders whose service hosts the user allowed;
     *  by default "allowed-folders" beside the user file. */
    SettingsStore(std::filesystem::path dotenv_file, std::filesystem::path user_file,
                  std::filesystem::path allowed_folders = {}, QObject* parent = nullptr);

    /** Reads the environment, `.env` and the user file (again); the keyring's values
     *  stay as last given. A service host that `.env` sets to anything but the public
     *  one is held back (the next source or the default applies) unless the user has
     *  allowed this version of the file. */
    void load();
    /** The service hosts `.env` sets that wait for the user's consent: (name, value). */
    const std::vector<std::pair<std::string, std::string>>& held_hosts() const { return held_; }
    /** The user allows the held hosts: they take effect, and this folder's file (by the
     *  checksum of the text load() read, which is what the user was shown) is
     *  remembered, so the next start does not ask again while the file stays the same. */
    void allow_held_hosts();
    /** After the user file has been saved: reads it again. */
    void apply_user_file();
    /** What the keyring holds (read at start, or just saved). */
    void apply_keyring(const std::map<std::string, std::string>& values);
    const std::map<std::string, std::string>& keyring_values() const { return keyring_; }

    /** The winning value; empty when no source sets the name. */
    std::string value(const std::string& name) const;
    SettingOrigin origin(const std::string& name) const;
    /** Every setting that some source sets, with its winning value. */
    std::map<std::string, std::string> values() const;
    /** What workers read: the services' settings built from values(). */
    ServiceSettings snapshot() const;

    const std::filesystem::path& user_file() const { return user_file_; }
    const std::filesystem::path& dotenv_file() const { return dotenv_file_; }

signals:
    void changed();

private:
    /** The environment's value, read once per load; nullopt when unset. */
    const std::optional<std::string>& environment(const std::string& name) const;

    std::filesystem::path dotenv_file_;
    std::filesystem::path user_file_;
    std::filesystem::path allowed_folders_;
    mutable std::map<std::string, std::optional<std::string>> environment_;
    std::string dotenv_checksum_;                ///< of the .env text as last read
    std::map<std::string, std::string> dotenv_;  ///< without the held hosts
    std::map<std::string, std::string> user_;
    std::map<std::string, std::string> keyring_;
    std::vector<std::pair<std::string, std::string>> held_;
};

}  // namespace zorblax
