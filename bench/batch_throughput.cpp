// A batch against a fast service: `zorblax batch` makes N images from a loopback
// Pollinations stand-in that answers every prompt at once with the same 1024x1024 PNG
// (a picture with a photograph's fine detail), and in the same run, taking turns,
// `curl` fetches the same N images from the same server with as many transfers at
// once as the batch runs (ZORBLAX_REQUESTS_PER_SERVICE). Prints each round's images a
// second and processor time, the medians, and the batch's pace over curl's.
//
//   batch_throughput [IMAGES] [ROUNDS] [FORMAT] [PROGRAM]
//       defaults: 40 images, 3 rounds, png, the zorblax program of this build
//
// Lines starting with "@ " are the figures.
#include "bench_support.h"

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QTemporaryDir>

#include <httplib.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

// Compares two child processes doing the same downloads: main encodes one picture, serves it from
// a background thread, writes the same prompts as a CSV for the batch and as a config file for
// curl, then runs the two one after the other in each round. The run helper starts a child, waits
// for it and returns its times and exit status. A round counts only if both children succeed and
// enough images are on disk; the first failed round ends the program with 1. The medians are taken
// after the last round.
extern char** environ;

namespace {

// Goes both into the batch's environment and into curl's --parallel-max, so a change here keeps
// the two sides equal.
constexpr int kAtOnce = 2;

// A program that could not be started leaves these defaults, so the status has to be checked
// before dividing by wall_ms, which is then 0.
struct Run {
    double wall_ms = 0;
    double cpu_ms = 0;  ///< the child's user and system time
    int status = -1;
};

/** Runs the program to its end with `extra` added to the environment. */
Run run(const std::vector<std::string>& args, const std::vector<std::string>& extra) {
    std::vector<std::string> env_text(extra);
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        // No display, no session bus: the command line never asks a keyring.
        if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "DBUS_SESSION_BUS_ADDRESS") continue;
        // An entry in extra replaces the inherited one instead of standing beside it. The "="
        // makes the whole name match: HOME is not taken for HOMEDIR=x.
        if (std::any_of(extra.begin(), extra.end(), [&](const std::string& x) { return x.starts_with(name + "="); }))
            continue;
        env_text.push_back(entry);
    }
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    // Taken only once env_text is complete, because a later push_back could move the strings and
    // leave these pointers dangling.
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    Run result;
    // Started before the spawn, so the wall time includes the child's own start-up.
    const auto begin = std::chrono::steady_clock::now();
    pid_t pid = 0;
    // Looks the name up in PATH when it has no slash, which is how plain "curl" is found.
    const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        return result;
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    result.wall_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    // Seconds and microseconds are both brought to milliseconds: 1 s and 250,000 us give 1250.
    result.cpu_ms = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    // A child ended by a signal has no exit code and reports -1, like one that never started.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Takes its own copy to sort and needs at least one value. An even count gives the upper of the
// two middle values: of four, the one at index 2.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string encoded(const QImage& image, const std::string& format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Quality -1 leaves PNG at Qt's default; JPEG is written at 90.
    image.save(&buffer, format == "png" ? "PNG" : "JPEG", format == "png" ? -1 : 90);
    return bytes.toStdString();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int images = argc > 1 ? std::atoi(argv[1]) : 40;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const std::string format = argc > 3 ? argv[3] : "png";
    const std::string program = argc > 4 ? argv[4] : ZORBLAX_PROGRAM;
    // atoi gives 0 for text that is no number, so such arguments end here too. At least one round
    // also means the medians have a value.
    if (images < 1 || rounds < 1 || (format != "png" && format != "jpg")) {
        std::fprintf(stderr, "usage: batch_throughput [IMAGES] [ROUNDS] [png|jpg] [PROGRAM]\n");
        return 2;
    }
    // Encoded once, before any clock runs, so the server's answers cost no encoding during a
    // measurement.
    const std::string picture = encoded(zorblax::bench::make_test_picture(), format);
    const char* type = format == "png" ? "image/png" : "image/jpeg";

    httplib::Server server;
    std::atomic<int> served{0};
    // Handlers may run on several server threads at once: they only read the picture and its type,
    // and the counter is atomic.
    server.Get(R"(/prompt/.*)", [&](const httplib::Request&, httplib::Response& res) {
        ++served;
        res.set_content(picture, type);
    });
    // The port is bound before the listening thread starts, because the address is needed for the
    // environment and curl's config.
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread listening([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::string base = "http://127.0.0.1:" + std::to_string(port);

    QTemporaryDir home;
    const std::filesystem::path root = home.path().toStdString();
    const std::filesystem::path batch = root / "prompts.csv";
    {
        // The inner block closes the file, so its rows are on disk before a child reads them.
        std::ofstream out(batch);
        out << "prompt,format\n";
        for (int i = 0; i < images; ++i) out << "a lighthouse at dusk number " << i << "," << format << "\n";
    }
    const std::filesystem::path curl_config = root / "curl.cfg";
    const std::vector<std::string> env = {
        "HOME=" + root.string(),
        "XDG_CONFIG_HOME=" + (root / "config").string(),
        "XDG_DATA_HOME=" + (root / "data").string(),
        "XDG_CACHE_HOME=" + (root / "cache").string(),
        "ZORBLAX_DATA_DIR=" + (root / "gallery").string(),
        "POLLINATIONS_BASE_URL=" + base,
        // A key lifts the anonymous limits (one at a time, 45 s apart).
        "POLLINATIONS_API_KEY=pk_benchbenchbenchbench",
        "ZORBLAX_REQUESTS_PER_SERVICE=" + std::to_string(kAtOnce),
    };

    std::vector<double> ours_rate, curl_rate, ours_cpu, curl_cpu;
    for (int round = 0; round < rounds; ++round) {
        const std::filesystem::path out = root / ("out-" + std::to_string(round));
        const std::filesystem::path fetched = root / ("curl-" + std::to_string(round));
        std::filesystem::create_directories(fetched);
        {
            std::ofstream config(curl_config);
            // curl pairs each output with a url in order, so the two lines must stay together.
            for (int i = 0; i < images; ++i) {
                config << "url = \"" << base << "/prompt/a%20lighthouse%20at%20dusk%20number%20" << i << "\"\n"
                       << "output = \"" << (fetched / (std::to_string(i) + "." + format)).string() << "\"\n";
            }
        }
        const Run ours = run({program, "batch", batch.string(), "--out", out.string(), "--json"}, env);
        const Run curl = run({"curl", "--silent", "--no-progress-meter", "--fail", "--parallel", "--parallel-max", std::to_string(kAtOnce),
                              "--config", curl_config.string()},
                             {});
        std::error_code error;
        long made = 0;
        // With the error code, a missing output folder gives an empty loop and a count of 0, which
        // fails the check below instead of throwing.
        for (const auto& entry : std::filesystem::directory_iterator(out, error))
            if (entry.path().extension() == "." + format) ++made;
        if (ours.status != 0 || curl.status != 0 || made < images) {
            std::fprintf(stderr, "a run failed: zorblax %d (%ld images), curl %d\n", ours.status, made, curl.status);
            // The server must stop for the thread to return, and destroying a thread that is not
            // joined would terminate the program.
            server.stop();
            listening.join();
            return 1;
        }
        // For example, 40 images in 2000 ms are 20 images a second.
        ours_rate.push_back(images * 1000.0 / ours.wall_ms);
        curl_rate.push_back(images * 1000.0 / curl.wall_ms);
        ours_cpu.push_back(ours.cpu_ms / images);
        curl_cpu.push_back(curl.cpu_ms / images);
        std::printf("round %d: zorblax %.1f images/s (%.1f ms CPU each), curl %.1f images/s (%.1f ms CPU each)\n",
                    round + 1, ours_rate.back(), ours_cpu.back(), curl_rate.back(), curl_cpu.back());
        std::fflush(stdout);
        std::filesystem::remove_all(out);
        std::filesystem::remove_all(fetched);
    }
    server.stop();
    listening.join();

    // The request count covers both programs over all rounds: 40 images in 3 rounds make 240 when
    // each image is asked for once.
    std::printf("@ images %d\n@ format %s\n@ file_kib %.0f\n@ at_once %d\n@ requests %d\n", images, format.c_str(),
                static_cast<double>(picture.size()) / 1024.0, kAtOnce, served.load());
    std::printf("@ zorblax_images_per_s %.1f\n@ curl_images_per_s %.1f\n", median(ours_rate), median(curl_rate));
    std::printf("@ zorblax_cpu_ms_per_image %.1f\n@ curl_cpu_ms_per_image %.1f\n", median(ours_cpu), median(curl_cpu));
    // A ratio of the two medians, not a median of per-round ratios; above 1 the batch was faster.
    std::printf("@ zorblax_over_curl %.2f\n", median(ours_rate) / median(curl_rate));
    return 0;
}
