// How quickly the whole window answers while its start-up checks run, and how long its
// thread ever stalls. Gemini, OpenAI and the Hugging Face hub are loopback fakes that
// hold every answer for one second; Pollinations is a fast loopback fake.
//
// Each repetition runs three child processes of this program: "--empty" shows an empty
// QMainWindow, "--label" one with a single label (the first text of a process costs
// the same in every window), "--app" the whole window. Each prints the moment
// (CLOCK_MONOTONIC) a posted event was served after show(); the parent measures from
// the spawn. The app child then reports when "Generator initialised" appeared against
// the slowest check's answer, and the longest lateness of a 10 ms timer on the window's
// thread during start-up, one generation, "Refresh Token Status", the opening of a
// gallery image and Copy with Alt Text of a detailed one.
//
// Beside the wall-clock time, each child prints the processor time its main thread
// (the window's) has used until it answered, less the fakes' set-up: on a busy machine
// it varies far less than the wall clock, which also counts the waits for a core.
//
// Usage: startup_responsiveness [repetitions]   (on the offscreen platform)

#include "app/description_controller.h"
#include "app/font_warmup.h"
#include "app/image_file_controller.h"
#include "app/image_generator_gui.h"
#include "app/token_tools.h"
#include "app/window_layout.h"
#include "base/task_runner.h"
#include "gallery/gallery_record.h"
#include "ui/current_image.h"
#include "ui/prompt_panel.h"

#include "support/core/fake_pollinations.h"
#include "support/core/scoped_env.h"
#include "support/core/service_fakes.h"
#include "support/ui/app_harness.h"

#include "bench_support.h"

#include <httplib.h>

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

using namespace zorblax;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;
using zorblax::bench::run_until;
using zorblax::bench::StallMeter;

namespace {

double ms_since_epoch(SteadyClock::time_point t) {
    return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
}

/** The processor time this thread has used, in ms. */
double thread_cpu_ms() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

/** Receives one posted event and notes when it was served. */
class Probe : public QObject {
public:
    SteadyClock::time_point served{};

protected:
    bool event(QEvent* event) override {
        if (event->type() != QEvent::User) return QObject::event(event);
        served = SteadyClock::now();
        return true;
    }
};

/** Posts an event behind everything show() queued and runs the loop until it is served. */
SteadyClock::time_point first_answer() {
    Probe probe;
    QCoreApplication::postEvent(&probe, new QEvent(QEvent::User));
    QEventLoop loop;
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (probe.served != SteadyClock::time_point{}) loop.quit();
    });
    poll.start(0);
    loop.exec();
    return probe.served;
}


/** Smooth shapes with a little grain over them, as in a photograph. */
QImage detailed_image(int side) {
    QImage image(side, side, QImage::Format_RGB32);
    std::uint32_t grain = 12345;
    for (int y = 0; y < side; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < side; ++x) {
            grain = grain * 1664525u + 1013904223u;
            const int noise = static_cast<int>(grain >> 28) - 8;
            const auto channel = [&](double wave) { return std::clamp(static_cast<int>(128 + 100 * wave) + noise, 0, 255); };
            line[x] = qRgb(channel(std::sin(x * 0.013) * std::cos(y * 0.021)), channel(std::sin((x + y) * 0.008)),
                           channel(std::cos(x * 0.005 - y * 0.017)));
        }
    }
    return image;
}

/** An empty main window, or one that shows a single line of text: the second pays for
 *  the first text a process lays out (fonts found, one face opened, shaping), as every
 *  window with words on it does. */
int run_empty(int argc, char** argv, bool with_text) {
    QApplication app(argc, argv);
    if (with_text) start_font_warmup();  // as main() does, once the window will open
    QMainWindow window;
    window.resize(1400, 865);
    if (with_text) {
        await_font_warmup();
        window.setCentralWidget(new QLabel(QStringLiteral("Ready"), &window));
    }
    window.show();
    const double answered = ms_since_epoch(first_answer());
    std::printf("@ answered %.3f\n@ cpu %.3f\n", answered, thread_cpu_ms());
    return 0;
}

int run_app(int argc, char** argv) {
    QTemporaryDir home;
    test::ScopedEnv env;
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        env.set(name, (home.path() + QLatin1Char('/') + QLatin1String(name)).toStdString());
    }
    env.set("ZORBLAX_DATA_DIR", (home.path() + QStringLiteral("/data")).toStdString());
    test::ServiceFakes::set_valid_keys(env);

    // The fakes' own set-up is no part of the window's start-up; it comes first, so
    // that from the QApplication on the child starts as the app does.
    const auto fakes_begin = SteadyClock::now();
    const double fakes_cpu_begin = thread_cpu_ms();
    test::ServiceFakes fakes;
    test::FakePollinations pollinations;
    test::FakeReply image;
    image.body = test::jpeg_bytes(512, 512);
    pollinations.set_reply(image);
    // A fake is running before it has made its pool of worker threads; one answered
    // request each makes sure that is done before the window's clock starts, so the
    // threads' start-up does not compete with the window's.
    for (test::FakeServer* server : {&fakes.gemini.server(), &fakes.openai.server(), &fakes.hub.server(),
                                     &pollinations.server()}) {
        httplib::Client("127.0.0.1", server->port()).Get("/ready");
    }
    for (test::FakeServer* server : {&fakes.gemini.server(), &fakes.openai.server(), &fakes.hub.server()}) {
        server->set_answer_delay(1s);
    }
    EngineOptions options;
    options.settings = fakes.settings(home.path().toStdString());
    options.settings.gemini_timeout = options.settings.openai_timeout = 10s;
    options.settings.hub_timeout = options.settings.hub_account_timeout = 10s;
    options.settings.set("POLLINATIONS_BASE_URL", pollinations.base_url());
    QDir(home.path()).mkpath(QStringLiteral("images"));
    options.output_dir = (home.path() + QStringLiteral("/images")).toStdString();
    const auto fakes_ms = std::chrono::duration<double, std::milli>(SteadyClock::now() - fakes_begin).count();
    const double fakes_cpu = thread_cpu_ms() - fakes_cpu_begin;

    QApplication app(argc, argv);
    start_font_warmup();  // as main() does, once the window will open
    StallMeter stalls;
    stalls.start();
    const auto begin = SteadyClock::now();
    test::AppHarness harness(options);
    harness.window.show();
    const auto answered = first_answer();
    stalls.phase("startup");  // from the moment the shown window first answers
    std::printf("@ answered %.3f\n@ setup %.3f\n@ cpu %.3f\n", ms_since_epoch(answered), fakes_ms,
                thread_cpu_ms() - fakes_cpu);

    ImageGeneratorGUI& gui = *harness.gui;
    const QLabel* status = gui.layout().status_label();
    SteadyClock::time_point initialised{};
    const bool ready = run_until([&] {
        if (!status->text().startsWith(QStringLiteral("Generator initialised"))) return false;
        initialised = SteadyClock::now();
        return true;
    });
    if (!ready || !gui.startup_done()) {
        std::fprintf(stderr, "start-up did not finish: %s\n", qPrintable(status->text()));
        return 1;
    }
    // A check ends when its last request is answered: one second after that request came in.
    SteadyClock::time_point slowest{};
    for (test::FakeServer* server : {&fakes.gemini.server(), &fakes.openai.server(), &fakes.hub.server()}) {
        for (const auto& request : server->requests()) slowest = std::max(slowest, request.arrived + 1s);
    }
    const auto ms = [begin](SteadyClock::time_point t) { return std::chrono::duration<double, std::milli>(t - begin).count(); };
    std::printf("@ slowest_check %.3f\n@ initialised %.3f\n", ms(slowest), ms(initialised));
    run_until([] { return false; }, 200ms);  // what the end of start-up leaves behind
    std::printf("@ stall_startup %.3f\n", stalls.worst("startup"));

    stalls.phase("generation");
    gui.layout().prompt_panel()->set_prompt(QStringLiteral("a lighthouse at dawn"));
    gui.generation().generate_image_threaded();
    if (!run_until([&] { return !gui.busy().operation_running(); })) return 1;
    if (QDir(QString::fromStdString(options.output_dir)).isEmpty()) {
        std::fprintf(stderr, "the generation saved no image\n");
        return 1;
    }
    run_until([] { return false; }, 200ms);
    std::printf("@ stall_generation %.3f\n", stalls.worst("generation"));

    stalls.phase("token");
    bool finished = false;
    QObject::connect(&gui.token_tools(), &TokenTools::tool_finished, [&] { finished = true; });
    gui.token_tools().refresh_hf_token_status();
    if (!run_until([&] { return finished; })) return 1;
    run_until([] { return false; }, 200ms);
    std::printf("@ stall_token %.3f\n", stalls.worst("token"));

    // Opening a 1024x1024 gallery image; the peer holds the window's thread while the
    // worker reads, decodes and lays it out, as opening did when it did that there.
    GalleryRecord record;
    record.path = home.path().toStdString() + "/gallery-image.png";
    {
        QFile file(QString::fromStdString(record.path));
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::fromStdString(test::png_bytes(1024, 1024))) < 0) {
            return 1;
        }
    }
    for (const bool held : {false, true}) {
        const std::string phase = held ? "gallery_open_held" : "gallery_open";
        const qint64 before = gui.current_image().image().cacheKey();
        stalls.phase(phase);
        gui.image_files().open_gallery_image(record);
        while (held && TaskRunner::worker_running()) std::this_thread::sleep_for(1ms);
        if (!run_until([&] { return gui.current_image().image().cacheKey() != before; })) return 1;
        run_until([] { return false; }, 200ms);
        std::printf("@ stall_%s %.3f\n", phase.c_str(), stalls.worst(phase));
    }
    // Copy with Alt Text of a 1024x1024 image with a photograph's fine detail (which the
    // plain test image lacks, and which makes PNG slow): the worker encodes it as PNG
    // for the clipboard's HTML; the peer holds the window's thread while it does, as
    // copying did when the window's thread encoded it.
    {
        const qint64 before = gui.current_image().image().cacheKey();
        record.path = home.path().toStdString() + "/detailed-image.png";
        if (!detailed_image(1024).save(QString::fromStdString(record.path))) return 1;
        gui.image_files().open_gallery_image(record);
        if (!run_until([&] { return gui.current_image().image().cacheKey() != before; })) return 1;
    }
    for (const bool held : {false, true}) {
        const std::string phase = held ? "copy_alt_text_held" : "copy_alt_text";
        harness.desktop.clipboard_html.clear();
        stalls.phase(phase);
        gui.descriptions().copy_current_with_alt_text();
        while (held && TaskRunner::worker_running()) std::this_thread::sleep_for(1ms);
        if (!run_until([&] { return !harness.desktop.clipboard_html.isEmpty(); })) return 1;
        run_until([] { return false; }, 200ms);
        std::printf("@ stall_%s %.3f\n", phase.c_str(), stalls.worst(phase));
    }
    stalls.phase({});
    return 0;
}

/** Runs this program with one argument; returns the spawn moment and its "name value" lines. */
std::map<std::string, double> child(const char* self, const char* mode, double& spawned) {
    int out[2];
    if (::pipe(out) != 0) std::exit(2);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::array<char*, 3> args{const_cast<char*>(self), const_cast<char*>(mode), nullptr};
    pid_t pid = 0;
    spawned = ms_since_epoch(SteadyClock::now());
    if (posix_spawn(&pid, self, &actions, nullptr, args.data(), environ) != 0) std::exit(2);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int code = 0;
    ::waitpid(pid, &code, 0);
    if (!WIFEXITED(code) || WEXITSTATUS(code) != 0) {
        std::fprintf(stderr, "%s %s failed\n", self, mode);
        std::exit(1);
    }
    std::map<std::string, double> values;
    char name[64];
    double value = 0;
    // Our lines start with "@ "; the app logs to the same output.
    for (const char* p = text.c_str(); p && *p; p = std::strchr(p, '\n') ? std::strchr(p, '\n') + 1 : nullptr) {
        if (std::sscanf(p, "@ %63s %lf", name, &value) == 2) values[name] = value;
    }
    return values;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--empty") return run_empty(1, argv, false);
    if (argc > 1 && std::string(argv[1]) == "--label") return run_empty(1, argv, true);
    if (argc > 1 && std::string(argv[1]) == "--app") return run_app(1, argv);
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);

    struct Row {
        const char* label;
        const char* goal;
        std::vector<double> values;
    };
    Row empty_ms{"empty QMainWindow: spawn to first answer (ms)", "", {}};
    Row app_ms{"whole window: spawn to first answer (ms)", "", {}};
    Row ratio{"whole / empty", "<= 1.2", {}};
    Row label_ms{"QMainWindow with one label: spawn to first answer (ms)", "", {}};
    Row label_ratio{"whole / one label", "", {}};
    Row empty_cpu{"empty QMainWindow: processor time of the main thread to first answer (ms)", "", {}};
    Row app_cpu{"whole window: processor time of the main thread to first answer (ms)", "", {}};
    Row cpu_ratio{"whole / empty, processor time", "", {}};
    Row slowest{"slowest check answered (ms after construction)", "", {}};
    Row initialised{"\"Generator initialised\" (ms after construction)", "", {}};
    Row lag{"\"Generator initialised\" after slowest check (ms)", "<= 300", {}};
    Row stall_startup{"longest stall, start-up (ms)", "<= 50", {}};
    Row stall_generation{"longest stall, one generation (ms)", "<= 50", {}};
    Row stall_token{"longest stall, Refresh Token Status (ms)", "<= 50", {}};
    Row stall_gallery_open{"longest stall, opening a 1024x1024 gallery image (ms)", "", {}};
    Row stall_gallery_held{"the same, the window's thread held while it is read (ms)", "", {}};
    Row stall_copy_alt{"longest stall, Copy with Alt Text of a detailed 1024x1024 image (ms)", "", {}};
    Row stall_copy_alt_held{"the same, the window's thread held while it is encoded (ms)", "", {}};

    for (int i = 0; i < repetitions; ++i) {
        double spawned = 0;
        const auto empty = child(argv[0], "--empty", spawned);
        const double empty_time = empty.at("answered") - spawned;
        const auto label = child(argv[0], "--label", spawned);
        const double label_time = label.at("answered") - spawned;
        const auto app = child(argv[0], "--app", spawned);
        const double app_time = app.at("answered") - spawned - app.at("setup");
        empty_ms.values.push_back(empty_time);
        app_ms.values.push_back(app_time);
        ratio.values.push_back(app_time / empty_time);
        label_ms.values.push_back(label_time);
        label_ratio.values.push_back(app_time / label_time);
        empty_cpu.values.push_back(empty.at("cpu"));
        app_cpu.values.push_back(app.at("cpu"));
        cpu_ratio.values.push_back(app.at("cpu") / empty.at("cpu"));
        slowest.values.push_back(app.at("slowest_check"));
        initialised.values.push_back(app.at("initialised"));
        lag.values.push_back(app.at("initialised") - app.at("slowest_check"));
        stall_startup.values.push_back(app.at("stall_startup"));
        stall_generation.values.push_back(app.at("stall_generation"));
        stall_token.values.push_back(app.at("stall_token"));
        stall_gallery_open.values.push_back(app.at("stall_gallery_open"));
        stall_gallery_held.values.push_back(app.at("stall_gallery_open_held"));
        stall_copy_alt.values.push_back(app.at("stall_copy_alt_text"));
        stall_copy_alt_held.values.push_back(app.at("stall_copy_alt_text_held"));
    }

    std::printf("%d repetitions, each start-up check answered after 1 s\n\n", repetitions);
    std::printf("| measure | median | worst | goal |\n|---|---|---|---|\n");
    for (const Row* row : {&empty_ms, &app_ms, &ratio, &label_ms, &label_ratio, &empty_cpu, &app_cpu, &cpu_ratio,
                           &slowest, &initialised, &lag, &stall_startup, &stall_generation, &stall_token,
                           &stall_gallery_open, &stall_gallery_held, &stall_copy_alt, &stall_copy_alt_held}) {
        const double worst = *std::max_element(row->values.begin(), row->values.end());
        const bool is_ratio = row == &ratio || row == &label_ratio || row == &cpu_ratio;
        const char* format = is_ratio ? "| %s | %.2f | %.2f | %s |\n" : "| %s | %.0f | %.0f | %s |\n";
        std::printf(format, row->label, median(row->values), worst, row->goal);
    }
    return 0;
}
