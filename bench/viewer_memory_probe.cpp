// The real viewer, offscreen, with a 1024x1024 image: how long each zoom step
// takes until the canvas is painted, and the resident memory of the process at
// 500 % before and after scrolling over the whole enlarged image. Prints JSON.
// bench/compare_with_pillow.py and bench/viewer_figures.py run it; it takes no
// arguments. Run it with QT_SCALE_FACTOR=2 for a screen of device pixel ratio 2
// (the tiles are then resampled at twice the size: 10240x10240 device pixels at
// 500 %).
//
// Every time is wall time from the user's action (a zoom step, a scroll) until
// the canvas has been painted with the exact picture: the viewer paints the
// resampled tiles themselves, never a stand-in. The event loop then gets a turn
// (untimed), as it does between two actions of a user. "cpu_ms" next to it is the CPU
// time of the whole process over the same span (all threads; the resampling is
// spread over the cores), which tells a busy machine from a slow paint.
#include "ui/image_canvas.h"
#include "ui/image_viewer.h"

#include "bench_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

double process_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

/** Wall and CPU time of one action up to the end of the canvas's paint. */
struct Span {
    double ms = 0;
    double cpu_ms = 0;
};

template <typename Action>
Span paint_span(zorblax::ImageViewer& viewer, Action&& action) {
    const double cpu = process_cpu_ms();
    QElapsedTimer timer;
    timer.start();
    action();
    viewer.image_canvas()->repaint();
    const Span span{static_cast<double>(timer.nsecsElapsed()) / 1e6, process_cpu_ms() - cpu};
    QApplication::processEvents();  // the event loop's turn before the user's next action
    return span;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    zorblax::ImageViewer viewer;
    viewer.resize(830, 720);
    viewer.show();
    QApplication::processEvents();
    const QSize canvas = viewer.image_canvas()->size();
    const double before_image = zorblax::bench::status_mib("VmRSS");

    const QImage source = zorblax::bench::make_test_picture();  // made before the clock starts: not the viewer's work
    const Span first = paint_span(viewer, [&] { viewer.display_image(source); });

    QStringList steps;
    for (int i = 0; i < 8; ++i) {
        const Span step = paint_span(viewer, [&] { viewer.zoom_in(); });
        steps << QStringLiteral("{\"label\":\"%1\",\"ms\":%2,\"cpu_ms\":%3}")
                     .arg(viewer.zoom_label()->text())
                     .arg(step.ms, 0, 'f', 2)
                     .arg(step.cpu_ms, 0, 'f', 2);
    }
    const double at_500 = zorblax::bench::status_mib("VmRSS");

    // Scroll over every part of the 5120x5120 view, a page at a time.
    std::vector<double> scroll_ms;
    std::vector<double> scroll_cpu_ms;
    const QRect photo = viewer.image_canvas()->photo_rect();
    for (int y = 0; y < photo.height(); y += canvas.height()) {
        for (int x = 0; x < photo.width(); x += canvas.width()) {
            const Span scroll = paint_span(viewer, [&] { viewer.image_canvas()->set_scroll_offset(QPoint(x, y)); });
            scroll_ms.push_back(scroll.ms);
            scroll_cpu_ms.push_back(scroll.cpu_ms);
        }
    }
    const double after_scroll = zorblax::bench::status_mib("VmRSS");
    const Span fit = paint_span(viewer, [&] { viewer.zoom_fit(); });
    constexpr double kFrameMs = 1000.0 / 60.0;
    const auto over_frame = std::count_if(scroll_ms.begin(), scroll_ms.end(), [](double ms) { return ms > kFrameMs; });

    std::printf(
        "{\"device_pixel_ratio\":%.2f,\"canvas\":[%d,%d],\"rss_before_image_mib\":%.1f,\"first_image_ms\":%.2f,"
        "\"first_image_cpu_ms\":%.2f,\"zoom_steps\":[%s],"
        "\"rss_at_500_mib\":%.1f,\"rss_after_scrolling_500_mib\":%.1f,\"peak_rss_mib\":%.1f,"
        "\"worst_page_scroll_ms\":%.2f,\"median_page_scroll_ms\":%.2f,\"median_page_scroll_cpu_ms\":%.2f,"
        "\"page_scrolls\":%zu,\"page_scrolls_over_frame\":%td,\"fit_from_500_ms\":%.2f,\"fit_from_500_cpu_ms\":%.2f}\n",
        viewer.image_canvas()->devicePixelRatioF(), canvas.width(), canvas.height(), before_image, first.ms, first.cpu_ms,
        qPrintable(steps.join(',')), at_500, after_scroll, zorblax::bench::status_mib("VmHWM"),
        *std::max_element(scroll_ms.begin(), scroll_ms.end()), median(scroll_ms), median(scroll_cpu_ms), scroll_ms.size(),
        over_frame, fit.ms, fit.cpu_ms);
    return 0;
}
