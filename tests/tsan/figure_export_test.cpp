/*
 * Cancels a figure export from a second thread while it runs, then compares the output folder with
 * the returned result. Eight small PNG files are the input and JPEG files the output.
 */
#include "gallery/figure_export.h"
#include "imageio/image_metadata.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

using namespace zorblax;

namespace {

// Images are prepared on several cores while another thread cancels: what was
// written is whole, and no temporary file is left behind.
TEST(FigureExport, CancelFromAnotherThreadWhilePreparingInParallel) {
    QTemporaryDir dir;
    const std::filesystem::path images = dir.path().toStdString() + "/images";
    const std::filesystem::path out = dir.path().toStdString() + "/out";
    std::filesystem::create_directories(images);
    std::filesystem::create_directories(out);
    std::vector<GalleryRecord> records;
    for (int i = 0; i < 8; ++i) {
        QImage image(96, 64, QImage::Format_RGB32);
        image.fill(qRgb(i * 30, 80, 160));
        GalleryRecord record;
        record.path = (images / ("image-" + std::to_string(i) + ".png")).string();
        record.prompt = "figure " + std::to_string(i);
        ImageStory parameters;
        parameters.prompt = record.prompt;
        write_image_file(image, record.path, ImageFileFormat::Png, parameters);
        records.push_back(record);
    }
    auto cancel = std::make_shared<CancelFlag>();
    std::atomic<int> reported{0};
    // Spins until progress above zero is reported, so the cancel comes after at least one figure
    // is done. That is why one or more files can be expected below. No upper bound is checked, as
    // the export may finish before the cancel is noticed.
    std::thread canceller([&] {
        while (reported.load() == 0) std::this_thread::yield();
        cancel->cancel();
    });
    const FigureExportResult result =
        export_figures(records, {out, {FigureSizeKind::LongSide, 50}, ImageFileFormat::Jpeg}, cancel,
                       [&](int done, int) { reported.store(done); });
    canceller.join();
    std::size_t images_written = 0;
    for (const auto& entry : std::filesystem::directory_iterator(out)) {
        const std::string name = entry.path().filename().string();
        // A leading dot marks a temporary file that was not cleaned up.
        EXPECT_NE(name.front(), '.') << name;
        if (entry.path().extension() == ".jpg") {
            ++images_written;
            // The long side goes from 96 to 50, so the short one is 64 * 50 / 96 = 33.3, which
            // gives 33.
            EXPECT_EQ(QImage(QString::fromStdString(entry.path().string())).size(), QSize(50, 33));
        }
    }
    EXPECT_EQ(images_written, result.files.size());
    EXPECT_GE(result.files.size(), 1u);
}

}  // namespace
