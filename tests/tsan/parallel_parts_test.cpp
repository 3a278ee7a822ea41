/*
 * Checks the split of work over threads, first with bare counters and then through the tile
 * renderer that resamples an image. Both tests compare the parallel result with one known in
 * advance: a run count and value for each part, or the same pixels cut from a single full resize.
 * Repeated calls and fresh tile sets give the threads many chances to interleave differently.
 */
#include "render/lanczos.h"
#include "render/parallel_parts.h"
#include "render/zoom_tiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

using namespace zorblax;

namespace {

TEST(ParallelParts, EveryPartRunsOnceCallAfterCall) {
    for (int parts : {1, 2, 3, 17}) {
        for (int call = 0; call < 20; ++call) {
            // Atomic counters show a part that runs twice or not at all. The values beside them
            // are plain ints, which is sound only because parts write separate elements and the
            // call returns after the last part ends.
            std::vector<std::atomic<int>> runs(static_cast<std::size_t>(parts));
            std::vector<int> values(static_cast<std::size_t>(parts), 0);  // each part writes its own
            run_parallel_parts(parts, [&](int part) {
                runs[static_cast<std::size_t>(part)].fetch_add(1);
                values[static_cast<std::size_t>(part)] = part * 2;
            });
            for (int part = 0; part < parts; ++part) {
                EXPECT_EQ(runs[static_cast<std::size_t>(part)].load(), 1);
                EXPECT_EQ(values[static_cast<std::size_t>(part)], part * 2);
            }
        }
    }
}

// A fresh view is resampled on several cores at once; each tile is still that
// part of the whole resize, and the cache is filled on the caller's thread.
TEST(ParallelParts, TilesResampledOnSeveralCoresEqualTheWholeResize) {
    QImage image(120, 90, QImage::Format_RGB32);
    std::uint32_t state = 3;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Fixed-seed noise whose top 8 bits become green (0 to 255), so a tile shifted by a
            // pixel doesn't match by chance, and each run sees the same image.
            state = state * 1664525u + 1013904223u;
            image.setPixel(x, y, qRgb(x * 2, static_cast<int>(state >> 24), y * 2));
        }
    }
    const auto source = std::make_shared<const LanczosImage>(image);
    const QSize view(1000, 750);
    const QImage whole = source->resize(view);
    for (int round = 0; round < 3; ++round) {
        // A new object each round starts with no tiles, so they are resampled again and not taken
        // from the round before.
        ZoomTiles tiles(source, view);
        const QRect visible(round * 40, round * 30, 700, 500);
        for (const auto& tile : tiles.tiles_for(visible)) {
            // QImage comparison takes the pixel format into account, so the tile is converted
            // first.
            ASSERT_EQ(tile.image.convertToFormat(whole.format()), whole.copy(tile.rect));
        }
    }
}

}  // namespace
