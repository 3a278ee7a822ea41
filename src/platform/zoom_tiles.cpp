/*
 * Serves the visible part of a zoomed image as tiles, taking them from a cache and resampling the
 * rest. tiles_for() finds the grid cells that meet the visible area, has resample() fill the gaps
 * with one region resize per block, and then collects the tiles row by row. resample() puts new
 * tiles both in the cache and in a map that lasts for one call.
 */
#include "platform/zoom_tiles.h"

#include <algorithm>

namespace zorblax {

ZoomTiles::ZoomTiles(std::shared_ptr<const LanczosImage> source, QSize size, std::size_t cache_bytes)
    : source_(std::move(source)), view_(*source_, size), tiles_(static_cast<qsizetype>(cache_bytes)) {}

// Tiles at the right and bottom edges are cut to the view: in one 100 pixels wide, column 1 covers
// x 64 to 99, 36 pixels.
QRect ZoomTiles::tile_rect(int row, int column) const {
    return QRect(column * kTileSize, row * kTileSize, kTileSize, kTileSize) & QRect(QPoint(0, 0), view_.size());
}

std::vector<ZoomTiles::Tile> ZoomTiles::tiles_for(const QRect& visible) {
    const QRect area = visible & QRect(QPoint(0, 0), view_.size());
    std::vector<Tile> result;
    if (area.isEmpty()) return result;
    // bottom() and right() are the last pixels inside the area, so one ending at x 127 stops at
    // column 1 and does not ask for column 2.
    const int first_row = area.top() / kTileSize;
    const int last_row = area.bottom() / kTileSize;
    const int first_column = area.left() / kTileSize;
    const int last_column = area.right() / kTileSize;
    // Keeps this call's new tiles even if the cache drops them at once for want of room, so they
    // can still be returned.
    std::map<Key, QImage> fresh;
    bool all_missing = true;
    for (int row = first_row; row <= last_row && all_missing; ++row) {
        for (int column = first_column; column <= last_column && all_missing; ++column) {
            all_missing = !tiles_.contains(key_of(row, column));
        }
    }
    // A fresh view is resampled in one go, which shares the filter weights and
    // the source rows between all its tiles.
    if (all_missing) resample(first_row, last_row, first_column, last_column, fresh);
    for (int row = first_row; row <= last_row && !all_missing; ++row) {
        // One resample for the missing run of a row of tiles: neighbours share
        // the source rows that the vertical filter reads.
        int missing_first = -1;
        int missing_last = -1;
        for (int column = first_column; column <= last_column; ++column) {
            if (tiles_.contains(key_of(row, column))) continue;
            if (missing_first < 0) missing_first = column;
            missing_last = column;
        }
        // The run may span cached tiles: with 2 and 5 missing, 2 to 5 are resized together and
        // resample() skips the cached ones.
        if (missing_first >= 0) resample(row, row, missing_first, missing_last, fresh);
    }
    for (int row = first_row; row <= last_row; ++row) {
        for (int column = first_column; column <= last_column; ++column) {
            const Key key = key_of(row, column);
            if (const QImage* cached = tiles_.object(key)) {  // also marks it recently used
                result.push_back({tile_rect(row, column), *cached});
            } else if (const auto it = fresh.find(key); it != fresh.end()) {
                result.push_back({tile_rect(row, column), it->second});
            }
        }
    }
    return result;
}

void ZoomTiles::resample(int first_row, int last_row, int first_column, int last_column,
                         std::map<Key, QImage>& fresh) {
    const QRect block = tile_rect(first_row, first_column) | tile_rect(last_row, last_column);
    const QImage pixels = view_.region(block);
    if (pixels.isNull()) return;
    for (int row = first_row; row <= last_row; ++row) {
        for (int column = first_column; column <= last_column; ++column) {
            const Key key = key_of(row, column);
            if (tiles_.contains(key)) continue;
            // Tile positions are in the view, but `pixels` starts at the block's corner: in a
            // block from x 128, the tile at 192 is copied from 64.
            QImage tile = pixels.copy(tile_rect(row, column).translated(-block.topLeft()));
            fresh.emplace(key, tile);
            tiles_.insert(key, new QImage(tile), static_cast<qsizetype>(tile.sizeInBytes()));
            ++tiles_resampled_;
        }
    }
}

}  // namespace zorblax
