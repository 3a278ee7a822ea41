#include "base/ui_post.h"

#include <QMetaObject>

namespace zorblax {

/** Lives on the receiver's thread and runs the queued calls when woken. The wake-up
 *  names the method instead of carrying a functor or an event of ours, so nothing a
 *  worker allocated is read on the UI thread outside our own mutex. */
class UiPostDispatcher : public QObject {
    Q_OBJECT
public:
    UiPostDispatcher(QObject* receiver, UiPost* owner) : QObject(receiver), owner_(owner) {}
    Q_INVOKABLE void run() { owner_->run_queued(); }

private:
    UiPost* owner_;
};

UiPost::UiPost(QObject* receiver) : dispatcher_(new UiPostDispatcher(receiver, this)) {}

UiPost::~UiPost() = default;

void UiPost::close() {
    std::deque<std::function<void()>> dropped;
    std::lock_guard lock(mutex_);
    dispatcher_ = nullptr;
    dropped.swap(queue_);
}

void UiPost::operator()(std::function<void()> call) {
    std::lock_guard lock(mutex_);
    if (!dispatcher_) return;
    queue_.push_back(std::move(call));
    QMetaObject::invokeMethod(dispatcher_, "run", Qt::QueuedConnection);
}

void UiPost::run_queued() {
    // One call at a time, outside the lock: a call may open a dialog whose event
    // loop runs the next one, or post again.
    for (;;) {
        std::function<void()> call;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty() || !dispatcher_) return;
            call = std::move(queue_.front());
            queue_.pop_front();
        }
        call();
    }
}

}  // namespace zorblax

#include "ui_post.moc"
