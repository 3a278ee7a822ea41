#include "render/zoom_tiles.h"

#include "render/parallel_parts.h"
#include "render/tile_memory.h"

#include <algorithm>
#include <cstring>

namespace zorblax {

namespace {

/** A tile being resampled: its image's pixels, written by one thread. */
struct NewTile {
    int row;
    int column;
    QImage image;
    std::uint8_t* bits;
    qsizetype stride;
};

/** Pieces per core: a few, so that when another program holds one core for a
 *  moment the others take over its share instead of waiting for it. */
constexpr int kPiecesPerCore = 3;

/** `blocks` cut so that every core gets some: a block of several rows of tiles
 *  splits into runs of rows (a run shares the horizontal pass between its
 *  tiles), a single row into runs of columns. */
std::vector<QRect> split_for_cores(const std::vector<QRect>& blocks, int cores) {
    std::vector<QRect> pieces;
    for (const QRect& block : blocks) {
        const bool by_rows = block.height() > 1;
        const int length = by_rows ? block.height() : block.width();
        const int count = cores == 1 ? 1 : std::min(cores * kPiecesPerCore, length);
        for (int i = 0; i < count; ++i) {
            const int first = length * i / count;
            const int last = length * (i + 1) / count - 1;
            if (by_rows) {
                pieces.emplace_back(QPoint(block.left(), block.top() + first), QPoint(block.right(), block.top() + last));
            } else {
                pieces.emplace_back(QPoint(block.left() + first, block.top()), QPoint(block.left() + last, block.bottom()));
            }
        }
    }
    return pieces;
}

/** Where every view's tiles live. Never destroyed: a tile may be drawn or
 *  held anywhere until the end. */
TileMemory& tile_memory() {
    static auto* memory = new TileMemory(std::size_t{ZoomTiles::kTileSize} * ZoomTiles::kTileSize * sizeof(QRgb));
    return *memory;
}

}  // namespace

ZoomTiles::ZoomTiles(std::shared_ptr<const LanczosImage> source, QSize size, qreal device_pixel_ratio,
                     std::size_t cache_bytes)
    : source_(std::move(source)),
      view_(*source_, size),
      ratio_(device_pixel_ratio),
      tiles_(static_cast<qsizetype>(cache_bytes)) {}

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
    std::vector<QRect> blocks;  // in rows and columns of the grid
    bool all_missing = true;
    for (int row = first_row; row <= last_row && all_missing; ++row) {
        for (int column = first_column; column <= last_column && all_missing; ++column) {
            all_missing = !tiles_.contains(key_of(row, column));
        }
    }
    // A fresh view is resampled in one go, which shares the filter weights and
    // the source rows between all its tiles.
    if (all_missing) blocks.emplace_back(QPoint(first_column, first_row), QPoint(last_column, last_row));
    for (int row = first_row; row <= last_row && !all_missing; ++row) {
        // One block for each missing run of a row of tiles: neighbours share
        // the source rows that the vertical filter reads.
        int missing_first = -1;
        for (int column = first_column; column <= last_column + 1; ++column) {
            const bool missing = column <= last_column && !tiles_.contains(key_of(row, column));
            if (missing && missing_first < 0) missing_first = column;
            if (!missing && missing_first >= 0) {
                blocks.emplace_back(QPoint(missing_first, row), QPoint(column - 1, row));
                missing_first = -1;
            }
        }
    }
    std::map<Key, QImage> fresh;
    if (!blocks.empty()) resample(blocks, fresh);
    for (int row = first_row; row <= last_row; ++row) {
        for (int column = first_column; column <= last_column; ++column) {
            const Key key = key_of(row, column);
            if (const auto it = fresh.find(key); it != fresh.end()) {
                result.push_back({tile_rect(row, column), it->second});
            } else if (const QImage* cached = tiles_.object(key)) {  // also marks it recently used
                result.push_back({tile_rect(row, column), *cached});
            }
        }
    }
    return result;
}

void ZoomTiles::resample(const std::vector<QRect>& blocks, std::map<Key, QImage>& fresh) {
    // The images are made here, so that the threads below only write pixels.
    std::vector<QRect> pieces = split_for_cores(blocks, parallel_part_count());
    std::vector<std::vector<NewTile>> made(pieces.size());
    for (std::size_t p = 0; p < pieces.size(); ++p) {
        const QRect& piece = pieces[p];
        for (int row = piece.top(); row <= piece.bottom(); ++row) {
            for (int column = piece.left(); column <= piece.right(); ++column) {
                QImage image = tile_memory().image(tile_rect(row, column).size(), view_.format());
                image.setDevicePixelRatio(ratio_);
                std::uint8_t* bits = image.bits();
                made[p].push_back({row, column, std::move(image), bits, 0});
                made[p].back().stride = made[p].back().image.bytesPerLine();
            }
        }
        const QRect pixels = tile_rect(piece.top(), piece.left()) | tile_rect(piece.bottom(), piece.right());
        view_.prepare(pixels);
    }

    run_parallel_parts(static_cast<int>(pieces.size()), [&](int p) {
        const QRect& piece = pieces[p];
        const std::vector<NewTile>& tiles = made[p];
        const int columns = piece.width();
        const QRect pixels = tile_rect(piece.top(), piece.left()) | tile_rect(piece.bottom(), piece.right());
        view_.region_lines(pixels, [&](int y, const QRgb* line, int) {
            const int row = y / kTileSize;
            const int in_tile = y - row * kTileSize;
            const NewTile* tile = &tiles[static_cast<std::size_t>(row - piece.top()) * columns];
            for (int i = 0; i < columns; ++i, ++tile) {
                const int x = tile->column * kTileSize;
                const int width = std::min(kTileSize, view_.size().width() - x);
                std::memcpy(tile->bits + in_tile * tile->stride, line + (x - pixels.left()),
                            static_cast<std::size_t>(width) * sizeof(QRgb));
            }
        });
    });

    for (std::vector<NewTile>& tiles : made) {
        for (NewTile& tile : tiles) {
            const Key key = key_of(tile.row, tile.column);
            const auto cost = static_cast<qsizetype>(tile.image.sizeInBytes());
            tiles_.insert(key, new QImage(tile.image), cost);
            fresh.emplace(key, std::move(tile.image));
            ++tiles_resampled_;
        }
    }
}

}  // namespace zorblax
