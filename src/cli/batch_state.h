#pragma once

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
 *  changed since is not resumed. Written in one piece (a temporary file renamed) after
 *  every saved image; removed once the whole batch is made. */
class BatchState {
public:
    /** The state of the batch in `file` whose images go to `images_folder`. */
    BatchState(const std::filesystem::path& file, const std::string& contents,
               const std::filesystem::path& images_folder);

    const std::filesystem::path& path() const { return path_; }
    bool exists() const;
    /** Reads the file; an empty string when it was read, else why not. */
    std::string load();
    /** Writes the state; throws std::runtime_error with the reason when it cannot. */
    void save() const;
    /** Removes the file (the batch is finished). */
    void remove() const;

    /** The images of job `job` already made (their places in the job, from 0). */
    const std::set<int>& done(int job) const;
    void mark_done(int job, int image);
    /** The first seed of a job of several images, once chosen. */
    std::optional<std::uint32_t> seed(int job) const;
    void set_seed(int job, std::uint32_t seed);

private:
    std::filesystem::path path_;
    std::string batch_file_;
    std::string fingerprint_;
    struct Job {
        std::set<int> done;
        std::optional<std::uint32_t> seed;
    };
    std::map<int, Job> jobs_;
};

}  // namespace zorblax::cli
