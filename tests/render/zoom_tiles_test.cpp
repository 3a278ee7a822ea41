/*
 * Checks that a zoomed view built from cached tiles is the same, pixel for pixel, as the matching
 * part of one whole resize. Each case asks one ZoomTiles object for a series of rectangles, joins
 * the returned tiles and compares them with a cut from the whole picture, so fresh and cached
 * tiles are judged alike. The TileMemory tests then look at the storage: how images share slabs,
 * when slabs are given back and which sizes bypass them.
 */
#include "render/lanczos.h"
#include "render/tile_memory.h"
#include "render/zoom_tiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using namespace zorblax;

namespace {

/** Gradients, hard edges and noise, optionally with a varying alpha. */
QImage pattern(int width, int height, bool alpha) {
    QImage image(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    std::uint32_t state = 7;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            // Cells 5 wide and 3 high alternate between 0 and 110. The top four bits of the state
            // add 0 to 15, so green stays at or below 125.
            const int edge = ((x / 5 + y / 3) % 2) * 110;
            image.setPixel(x, y, qRgba(x * 255 / width, edge + static_cast<int>(state >> 28), y * 255 / height,
                                       alpha ? (x * 7 + y * 3) % 256 : 255));
        }
    }
    return image;
}

/** The tiles handed out for `visible`, put together as the part of the view they cover. */
QImage assemble(const std::vector<ZoomTiles::Tile>& tiles, const QRect& visible, QImage::Format format) {
    QRect covered;
    for (const auto& tile : tiles) covered |= tile.rect;
    QImage out(covered.size(), format);
    // New QImage memory is uninitialised; clearing it makes a missing tile show up as a blank area
    // instead of chance pixels.
    out.fill(Qt::transparent);
    for (const auto& tile : tiles) {
        EXPECT_TRUE(tile.rect.intersects(visible));
        EXPECT_EQ(tile.image.size(), tile.rect.size());
        for (int y = 0; y < tile.rect.height(); ++y) {
            // Rows are copied as QRgb values, so the tiles and `format` must both have 32 bits per
            // pixel.
            std::copy_n(reinterpret_cast<const QRgb*>(tile.image.constScanLine(y)), tile.rect.width(),
                        reinterpret_cast<QRgb*>(out.scanLine(tile.rect.top() - covered.top() + y)) +
                            (tile.rect.left() - covered.left()));
        }
    }
    // Moves `visible` into the coordinates of the joined picture: if the tiles begin at y = T, a
    // visible top of T + 3 becomes 3.
    return out.copy(visible.translated(-covered.topLeft()));
}

struct TilesCase {
    const char* name;
    bool alpha;
    QSize source;
    QSize view;
    std::vector<QRect> visible;  // asked for in turn, so later ones meet cached tiles
};

const int T = ZoomTiles::kTileSize;

// HoleInTheMiddle first fetches one tile and then the three-by-three block around it, so new tiles
// must join up on all sides of a cached one.
const TilesCase kCases[] = {
    {"FreshEnlargedView", false, {90, 70}, {700, 545}, {{30, 20, 5 * T, 4 * T}}},
    {"OneRowOfTiles", false, {90, 70}, {700, 545}, {{10, T + 3, 6 * T, 20}}},
    {"OneTile", false, {90, 70}, {700, 545}, {{T + 1, T + 1, 10, 10}}},
    {"ScrollOverCachedTiles", false, {90, 70}, {700, 545},
     {{0, 0, 3 * T, 2 * T}, {2 * T - 7, T + 5, 4 * T, 3 * T}, {T, 0, 3 * T, 5 * T}}},
    {"HoleInTheMiddle", false, {90, 70}, {700, 545}, {{2 * T, 2 * T, T, T}, {T, T, 3 * T, 3 * T}}},
    {"ClippedAtTheFarEdges", false, {90, 70}, {700, 545}, {{600, 480, 300, 300}}},
    {"Transparent", true, {90, 70}, {700, 545}, {{30, 20, 5 * T, 4 * T}, {0, 0, 7 * T, 2 * T}}},
    {"Shrunk", false, {500, 400}, {333, 260}, {{0, 0, 333, 260}}},
    {"WidthOnly", false, {90, 70}, {300, 70}, {{0, 0, 300, 70}}},
    {"SameSize", true, {200, 150}, {200, 150}, {{5, 5, 190, 140}}},
};

class ZoomTilesCases : public ::testing::TestWithParam<TilesCase> {};

// Whatever is cached already, the tiles put together are that part of the whole resize.
TEST_P(ZoomTilesCases, EqualTheSamePartOfTheWholeResize) {
    const auto& c = GetParam();
    const QImage image = pattern(c.source.width(), c.source.height(), c.alpha);
    const auto source = std::make_shared<const LanczosImage>(image);
    const QImage whole = source->resize(c.view);
    // Built once, outside the loop, so that its cache carries over from one rectangle to the next.
    ZoomTiles tiles(source, c.view);
    for (const QRect& visible : c.visible) {
        const QRect part = visible & QRect(QPoint(0, 0), c.view);
        // tiles_for gets the unclipped rectangle and must clip it itself: 600,480 of 300x300 in a
        // 700x545 view leaves 100x65.
        EXPECT_EQ(assemble(tiles.tiles_for(visible), part, whole.format()), whole.copy(part))
            << visible.x() << "," << visible.y() << " " << visible.width() << "x" << visible.height();
    }
}

INSTANTIATE_TEST_SUITE_P(Views, ZoomTilesCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ZoomTiles, TilesCarryTheDevicePixelRatioAndAreResampledOnce) {
    const auto source = std::make_shared<const LanczosImage>(pattern(50, 40, false));
    ZoomTiles tiles(source, QSize(400, 320), 2.0);
    const auto first = tiles.tiles_for(QRect(0, 0, 3 * T, 2 * T));
    // Three columns by two rows. A rectangle that ends exactly on a tile border must not bring in
    // the next tile.
    ASSERT_EQ(first.size(), 6u);
    for (const auto& tile : first) EXPECT_EQ(tile.image.devicePixelRatio(), 2.0);
    tiles.tiles_for(QRect(0, 0, 3 * T, 2 * T));
    // Still 6 after the second request, so that one was answered from the cache.
    EXPECT_EQ(tiles.tiles_resampled(), 6);
}

TEST(TileMemory, ImagesShareSlabsWhichGoBackWhenFree) {
    TileMemory memory(64 * 64 * 4);
    std::vector<QImage> images;
    for (int i = 0; i < 2000; ++i) {  // about 16 slabs of 2 MiB
        images.push_back(memory.image(QSize(64, 64), QImage::Format_RGB32));
        images.back().fill(static_cast<uint>(i));
    }
    // A block of 64 * 64 * 4 is 16 KiB, so 128 fit in 2 MiB, and 2000 images need 15.6 slabs,
    // rounded up to 16.
    EXPECT_GE(memory.slab_count(), 15u);
    EXPECT_LE(memory.slab_count(), 17u);
    // Each image still holds its own number at its last pixel, so no block overlaps the next.
    for (int i = 0; i < 2000; i += 97) EXPECT_EQ(images[i].pixel(63, 63), static_cast<QRgb>(i) | 0xff000000u);
    QImage copy = images.front();  // a copy keeps the block until it goes too
    images.clear();
    EXPECT_LE(memory.slab_count(), 7u);  // a few spares stay
    EXPECT_EQ(copy.pixel(0, 0), 0xff000000u);
}

TEST(TileMemory, SmallerImagesFitAndLargerOnesAreOrdinary) {
    TileMemory memory(64 * 64 * 4);
    QImage edge = memory.image(QSize(17, 64), QImage::Format_ARGB32);
    EXPECT_EQ(edge.size(), QSize(17, 64));
    // Rows are packed to the image's own width, 68 bytes, not to that of the full block.
    EXPECT_EQ(edge.bytesPerLine(), 17 * 4);
    EXPECT_EQ(memory.slab_count(), 1u);
    const QImage large = memory.image(QSize(65, 64), QImage::Format_RGB32);
    EXPECT_EQ(large.size(), QSize(65, 64));
    // 65 * 64 * 4 is 16,640 bytes, 256 more than a block holds, so this image takes nothing from
    // the slabs.
    EXPECT_EQ(memory.slab_count(), 1u);
}

}  // namespace
