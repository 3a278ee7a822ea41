#include "config/settings_file.h"

#include "base/console_log.h"
#include "config/dotenv.h"
#include "config/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

namespace zorblax {
namespace fs = std::filesystem;
namespace {

std::string system_reason(int error) { return std::strerror(error); }

std::string too_large() {
    return "it is larger than " + std::to_string(kMaxSettingsFileBytes / 1024) + " kB, too large for a settings file";
}

/** Why a file of this kind is no settings file, or empty for a regular file in bounds. */
std::string refusal_for(const struct stat& info) {
    if (S_ISDIR(info.st_mode)) return "it is a folder";
    if (S_ISFIFO(info.st_mode)) return "it is a named pipe, not a regular file";
    if (S_ISSOCK(info.st_mode)) return "it is a socket, not a regular file";
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return "it is a device, not a regular file";
    if (!S_ISREG(info.st_mode)) return "it is not a regular file";
    if (static_cast<std::uintmax_t>(info.st_size) > kMaxSettingsFileBytes) return too_large();
    return {};
}

struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

/** The file's bytes, or the reason it is not read; a missing file is empty text. */
SettingsText read_guarded(const fs::path& file) {
    struct stat info{};
    if (::stat(file.c_str(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return {};
        return {{}, system_reason(errno)};
    }
    if (std::string refusal = refusal_for(info); !refusal.empty()) return {{}, refusal};
    // Not blocking: a pipe put in the file's place since the stat cannot hold the open.
    const Descriptor in{::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (in.fd < 0) return {{}, system_reason(errno)};
    if (::fstat(in.fd, &info) != 0) return {{}, system_reason(errno)};
    if (std::string refusal = refusal_for(info); !refusal.empty()) return {{}, refusal};
    SettingsText result;
    char chunk[16 * 1024];
    for (;;) {
        const ssize_t n = ::read(in.fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {{}, system_reason(errno)};
        if (n == 0) return result;
        // The file may grow while it is read.
        if (result.bytes.size() + static_cast<std::size_t>(n) > kMaxSettingsFileBytes) return {{}, too_large()};
        result.bytes.append(chunk, static_cast<std::size_t>(n));
    }
}

/** The name a line sets, or empty when the line sets none. */
std::string name_set_by(const std::string& line) {
    const auto pairs = parse_dotenv(line);
    return pairs.empty() ? std::string() : pairs.front().first;
}

/** A value as a settings line holds it: plain when that reads back the same, else
 *  quoted with a quote kind the value does not hold (the syntax has no escapes). */
std::string quoted(const std::string& name, const std::string& value) {
    if (value.find_first_of("\r\n") != std::string::npos || value.find('\0') != std::string::npos) {
        throw SettingsFileError("The value of " + name + " cannot hold a line break.");
    }
    const std::string plain = name + "=" + value;
    const auto back = parse_dotenv(plain);
    if (back.size() == 1 && back.front().second == value) return value;
    if (value.find('"') == std::string::npos) return "\"" + value + "\"";
    if (value.find('\'') == std::string::npos) return "'" + value + "'";
    throw SettingsFileError("The value of " + name + " cannot hold both kinds of quotes.");
}

[[noreturn]] void cannot_write(const fs::path& file, const std::string& reason) {
    throw SettingsFileError("Cannot save the settings to " + file.string() + ": " + reason + ".");
}

/** The file a path finally names: links are followed (relative ones from their own
 *  folder) up to the first name that is no link, which need not exist yet. */
fs::path link_target(const fs::path& file) {
    fs::path target = file;
    for (int hops = 0; hops < 40; ++hops) {  // the kernel's own limit on a chain of links
        struct stat info{};
        if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return target;
        std::error_code ec;
        const fs::path next = fs::read_symlink(target, ec);
        if (ec) cannot_write(file, ec.message());
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    cannot_write(file, system_reason(ELOOP));
}

void write_beside(const fs::path& file, const std::string& text, mode_t mode) {
    std::string pattern = (file.parent_path() / ("." + file.filename().string() + ".XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());  // mode 0600
    if (fd < 0) cannot_write(file, system_reason(errno));
    const fs::path temporary(name.data());
    auto give_up = [&](int error) {
        ::close(fd);
        ::unlink(temporary.c_str());
        cannot_write(file, system_reason(error));
    };
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) give_up(errno);
        done += static_cast<std::size_t>(n);
    }
    if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) give_up(errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        cannot_write(file, system_reason(error));
    }
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        cannot_write(file, system_reason(error));
    }
}

}  // namespace

fs::path user_settings_file() {
    fs::path base = env_value("XDG_CONFIG_HOME");
    if (base.empty() || !base.is_absolute()) base = fs::path(env_value("HOME")) / ".config";
    return base / "zorblax-me" / "settings.env";
}

SettingsText read_settings_text(const fs::path& file) {
    SettingsText text = read_guarded(file);
    if (!text.refusal.empty()) log_line("Ignoring the settings in " + file.string() + ": " + text.refusal + ".");
    return text;
}

std::map<std::string, std::string> settings_values(std::string_view text) {
    std::map<std::string, std::string> values;
    for (auto& [name, value] : parse_dotenv(text)) values[name] = std::move(value);
    return values;
}

std::map<std::string, std::string> read_settings_file(const fs::path& file) {
    return settings_values(read_settings_text(file).bytes);
}

std::string update_settings_file(const fs::path& link,
                                 const std::map<std::string, std::optional<std::string>>& changes) {
    // Every value is checked before anything touches the disk.
    std::map<std::string, std::string> new_lines;
    for (const auto& [name, value] : changes) {
        if (value) new_lines[name] = name + "=" + quoted(name, *value);
    }

    const fs::path folder = link.parent_path();
    std::error_code ec;
    if (!folder.empty() && !fs::is_directory(folder, ec)) {
        // Only the app's own folder gets the private mode; parents are made as usual.
        if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), ec);
        if (::mkdir(folder.c_str(), S_IRWXU) != 0 && errno != EEXIST) cannot_write(link, system_reason(errno));
    }
    // Renaming onto the link would replace it with a plain file and leave its target
    // out of date; the new text goes where the link points.
    const fs::path file = link_target(link);
    mode_t mode = S_IRUSR | S_IWUSR;
    std::string notice;
    if (struct stat info{}; ::stat(file.c_str(), &info) == 0) {
        const mode_t old_mode = info.st_mode & 07777;
        if ((old_mode & (S_IRWXG | S_IRWXO)) == 0) {
            mode = old_mode;
        } else {
            notice = "The settings file " + fs::weakly_canonical(file, ec).string() +
                     " could be read by other users; it is now readable only by you.";
        }
    }

    // A file that cannot be read whole would lose its other lines on the rename.
    const SettingsText old = read_guarded(file);
    if (!old.refusal.empty()) cannot_write(link, old.refusal);
    const std::string& old_text = old.bytes;
    const bool crlf = old_text.find("\r\n") != std::string::npos;
    const std::string line_end = crlf ? "\r\n" : "\n";

    std::string text;
    std::set<std::string> written;
    std::size_t start = 0;
    while (start < old_text.size()) {
        auto end = old_text.find('\n', start);
        const std::size_t next = end == std::string::npos ? old_text.size() : end + 1;
        const std::string line = old_text.substr(start, next - start);
        start = next;
        const std::string name = name_set_by(line);
        if (name.empty() || !changes.contains(name)) {
            text += line;
            if (line.back() != '\n') text += line_end;  // the old last line had no line break
            continue;
        }
        if (auto it = new_lines.find(name); it != new_lines.end() && written.insert(name).second) {
            text += it->second + line_end;
        }
    }
    for (const auto& [name, line] : new_lines) {
        if (written.insert(name).second) text += line + line_end;
    }
    write_beside(file, text, mode);
    return notice;
}

}  // namespace zorblax
