#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zorblax {

/** Where the value of a setting comes from. */
enum class SettingOrigin { Unset, Environment, WorkingDirectoryFile, UserFile, Keyring };

/** The settings that are secrets: typed in Settings, they are kept in the desktop's
 *  keyring when one answers. */
const std::vector<std::string>& secret_setting_names();
bool is_secret_setting(const std::string& name);

/** The places settings come from and the order in which they win: the process
 *  environment, then `.env` in the working directory, then the user settings file, then
 *  (for secrets) the desktop's keyring. The file wins over the keyring because it only
 *  holds a secret that was saved while no keyring answered, or one saved before keys
 *  went to the keyring; the next Save moves it there.
 *  Everything else reads the values from the process environment, so loading puts
 *  the winners there. Not thread-safe: the environment is changed on the UI thread
 *  while no worker reads it. */
class SettingsSources {
public:
    /** `allowed_folders` records the folders whose service hosts the user allowed;
     *  by default "allowed-folders" beside the user file. */
    SettingsSources(std::filesystem::path dotenv_file, std::filesystem::path user_file,
                    std::filesystem::path allowed_folders = {});

    /** At start: notes which names the environment sets, then loads `.env` and the user
     *  file without replacing anything already set. A service host that `.env` sets to
     *  anything but the public one is held back (the next source or the default
     *  applies) unless the user has allowed this version of the file. */
    void load();
    /** The service hosts `.env` sets that wait for the user's consent: (name, value). */
    const std::vector<std::pair<std::string, std::string>>& held_hosts() const { return held_; }
    /** The user allows the held hosts: they take effect, and this folder's file (by its
     *  checksum) is remembered, so the next start does not ask again. */
    void allow_held_hosts();
    /** After the user file has been saved: its values take effect wherever neither the
     *  environment nor `.env` sets the name; a name removed from it is unset again. */
    void apply_user_file();
    /** What the keyring holds (read at start, or just saved): each value takes effect
     *  where no other source sets the name; a name it no longer holds is unset again. */
    void apply_keyring(const std::map<std::string, std::string>& values);
    const std::map<std::string, std::string>& keyring_values() const { return keyring_; }

    SettingOrigin origin(const std::string& name) const;
    const std::filesystem::path& user_file() const { return user_file_; }
    const std::filesystem::path& dotenv_file() const { return dotenv_file_; }

private:
    std::filesystem::path dotenv_file_;
    std::filesystem::path user_file_;
    std::filesystem::path allowed_folders_;
    std::map<std::string, SettingOrigin> origins_;
    std::vector<std::pair<std::string, std::string>> held_;
    std::map<std::string, std::string> keyring_;
};

}  // namespace zorblax
