// The command line's start: from the moment `zorblax generate` is started until its
// first request reaches a loopback Pollinations stand-in that records the arrival,
// without a display; against the same time for a minimal QCoreApplication program that
// sends one request with libcurl (cli_startup_peer), the two taking turns in one run.
// Prints each run, the medians, the worst and the ratio: of the wall-clock time, and of
// the processor time the program had used when its request arrived (all its threads,
// from /proc/PID/task/*/schedstat), which a busy machine changes far less.
#include "support/core/fake_server.h"

#include <QTemporaryDir>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

/** The processor time the process's threads have used, in ms; nothing once it is gone. */
std::optional<double> cpu_ms(pid_t pid) {
    std::error_code error;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    double ns = 0;
    bool any = false;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream stat(task.path() / "schedstat");
        double on_cpu = 0;
        if (stat >> on_cpu) {
            ns += on_cpu;
            any = true;
        }
    }
    if (!any) return std::nullopt;
    return ns / 1e6;
}

/** A loopback Pollinations stand-in that notes, at the first request, the processor
 *  time its client had used. */
struct StandIn {
    zorblax::test::FakeServer fake;
    std::atomic<pid_t> client{0};
    std::mutex mutex;
    std::optional<double> client_cpu_ms;  ///< under the mutex: set by the first request

    StandIn() {
        fake.server().Get(R"(/prompt/.*)", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(mutex);
            if (!client_cpu_ms) client_cpu_ms = cpu_ms(client.load());
            res.set_content(zorblax::test::jpeg_bytes(8, 6), "image/jpeg");
        });
        fake.start();
    }
};

struct Timing {
    double wall_ms;
    double cpu_ms;
};

/** Starts the program with these arguments and environment; the time from the start
 *  until the stand-in's first request, or nothing when it made none or failed. */
std::optional<Timing> first_request(std::vector<std::string> args, std::vector<std::string> env, StandIn& stand_in) {
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const auto started = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return std::nullopt;
    stand_in.client = pid;
    int status = 0;
    ::waitpid(pid, &status, 0);
    const auto requests = stand_in.fake.requests();
    std::lock_guard lock(stand_in.mutex);
    if (requests.empty() || !stand_in.client_cpu_ms || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return Timing{std::chrono::duration<double, std::milli>(requests.front().arrived - started).count(),
                  *stand_in.client_cpu_ms};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double worst(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

}  // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    std::vector<double> ours, peer, ratios, ours_cpu, peer_cpu, cpu_ratios;
    for (int i = 0; i < repetitions; ++i) {
        QTemporaryDir home;
        const std::string root = home.path().toStdString();
        const char* path = std::getenv("PATH");
        std::vector<std::string> env{"PATH=" + std::string(path ? path : ""),
                                     "HOME=" + root,
                                     "XDG_RUNTIME_DIR=" + root,
                                     "XDG_CONFIG_HOME=" + root + "/config",
                                     "XDG_DATA_HOME=" + root + "/data",
                                     "XDG_CACHE_HOME=" + root + "/cache",
                                     "ZORBLAX_DATA_DIR=" + root + "/zorblax"};
        StandIn peer_stand_in, ours_stand_in;
        const auto p = first_request({ZORBLAX_PEER_PROGRAM, peer_stand_in.fake.base_url() + "/prompt/peer"}, env,
                                     peer_stand_in);
        env.push_back("POLLINATIONS_BASE_URL=" + ours_stand_in.fake.base_url());
        const auto o = first_request({ZORBLAX_PROGRAM, "generate", "a lighthouse", "--out", root + "/out"}, env,
                                     ours_stand_in);
        if (!p || !o) {
            std::fprintf(stderr, "run %d: %s made no request\n", i + 1, o ? "the peer" : "zorblax");
            return 1;
        }
        ours.push_back(o->wall_ms);
        peer.push_back(p->wall_ms);
        ratios.push_back(o->wall_ms / p->wall_ms);
        ours_cpu.push_back(o->cpu_ms);
        peer_cpu.push_back(p->cpu_ms);
        cpu_ratios.push_back(o->cpu_ms / p->cpu_ms);
        std::printf("run %d: zorblax %.1f ms (cpu %.1f), peer %.1f ms (cpu %.1f)\n", i + 1, o->wall_ms, o->cpu_ms,
                    p->wall_ms, p->cpu_ms);
    }
    std::printf("start to first request, median (worst), ms:\n");
    std::printf("  wall: zorblax %.1f (%.1f) [goal: under 100], peer %.1f (%.1f), ratio %.2f (%.2f)\n", median(ours),
                worst(ours), median(peer), worst(peer), median(ratios), worst(ratios));
    std::printf("  cpu:  zorblax %.1f (%.1f), peer %.1f (%.1f), ratio %.2f (%.2f)\n", median(ours_cpu),
                worst(ours_cpu), median(peer_cpu), worst(peer_cpu), median(cpu_ratios), worst(cpu_ratios));
    return 0;
}
