#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace zorblax::cli {

/** How far a batch got, kept in a small hidden file in the images folder so that
 *  `zorblax batch FILE --resume` makes only what is left. Keyed by the batch file's
 *  absolute path; the file's contents are fingerprinted, so a batch whose file has
 *  changed since is not resumed. The file is a journal: a first line that says which
 *  batch it follows and when it began, then a line per saved image (and per series of
 *  seeds chosen), appended as they happen, so keeping an image costs the same however
 *  many came before it. A line cut off by a crash is ignored. Removed once the whole
 *  batch is made. */
class BatchState {
public:
    using Clock = std::chrono::system_clock;

    /** The state of the batch in `file` whose images go to `images_folder`. */
    BatchState(const std::filesystem::path& file, const std::string& contents,
               const std::filesystem::path& images_folder);

    const std::filesystem::path& path() const { return path_; }
    bool exists() const;
    /** Reads the file; an empty string when it was read, else why not. */
    std::string load();
    /** Begins the batch anew (now), forgetting what an earlier run kept; throws
     *  std::runtime_error with the reason when it cannot be written. */
    void start();
    /** Removes the file and what an interrupted write of it left (the batch is finished). */
    void remove() const;

    /** When the batch began: its images are not older. */
    Clock::time_point started() const { return started_; }
    /** The images of job `job` already made (their places in the job, from 0). */
    const std::set<int>& done(int job) const;
    /** Whether the file is one of the batch's images already counted. */
    bool counted(const std::filesystem::path& image) const;
    /** Writes down that image `image` of job `job` was made as `file`; throws
     *  std::runtime_error with the reason when it cannot be written (it is still
     *  counted for this run). */
    void mark_done(int job, int image, const std::filesystem::path& file);
    /** The first seed of a job of several images, once chosen. */
    std::optional<std::uint32_t> seed(int job) const;
    /** Keeps the series' first seed; throws as mark_done does. */
    void set_seed(int job, std::uint32_t seed);

private:
    void append(const std::string& line);
    void remove_leftovers() const;
    /** Reads one line of the journal after the first; false when it is not one. */
    bool read_line(const std::string& line);

    std::filesystem::path path_;
    std::string batch_file_;
    std::string fingerprint_;
    Clock::time_point started_ = Clock::now();
    struct Job {
        std::set<int> done;
        std::optional<std::uint32_t> seed;
    };
    std::map<int, Job> jobs_;
    std::set<std::string> files_;
};

}  // namespace zorblax::cli
