#pragma once

#include "render/lanczos.h"

#include <QCache>
#include <QImage>
#include <QRect>
#include <QSize>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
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

    /** Tiles of `source` resized to `size`, to be drawn on a screen of
     *  `device_pixel_ratio` (which the tile images carry). */
    ZoomTiles(std::shared_ptr<const LanczosImage> source, QSize size, qreal device_pixel_ratio = 1.0,
              std::size_t cache_bytes = kDefaultCacheBytes);

    QSize size() const { return view_.size(); }

    /** The tiles that meet `visible` (view coordinates), resampling those not cached. */
    std::vector<Tile> tiles_for(const QRect& visible);

    std::size_t cached_bytes() const { return static_cast<std::size_t>(tiles_.totalCost()); }
    /** Tiles resampled since construction, counting any resampled again after being dropped. */
    int tiles_resampled() const { return tiles_resampled_; }

private:
    using Key = std::uint64_t;  // row in the high half, column in the low half
    static Key key_of(int row, int column) {
        return (static_cast<Key>(static_cast<std::uint32_t>(row)) << 32) | static_cast<std::uint32_t>(column);
    }

    QRect tile_rect(int row, int column) const;
    /** Resamples `blocks` (rectangles of the grid in rows and columns, every tile
     *  missing), spread over the processor's cores; the tiles go into the cache
     *  and into `fresh`, which keeps them for this paint even when the cache has
     *  to drop them at once. */
    void resample(const std::vector<QRect>& blocks, std::map<Key, QImage>& fresh);

    std::shared_ptr<const LanczosImage> source_;
    LanczosView view_;
    qreal ratio_;
    int tiles_resampled_ = 0;
    QCache<Key, QImage> tiles_;  // cost: bytes; least recently used dropped first
};

}  // namespace zorblax
