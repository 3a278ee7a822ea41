// Figures for teaching material: exporting gallery images, and how long the window's
// thread ever stalls while images are described and exported.
//
//   figure_export_probe make DIR N     writes N different 1024x1024 PNG images with
//                                      their parameters into DIR
//   figure_export_probe speed DIR OUT  times, for every PNG in DIR resized to fit a
//                                      1920x1080 slide: the app's Lanczos resize alone
//                                      (decoded images in memory, one thread), and the
//                                      whole export (read, resize, encode, metadata,
//                                      write, credits) into OUT as PNG and as JPEG
//   figure_export_probe memory DIR OUT the whole export alone (JPEG, to a slide) into
//                                      OUT: the workers it used, its time and the
//                                      process's peak resident memory; run it under
//                                      `taskset -c 0-4` for a CPU limit
//   figure_export_probe window DIR     the whole window offscreen (loopback fakes): the
//                                      images of DIR recorded in the gallery, five of
//                                      them described (Gemini answering after 300 ms),
//                                      then all exported to a slide; prints the longest
//                                      lateness of a 10 ms timer on the window's thread
//
// Lines starting with "@ " are the figures; bench/figure_figures.py runs them beside
// Pillow's resize and prints the table.

#include "gallery/figure_export.h"
#include "imageio/image_metadata.h"
#include "render/lanczos.h"
#include "render/parallel_parts.h"

#include "bench_support.h"

#ifdef FIGURE_EXPORT_WINDOW
#include "app/busy_state.h"
#include "app/description_controller.h"
#include "app/figure_export_controller.h"
#include "app/gallery_controller.h"
#include "app/image_generator_gui.h"
#include "ui/gallery_model.h"
#include "ui/gallery_panel.h"

#include "support/core/fake_pollinations.h"
#include "support/core/scoped_env.h"
#include "support/core/service_fakes.h"
#include "support/ui/app_harness.h"

#include <QApplication>
#include <QListView>
#include <QTemporaryDir>
#endif

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

using namespace zorblax;
using SteadyClock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

double ms_between(SteadyClock::time_point a, SteadyClock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

std::vector<fs::path> pngs_in(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".png") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

GalleryRecord record_of(const fs::path& file) {
    GalleryRecord record;
    record.path = file.string();
    record.prompt = "a figure for the slide " + file.stem().string();
    record.service = "pollinations";
    record.model = "flux";
    record.width = record.height = 1024;
    record.format = "png";
    record.created_ms = 1'797'336'000'000;
    return record;
}

int make(const fs::path& folder, int count) {
    fs::create_directories(folder);
    QImage picture = bench::make_test_picture().convertToFormat(QImage::Format_RGB32);
    for (int i = 0; i < count; ++i) {
        // Each image differs a little, so no encoder or cache sees the same one twice.
        picture.setPixel(i % 1024, i / 1024, qRgb(i % 256, 7, 9));
        ImageStory parameters;
        parameters.prompt = "a figure for the slide " + std::to_string(i);
        parameters.service = "pollinations";
        parameters.model = "flux";
        parameters.width = parameters.height = 1024;
        char name[32];
        std::snprintf(name, sizeof name, "figure-%03d.png", i);
        write_image_file(picture, folder / name, ImageFileFormat::Png, parameters);
    }
    return 0;
}

int speed(const fs::path& folder, const fs::path& out) {
    const std::vector<fs::path> files = pngs_in(folder);
    std::vector<QImage> images;
    for (const fs::path& file : files) images.push_back(read_image_file(file));
    const QSize size = figure_pixel_size(images.front().size(), {FigureSizeKind::Slide});

    const auto resize_begin = SteadyClock::now();
    for (const QImage& image : images) {
        const QImage resized = LanczosImage(image).resize(size);
        if (resized.size() != size) return 1;
    }
    std::printf("@ images %zu\n@ resize_ms %.1f\n", images.size(), ms_between(resize_begin, SteadyClock::now()));

    std::vector<GalleryRecord> records;
    for (const fs::path& file : files) records.push_back(record_of(file));
    for (const auto& [name, format] : {std::pair{"png", ImageFileFormat::Png}, std::pair{"jpeg", ImageFileFormat::Jpeg}}) {
        const fs::path target = out / name;
        fs::remove_all(target);
        fs::create_directories(target);
        const auto begin = SteadyClock::now();
        const FigureExportResult result = export_figures(records, {target, {FigureSizeKind::Slide}, format}, nullptr);
        const double ms = ms_between(begin, SteadyClock::now());
        if (result.files.size() != records.size() || !result.stopped.empty()) {
            std::fprintf(stderr, "the export stopped: %s\n", result.stopped.c_str());
            return 1;
        }
        std::printf("@ export_%s_ms %.1f\n", name, ms);
    }
    return 0;
}

int memory(const fs::path& folder, const fs::path& out) {
    std::vector<GalleryRecord> records;
    for (const fs::path& file : pngs_in(folder)) records.push_back(record_of(file));
    fs::remove_all(out);
    fs::create_directories(out);
    const auto begin = SteadyClock::now();
    const FigureExportResult result =
        export_figures(records, {out, {FigureSizeKind::Slide}, ImageFileFormat::Jpeg}, nullptr);
    const double ms = ms_between(begin, SteadyClock::now());
    if (result.files.size() != records.size() || !result.stopped.empty()) {
        std::fprintf(stderr, "the export stopped: %s\n", result.stopped.c_str());
        return 1;
    }
    std::printf("@ workers %d\n@ export_ms %.1f\n@ peak_rss_mib %.1f\n", parallel_part_count(), ms,
                bench::status_mib("VmHWM"));
    return 0;
}

/** Where one thread's time goes when it prepares each figure: the steps of the
 *  export one after the other, each summed over the images. */
int stages(const fs::path& folder) {
    const std::vector<fs::path> files = pngs_in(folder);
    std::map<std::string, double> spent;
    std::vector<std::string> order;
    auto timed = [&](const std::string& name, auto&& step) {
        if (spent.find(name) == spent.end()) order.push_back(name);
        const auto begin = SteadyClock::now();
        auto result = step();
        spent[name] += ms_between(begin, SteadyClock::now());
        return result;
    };
    FigureWorkspace workspace;
    for (const fs::path& file : files) {
        const QImage image = timed("read_decode", [&] { return read_image_file(file); });
        const QSize size = figure_pixel_size(image.size(), {FigureSizeKind::Slide});
        const LanczosImage source = timed("lanczos_source", [&] { return LanczosImage(image); });
        const QImage resized = timed("lanczos_resize", [&] { return source.resize(size); });
        const std::string jpeg = timed("encode_jpeg", [&] { return encode_image(resized, ImageFileFormat::Jpeg); });
        ImageStory parameters;
        parameters.prompt = "a figure";
        parameters.width = parameters.height = 1080;
        timed("embed_jpeg", [&] { return embed_parameters(jpeg, ImageFileFormat::Jpeg, parameters); });
        timed("prepare_jpeg", [&] {
            return prepare_figure(record_of(file), {{}, {FigureSizeKind::Slide}, ImageFileFormat::Jpeg});
        });
        // The same steps with memory kept from image to image, as the export does them.
        const QImage* kept = timed("kept_read_decode", [&] { return &read_image_file(file, workspace.image); });
        timed("kept_resize_into", [&] {
            lanczos_resize_into(*kept, size, workspace.resized);
            return 0;
        });
        timed("kept_encode_jpeg", [&] { return encode_image(workspace.resized, ImageFileFormat::Jpeg, workspace.image); });
        timed("read_parameters", [&] { return read_parameters(file); });
        timed("read_description", [&] { return read_description(file); });
        timed("kept_prepare_jpeg", [&] {
            return prepare_figure(record_of(file), {{}, {FigureSizeKind::Slide}, ImageFileFormat::Jpeg}, workspace);
        });
    }
    for (const std::string& name : order) std::printf("@ %s_ms %.1f\n", name.c_str(), spent[name]);
    return 0;
}

#ifdef FIGURE_EXPORT_WINDOW
using bench::StallMeter;

int window(int argc, char** argv, const fs::path& folder) {
    using namespace std::chrono_literals;
    QTemporaryDir home;
    test::ScopedEnv env;
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        env.set(name, (home.path() + QLatin1Char('/') + QLatin1String(name)).toStdString());
    }
    env.set("ZORBLAX_DATA_DIR", (home.path() + QStringLiteral("/data")).toStdString());
    test::ServiceFakes::set_valid_keys(env);
    QApplication app(argc, argv);
    test::ServiceFakes fakes;
    test::FakePollinations pollinations;
    fakes.gemini.set_generate_text(R"({"alt_text": "A figure for a slide", "caption": "Figure 1. A figure."})");
    EngineOptions options;
    options.settings = fakes.settings(home.path().toStdString());
    options.settings.set("POLLINATIONS_BASE_URL", pollinations.base_url());
    options.output_dir = (home.path() + QStringLiteral("/images")).toStdString();
    QDir(home.path()).mkpath(QStringLiteral("images"));

    // Copies, so that describing writes into none of the speed run's files.
    std::vector<fs::path> files;
    for (const fs::path& file : pngs_in(folder)) {
        const fs::path copy = fs::path(options.output_dir) / file.filename();
        fs::copy_file(file, copy);
        files.push_back(copy);
    }
    test::AppHarness harness(options);
    harness.window.show();
    if (!harness.wait_ready()) return 1;
    ImageGeneratorGUI& gui = *harness.gui;
    for (const fs::path& file : files) gui.gallery().record(record_of(file));
    GalleryModel* model = gui.gallery().model();
    if (!bench::run_until([&] { return model->rowCount() == static_cast<int>(files.size()); })) return 1;
    StallMeter stalls;
    stalls.start();

    fakes.gemini.server().set_answer_delay(300ms);
    stalls.phase("describe");
    GalleryPanel* panel = gui.gallery().panel();
    std::vector<std::int64_t> ids;
    for (int row = 0; row < 5; ++row) ids.push_back(model->index(row).data(GalleryModel::RecordIdRole).toLongLong());
    emit panel->describe_requested(ids);
    if (!bench::run_until([&] { return !gui.busy().operation_running(); }, 60s)) return 1;
    stalls.phase({});
    std::printf("@ stall_describe_ms %.1f\n", stalls.worst("describe"));

    QTemporaryDir out;
    panel->view()->selectAll();
    stalls.phase("export");
    gui.figure_export().export_images(panel->selected_ids(),
                                      {out.path().toStdString(), {FigureSizeKind::Slide}, ImageFileFormat::Png});
    if (!bench::run_until([&] { return !gui.busy().operation_running(); }, 120s)) return 1;
    stalls.phase({});
    if (QDir(out.path()).entryList(QDir::Files).size() != static_cast<qsizetype>(files.size()) + 2) {
        std::fprintf(stderr, "the export did not write every file\n");
        return 1;
    }
    std::printf("@ stall_export_ms %.1f\n", stalls.worst("export"));
    return 0;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "make" && argc == 4) return make(argv[2], std::stoi(argv[3]));
    if (mode == "speed" && argc == 4) {
        QGuiApplication app(argc, argv);
        return speed(argv[2], argv[3]);
    }
    if (mode == "memory" && argc == 4) {
        QGuiApplication app(argc, argv);
        return memory(argv[2], argv[3]);
    }
    if (mode == "stages" && argc == 3) {
        QGuiApplication app(argc, argv);
        return stages(argv[2]);
    }
#ifdef FIGURE_EXPORT_WINDOW
    if (mode == "window" && argc == 3) return window(argc, argv, argv[2]);
#endif
    std::fprintf(stderr, "usage: figure_export_probe make DIR N | speed DIR OUT | memory DIR OUT | stages DIR | window DIR\n");
    return 2;
}
