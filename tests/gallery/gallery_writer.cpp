// A second copy of the app's recording for the tests: records images into a gallery
// from its own process.
//   gallery_writer record DB COUNT TAG   records COUNT rows, then exits
//   gallery_writer save-loop DB FOLDER   saves images and records each, until killed
#include "gallery/gallery_database.h"
#include "gallery/gallery_recorder.h"
#include "imageio/image.h"

#include <QCoreApplication>
#include <QImage>

#include <cstdio>
#include <string>

#include "../support/sanitizer_defaults.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 4) return 2;
    const std::string mode = argv[1];
    const std::filesystem::path db = argv[2];
    zorblax::GalleryRecord record;
    record.service = "pollinations";
    record.format = "png";
    if (mode == "record" && argc == 5) {
        const int count = std::stoi(argv[3]);
        bool failed = false;
        {
            zorblax::GalleryRecorder recorder(db, nullptr, [&](const std::string& message) {
                std::fprintf(stderr, "%s\n", message.c_str());
                failed = true;
            });
            for (int i = 0; i < count; ++i) {
                record.prompt = std::string(argv[4]) + " " + std::to_string(i);
                record.path = "/nowhere/" + std::string(argv[4]) + "-" + std::to_string(i) + ".png";
                recorder.record(record);
            }
        }
        return failed ? 1 : 0;
    }
    if (mode == "save-loop") {
        const std::filesystem::path folder = argv[3];
        zorblax::GalleryDatabase gallery;
        if (!gallery.open(db).usable()) return 1;
        // Large images, so that a kill often lands in the middle of writing one.
        QImage image(1500, 1500, QImage::Format_RGB32);
        for (int i = 0;; ++i) {
            image.fill(QColor::fromHsv(i * 37 % 360, 200, 200));
            for (int y = 0; y < image.height(); y += 3) image.setPixel((i * 7 + y) % image.width(), y, qRgb(y, i, 0));
            const auto path = folder / ("image-generator-custom@20260101_000000-" + std::to_string(i) + ".png");
            // The order the app keeps: the file is in place before its row is written.
            zorblax::write_image_file(image, path, zorblax::ImageFileFormat::Png);
            record.prompt = "loop " + std::to_string(i);
            record.path = path.string();
            gallery.add(record);
        }
    }
    return 2;
}
