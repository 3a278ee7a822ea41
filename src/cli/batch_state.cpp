/*
 * Keeps a batch's progress as a journal on disk, mirrored in memory by the finished images and
 * seed of each job and the absolute paths of the counted files. The constructor only works out
 * names and hashes; after it, start() writes a fresh first line, or load() checks that line
 * against the batch file and replays the rest. From then on mark_done() and set_seed() change
 * memory first and append a line second, so a failed write throws while the running batch still
 * has the fact. Nothing here locks, so callers on several threads must take turns.
 */
#include "cli/batch_state.h"

#include "imageio/image.h"

#include <QCryptographicHash>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace zorblax::cli {
namespace {

std::string sha256_hex(const std::string& bytes) {
    return QCryptographicHash::hash(QByteArrayView(bytes.data(), qsizetype(bytes.size())),
                                    QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

std::int64_t to_ms(BatchState::Clock::time_point when) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
}

std::runtime_error not_kept(const std::string& reason) {
    return std::runtime_error("cannot keep the batch's progress: " + reason);
}

}  // namespace

BatchState::BatchState(const std::filesystem::path& file, const std::string& contents,
                       const std::filesystem::path& images_folder) {
    std::error_code error;
    // Makes one key of the different ways to name a file: "./a/../p.txt" used in /w becomes
    // "/w/p.txt". The normalising works on the text alone, so symbolic links are not followed.
    std::filesystem::path absolute = std::filesystem::absolute(file, error);
    if (error) absolute = file;
    batch_file_ = absolute.lexically_normal().string();
    // The contents are not part of the journal's name, so an edited batch file still leads to its
    // old journal and load() can say that it changed.
    fingerprint_ = sha256_hex(contents);
    // One state per batch file and images folder; the name says which file it follows.
    path_ = images_folder /
            (".zorblax-batch-" + absolute.stem().string() + "-" + sha256_hex(batch_file_).substr(0, 12) + ".json");
}

bool BatchState::exists() const {
    std::error_code error;
    return std::filesystem::is_regular_file(path_, error);
}

// A failure partway leaves in memory what was read up to there, so a caller must not run with the
// state after one unless start() resets it.
std::string BatchState::load() {
    remove_leftovers();
    std::ifstream in(path_, std::ios::binary);
    if (!in) return "cannot read " + path_.string();
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    jobs_.clear();
    files_.clear();
    try {
        const std::size_t first_end = all.find('\n');
        const nlohmann::json head = nlohmann::json::parse(all.substr(0, first_end));
        // The journal's name carries just 12 digits of the path's hash, so the full path is
        // compared too.
        if (head.value("file", std::string()) != batch_file_) return "it follows another batch file";
        if (head.value("fingerprint", std::string()) != fingerprint_) return "the batch file has changed since";
        started_ = Clock::time_point(std::chrono::milliseconds(head.value("started", std::int64_t(0))));
        // A state of one object, as earlier versions wrote it: the jobs inside it.
        if (head.contains("jobs")) {
            for (const auto& [key, job] : head.at("jobs").items()) {
                Job& kept = jobs_[std::stoi(key)];
                for (const auto& image : job.value("done", nlohmann::json::array())) kept.done.insert(image.get<int>());
                if (job.contains("seed")) kept.seed = job.at("seed").get<std::uint32_t>();
            }
        }
        std::istringstream lines(first_end == std::string::npos ? std::string() : all.substr(first_end + 1));
        // getline() reaches the end of the stream only on a last line without a newline. A bad
        // line that does end in one is therefore damage, even when it is the last.
        for (std::string line; std::getline(lines, line);) {
            // Only the last line can have been cut off by a crash.
            if (!read_line(line) && !lines.eof()) return path_.string() + " is damaged";
        }
    } catch (const std::exception&) {
        return path_.string() + " is damaged";
    }
    return {};
}

bool BatchState::read_line(const std::string& line) {
    if (line.empty()) return true;
    // Parsing without exceptions turns bad text into a value that is not an object. A cut-off line
    // then gives false here instead of reaching the catch in load(), which would reject the whole
    // journal.
    const nlohmann::json entry = nlohmann::json::parse(line, nullptr, false);
    if (!entry.is_object() || !entry.contains("job") || !entry.at("job").is_number_integer()) return false;
    Job& job = jobs_[entry.at("job").get<int>()];
    // The parser stores whole numbers from 0 up as unsigned, so a negative seed is passed over,
    // not wrapped round.
    if (entry.contains("seed") && entry.at("seed").is_number_unsigned()) job.seed = entry.at("seed").get<std::uint32_t>();
    if (entry.contains("image") && entry.at("image").is_number_integer()) {
        job.done.insert(entry.at("image").get<int>());
        if (entry.contains("path") && entry.at("path").is_string()) files_.insert(entry.at("path").get<std::string>());
    }
    return true;
}

void BatchState::start() {
    remove_leftovers();
    jobs_.clear();
    files_.clear();
    started_ = Clock::now();
    const nlohmann::json head{{"file", batch_file_}, {"fingerprint", fingerprint_}, {"started", to_ms(started_)}};
    // dump() throws when the path is not UTF-8, so it stands inside the try and is reported like a
    // failed write. The newline lets the first append() begin a line of its own.
    try {
        write_file_atomically(head.dump() + "\n", path_);
    } catch (const std::exception& e) {
        throw not_kept(e.what());
    }
}

void BatchState::append(const std::string& line) {
    const std::string text = line + "\n";
    // Without O_CREAT a missing journal is an error: one created here would lack the first line
    // that load() needs.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) throw not_kept("cannot open " + path_.string() + ": " + std::strerror(errno));
    // One write of a short line: a crash leaves all of it or a cut-off last line.
    const ssize_t written = ::write(fd, text.data(), text.size());
    // Saved before close(), which may change errno. A short write sets no errno, so 0 selects the
    // other message below.
    const int error = written < 0 ? errno : 0;
    ::close(fd);
    if (written != static_cast<ssize_t>(text.size())) {
        throw not_kept("cannot write " + path_.string() + ": " + (error ? std::strerror(error) : "the disk is full"));
    }
}

void BatchState::remove() const {
    std::error_code error;
    std::filesystem::remove(path_, error);
    remove_leftovers();
}

void BatchState::remove_leftovers() const {
    // What a crash during start() left: ".{name}.{8 hex digits}.part".
    std::error_code error;
    const std::string prefix = "." + path_.filename().string() + ".";
    for (std::filesystem::directory_iterator it(path_.parent_path(), error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        // The 13 characters are 8 digits and the 5 of ".part". The exact length and the full name
        // in the prefix keep other files out.
        if (name.size() == prefix.size() + 13 && name.starts_with(prefix) && name.ends_with(".part")) {
            std::error_code ignored;
            std::filesystem::remove(it->path(), ignored);
        }
    }
}

// An unknown job gives the shared empty set, without adding an entry. The reference to a known
// job's set shows later mark_done() calls and ends when load() or start() clears the jobs.
const std::set<int>& BatchState::done(int job) const {
    static const std::set<int> none;
    const auto found = jobs_.find(job);
    return found == jobs_.end() ? none : found->second.done;
}

namespace {

std::string absolute_name(const std::filesystem::path& file) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(file, error);
    return (error ? file : absolute).lexically_normal().string();
}

}  // namespace

bool BatchState::counted(const std::filesystem::path& image) const { return files_.contains(absolute_name(image)); }

void BatchState::mark_done(int job, int image, const std::filesystem::path& file) {
    jobs_[job].done.insert(image);
    files_.insert(absolute_name(file));
    // The indent of -1 keeps the entry on one line, as the journal requires. Path bytes that are
    // not UTF-8 are replaced, where the default handling would throw.
    append(nlohmann::json{{"job", job}, {"image", image}, {"path", absolute_name(file)}}.dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::optional<std::uint32_t> BatchState::seed(int job) const {
    const auto found = jobs_.find(job);
    return found == jobs_.end() ? std::nullopt : found->second.seed;
}

void BatchState::set_seed(int job, std::uint32_t seed) {
    // A later seed replaces an earlier one, here and when read_line() replays the lines in order.
    jobs_[job].seed = seed;
    append(nlohmann::json{{"job", job}, {"seed", seed}}.dump());
}

}  // namespace zorblax::cli
