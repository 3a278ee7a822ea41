#pragma once

#include "base/cancel_flag.h"
#include "base/ui_post.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace zorblax {

/** What a worker holds of its operation: the cancel flag to hand to the requests and
 *  the way back to the window's thread. A posted call runs there in the order posted,
 *  unless the operation has been cancelled or a newer one has begun by then: a late
 *  result is dropped, never shown. */
class Handoff {
public:
    void operator()(std::function<void()> call) const;
    const CancelFlagPtr& cancel_flag() const { return cancel_; }
    bool cancelled() const { return cancel_->cancelled(); }

private:
    friend class OperationRunner;
    Handoff(std::shared_ptr<UiPost> post, std::function<bool(std::uint64_t)> current, std::uint64_t id,
            CancelFlagPtr cancel);
    std::shared_ptr<UiPost> post_;
    std::function<bool(std::uint64_t)> current_;
    std::uint64_t id_;
    CancelFlagPtr cancel_;
};

/** Runs the window's operations one at a time: the busy flag, the worker thread, the
 *  hand-off of results back to the window, cancelling and the running clock. Lives
 *  on the window's thread; workers get a Handoff and copies of their inputs. */
class OperationRunner : public QObject {
    Q_OBJECT
public:
    explicit OperationRunner(QObject* parent);
    ~OperationRunner() override;

    bool busy() const { return busy_; }
    /** An operation begins: busy, a fresh cancel flag, the clock at zero. The name
     *  ("Image generation") is what a cancel reports. */
    void begin(const QString& name = QStringLiteral("Operation"));
    const QString& name() const { return name_; }
    /** The operation has ended (its result shown, or refused); later posts still run. */
    void end();
    /** Runs the work on a new worker thread, for the operation that has begun. */
    void start_worker(std::function<void(const Handoff&)> work);
    /** Stops the running operation: its flag is set (requests give up), its later
     *  posts are dropped, busy ends and cancelled() is emitted. Nothing when idle. */
    void cancel();
    /** The window goes away: cancels, and drops every later post. */
    void close();
    /** The running operation's flag, for a request that is built before its worker. */
    CancelFlagPtr cancel_flag() const { return cancel_; }
    /** Time since the operation began. */
    std::chrono::milliseconds elapsed() const;

signals:
    /** Every second while busy. */
    void tick(std::chrono::seconds elapsed);
    void cancelled();

private:
    bool is_current(std::uint64_t id) const;

    std::shared_ptr<UiPost> post_;
    std::shared_ptr<CancelFlag> cancel_;
    std::uint64_t operation_ = 0;
    bool busy_ = false;
    QString name_;
    QElapsedTimer clock_;
    QTimer ticker_;
};

/** Seconds with one decimal, for status texts and the console ("12.3"). */
QString seconds_text(std::chrono::milliseconds elapsed);

/** True while a worker thread started by the window is still running; the process
 *  ends without waiting for it. */
bool worker_running();

/** Starts a detached worker that worker_running() counts. */
void start_counted_thread(std::function<void()> work);

}  // namespace zorblax
