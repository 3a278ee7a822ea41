#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace zorblax {

/** The processors the calling thread may use: those its affinity mask allows (taskset,
 *  a container's cpuset), or fewer when its control group's CPU quota (a container's
 *  or a service's CPU limit) gives less time than that; at least 1. Read afresh on each
 *  call; WorkerQueue::core_count() keeps the answer of the first. */
int usable_processor_count();

/** The whole processors a CPU quota allows (quota over period, rounded up, at least
 *  1), or nothing when the group has no limit: the cgroup v2 `cpu.max` text
 *  ("max 100000", "250000 100000"). */
std::optional<int> processors_in_cpu_max(std::string_view text);

/** The tightest CPU quota of the process's control group and the groups above it, in
 *  whole processors, or nothing when none is set (or none can be read). `cgroup_root`
 *  is where the groups are mounted (/sys/fs/cgroup), `self_cgroup` the text of
 *  /proc/self/cgroup; both cgroup v2 (`cpu.max`) and v1 (`cpu.cfs_quota_us` over
 *  `cpu.cfs_period_us`) are read. */
std::optional<int> cgroup_processor_limit(const std::filesystem::path& cgroup_root, std::string_view self_cgroup);

}  // namespace zorblax
