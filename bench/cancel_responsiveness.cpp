// How quickly Cancel stops a running Generate Image. Pollinations is a loopback
// stand-in that holds the transfer at one stage (the connection never completes, the
// answer's headers are held, half the image is sent and the rest held, or the image
// trickles one byte every 50 ms) and never lets go by itself; Gemini, OpenAI and the
// Hugging Face hub are fast loopback fakes.
//
// Each repetition builds the whole window, starts a generation, waits until the
// transfer has reached the stage, presses Cancel and measures until the window is idle
// again and until the worker's transfer has ended (its thread has returned). The
// moment of the press moves through the transfer's 50 ms cancel check over the
// repetitions.
//
// Usage: cancel_responsiveness [repetitions]   (on the offscreen platform)

#include "app/image_generator_gui.h"
#include "base/task_runner.h"
#include "ui/prompt_panel.h"
#include "app/window_layout.h"
#include "base/console_log.h"

#include "support/core/scoped_env.h"
#include "support/core/service_fakes.h"
#include "support/core/staged_image_server.h"
#include "support/ui/app_harness.h"

#include "bench_support.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

using namespace zorblax;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;
using zorblax::bench::run_until;

namespace {

double ms(SteadyClock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct StageCase {
    const char* label;
    test::Stage stage;
};

const StageCase kStages[] = {
    {"while connecting", test::Stage::Connecting},
    {"while the headers are awaited", test::Stage::AwaitingHeaders},
    {"mid-body", test::Stage::MidBody},
    {"during a slow trickle", test::Stage::Trickle},
};

struct Times {
    double idle_ms;   ///< Cancel pressed until the window is idle
    double ended_ms;  ///< Cancel pressed until the worker's transfer has ended
};

/** One generation cancelled at the stage; false when it went wrong. */
bool cancel_once(const test::ServiceFakes& fakes, const QString& home, test::Stage stage,
                 std::chrono::milliseconds settle, Times& times) {
    test::StagedImageServer service(stage);
    QTemporaryDir images(home + QStringLiteral("/images-XXXXXX"));
    EngineOptions options;
    options.settings = fakes.settings(home.toStdString());
    options.settings.set("POLLINATIONS_BASE_URL", service.base_url());
    options.settings.pollinations_timeout = options.settings.download_timeout = 30s;
    options.output_dir = images.path().toStdString();
    test::AppHarness harness(options);
    if (!harness.wait_ready()) return false;
    ImageGeneratorGUI& gui = *harness.gui;

    gui.layout().prompt_panel()->set_prompt(QStringLiteral("a lighthouse at dawn"));
    gui.generation().generate_image_threaded();
    if (!run_until([&] { return service.reached(); })) return false;
    run_until([] { return false; }, settle);  // well inside the stage

    const auto pressed = SteadyClock::now();
    gui.layout().cancel_button()->click();
    if (gui.busy().operation_running()) run_until([&] { return !gui.busy().operation_running(); });
    times.idle_ms = ms(SteadyClock::now() - pressed);
    if (!run_until([] { return !TaskRunner::worker_running(); }, 10s)) {
        std::fprintf(stderr, "the transfer did not end within 10 s of Cancel\n");
        return false;
    }
    times.ended_ms = ms(SteadyClock::now() - pressed);
    if (!QDir(images.path()).isEmpty()) {
        std::fprintf(stderr, "a cancelled generation wrote a file\n");
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    QTemporaryDir home;
    test::ScopedEnv env;
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        env.set(name, (home.path() + QLatin1Char('/') + QLatin1String(name)).toStdString());
    }
    env.set("ZORBLAX_DATA_DIR", (home.path() + QStringLiteral("/data")).toStdString());
    test::ServiceFakes::set_valid_keys(env);
    int one = 1;
    QApplication app(one, argv);
    test::ServiceFakes fakes;
    // The app's own log goes to standard error; the table alone to standard output.
    set_log_sink([](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });

    std::printf("%d repetitions per stage; the stand-in never lets go by itself\n\n", repetitions);
    std::printf("| Cancel pressed ... | window idle, median | worst | transfer ended, median | worst | goal |\n"
                "|---|---|---|---|---|---|\n");
    for (const StageCase& stage : kStages) {
        std::vector<double> idle, ended;
        for (int i = 0; i < repetitions; ++i) {
            Times times{};
            // Pressed at a different moment of the transfer's 50 ms cancel check each time.
            const auto settle = 30ms + std::chrono::milliseconds(i * 50 / repetitions);
            if (!cancel_once(fakes, home.path(), stage.stage, settle, times)) {
                std::fprintf(stderr, "cancel %s failed\n", stage.label);
                return 1;
            }
            idle.push_back(times.idle_ms);
            ended.push_back(times.ended_ms);
        }
        std::printf("| %s (ms) | %.1f | %.1f | %.0f | %.0f | <= 200 |\n", stage.label, median(idle),
                    *std::max_element(idle.begin(), idle.end()), median(ended),
                    *std::max_element(ended.begin(), ended.end()));
    }
    return 0;
}
