// The real viewer, offscreen, shown image after image as the strip of a click switches
// between them: the time from handing the viewer a new image until it is fitted and
// painted, for 1024x1024 and 1792x1024 pictures. Two ways in the same run, image for
// image in turn: "prepared", where the image arrives with its layout for resampling
// (made on the worker that decoded it, here before the clock starts), and "unprepared",
// where the window's thread lays it out itself. Prints one JSON line; run it with
// QT_SCALE_FACTOR=2 for a screen of device pixel ratio 2.
//
// Usage: viewer_switch_probe [images per shape, default 8] [rounds, default 3]
#include "render/lanczos.h"
#include "ui/current_image.h"
#include "ui/image_canvas.h"
#include "ui/image_viewer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

/** A picture of `size` with gradients and noise, different for each `seed`, in the
 *  format a decoded opaque PNG has. */
QImage picture(QSize size, std::uint32_t seed) {
    QImage image(size, QImage::Format_RGB32);
    std::uint32_t state = 12345 + seed * 7919;
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            const int noise = static_cast<int>(state >> 28);
            line[x] = qRgb((x / 4 + seed * 40) % 256, (y / 4 + noise) % 256, ((x + y) / 8 + seed * 90) % 256);
        }
    }
    return image;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

double ms(const QElapsedTimer& timer) { return static_cast<double>(timer.nsecsElapsed()) / 1e6; }

struct Arrival {
    QImage image;
    std::shared_ptr<const zorblax::LanczosImage> prepared;
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(2, std::stoi(argv[1])) : 8;
    const int rounds = argc > 2 ? std::max(1, std::stoi(argv[2])) : 3;

    zorblax::CurrentImage current;
    zorblax::ImageViewer viewer;
    viewer.watch(&current);
    viewer.resize(830, 720);
    viewer.show();
    QApplication::processEvents();
    const QSize canvas = viewer.image_canvas()->size();

    // What one image costs to fit and paint once it is handed over.
    auto show = [&](const QImage& image, std::shared_ptr<const zorblax::LanczosImage> prepared) {
        QElapsedTimer timer;
        timer.start();
        current.set(image, QString(), std::nullopt, std::nullopt, std::move(prepared));
        viewer.image_canvas()->repaint();
        const double taken = ms(timer);
        QApplication::processEvents();  // the event loop's turn before the next switch
        return taken;
    };

    QStringList shapes;
    for (const QSize size : {QSize(1024, 1024), QSize(1792, 1024)}) {
        std::vector<Arrival> arrivals;
        std::vector<double> prepare_ms;
        for (int i = 0; i < count; ++i) {
            Arrival arrival{picture(size, static_cast<std::uint32_t>(i)), nullptr};
            QElapsedTimer timer;
            timer.start();
            arrival.prepared = std::make_shared<const zorblax::LanczosImage>(arrival.image);
            prepare_ms.push_back(ms(timer));
            arrivals.push_back(std::move(arrival));
        }
        std::vector<double> prepared_ms;
        std::vector<double> unprepared_ms;
        show(arrivals.back().image, arrivals.back().prepared);  // the first image of a shape is not a switch
        for (int round = 0; round < rounds; ++round) {
            for (const Arrival& arrival : arrivals) {
                // Each image both ways, one after the other, so both see the same machine.
                unprepared_ms.push_back(show(arrival.image, nullptr));
                prepared_ms.push_back(show(arrival.image, arrival.prepared));
            }
        }
        constexpr double kFrameMs = 1000.0 / 60.0;
        const auto over_frame = std::count_if(prepared_ms.begin(), prepared_ms.end(), [](double t) { return t > kFrameMs; });
        shapes << QStringLiteral(
                      "{\"image\":[%1,%2],\"photo\":[%3,%4],\"switches\":%5,"
                      "\"prepared_median_ms\":%6,\"prepared_max_ms\":%7,\"prepared_over_frame\":%8,"
                      "\"unprepared_median_ms\":%9,\"unprepared_max_ms\":%10,\"prepared_over_unprepared\":%11,"
                      "\"worker_prepare_median_ms\":%12}")
                      .arg(size.width())
                      .arg(size.height())
                      .arg(viewer.image_canvas()->photo_rect().width())
                      .arg(viewer.image_canvas()->photo_rect().height())
                      .arg(prepared_ms.size())
                      .arg(median(prepared_ms), 0, 'f', 2)
                      .arg(*std::max_element(prepared_ms.begin(), prepared_ms.end()), 0, 'f', 2)
                      .arg(over_frame)
                      .arg(median(unprepared_ms), 0, 'f', 2)
                      .arg(*std::max_element(unprepared_ms.begin(), unprepared_ms.end()), 0, 'f', 2)
                      .arg(median(prepared_ms) / median(unprepared_ms), 0, 'f', 2)
                      .arg(median(prepare_ms), 0, 'f', 2);
    }
    std::printf("{\"device_pixel_ratio\":%.2f,\"canvas\":[%d,%d],\"shapes\":[%s]}\n",
                viewer.image_canvas()->devicePixelRatioF(), canvas.width(), canvas.height(),
                qPrintable(shapes.join(',')));
    return 0;
}
