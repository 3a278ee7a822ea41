#pragma once

#include <QMetaObject>
#include <QObject>

#include <mutex>
#include <utility>

namespace zorblax {

/** Posts calls from a worker to the UI thread's receiver. Shared by the receiver and
 *  its workers; the receiver closes it when it goes away, after which late posts are
 *  dropped instead of reaching a dead object. Posted calls run in the order posted. */
class UiPost {
public:
    explicit UiPost(QObject* receiver) : receiver_(receiver) {}

    void close() {
        std::lock_guard lock(mutex_);
        receiver_ = nullptr;
    }

    template <class F>
    void operator()(F&& call) {
        std::lock_guard lock(mutex_);
        if (receiver_) QMetaObject::invokeMethod(receiver_, std::forward<F>(call), Qt::QueuedConnection);
    }

private:
    std::mutex mutex_;
    QObject* receiver_;
};

}  // namespace zorblax
