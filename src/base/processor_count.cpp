/*
 * Works out how many processors the calling thread may use by combining its affinity mask with any
 * CPU quota on its control groups. The mask gives the starting count; the text of
 * /proc/self/cgroup then names the groups, and the quota files of each group and its ancestors are
 * read. Each quota becomes whole processors, and the smallest wins. A file that can't be read or
 * parsed counts as no limit, so failures never lower the result.
 */
#include "base/processor_count.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zorblax {
namespace fs = std::filesystem;
namespace {

// A file that can't be opened gives an empty string, which the parsers below turn into "no limit".
std::string first_line(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// The whole text must be a number once trailing spaces and newlines are gone, so "max" and empty
// text give nothing.
std::optional<long long> number(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.remove_suffix(1);
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Rounds up: 250000 over 100000 gives (250000 + 99999) / 100000 = 3. A v1 quota of -1 means
// unlimited and is turned away here.
std::optional<int> processors_for(long long quota, long long period) {
    if (quota <= 0 || period <= 0) return std::nullopt;
    return static_cast<int>(std::max<long long>(1, (quota + period - 1) / period));
}

void keep_tighter(std::optional<int>& limit, std::optional<int> found) {
    if (found && (!limit || *found < *limit)) limit = found;
}

/** The group and each group above it, up to the mount's root: a limit set on any of
 *  them holds for the process. `group` is the path /proc/self/cgroup gives. */
std::vector<fs::path> group_and_ancestors(const fs::path& mount, std::string_view group) {
    std::vector<fs::path> folders;
    // The leading slash has to go, since joining an absolute path would replace the mount. "/a/b"
    // yields mount/a/b, mount/a and then the mount itself.
    fs::path relative = fs::path(std::string(group)).relative_path();
    for (;;) {
        folders.push_back(mount / relative);
        if (relative.empty()) break;
        relative = relative.parent_path();
    }
    return folders;
}

}  // namespace

std::optional<int> processors_in_cpu_max(std::string_view text) {
    const std::size_t space = text.find(' ');
    if (space == std::string_view::npos) return std::nullopt;  // "max" alone, or nothing read
    const std::optional<long long> quota = number(text.substr(0, space));
    const std::optional<long long> period = number(text.substr(space + 1));
    if (!quota || !period) return std::nullopt;                // "max 100000": no limit
    return processors_for(*quota, *period);
}

std::optional<int> cgroup_processor_limit(const fs::path& cgroup_root, std::string_view self_cgroup) {
    std::optional<int> limit;
    std::istringstream lines{std::string(self_cgroup)};
    std::string line;
    while (std::getline(lines, line)) {
        // "0::/path" (v2), "4:cpu,cpuacct:/path" (v1)
        const std::size_t first = line.find(':');
        // A missing first colon carries npos into `second`, so one test skips both kinds of
        // malformed line.
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string group = line.substr(second + 1);
        if (controllers.empty()) {
            for (const fs::path& folder : group_and_ancestors(cgroup_root, group))
                keep_tighter(limit, processors_in_cpu_max(first_line(folder / "cpu.max")));
            continue;
        }
        std::istringstream names(controllers);
        std::string name;
        bool has_cpu = false;
        // Compares whole names, so "cpuset" or "cpuacct" alone does not count as "cpu".
        while (std::getline(names, name, ','))
            if (name == "cpu") has_cpu = true;
        if (!has_cpu) continue;
        // The v1 controller is mounted under its name(s): "cpu,cpuacct", or "cpu".
        for (const fs::path& mount : {cgroup_root / controllers, cgroup_root / "cpu"}) {
            // When the controller list is just "cpu", both mounts are the same; reading it twice
            // leaves the minimum unchanged.
            for (const fs::path& folder : group_and_ancestors(mount, group)) {
                const std::optional<long long> quota = number(first_line(folder / "cpu.cfs_quota_us"));
                const std::optional<long long> period = number(first_line(folder / "cpu.cfs_period_us"));
                if (quota && period) keep_tighter(limit, processors_for(*quota, *period));
            }
        }
    }
    return limit;
}

int usable_processor_count() {
    int count = 0;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) count = CPU_COUNT(&allowed);
    // Reached when the affinity call fails. Should this fail too, the -1 is raised to 1 by the
    // final max.
    if (count <= 0) count = static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN));
    std::ifstream self("/proc/self/cgroup");
    const std::string groups((std::istreambuf_iterator<char>(self)), std::istreambuf_iterator<char>());
    // The quota can only lower the count: 8 allowed processors with a limit of 3 give 3.
    if (const std::optional<int> limit = cgroup_processor_limit("/sys/fs/cgroup", groups)) count = std::min(count, *limit);
    return std::max(1, count);
}

}  // namespace zorblax
