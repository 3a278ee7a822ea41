#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace zorblax {

/** Where the value of a setting comes from. */
enum class SettingOrigin { Unset, Environment, WorkingDirectoryFile, UserFile };

/** The three places settings come from and the order in which they win: the process
 *  environment, then `.env` in the working directory, then the user settings file.
 *  Everything else reads the values from the process environment, so loading puts
 *  the winners there. Not thread-safe: the environment is changed on the UI thread
 *  while no worker reads it. */
class SettingsSources {
public:
    SettingsSources(std::filesystem::path dotenv_file, std::filesystem::path user_file);

    /** At start: notes which names the environment sets, then loads `.env` and the user
     *  file without replacing anything already set. */
    void load();
    /** After the user file has been saved: its values take effect wherever neither the
     *  environment nor `.env` sets the name; a name removed from it is unset again. */
    void apply_user_file();

    SettingOrigin origin(const std::string& name) const;
    const std::filesystem::path& user_file() const { return user_file_; }
    const std::filesystem::path& dotenv_file() const { return dotenv_file_; }

private:
    std::filesystem::path dotenv_file_;
    std::filesystem::path user_file_;
    std::map<std::string, SettingOrigin> origins_;
};

}  // namespace zorblax
