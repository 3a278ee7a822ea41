#include "gallery/thumbnail_loader.h"

#include "platform/ui_post.h"

#include <algorithm>

namespace zorblax {

namespace {
constexpr std::size_t kMaxPending = 512;
}

ThumbnailLoader::ThumbnailLoader(ThumbnailCache cache, ThumbnailSize size, QObject* receiver, ReadyHandler on_ready,
                                 int threads)
    : cache_(std::move(cache)), size_(size), post_(std::make_shared<UiPost>(receiver)), on_ready_(std::move(on_ready)) {
    for (int i = 0; i < std::max(1, threads); ++i) threads_.emplace_back([this] { run(); });
}

ThumbnailLoader::~ThumbnailLoader() {
    post_->close();
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        pending_.clear();
    }
    wake_.notify_all();
    for (auto& thread : threads_) thread.join();
}

void ThumbnailLoader::request(std::int64_t key, const std::filesystem::path& file) {
    {
        std::lock_guard lock(mutex_);
        if (!queued_.insert(key).second) return;
        pending_.push_back({key, file});
        if (pending_.size() > kMaxPending) {
            queued_.erase(pending_.front().key);
            pending_.erase(pending_.begin());
        }
    }
    wake_.notify_one();
}

void ThumbnailLoader::clear_pending() {
    std::lock_guard lock(mutex_);
    for (const auto& r : pending_) queued_.erase(r.key);
    pending_.clear();
}

void ThumbnailLoader::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
        if (stopping_) return;
        Request request = std::move(pending_.back());
        pending_.pop_back();
        lock.unlock();
        ThumbnailCache::Result result = cache_.thumbnail(request.file, size_);
        lock.lock();
        queued_.erase(request.key);
        // The hand-over happens under the lock, so the destructor's close() cannot
        // race with a post of a result that would reach a dead receiver.
        (*post_)([this, key = request.key, result = std::move(result)] { on_ready_(key, result); });
    }
}

}  // namespace zorblax
