// The app's queue in a process of its own, for the tests that kill it:
//   queue_runner DB POLLINATIONS_URL IMAGES_FOLDER
// runs the queue kept in DB against the given Pollinations address and exits 0 once
// every job has finished (3 when another copy runs the queue).
#include "base/task_runner.h"
#include "jobs/job_queue.h"
#include "services/image_generator.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "../support/sanitizer_defaults.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 4) return 2;
    zorblax::EngineOptions options;
    options.settings = zorblax::ServiceSettings{};
    options.settings.set("POLLINATIONS_BASE_URL", argv[2]);
    options.settings.pollinations_timeout = std::chrono::seconds(30);
    // The test's stand-in takes requests as fast as they come.
    options.settings.pollinations_spacing = std::chrono::milliseconds(0);
    options.output_dir = argv[3];
    auto engine = std::make_shared<zorblax::ImageGenerator>(options);

    zorblax::TaskRunner runner(nullptr);
    zorblax::JobQueue queue(runner, argv[1], [engine] { return engine; });
    const auto finish_when_done = [&] {
        const auto& jobs = queue.jobs();
        if (std::all_of(jobs.begin(), jobs.end(), [](const zorblax::Job& job) { return zorblax::job_finished(job.state); }))
            app.exit(0);
    };
    QObject::connect(&queue, &zorblax::JobQueue::loaded, [&] {
        if (!queue.runs_jobs()) app.exit(3);
        std::printf("loaded %zu\n", queue.jobs().size());
        std::fflush(stdout);
        finish_when_done();
    });
    QObject::connect(&queue, &zorblax::JobQueue::job_changed, finish_when_done);
    QObject::connect(&queue, &zorblax::JobQueue::problem, [&](const QString& message) {
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    });
    queue.load();
    const int code = app.exec();
    if (zorblax::TaskRunner::worker_running()) {
        // As the app ends: a worker may still hold the queue's store, whose thread would
        // outlive the libraries it uses; the process ends without waiting for it.
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(code);
    }
    return code;
}
