#include "base/task_runner.h"

#include <atomic>
#include <cstdlib>
#include <cxxabi.h>
#include <thread>
#include <typeinfo>

namespace zorblax {
namespace {

std::atomic<int> g_running_workers{0};

std::string demangled(const char* name) {
    int status = 0;
    char* text = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string result = status == 0 && text ? text : name;
    std::free(text);
    return result;
}

}  // namespace

TaskError::TaskError(std::exception_ptr error) : error_(std::move(error)) {
    try {
        std::rethrow_exception(error_);
    } catch (const std::exception& e) {
        message_ = e.what();
        type_name_ = demangled(typeid(e).name());
    } catch (...) {
        message_ = "an unknown error";
        type_name_ = "unknown";
    }
}

void TaskContext::operator()(std::function<void()> call) const {
    // The check runs on the window's thread when the call is due, so a cancel that
    // happened after the post still drops it.
    (*post_)([runner = runner_, token = token_, call = std::move(call)] {
        if (runner->current(token)) call();
    });
}

void TaskContext::finish(std::function<void()> call) const {
    (*post_)([runner = runner_, token = token_, call = std::move(call)] {
        if (runner->finish(token)) call();
    });
}

TaskRunner::TaskRunner(QObject* parent)
    : QObject(parent), post_(std::make_shared<UiPost>(this)), operation_cancel_(std::make_shared<CancelFlag>()) {
    ticker_.setInterval(std::chrono::seconds(1));
    // A coarse timer may fire up to 50 ms early: the first tick would read 0 s, and a
    // later one could skip a second.
    ticker_.setTimerType(Qt::PreciseTimer);
    connect(&ticker_, &QTimer::timeout, this,
            [this] { emit tick(std::chrono::duration_cast<std::chrono::seconds>(elapsed())); });
}

TaskRunner::~TaskRunner() { close(); }

void TaskRunner::begin(const QString& name) {
    current_.erase(operation_);
    operation_ = ++last_token_;
    operation_cancel_ = std::make_shared<CancelFlag>();
    current_[operation_] = operation_cancel_;
    name_ = name;
    busy_ = true;
    clock_.start();
    ticker_.start();
}

void TaskRunner::end() {
    busy_ = false;
    ticker_.stop();
}

void TaskRunner::cancel() {
    if (!busy_) return;
    cancel_task(operation_);
    end();
    emit cancelled();
}

void TaskRunner::cancel_task(Token token) {
    const auto it = current_.find(token);
    if (it == current_.end()) return;
    it->second->cancel();
    current_.erase(it);
}

void TaskRunner::stop_task(Token token) {
    if (const auto it = current_.find(token); it != current_.end()) it->second->cancel();
}

bool TaskRunner::finish(Token token) {
    if (!current(token)) return false;
    current_.erase(token);
    return true;
}

void TaskRunner::close() {
    if (closed_) return;
    closed_ = true;
    operation_cancel_->cancel();
    for (auto& [token, cancel] : current_) cancel->cancel();
    current_.clear();
    end();
    post_->close();
}

std::chrono::milliseconds TaskRunner::elapsed() const {
    return std::chrono::milliseconds(clock_.isValid() ? clock_.elapsed() : 0);
}

bool TaskRunner::worker_running() { return g_running_workers.load() > 0; }

void TaskRunner::start_worker(std::function<void()> body) {
    ++g_running_workers;
    // Detached: leaving the app does not wait for a slow request. The body holds copies
    // of its inputs and the shared post queue, never the window or this runner.
    std::thread([body = std::move(body)]() mutable {
        body();
        body = nullptr;  // what it holds goes before the count says it has ended
        --g_running_workers;
    }).detach();
}

QString seconds_text(std::chrono::milliseconds elapsed) {
    return QString::number(static_cast<double>(elapsed.count()) / 1000.0, 'f', 1);
}

}  // namespace zorblax
