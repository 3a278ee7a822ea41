#include "base/processor_count.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sched.h>

#include <fstream>
#include <map>
#include <string>
#include <thread>

namespace zorblax {
namespace {

// On a thread allowed only one processor (as under `taskset -c N`), one is counted,
// however many the machine has.
TEST(UsableProcessors, FollowTheAffinityMask) {
    int counted = 0;
    std::thread limited([&] {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
        int first = 0;
        while (!CPU_ISSET(first, &allowed)) ++first;
        CPU_ZERO(&allowed);
        CPU_SET(first, &allowed);
        ASSERT_EQ(::sched_setaffinity(0, sizeof allowed, &allowed), 0);
        counted = usable_processor_count();
    });
    limited.join();
    EXPECT_EQ(counted, 1);
    EXPECT_GE(usable_processor_count(), 1);
}

// A control group's quota, as a container's or a service's CPU limit sets it: the
// tightest of the group and those above it, in whole processors rounded up.
struct QuotaCase {
    const char* name;
    std::string self_cgroup;                    ///< /proc/self/cgroup
    std::map<std::string, std::string> files;  ///< below the cgroup root
    std::optional<int> processors;
};

const QuotaCase kQuotas[] = {
    {"V2NoLimit", "0::/app.slice\n", {{"app.slice/cpu.max", "max 100000\n"}}, std::nullopt},
    {"V2HalfAProcessorIsOne", "0::/app.slice\n", {{"app.slice/cpu.max", "50000 100000\n"}}, 1},
    {"V2TwoAndAHalfAreThree", "0::/\n", {{"cpu.max", "250000 100000\n"}}, 3},
    {"V2ParentIsTighter", "0::/a/b\n", {{"a/b/cpu.max", "800000 100000\n"}, {"a/cpu.max", "200000 100000\n"}}, 2},
    {"V2GroupOutsideTheMountUsesTheRoot", "0::/docker/abc\n", {{"cpu.max", "500000 100000\n"}}, 5},
    {"V1Quota", "3:cpuset:/\n2:cpu,cpuacct:/job\n", {{"cpu,cpuacct/job/cpu.cfs_quota_us", "300000\n"},
                                                       {"cpu,cpuacct/job/cpu.cfs_period_us", "100000\n"}}, 3},
    {"V1NoQuota", "1:cpu:/\n", {{"cpu/cpu.cfs_quota_us", "-1\n"}, {"cpu/cpu.cfs_period_us", "100000\n"}}, std::nullopt},
    {"NothingReadable", "0::/gone\n", {}, std::nullopt},
    {"Garbage", "0::/\n", {{"cpu.max", "lots\n"}}, std::nullopt},
};

class CgroupQuota : public ::testing::TestWithParam<QuotaCase> {};

TEST_P(CgroupQuota, GivesTheTightestLimit) {
    const QuotaCase& c = GetParam();
    QTemporaryDir root;
    const std::filesystem::path base = root.path().toStdString();
    for (const auto& [name, text] : c.files) {
        std::filesystem::create_directories((base / name).parent_path());
        std::ofstream(base / name) << text;
    }
    EXPECT_EQ(cgroup_processor_limit(base, c.self_cgroup), c.processors);
}

INSTANTIATE_TEST_SUITE_P(Cases, CgroupQuota, ::testing::ValuesIn(kQuotas),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zorblax
