#pragma once

#include "base/cancel_flag.h"
#include "base/ui_post.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace zorblax {

/** Why a task failed: the exception its work threw, kept whole so the window can
 *  choose by its type (as<EngineError>()), with its text and type name. */
class TaskError {
public:
    explicit TaskError(std::exception_ptr error);
    const std::string& message() const { return message_; }
    /** The exception's type, demangled ("zorblax::HttpError"), for the log. */
    const std::string& type_name() const { return type_name_; }
    /** The exception as E, or null when it is of another type. */
    template <class E>
    const E* as() const {
        try {
            std::rethrow_exception(error_);
        } catch (const E& e) {
            return &e;  // the exception object lives as long as error_
        } catch (...) {
            return nullptr;
        }
    }

private:
    std::exception_ptr error_;
    std::string message_;
    std::string type_name_;
};

/** The outcome of a task's work: its value, the error it threw, or cancelled (it threw
 *  OperationCancelled). Work that returns nothing has std::monostate as its value. */
template <class T>
class TaskOutcome {
public:
    struct Cancelled {};
    explicit TaskOutcome(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    explicit TaskOutcome(TaskError error) : state_(std::in_place_index<1>, std::move(error)) {}
    explicit TaskOutcome(Cancelled) : state_(std::in_place_index<2>) {}

    bool ok() const { return state_.index() == 0; }
    bool cancelled() const { return state_.index() == 2; }
    const T& value() const { return std::get<0>(state_); }
    T& value() { return std::get<0>(state_); }
    /** The error, or null when the work did not fail. */
    const TaskError* error() const { return std::get_if<1>(&state_); }

private:
    std::variant<T, TaskError, Cancelled> state_;
};

class TaskRunner;

/** What a worker holds of its task: the cancel flag to hand to its requests and the
 *  way back to the window's thread. A posted call runs there, in the order posted,
 *  while the task is current: a task that was cancelled, or an operation that a newer
 *  one replaced, has its later calls dropped, never shown. */
class TaskContext {
public:
    void operator()(std::function<void()> call) const;
    const CancelFlagPtr& cancel_flag() const { return cancel_; }
    bool cancelled() const { return cancel_->cancelled(); }

private:
    friend class TaskRunner;
    TaskContext(std::shared_ptr<UiPost> post, TaskRunner* runner, std::uint64_t token, CancelFlagPtr cancel)
        : post_(std::move(post)), runner_(runner), token_(token), cancel_(std::move(cancel)) {}
    /** The task's last call: runs if the task is current, which then ends. */
    void finish(std::function<void()> call) const;

    std::shared_ptr<UiPost> post_;
    TaskRunner* runner_;  ///< used only on the window's thread, in posted calls
    std::uint64_t token_;
    CancelFlagPtr cancel_;
};

/** Starts all work on other threads for one window, and brings its results back to
 *  the window's thread. Lives on that thread.
 *
 *  Operations are exclusive: begin() makes one busy (its name is what a cancel
 *  reports, its clock runs, tick() says so every second) until end(); run_operation()
 *  runs its work. Background tasks (checks, gallery work) run beside operations and
 *  beside each other with run_task(). Every task has a fresh cancel flag and a token;
 *  the work's outcome comes back to `done` on the window's thread under that token,
 *  and is dropped when the token is stale: the task was cancelled, the runner closed,
 *  or (for an operation) a newer operation began. Cancelling one task never drops
 *  another's result. */
class TaskRunner : public QObject {
    Q_OBJECT
public:
    using Token = std::uint64_t;

    explicit TaskRunner(QObject* parent);
    ~TaskRunner() override;

    // Operations.
    bool busy() const { return busy_; }
    /** An operation begins: busy, a fresh token and cancel flag, the clock at zero; the
     *  operation before it is stale from now on. */
    void begin(const QString& name = QStringLiteral("Operation"));
    const QString& name() const { return name_; }
    /** The operation has ended (its result shown, or refused); its later posts still run. */
    void end();
    /** Stops the running operation: its flag is set (requests give up), its later posts
     *  and its outcome are dropped, busy ends and cancelled() is emitted. Nothing when idle. */
    void cancel();
    /** The running operation's flag, for a request that is built before its work starts. */
    CancelFlagPtr cancel_flag() const { return operation_cancel_; }
    /** Time since the operation began. */
    std::chrono::milliseconds elapsed() const;
    /** Runs `work(const TaskContext&)` on a worker for the operation that has begun;
     *  `done(TaskOutcome)` gets its outcome on this thread unless the operation is stale. */
    template <class Work, class Done>
    Token run_operation(Work work, Done done) {
        launch(operation_, operation_cancel_, std::move(work), std::move(done));
        return operation_;
    }

    // Background tasks.
    /** Runs `work` on a worker beside whatever else runs; `done` gets its outcome. */
    template <class Work, class Done>
    Token run_task(Work work, Done done) {
        const Token token = ++last_token_;
        auto cancel = std::make_shared<CancelFlag>();
        current_[token] = cancel;
        launch(token, cancel, std::move(work), std::move(done));
        return token;
    }
    /** Sets the task's flag and drops its later posts and its outcome. */
    void cancel_task(Token token);
    /** Sets the task's flag but keeps it current: it ends early and still reports. */
    void stop_task(Token token);
    /** True until the task's outcome has been handed over, or it was dropped. */
    bool current(Token token) const { return !closed_ && current_.contains(token); }

    /** The window goes away: every flag is set and every later post dropped. Workers
     *  are not waited for; they hold nothing of the window. */
    void close();

    /** True while a worker started by any runner is still running; the process ends
     *  without waiting for it. */
    static bool worker_running();

signals:
    /** Every second while busy. */
    void tick(std::chrono::seconds elapsed);
    void cancelled();

private:
    friend class TaskContext;

    template <class Work>
    using ValueOf = std::conditional_t<std::is_void_v<std::invoke_result_t<Work&, const TaskContext&>>, std::monostate,
                                       std::invoke_result_t<Work&, const TaskContext&>>;

    /** The one catch sequence around every worker body. */
    template <class Work>
    static TaskOutcome<ValueOf<Work>> run_caught(Work& work, const TaskContext& context) {
        using Outcome = TaskOutcome<ValueOf<Work>>;
        try {
            if constexpr (std::is_void_v<std::invoke_result_t<Work&, const TaskContext&>>) {
                work(context);
                return Outcome(std::monostate{});
            } else {
                return Outcome(work(context));
            }
        } catch (const OperationCancelled&) {
            return Outcome(typename Outcome::Cancelled{});
        } catch (...) {
            return Outcome(TaskError(std::current_exception()));
        }
    }

    template <class Work, class Done>
    void launch(Token token, CancelFlagPtr cancel, Work work, Done done) {
        TaskContext context(post_, this, token, std::move(cancel));
        start_worker([context, work = std::move(work), done = std::move(done)]() mutable {
            auto outcome = run_caught(work, context);
            context.finish([done = std::move(done), outcome = std::move(outcome)]() mutable { done(std::move(outcome)); });
        });
    }

    static void start_worker(std::function<void()> body);
    /** On this thread, when a task's last call is due: whether it is current; it ends. */
    bool finish(Token token);

    std::shared_ptr<UiPost> post_;
    Token last_token_ = 0;
    /** The tasks whose posts still run, with their flags. */
    std::map<Token, std::shared_ptr<CancelFlag>> current_;
    Token operation_ = 0;
    std::shared_ptr<CancelFlag> operation_cancel_;
    bool busy_ = false;
    bool closed_ = false;
    QString name_;
    QElapsedTimer clock_;
    QTimer ticker_;
};

/** Seconds with one decimal, for status texts and the console ("12.3"). */
QString seconds_text(std::chrono::milliseconds elapsed);

}  // namespace zorblax
