#pragma once

#include "platform/lanczos.h"

#include <QImage>
#include <QRect>
#include <QSize>

#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace zorblax {

/** One zoomed view of an image (the image resized to `size()`), handed out in
 *  square tiles. A tile is resampled the first time it is needed and then kept in
 *  a cache of bounded size, least recently used dropped first: a view costs only
 *  what has been on screen, and scrolling resamples only what it uncovers. The
 *  pixels are those of a whole resize, since each tile is a region of it. */
class ZoomTiles {
public:
    static constexpr int kTileSize = 64;
    static constexpr std::size_t kDefaultCacheBytes = std::size_t{64} * 1024 * 1024;

    struct Tile {
        QRect rect;  // where the tile sits in the view
        QImage image;
    };

    ZoomTiles(std::shared_ptr<const LanczosImage> source, QSize size,
              std::size_t cache_bytes = kDefaultCacheBytes);

    QSize size() const { return view_.size(); }

    /** The tiles that meet `visible` (view coordinates), resampling those not cached. */
    std::vector<Tile> tiles_for(const QRect& visible);

    std::size_t cached_bytes() const { return cached_bytes_; }
    /** Tiles resampled since construction, counting any resampled again after being dropped. */
    int tiles_resampled() const { return tiles_resampled_; }

private:
    using Key = std::pair<int, int>;  // (row, column)
    struct Entry {
        QImage image;
        std::list<Key>::iterator use;
    };

    QRect tile_rect(int row, int column) const;
    /** Resamples the missing tiles of a block of the grid with one region resize. */
    void resample(int first_row, int last_row, int first_column, int last_column);
    void insert(const Key& key, QImage image);
    void drop_least_recent();

    std::shared_ptr<const LanczosImage> source_;
    LanczosView view_;
    std::size_t cache_limit_;
    std::size_t cached_bytes_ = 0;
    int tiles_resampled_ = 0;
    std::map<Key, Entry> tiles_;
    std::list<Key> recent_;  // most recently used first
};

}  // namespace zorblax
