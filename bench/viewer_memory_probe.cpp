// The real viewer, offscreen, with a 1024x1024 image: how long each zoom step
// takes until the canvas is painted, and the resident memory of the process at
// 500 % before and after scrolling over the whole enlarged image. Prints JSON.
// bench/compare_with_pillow.py runs it; it takes no arguments. Run it with
// QT_SCALE_FACTOR=2 for a screen of device pixel ratio 2 (the tiles are then
// resampled at twice the size: 10240x10240 device pixels at 500 %).
#include "ui/image_canvas.h"
#include "ui/image_viewer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace {

QImage make_source() {
    QImage image(1024, 1024, QImage::Format_RGB888);
    std::uint32_t state = 12345;
    for (int y = 0; y < image.height(); ++y) {
        std::uint8_t* line = image.scanLine(y);
        for (int x = 0; x < image.width() * 3; ++x) {
            state = state * 1664525u + 1013904223u;
            line[x] = static_cast<std::uint8_t>((x / 3 + y) / 8 + (state >> 28));
        }
    }
    return image;
}

/** A field of /proc/self/status in MiB, e.g. "VmRSS" (resident now) or "VmHWM" (peak). */
double status_mib(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field)) return line.mid(line.indexOf(':') + 1).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

double paint_ms(zorblax::ImageViewer& viewer, void (zorblax::ImageViewer::*step)()) {
    QElapsedTimer timer;
    timer.start();
    (viewer.*step)();
    viewer.image_canvas()->repaint();
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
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
    const double before_image = status_mib("VmRSS");

    QElapsedTimer timer;
    timer.start();
    viewer.display_image(make_source());
    viewer.image_canvas()->repaint();
    const double first_ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;

    QStringList steps;
    for (int i = 0; i < 8; ++i) {
        const double ms = paint_ms(viewer, &zorblax::ImageViewer::zoom_in);
        steps << QStringLiteral("{\"label\":\"%1\",\"ms\":%2}").arg(viewer.zoom_label()->text()).arg(ms, 0, 'f', 2);
    }
    const double at_500 = status_mib("VmRSS");

    // Scroll over every part of the 5120x5120 view, a page at a time.
    double worst_scroll_ms = 0;
    const QRect photo = viewer.image_canvas()->photo_rect();
    for (int y = 0; y < photo.height(); y += canvas.height()) {
        for (int x = 0; x < photo.width(); x += canvas.width()) {
            QElapsedTimer t;
            t.start();
            viewer.image_canvas()->set_scroll_offset(QPoint(x, y));
            viewer.image_canvas()->repaint();
            worst_scroll_ms = std::max(worst_scroll_ms, static_cast<double>(t.nsecsElapsed()) / 1e6);
        }
    }
    const double after_scroll = status_mib("VmRSS");
    const double fit_ms = paint_ms(viewer, &zorblax::ImageViewer::zoom_fit);

    std::printf(
        "{\"device_pixel_ratio\":%.2f,\"canvas\":[%d,%d],\"rss_before_image_mib\":%.1f,\"first_image_ms\":%.2f,\"zoom_steps\":[%s],"
        "\"rss_at_500_mib\":%.1f,\"rss_after_scrolling_500_mib\":%.1f,\"peak_rss_mib\":%.1f,"
        "\"worst_page_scroll_ms\":%.2f,\"fit_from_500_ms\":%.2f}\n",
        viewer.image_canvas()->devicePixelRatioF(), canvas.width(), canvas.height(), before_image, first_ms, qPrintable(steps.join(',')), at_500, after_scroll,
        status_mib("VmHWM"), worst_scroll_ms, fit_ms);
    return 0;
}
