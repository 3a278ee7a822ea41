#pragma once

#include <QObject>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace zorblax {

class UiPostDispatcher;

/** Posts calls from a worker to the UI thread. Shared (shared_ptr) by the receiver
 *  and its workers. Calls wait in a queue guarded by our own mutex and run on the
 *  receiver's thread in the order posted; Qt only carries a wake-up event, never
 *  the call's data. The receiver closes it in its destructor, after which late
 *  posts are dropped instead of reaching a dead object. */
class UiPost {
public:
    explicit UiPost(QObject* receiver);
    ~UiPost();
    UiPost(const UiPost&) = delete;
    UiPost& operator=(const UiPost&) = delete;

    /** Drops every later post and every call still waiting. UI thread only. */
    void close();

    /** Any thread: queues the call and wakes the receiver's thread. */
    void operator()(std::function<void()> call);

private:
    friend class UiPostDispatcher;
    void run_queued();

    std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
    UiPostDispatcher* dispatcher_;  ///< a child of the receiver; null once closed
};

}  // namespace zorblax
