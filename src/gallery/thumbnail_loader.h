#pragma once

#include "gallery/thumbnail_cache.h"
#include "base/worker_queue.h"

#include <QString>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

class QObject;

namespace zorblax {

class UiPost;

/** Makes thumbnails on worker threads and hands each one to the receiver's thread.
 *  The newest request is served first (what was scrolled into view last), a key
 *  already waiting is not queued twice, and requests beyond a bound are dropped
 *  oldest first: they are asked for again when they come back into view. */
class ThumbnailLoader {
public:
    /** Runs on the receiver's thread. */
    using ReadyHandler = std::function<void(std::int64_t key, const ThumbnailCache::Result& result)>;

    ThumbnailLoader(ThumbnailCache cache, ThumbnailSize size, QObject* receiver, ReadyHandler on_ready,
                    int threads = 2);
    /** Drops what waits and stops the workers; call on the receiver's thread. */
    ~ThumbnailLoader();
    ThumbnailLoader(const ThumbnailLoader&) = delete;
    ThumbnailLoader& operator=(const ThumbnailLoader&) = delete;

    /** The file as the file system names it (bytes). */
    void request(std::int64_t key, const std::filesystem::path& file);
    /** Forgets every request that has not started (the view changed). */
    void clear_pending();
    ThumbnailSize size() const { return size_; }

private:
    void make(std::int64_t key, const std::filesystem::path& file);

    const ThumbnailCache cache_;
    const ThumbnailSize size_;
    std::shared_ptr<UiPost> post_;
    ReadyHandler on_ready_;
    std::mutex mutex_;
    std::set<std::int64_t> queued_;  ///< keys waiting
    WorkerQueue queue_;              ///< last: its threads end before the members above go
};

}  // namespace zorblax
