// The command line's start: from the moment `zorblax generate` is started until its
// first request reaches a loopback Pollinations stand-in that records the arrival,
// without a display; against the same time for a minimal QCoreApplication program that
// sends one request with libcurl (cli_startup_peer), the two taking turns in one run.
// Prints each run, the medians, the worst and the ratio.
#include "support/core/fake_server.h"

#include <QTemporaryDir>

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

/** Starts the program with these arguments and environment; the milliseconds from the
 *  start until the fake's first request, or nothing when it made none or failed. */
std::optional<double> first_request_ms(std::vector<std::string> args, std::vector<std::string> env,
                                       zorblax::test::FakeServer& fake) {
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
    int status = 0;
    ::waitpid(pid, &status, 0);
    const auto requests = fake.requests();
    if (requests.empty() || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return std::chrono::duration<double, std::milli>(requests.front().arrived - started).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    std::vector<double> ours, peer, ratios;
    for (int i = 0; i < repetitions; ++i) {
        zorblax::test::FakeServer fake;
        fake.server().Get(R"(/prompt/.*)", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(zorblax::test::jpeg_bytes(8, 6), "image/jpeg");
        });
        fake.start();
        QTemporaryDir home;
        const std::string root = home.path().toStdString();
        const char* path = std::getenv("PATH");
        const std::vector<std::string> env{"PATH=" + std::string(path ? path : ""),
                                           "HOME=" + root,
                                           "XDG_RUNTIME_DIR=" + root,
                                           "XDG_CONFIG_HOME=" + root + "/config",
                                           "XDG_DATA_HOME=" + root + "/data",
                                           "XDG_CACHE_HOME=" + root + "/cache",
                                           "ZORBLAX_DATA_DIR=" + root + "/zorblax",
                                           "POLLINATIONS_BASE_URL=" + fake.base_url()};
        const auto peer_ms = first_request_ms({ZORBLAX_PEER_PROGRAM, fake.base_url() + "/prompt/peer"}, env, fake);
        zorblax::test::FakeServer ours_fake;
        ours_fake.server().Get(R"(/prompt/.*)", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(zorblax::test::jpeg_bytes(8, 6), "image/jpeg");
        });
        ours_fake.start();
        std::vector<std::string> ours_env = env;
        ours_env.back() = "POLLINATIONS_BASE_URL=" + ours_fake.base_url();
        const auto ours_ms = first_request_ms(
            {ZORBLAX_PROGRAM, "generate", "a lighthouse", "--out", root + "/out"}, ours_env, ours_fake);
        if (!peer_ms || !ours_ms) {
            std::fprintf(stderr, "run %d: %s made no request\n", i + 1, ours_ms ? "the peer" : "zorblax");
            return 1;
        }
        ours.push_back(*ours_ms);
        peer.push_back(*peer_ms);
        ratios.push_back(*ours_ms / *peer_ms);
        std::printf("run %d: zorblax %.1f ms, peer %.1f ms, ratio %.2f\n", i + 1, *ours_ms, *peer_ms, ratios.back());
    }
    std::printf("start to first request, median (worst): zorblax %.1f (%.1f) ms [goal: under 100 ms], "
                "peer %.1f (%.1f) ms, ratio %.2f (%.2f)\n",
                median(ours), *std::max_element(ours.begin(), ours.end()), median(peer),
                *std::max_element(peer.begin(), peer.end()), median(ratios),
                *std::max_element(ratios.begin(), ratios.end()));
    return 0;
}
