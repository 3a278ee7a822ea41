/*
 * Keeps a batch's progress in memory and in a JSON file, so that a stopped run can be taken up
 * again. The constructor only works out the path and the two identity texts; load fills the job
 * map from disk, mark_done and set_seed change it in memory, and save writes all of it. A change
 * therefore reaches the disk only with the next save.
 */
#include "cli/batch_state.h"

#include "imageio/image.h"

#include <QCryptographicHash>

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace zorblax::cli {
namespace {

std::string sha256_hex(const std::string& bytes) {
    return QCryptographicHash::hash(QByteArrayView(bytes.data(), qsizetype(bytes.size())),
                                    QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

}  // namespace

BatchState::BatchState(const std::filesystem::path& file, const std::string& contents,
                       const std::filesystem::path& images_folder) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(file, error);
    if (error) absolute = file;
    // Normalising makes "x/../list.txt" and "list.txt" in one folder share a state. The 12 hash
    // digits in the file name separate batch files that have the same stem but lie in different
    // folders.
    batch_file_ = absolute.lexically_normal().string();
    fingerprint_ = sha256_hex(contents);
    // One state per batch file and images folder; the name says which file it follows.
    path_ = images_folder /
            (".zorblax-batch-" + absolute.stem().string() + "-" + sha256_hex(batch_file_).substr(0, 12) + ".json");
}

bool BatchState::exists() const {
    std::error_code error;
    return std::filesystem::is_regular_file(path_, error);
}

std::string BatchState::load() {
    std::ifstream in(path_, std::ios::binary);
    if (!in) return "cannot read " + path_.string();
    std::stringstream text;
    text << in.rdbuf();
    try {
        const nlohmann::json state = nlohmann::json::parse(text.str());
        if (state.value("file", std::string()) != batch_file_) return "it follows another batch file";
        // A missing fingerprint reads as an empty string, which never equals a SHA-256 text, so
        // such a file is refused as well.
        if (state.value("fingerprint", std::string()) != fingerprint_) return "the batch file has changed since";
        // Cleared only after both checks, so a state refused by them leaves the jobs in memory
        // untouched.
        jobs_.clear();
        for (const auto& [key, job] : state.at("jobs").items()) {
            // JSON object keys are text, so save writes job 3 as "3" and stoi turns it back. A key
            // that does not start with a number throws, which the handler below reports as damage.
            Job& kept = jobs_[std::stoi(key)];
            for (const auto& image : job.value("done", nlohmann::json::array())) kept.done.insert(image.get<int>());
            if (job.contains("seed")) kept.seed = job.at("seed").get<std::uint32_t>();
        }
    } catch (const std::exception&) {
        return path_.string() + " is damaged";
    }
    return {};
}

void BatchState::save() const {
    nlohmann::json jobs = nlohmann::json::object();
    for (const auto& [index, job] : jobs_) {
        nlohmann::json entry{{"done", job.done}};
        if (job.seed) entry["seed"] = *job.seed;
        jobs[std::to_string(index)] = entry;
    }
    const nlohmann::json state{{"file", batch_file_}, {"fingerprint", fingerprint_}, {"jobs", jobs}};
    try {
        write_file_atomically(state.dump(), path_);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("cannot keep the batch's progress: ") + e.what());
    }
}

void BatchState::remove() const {
    std::error_code error;
    // With an error code passed in, a failed removal does not throw.
    std::filesystem::remove(path_, error);
}

const std::set<int>& BatchState::done(int job) const {
    // The result is a reference, so an unknown job needs an empty set that outlives the call.
    // Using find keeps a question from adding a job.
    static const std::set<int> none;
    const auto found = jobs_.find(job);
    return found == jobs_.end() ? none : found->second.done;
}

// The first mark creates the job, and marking the same image twice changes nothing.
void BatchState::mark_done(int job, int image) { jobs_[job].done.insert(image); }

std::optional<std::uint32_t> BatchState::seed(int job) const {
    const auto found = jobs_.find(job);
    return found == jobs_.end() ? std::nullopt : found->second.seed;
}

void BatchState::set_seed(int job, std::uint32_t seed) { jobs_[job].seed = seed; }

}  // namespace zorblax::cli
