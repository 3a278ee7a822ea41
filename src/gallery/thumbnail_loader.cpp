/*
 * Runs thumbnail work on a bounded, newest-first queue and posts each result to the receiver. The
 * set of keys, guarded by the mutex, holds a key from its request until its thumbnail is made or
 * its job is dropped.
 */
#include "gallery/thumbnail_loader.h"

#include "base/ui_post.h"

namespace zorblax {

namespace {
constexpr std::size_t kMaxPending = 512;
}

ThumbnailLoader::ThumbnailLoader(ThumbnailCache cache, ThumbnailSize size, QObject* receiver, ReadyHandler on_ready,
                                 int threads)
    : cache_(std::move(cache)),
      size_(size),
      post_(std::make_shared<UiPost>(receiver)),
      on_ready_(std::move(on_ready)),
      queue_({.threads = threads, .order = WorkerQueue::Order::NewestFirst, .max_waiting = kMaxPending}) {}

ThumbnailLoader::~ThumbnailLoader() {
    // Closed before the queue winds down, so thumbnails finishing during destruction are not
    // delivered.
    post_->close();
    queue_.clear();  // the queue's destructor then waits for the thumbnails being made
}

void ThumbnailLoader::request(std::int64_t key, const std::filesystem::path& file) {
    {
        std::lock_guard lock(mutex_);
        if (!queued_.insert(key).second) return;
    }
    // Given to the queue for dropped jobs too; a key left in the set could never be requested
    // again. It locks the mutex itself, so push() is called after the lock above is released.
    const auto forget = [this, key] {
        std::lock_guard lock(mutex_);
        queued_.erase(key);
    };
    queue_.push(
        [this, key, file, forget] {
            make(key, file);
            forget();
        },
        forget);
}

void ThumbnailLoader::clear_pending() { queue_.clear(); }

void ThumbnailLoader::make(std::int64_t key, const std::filesystem::path& file) {
    ThumbnailCache::Result result = cache_.thumbnail(file, size_);
    // After close() (the loader is going) the post is dropped, never run.
    (*post_)([this, key, result = std::move(result)] { on_ready_(key, result); });
}

}  // namespace zorblax
