/*
 * Runs one operation at a time off the window's thread and lets its results back only while they
 * still count. begin() takes a new id and a new cancel flag, start_worker() binds both into a
 * Handoff, and a posted call is tested with is_current() just before it runs. begin() has to come
 * before start_worker(), because the worker takes whichever id and flag are current at that
 * moment.
 */
#include "app/operation_runner.h"

#include <atomic>
#include <thread>

namespace zorblax {
namespace {

std::atomic<int> g_running_workers{0};

}  // namespace

QString seconds_text(std::chrono::milliseconds elapsed) {
    // Dividing by 1000.0 keeps the fraction: 12340 ms becomes 12.34 and is shown as "12.3".
    return QString::number(static_cast<double>(elapsed.count()) / 1000.0, 'f', 1);
}

bool worker_running() { return g_running_workers.load() > 0; }

void start_counted_thread(std::function<void()> work) {
    // Counted before the thread exists, so worker_running() cannot miss one that has been started
    // but not yet scheduled.
    ++g_running_workers;
    std::thread([work = std::move(work)] {
        work();
        --g_running_workers;
    }).detach();
}

Handoff::Handoff(std::shared_ptr<UiPost> post, std::function<bool(std::uint64_t)> current, std::uint64_t id,
                 CancelFlagPtr cancel)
    : post_(std::move(post)), current_(std::move(current)), id_(id), cancel_(std::move(cancel)) {}

void Handoff::operator()(std::function<void()> call) const {
    // The check runs on the window's thread when the call is due, so a cancel that
    // happened after the post still drops it.
    (*post_)([current = current_, id = id_, call = std::move(call)] {
        if (current(id)) call();
    });
}

OperationRunner::OperationRunner(QObject* parent)
    : QObject(parent), post_(std::make_shared<UiPost>(this)), cancel_(std::make_shared<CancelFlag>()) {
    ticker_.setInterval(std::chrono::seconds(1));
    connect(&ticker_, &QTimer::timeout, this,
            [this] { emit tick(std::chrono::duration_cast<std::chrono::seconds>(elapsed())); });
}

OperationRunner::~OperationRunner() { close(); }

void OperationRunner::begin(const QString& name) {
    ++operation_;
    name_ = name;
    // A new flag instead of a reset one: an older worker still shares the former flag and must go
    // on seeing it as cancelled.
    cancel_ = std::make_shared<CancelFlag>();
    busy_ = true;
    clock_.start();
    ticker_.start();
}

void OperationRunner::end() {
    busy_ = false;
    ticker_.stop();
}

bool OperationRunner::is_current(std::uint64_t id) const { return id == operation_ && !cancel_->cancelled(); }

void OperationRunner::start_worker(std::function<void(const Handoff&)> work) {
    Handoff handoff(post_, [this](std::uint64_t id) { return is_current(id); }, operation_, cancel_);
    start_counted_thread([handoff = std::move(handoff), work = std::move(work)] { work(handoff); });
}

void OperationRunner::cancel() {
    if (!busy_) return;
    cancel_->cancel();
    end();
    emit cancelled();
}

void OperationRunner::close() {
    cancel_->cancel();
    end();
    post_->close();
}

std::chrono::milliseconds OperationRunner::elapsed() const {
    // The clock is invalid until the first begin(), which reads as zero.
    return std::chrono::milliseconds(clock_.isValid() ? clock_.elapsed() : 0);
}

}  // namespace zorblax
