// The queue's figures: 10,000 prompts imported from a CSV file (read, parsed and kept
// in the gallery database), the window thread's longest stall while the queue runs
// against a loopback Pollinations stand-in, and the memory 10,000 jobs take in the
// Queue tab beyond an empty queue.
//   queue_probe [JOBS_TO_RUN]
#include "base/task_runner.h"
#include "bench_support.h"
#include "jobs/job_queue.h"
#include "jobs/job_store.h"
#include "services/image_generator.h"
#include "ui/queue_panel.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QTableView>

#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <thread>

using namespace zorblax;

int main(int argc, char** argv) {
    QTemporaryDir home;
    for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
        qputenv(name, home.filePath(QString::fromUtf8(name)).toUtf8());
    qputenv("ZORBLAX_DATA_DIR", home.filePath(QStringLiteral("data")).toUtf8());
    QApplication app(argc, argv);
    const int to_run = argc > 1 ? std::atoi(argv[1]) : 200;
    const std::filesystem::path root = home.path().toStdString();
    const std::filesystem::path database = root / "data" / "gallery.db";
    std::filesystem::create_directories(root / "images");

    // A stand-in that answers each image after 20 ms, as a quick service would.
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImage(64, 64, QImage::Format_RGB32).save(&buffer, "PNG");
    }
    httplib::Server server;
    server.Get(R"(/prompt/.*)", [&](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        res.set_content(png.toStdString(), "image/png");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });

    EngineOptions options;
    options.settings = ServiceSettings{};
    options.settings.set("POLLINATIONS_BASE_URL", "http://127.0.0.1:" + std::to_string(port));
    // The stand-in takes requests as they come: no spacing between starts.
    options.settings.pollinations_spacing = std::chrono::milliseconds(0);
    options.output_dir = root / "images";
    auto engine = std::make_shared<ImageGenerator>(options);

    TaskRunner runner(nullptr);
    JobQueue queue(runner, database, [engine] { return engine; });
    QueuePanel panel(queue);
    panel.resize(1000, 600);
    panel.show();
    queue.set_paused(true);
    queue.load();
    bench::run_until([&] { return queue.is_loaded(); });
    bench::run_until([] { return false; }, std::chrono::milliseconds(300));
    const double empty_mib = bench::status_mib("VmRSS");

    const std::filesystem::path file = root / "prompts.csv";
    {
        std::ofstream out(file);
        out << "prompt,seed,size\n";
        for (int i = 0; i < 10000; ++i)
            out << "\"a watercolour of cell number " << i << ", dividing, under a microscope\"," << i << ",16:9\n";
    }
    QElapsedTimer clock;
    clock.start();
    PromptImport imported;
    {
        // The import's own work as the queue's worker does it: read, parse, keep.
        imported = import_prompts(file, Job{});
        JobStore store;
        store.open(database);
        store.add(imported.jobs);
    }
    const double import_s = clock.nsecsElapsed() / 1e9;

    // The same file through the tab's queue, for the memory figure.
    std::size_t reported = 0;
    QObject::connect(&queue, &JobQueue::import_finished, [&](const PromptImport& r) { reported = r.imported; });
    queue.import_file(file, Job{});
    bench::run_until([&] { return reported > 0; });
    bench::run_until([] { return false; }, std::chrono::milliseconds(300));
    const double full_mib = bench::status_mib("VmRSS");

    // Run the first jobs, watching the window thread with a 1 ms timer.
    std::vector<std::int64_t> ids;
    for (const Job& job : queue.jobs()) ids.push_back(job.id);
    for (std::size_t i = static_cast<std::size_t>(to_run); i < ids.size(); ++i) queue.cancel(ids[i]);
    std::int64_t worst_ns = 0;
    QElapsedTimer tick;
    QTimer watch;
    watch.setTimerType(Qt::PreciseTimer);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        worst_ns = std::max<std::int64_t>(worst_ns, tick.nsecsElapsed());
        tick.restart();
    });
    tick.start();
    watch.start(1);
    clock.restart();
    queue.set_paused(false);
    const bool finished = bench::run_until(
        [&] {
            return std::all_of(queue.jobs().begin(), queue.jobs().end(),
                               [](const Job& job) { return job_finished(job.state); });
        },
        std::chrono::minutes(10));
    watch.stop();
    const double run_s = clock.nsecsElapsed() / 1e9;
    const auto done = std::count_if(queue.jobs().begin(), queue.jobs().end(),
                                    [](const Job& job) { return job.state == JobState::Done; });

    std::printf("import of %zu prompts (read, parse, keep): %.3f s\n", imported.imported, import_s);
    std::printf("memory: empty queue %.1f MiB, 10,000 more jobs %.1f MiB, difference %.1f MiB\n", empty_mib,
                full_mib, full_mib - empty_mib);
    std::printf("ran %ld jobs in %.1f s%s; longest window-thread stall %.1f ms (1 ms timer)\n", static_cast<long>(done),
                run_s, finished ? "" : " (not finished)", worst_ns / 1e6);
    server.stop();
    serving.join();
    return finished ? 0 : 1;
}
