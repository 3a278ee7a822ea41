// The command line's start: from the moment `zorblax generate` is started until its
// first request reaches a loopback Pollinations stand-in that records the arrival,
// without a display. Prints each run, the median and the worst.
#include "support/core/fake_server.h"

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    std::vector<double> ms;
    for (int i = 0; i < repetitions; ++i) {
        zorblax::test::FakeServer fake;
        fake.server().Get(R"(/prompt/.*)", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(zorblax::test::jpeg_bytes(8, 6), "image/jpeg");
        });
        fake.start();
        QTemporaryDir home;
        const std::string root = home.path().toStdString();
        std::vector<std::string> env{"PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : ""),
                                     "HOME=" + root, "XDG_RUNTIME_DIR=" + root,
                                     "XDG_CONFIG_HOME=" + root + "/config", "XDG_DATA_HOME=" + root + "/data",
                                     "XDG_CACHE_HOME=" + root + "/cache", "ZORBLAX_DATA_DIR=" + root + "/zorblax",
                                     "POLLINATIONS_BASE_URL=" + fake.base_url()};
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = ZORBLAX_PROGRAM, command = "generate", prompt = "a lighthouse", out_flag = "--out",
                    out = root + "/out";
        std::vector<char*> args{program.data(), command.data(), prompt.data(), out_flag.data(), out.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        const auto started = std::chrono::steady_clock::now();
        pid_t pid = 0;
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), envp.data()) != 0) {
            std::perror("posix_spawn");
            return 1;
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        posix_spawn_file_actions_destroy(&actions);
        const auto requests = fake.requests();
        if (requests.empty() || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "run %d: no image made\n", i + 1);
            return 1;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(requests.front().arrived - started).count());
        std::printf("run %d: first request after %.1f ms\n", i + 1, ms.back());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("start to first request: median %.1f ms, worst %.1f ms (goal: under 100 ms)\n", ms[ms.size() / 2],
                ms.back());
    return 0;
}
