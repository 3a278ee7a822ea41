// What one zoom step of the viewer costs for a 1024x1024 RGB image: resampling
// the part of the new view that is on an 800x600 canvas (the whole photo when
// fitted), from a cold tile cache, as the viewer does after each step. The
// whole-image resize is measured beside it for comparison with other resamplers.
// bench/compare_with_pillow.py runs this and Pillow side by side.
#include "render/lanczos.h"
#include "render/zoom_tiles.h"

#include <benchmark/benchmark.h>

#include <QImage>

#include <cstdint>
#include <memory>

namespace {

constexpr int kSide = 1024;
const QSize kCanvas(800, 600);

QImage make_source() {
    QImage image(kSide, kSide, QImage::Format_RGB888);
    std::uint32_t state = 12345;
    for (int y = 0; y < kSide; ++y) {
        std::uint8_t* line = image.scanLine(y);
        for (int x = 0; x < kSide * 3; ++x) {
            state = state * 1664525u + 1013904223u;
            line[x] = static_cast<std::uint8_t>((x / 3 + y) / 8 + (state >> 28));
        }
    }
    return image;
}

const std::shared_ptr<const zorblax::LanczosImage>& source() {
    static const auto prepared = std::make_shared<const zorblax::LanczosImage>(make_source());
    return prepared;
}

/** The output size of a step: 0 is the fitted view (780x580 box), else a factor in thousandths. */
QSize output_size(std::int64_t step) {
    if (step == 0) return {580, 580};
    const double factor = static_cast<double>(step) / 1000.0;
    return {static_cast<int>(kSide * factor), static_cast<int>(kSide * factor)};
}

/** The canvas-sized rectangle at the centre of the view, where the viewer keeps a zoom. */
QRect visible_part(QSize view) {
    if (view.width() <= kCanvas.width() && view.height() <= kCanvas.height()) return QRect(QPoint(0, 0), view);
    const int x = std::max(0, (view.width() - kCanvas.width()) / 2);
    const int y = std::max(0, (view.height() - kCanvas.height()) / 2);
    return QRect(QPoint(x, y), kCanvas);
}

void BM_ZoomStepRedraw(benchmark::State& state) {
    const QSize view = output_size(state.range(0));
    const QRect visible = visible_part(view);
    for (auto _ : state) {
        zorblax::ZoomTiles tiles(source(), view);
        auto drawn = tiles.tiles_for(visible);
        benchmark::DoNotOptimize(drawn.data());
    }
    state.counters["width"] = view.width();
}

void BM_WholeResize(benchmark::State& state) {
    const QSize view = output_size(state.range(0));
    for (auto _ : state) {
        QImage out = source()->resize(view);
        benchmark::DoNotOptimize(out.constBits());
    }
    state.counters["width"] = view.width();
}

void BM_PrepareSource(benchmark::State& state) {
    const QImage image = make_source();
    for (auto _ : state) {
        zorblax::LanczosImage prepared(image);
        benchmark::DoNotOptimize(&prepared);
    }
}

// Steps: fitted, 1.25, 2.44140625 (four steps of 1.25) and the 5.0 limit.
#define ZOOM_STEPS ->Arg(0)->Arg(1250)->Arg(2441)->Arg(5000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_ZoomStepRedraw) ZOOM_STEPS;
BENCHMARK(BM_WholeResize) ZOOM_STEPS;
BENCHMARK(BM_PrepareSource)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
