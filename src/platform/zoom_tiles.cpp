#include "platform/zoom_tiles.h"

#include <algorithm>

namespace zorblax {

ZoomTiles::ZoomTiles(std::shared_ptr<const LanczosImage> source, QSize size, std::size_t cache_bytes)
    : source_(std::move(source)), view_(*source_, size), cache_limit_(cache_bytes) {}

QRect ZoomTiles::tile_rect(int row, int column) const {
    return QRect(column * kTileSize, row * kTileSize, kTileSize, kTileSize) & QRect(QPoint(0, 0), view_.size());
}

std::vector<ZoomTiles::Tile> ZoomTiles::tiles_for(const QRect& visible) {
    const QRect area = visible & QRect(QPoint(0, 0), view_.size());
    std::vector<Tile> result;
    if (area.isEmpty()) return result;
    const int first_row = area.top() / kTileSize;
    const int last_row = area.bottom() / kTileSize;
    const int first_column = area.left() / kTileSize;
    const int last_column = area.right() / kTileSize;
    bool all_missing = true;
    for (int row = first_row; row <= last_row && all_missing; ++row) {
        for (int column = first_column; column <= last_column && all_missing; ++column) {
            all_missing = tiles_.count({row, column}) == 0;
        }
    }
    // A fresh view is resampled in one go, which shares the filter weights and
    // the source rows between all its tiles.
    if (all_missing) resample(first_row, last_row, first_column, last_column);
    for (int row = first_row; row <= last_row && !all_missing; ++row) {
        // One resample for the missing run of a row of tiles: neighbours share
        // the source rows that the vertical filter reads.
        int missing_first = -1;
        int missing_last = -1;
        for (int column = first_column; column <= last_column; ++column) {
            if (tiles_.count({row, column})) continue;
            if (missing_first < 0) missing_first = column;
            missing_last = column;
        }
        if (missing_first >= 0) resample(row, row, missing_first, missing_last);
    }
    for (int row = first_row; row <= last_row; ++row) {
        for (int column = first_column; column <= last_column; ++column) {
            const auto it = tiles_.find({row, column});
            if (it == tiles_.end()) continue;
            recent_.splice(recent_.begin(), recent_, it->second.use);
            result.push_back({tile_rect(row, column), it->second.image});
        }
    }
    // Only now, so that nothing on screen is dropped before it is handed out.
    while (cached_bytes_ > cache_limit_ && tiles_.size() > result.size()) drop_least_recent();
    return result;
}

void ZoomTiles::resample(int first_row, int last_row, int first_column, int last_column) {
    const QRect block = tile_rect(first_row, first_column) | tile_rect(last_row, last_column);
    const QImage pixels = view_.region(block);
    if (pixels.isNull()) return;
    for (int row = first_row; row <= last_row; ++row) {
        for (int column = first_column; column <= last_column; ++column) {
            if (tiles_.count({row, column})) continue;
            const QRect rect = tile_rect(row, column);
            insert({row, column}, pixels.copy(rect.translated(-block.topLeft())));
            ++tiles_resampled_;
        }
    }
}

void ZoomTiles::insert(const Key& key, QImage image) {
    cached_bytes_ += static_cast<std::size_t>(image.sizeInBytes());
    recent_.push_front(key);
    tiles_.emplace(key, Entry{std::move(image), recent_.begin()});
}

void ZoomTiles::drop_least_recent() {
    const auto it = tiles_.find(recent_.back());
    cached_bytes_ -= static_cast<std::size_t>(it->second.image.sizeInBytes());
    tiles_.erase(it);
    recent_.pop_back();
}

}  // namespace zorblax
