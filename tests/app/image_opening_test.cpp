#include "app/image_generator_gui.h"
#include "app/operation_runner.h"
#include "platform/image.h"
#include "platform/image_metadata.h"
#include "services/pollinations_source.h"
#include "ui/domain_selector.h"
#include "ui/generation_panel.h"
#include "ui/image_canvas.h"
#include "ui/image_viewer.h"
#include "ui/prompt_panel.h"
#include "ui/style_selector.h"

#include "support/ui/app_harness.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

using namespace zorblax;

namespace {

QImage picture(int width = 30, int height = 20) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(x * 8, y * 12, 90));
    }
    return image;
}

QByteArray file_bytes(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

void write_bytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

/** A PNG whose header claims 100000 x 100000 pixels, with correct checksums. */
QByteArray huge_png() {
    auto crc = [](const QByteArray& data) {
        std::uint32_t c = 0xffffffffu;
        for (unsigned char byte : data) {
            c ^= byte;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
        }
        return c ^ 0xffffffffu;
    };
    auto u32 = [](std::uint32_t v) {
        QByteArray out;
        for (int shift = 24; shift >= 0; shift -= 8) out.append(static_cast<char>((v >> shift) & 0xff));
        return out;
    };
    auto chunk = [&](const QByteArray& type, const QByteArray& data) {
        return u32(static_cast<std::uint32_t>(data.size())) + type + data + u32(crc(type + data));
    };
    QByteArray header = u32(100000) + u32(100000);
    header.append("\x08\x02\x00\x00\x00", 5);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", QByteArray("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) +
           chunk("IEND", {});
}

class ImageOpeningTest : public test::WindowTest {
protected:
    void SetUp() override { start_window(); }

    QString in_dir(const QString& name) const { return dir.path() + "/" + name; }
    QString status() const { return gui->layout().status_label()->text(); }
    /** Opens the file as the menu does and waits for the operation to end; true when it is on show. */
    bool open(const QString& path) {
        gui->open_image_file(path);
        return app->wait_idle() && viewer()->image_file() == QFileInfo(path).absoluteFilePath();
    }
    QString prompt() const { return gui->layout().prompt_panel()->prompt(); }
    ImageViewer* viewer() const { return gui->layout().image_viewer(); }
    test::RecordingDesktop& desktop() { return app->desktop; }

    /** Parameters that name a real subdomain and style of the catalogue. */
    ImageParameters own_parameters() const {
        const Catalogue& catalogue = gui->generator()->catalogue();
        const std::string qualified = catalogue.flattened_domains().at(5);
        ImageParameters p;
        p.prompt = "a quiet harbour, at dawn: \"still\"\nwith gulls \xF0\x9F\x90\xA6";
        p.service = "pollinations";
        p.seed = 77;
        p.size = "30x20";
        p.domain = qualified.substr(qualified.find(" - ") + 3);
        p.style = catalogue.flattened_styles().at(3);
        p.prompt_type = "unrestricted";
        p.run = "custom";
        p.generator = generator_name();
        return p;
    }

};

class ImageOpeningFormats : public ImageOpeningTest, public ::testing::WithParamInterface<ImageFileFormat> {};

// The app's own file restores the prompt, domain, style, service and prompt type, and says so.
TEST_P(ImageOpeningFormats, OwnFileRestoresEveryPick) {
    const ImageParameters p = own_parameters();
    const QString path = in_dir(GetParam() == ImageFileFormat::Png ? "own.png" : "own.jpg");
    write_image_file(picture(), path.toStdString(), GetParam(), p);
    desktop().open_answer = path;
    gui->open_image();
    ASSERT_TRUE(app->wait_idle());

    EXPECT_EQ(prompt().toStdString(), p.prompt);
    EXPECT_EQ(gui->layout().domain_selector()->get_current_domain_robust(), p.domain);
    EXPECT_EQ(gui->layout().style_selector()->get_current_style_robust(), p.style);
    EXPECT_EQ(gui->layout().generation_panel()->selected_service().id, PollinationsSource::kId);
    EXPECT_EQ(gui->layout().prompt_panel()->prompt_type(), "unrestricted");
    EXPECT_EQ(status(), "Opened " + QFileInfo(path).fileName() +
                            "; restored prompt, domain, style, service, prompt type");
    EXPECT_EQ(viewer()->original_image().size(), QSize(30, 20));
    EXPECT_EQ(viewer()->image_file(), path);
    EXPECT_EQ(desktop().messages.back().kind, "open");
}

INSTANTIATE_TEST_SUITE_P(Formats, ImageOpeningFormats,
                         ::testing::Values(ImageFileFormat::Png, ImageFileFormat::Jpeg),
                         [](const auto& info) { return info.param == ImageFileFormat::Png ? "Png" : "Jpeg"; });

// A file in the same layout written by another tool (ImageMagick) restores its prompt.
TEST_F(ImageOpeningTest, AnotherToolsFileRestoresItsPrompt) {
    ASSERT_TRUE(open(QStringLiteral(ZORBLAX_SOURCE_DIR "/tests/platform/data/metadata/other_tool.png")));
    EXPECT_EQ(prompt(), "a lighthouse on a cliff, at dusk");
    EXPECT_EQ(status(), "Opened other_tool.png; restored prompt");
}

// A file without parameters just opens; the prompt box keeps its text.
TEST_F(ImageOpeningTest, FileWithoutParametersJustOpens) {
    write_image_file(picture(), in_dir("plain.png").toStdString(), ImageFileFormat::Png);
    gui->layout().prompt_panel()->set_prompt("mine");
    ASSERT_TRUE(open(in_dir("plain.png")));
    EXPECT_EQ(prompt(), "mine");
    EXPECT_EQ(status(), "Opened plain.png");
}

struct BadFile {
    const char* name;
    const char* file;
    std::function<void(const QString& path, const QString& good_png, const QString& good_jpg)> make;
    const char* message;
};

const BadFile kBadFiles[] = {
    {"NotAnImage", "notes.png", [](const QString& p, auto, auto) { write_bytes(p, "just some text\n"); },
     "Failed to open image: notes.png is not an image"},
    {"Empty", "empty.jpg", [](const QString& p, auto, auto) { write_bytes(p, {}); },
     "Failed to open image: empty.jpg is not an image"},
    {"TruncatedPng", "cut.png",
     [](const QString& p, const QString& png, auto) { write_bytes(p, file_bytes(png).left(file_bytes(png).size() / 2)); },
     "Failed to open image: cut.png is incomplete: the file ends early"},
    {"TruncatedJpeg", "cut.jpg",
     [](const QString& p, auto, const QString& jpg) { write_bytes(p, file_bytes(jpg).left(file_bytes(jpg).size() / 2)); },
     "Failed to open image: cut.jpg is incomplete: the file ends early"},
    {"HugeClaimedSize", "huge.png", [](const QString& p, auto, auto) { write_bytes(p, huge_png()); },
     "Failed to open image: the image is too large: 100000 x 100000 pixels"},
    {"Missing", "missing.png", [](const QString&, auto, auto) {},
     "Failed to open image: cannot read missing.png: No such file or directory"},
    {"Folder", "folder.png", [](const QString& p, auto, auto) { QDir().mkpath(p); },
     "Failed to open image: folder.png is a folder, not an image"},
};

class ImageOpeningBadFiles : public ImageOpeningTest, public ::testing::WithParamInterface<BadFile> {};

// Each bad file ends in its message; the viewer, the prompt box and the status stay as they were.
TEST_P(ImageOpeningBadFiles, EndInAMessageAndChangeNothing) {
    const QString good_png = in_dir("good.png"), good_jpg = in_dir("good.jpg");
    write_image_file(picture(), good_png.toStdString(), ImageFileFormat::Png, own_parameters());
    write_image_file(picture(64, 64), good_jpg.toStdString(), ImageFileFormat::Jpeg);
    ASSERT_TRUE(open(good_png));
    gui->layout().prompt_panel()->set_prompt("kept");
    const QString status_before = status();
    const QImage shown = viewer()->original_image();
    desktop().messages.clear();

    const QString path = in_dir(GetParam().file);
    GetParam().make(path, good_png, good_jpg);
    EXPECT_FALSE(open(path));
    ASSERT_EQ(desktop().kinds(), QStringList{"error"});
    EXPECT_EQ(desktop().messages[0].text.toStdString(), GetParam().message);
    EXPECT_EQ(viewer()->original_image(), shown);
    EXPECT_EQ(viewer()->image_file(), good_png);
    EXPECT_EQ(prompt(), "kept");
    EXPECT_EQ(status(), status_before);
}

INSTANTIATE_TEST_SUITE_P(Cases, ImageOpeningBadFiles, ::testing::ValuesIn(kBadFiles),
                         [](const auto& info) { return std::string(info.param.name); });

/** Watches a named pipe from the writing end until it goes: should anyone open the
 *  pipe for reading, it gets `bytes` and then the end of the data, so a reader that
 *  blocks on the pipe is let go. */
class PipeWatch {
public:
    PipeWatch(const QString& path, QByteArray bytes) : path_(QFile::encodeName(path).toStdString()), bytes_(std::move(bytes)) {
        if (::mkfifo(path_.c_str(), 0600) != 0) ADD_FAILURE() << "no pipe at " << path_;
        thread_ = std::thread([this] {
            while (!stop_) {
                const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    opened_ = true;
                    if (::write(fd, bytes_.constData(), static_cast<std::size_t>(bytes_.size())) != bytes_.size()) {
                        ADD_FAILURE() << "the pipe took only part of the data";
                    }
                    ::close(fd);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    ~PipeWatch() {
        stop_ = true;
        thread_.join();
    }
    bool opened() const { return opened_; }

private:
    std::string path_;
    QByteArray bytes_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> opened_{false};
    std::thread thread_;
};

struct NotARegularFile {
    const char* name;
    const char* file;
    /** Makes it; a pipe comes with its watch. */
    std::function<std::unique_ptr<PipeWatch>(const QString& path)> make;
};

std::unique_ptr<PipeWatch> link_to(const QString& path, const char* target) {
    EXPECT_EQ(::symlink(target, QFile::encodeName(path).constData()), 0);
    return nullptr;
}

const NotARegularFile kNotRegularFiles[] = {
    {"EndlessDevice", "zero.png", [](const QString& p) { return link_to(p, "/dev/zero"); }},
    {"RandomDevice", "urandom.png", [](const QString& p) { return link_to(p, "/dev/urandom"); }},
    {"NamedPipe", "pipe.png", [](const QString& p) { return std::make_unique<PipeWatch>(p, QByteArray()); }},
    {"FedPipe", "fed.png",
     [](const QString& p) {
         QByteArray png;
         QBuffer buffer(&png);
         buffer.open(QIODevice::WriteOnly);
         picture().save(&buffer, "PNG");
         return std::make_unique<PipeWatch>(p, png);
     }},
    {"Socket", "socket.png",
     [](const QString& p) -> std::unique_ptr<PipeWatch> {
         const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         const QByteArray name = QFile::encodeName(p);
         std::memcpy(address.sun_path, name.constData(), std::min<std::size_t>(name.size(), sizeof address.sun_path - 1));
         EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
         ::close(fd);  // the socket's file stays
         return nullptr;
     }},
};

class ImageOpeningNotRegular : public ImageOpeningTest, public ::testing::WithParamInterface<NotARegularFile> {};

// A device, a pipe or a socket named like an image is refused before it is opened:
// nothing is read from it, and the window never waits on it.
TEST_P(ImageOpeningNotRegular, IsRefusedUnopened) {
    const QString path = in_dir(GetParam().file);
    const std::unique_ptr<PipeWatch> watch = GetParam().make(path);
    EXPECT_FALSE(open(path));
    ASSERT_EQ(desktop().kinds(), QStringList{"error"});
    EXPECT_EQ(desktop().messages[0].text.toStdString(),
              std::string("Failed to open image: ") + GetParam().file + " is not an image file");
    if (watch) {
        EXPECT_FALSE(watch->opened()) << "the pipe was opened";
    }
    EXPECT_TRUE(viewer()->original_image().isNull());
}

INSTANTIATE_TEST_SUITE_P(Kinds, ImageOpeningNotRegular, ::testing::ValuesIn(kNotRegularFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// Opening is an operation on a worker: the window has control back at once, in the
// busy state; Cancel ends it and the file never reaches the viewer. Meanwhile no
// second file opens.
TEST_F(ImageOpeningTest, OpeningRunsAsAnOperationThatCancelStops) {
    write_image_file(picture(), in_dir("plain.png").toStdString(), ImageFileFormat::Png);
    gui->open_image_file(in_dir("plain.png"));
    EXPECT_TRUE(gui->is_generating());
    EXPECT_TRUE(gui->layout().cancel_button()->isEnabled());
    EXPECT_EQ(status(), "Opening plain.png...");

    gui->open_image_file(in_dir("other.png"));
    EXPECT_EQ(status(), "Opening image is still running: cancel it to open other.png");

    gui->cancel_operation();
    EXPECT_FALSE(gui->is_generating());
    EXPECT_EQ(status(), "Opening image cancelled");
    ASSERT_TRUE(QTest::qWaitFor([] { return !worker_running(); }));
    QCoreApplication::processEvents();  // a result handed over late would arrive here
    EXPECT_TRUE(viewer()->image_file().isEmpty());
    EXPECT_TRUE(desktop().messages.empty());
}

// An image file dropped on the window opens in the viewer.
TEST_F(ImageOpeningTest, DroppedFileOpens) {
    const ImageParameters p = own_parameters();
    write_image_file(picture(), in_dir("dropped.png").toStdString(), ImageFileFormat::Png, p);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(in_dir("dropped.png"))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&app->window, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&app->window, &drop);
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer()->image_file() == in_dir("dropped.png"); }));
    EXPECT_EQ(prompt().toStdString(), p.prompt);
}

// Save Image with the JPEG filter and a name without an ending writes name.jpg, carrying the parameters.
TEST_F(ImageOpeningTest, JpegFilterWithoutEndingSavesJpgWithTheParameters) {
    const ImageParameters p = own_parameters();
    write_image_file(picture(), in_dir("own.png").toStdString(), ImageFileFormat::Png, p);
    ASSERT_TRUE(open(in_dir("own.png")));
    desktop().save_answer = in_dir("copy");
    desktop().save_filter_answer = QStringLiteral("JPEG files (*.jpg)");
    gui->save_image();
    EXPECT_EQ(status(), "Image saved to " + in_dir("copy.jpg"));
    QImageReader reader(in_dir("copy.jpg"));
    reader.setDecideFormatFromContent(true);
    EXPECT_EQ(reader.format(), "jpeg");
    const auto back = read_parameters(in_dir("copy.jpg").toStdString());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, p);
}

// Ctrl+C copies the image with its file; Show in Folder asks the desktop for the file's folder.
TEST_F(ImageOpeningTest, CopyImageAndShowInFolderGoThroughTheDesktop) {
    write_image_file(picture(), in_dir("own.png").toStdString(), ImageFileFormat::Png);
    ASSERT_TRUE(open(in_dir("own.png")));
    app->window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app->window));
    viewer()->image_canvas()->setFocus();
    QTest::keyClick(viewer()->image_canvas(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(desktop().clipboard_image, picture());
    EXPECT_EQ(desktop().clipboard_file, in_dir("own.png"));
    EXPECT_EQ(status(), "Image copied to clipboard");

    emit viewer()->show_in_folder_requested();
    EXPECT_EQ(desktop().shown_in_folder, QStringList{in_dir("own.png")});
}

}  // namespace
