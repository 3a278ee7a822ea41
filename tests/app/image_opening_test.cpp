/*
 * Drives the application window through opening, dropping, saving and copying image files, then
 * checks the viewer, prompt box, status line and the messages recorded by the desktop double.
 * Helpers at the top build pictures and damaged or special files, and the shared fixture starts a
 * window and wraps the open-and-wait step. Opening runs on a worker, so a test has to wait for
 * idle, or for the viewer to name the file, before it reads results. Answers for file dialogs must
 * be set on the desktop before the action that asks for them. Three parameterised suites run the
 * same checks over file formats, foreign comments and unusable files.
 */
#include "app/image_generator_gui.h"
#include "imageio/image.h"
#include "imageio/image_metadata.h"
#include "base/task_runner.h"
#include "services/pollinations_source.h"
#include "ui/domain_selector.h"
#include "ui/generation_panel.h"
#include "ui/image_canvas.h"
#include "ui/image_viewer.h"
#include "ui/prompt_panel.h"
#include "ui/style_selector.h"

#include "support/ui/app_harness.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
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

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"  // Exiv2 0.27's std::auto_ptr
#include <exiv2/exiv2.hpp>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

using namespace zorblax;

namespace {

// A gradient in which neighbouring pixels differ, so a wrong or shifted image does not compare
// equal. At the default size red peaks at 29 * 8 = 232 and green at 19 * 12 = 228. Larger pictures
// wrap, since qRgb keeps the low eight bits: x = 32 gives 256, stored as 0.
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

// Returns void because ASSERT_TRUE can only leave a void function; a failure ends this helper, not
// the calling test. Empty bytes still create the file, with length zero. The file closes on
// return, so the window can read it straight afterwards.
void write_bytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

/** A PNG whose header claims 100000 x 100000 pixels, with correct checksums. */
QByteArray huge_png() {
    // PNG's CRC-32, one bit at a time: the register starts as all ones, shifts right through the
    // reflected polynomial and is inverted at the end. A wrong checksum could get the file refused
    // as damaged before its size is considered.
    auto crc = [](const QByteArray& data) {
        std::uint32_t c = 0xffffffffu;
        for (unsigned char byte : data) {
            c ^= byte;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
        }
        return c ^ 0xffffffffu;
    };
    // Most significant byte first, as PNG stores its integers: 100000 is 0x000186A0 and becomes 00
    // 01 86 A0.
    auto u32 = [](std::uint32_t v) {
        QByteArray out;
        for (int shift = 24; shift >= 0; shift -= 8) out.append(static_cast<char>((v >> shift) & 0xff));
        return out;
    };
    // The length counts the data alone, while the checksum covers type and data. An empty IEND
    // therefore takes 12 bytes: four of length (zero), four of type and four of checksum.
    auto chunk = [&](const QByteArray& type, const QByteArray& data) {
        return u32(static_cast<std::uint32_t>(data.size())) + type + data + u32(crc(type + data));
    };
    QByteArray header = u32(100000) + u32(100000);
    // The explicit length matters: the bytes contain zeros, at which a plain C string would end.
    // With the two sizes before them they make up the 13 bytes an IHDR must hold.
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
        // The call only starts the operation, so the result is read after waiting for idle. False
        // means either that the window never became idle or that the viewer names another file; a
        // test expecting a refusal must check the message as well.
        gui->image_files().open_image_file(path);
        return app->wait_idle() && viewer()->image_file() == path;
    }
    QString prompt() const { return gui->layout().prompt_panel()->prompt(); }
    ImageViewer* viewer() const { return gui->layout().image_viewer(); }
    // Holds the answers given to dialogs and records what the window asked of the desktop. Records
    // accumulate, so a test that counts messages clears them first or knows that none came before.
    test::RecordingDesktop& desktop() { return app->desktop; }

    /** Parameters that name a real subdomain and style of the catalogue. */
    ImageStory own_parameters() const {
        const Catalogue& catalogue = gui->session().engine()->catalogue();
        // Flattened names read "group - name". The code cuts after the first separator: for "A -
        // B" it is found at 1, and 1 + 3 = 4 leaves "B". at() throws if the catalogue is too
        // short, instead of yielding a bad name.
        const std::string qualified = catalogue.flattened_domains().at(5);
        ImageStory p;
        // Comma, colon, quotes, a line break and a four-byte UTF-8 character: each could be split
        // or mangled when the parameters are written as text and parsed back.
        p.prompt = "a quiet harbour, at dawn: \"still\"\nwith gulls \xF0\x9F\x90\xA6";
        p.service = "pollinations";
        p.seed = 77;
        // Matches the default size of picture(), which the tests store together with these
        // parameters.
        p.width = 30;
        p.height = 20;
        p.domain = qualified.substr(qualified.find(" - ") + 3);
        p.style = catalogue.flattened_styles().at(3);
        p.prompt_type = "unrestricted";
        p.generator = generator_name();
        return p;
    }

};

// The base fixture is not parameterised itself, so WithParamInterface adds GetParam() here. The
// other parameterised suites are built in the same way.
class ImageOpeningFormats : public ImageOpeningTest, public ::testing::WithParamInterface<ImageFileFormat> {};

// The app's own file restores the prompt, domain, style, service and prompt type, and says so.
TEST_P(ImageOpeningFormats, OwnFileRestoresEveryPick) {
    const ImageStory p = own_parameters();
    const QString path = in_dir(GetParam() == ImageFileFormat::Png ? "own.png" : "own.jpg");
    write_image_file(picture(), path.toStdString(), GetParam(), p);
    // Set before open_image(), which takes its path from this answer instead of from a user.
    desktop().open_answer = path;
    gui->image_files().open_image();
    ASSERT_TRUE(app->wait_idle());

    EXPECT_EQ(prompt().toStdString(), p.prompt);
    EXPECT_EQ(gui->layout().domain_selector()->get_current_domain_robust(), p.domain);
    EXPECT_EQ(gui->layout().style_selector()->get_current_style_robust(), p.style);
    EXPECT_EQ(gui->layout().generation_panel()->selected_service().id, PollinationsSource::kId);
    EXPECT_EQ(gui->layout().prompt_panel()->prompt_type(), "unrestricted");
    EXPECT_EQ(status(), "Opened " + QFileInfo(path).fileName() +
                            "; restored prompt, domain, style, service, prompt type, seed");
    EXPECT_EQ(gui->layout().generation_panel()->seed_edit()->text(), "77");
    EXPECT_EQ(viewer()->original_image().size(), QSize(30, 20));
    EXPECT_EQ(viewer()->image_file(), path);
    // The dialog is the last thing recorded, so no error message followed it.
    EXPECT_EQ(desktop().messages.back().kind, "open");
}

INSTANTIATE_TEST_SUITE_P(Formats, ImageOpeningFormats,
                         ::testing::Values(ImageFileFormat::Png, ImageFileFormat::Jpeg),
                         [](const auto& info) { return info.param == ImageFileFormat::Png ? "Png" : "Jpeg"; });

// A file in the same layout written by another tool (ImageMagick) restores its prompt,
// its seed and its negative prompt; its 4 x 4 size is one Pollinations cannot make.
TEST_F(ImageOpeningTest, AnotherToolsFileRestoresItsPrompt) {
    ASSERT_TRUE(open(QStringLiteral(ZORBLAX_SOURCE_DIR "/tests/imageio/data/metadata/other_tool.png")));
    EXPECT_EQ(prompt(), "a lighthouse on a cliff, at dusk");
    EXPECT_EQ(status(), "Opened other_tool.png; restored prompt, seed, negative prompt");
}

// A file without parameters just opens; the prompt box keeps its text.
TEST_F(ImageOpeningTest, FileWithoutParametersJustOpens) {
    write_image_file(picture(), in_dir("plain.png").toStdString(), ImageFileFormat::Png);
    // Text typed beforehand shows whether opening clears or replaces the prompt.
    gui->layout().prompt_panel()->set_prompt("mine");
    ASSERT_TRUE(open(in_dir("plain.png")));
    EXPECT_EQ(prompt(), "mine");
    EXPECT_EQ(status(), "Opened plain.png");
}

// One piece of text placed in a JPEG by something other than this application, and the form in
// which the status line should quote it.
struct ForeignComment {
    const char* name;
    const char* key;    ///< where a camera or another program puts it
    const char* value;  ///< as Exiv2 takes it
    // Without Exiv2's charset or lang prefix, and on one line: "pier\nat dusk" is shown as "pier
    // at dusk".
    const char* shown;
};

// The second case has the shape of a "key: value" parameter and must still count as a free
// comment.
const ForeignComment kForeignComments[] = {
    {"ExifUserComment", "Exif.Photo.UserComment", "charset=Ascii Holiday at the lake, 2019",
     "Holiday at the lake, 2019"},
    {"CommentThatReadsLikeAPair", "Exif.Photo.UserComment", "charset=Ascii Location: Lake Tahoe",
     "Location: Lake Tahoe"},
    {"XmpDescription", "Xmp.dc.description", "lang=x-default Steps on the pier\nat dusk", "Steps on the pier at dusk"},
};

class ImageOpeningForeignComments : public ImageOpeningTest, public ::testing::WithParamInterface<ForeignComment> {};

// A JPEG whose only text is a free comment shows it in the status; the prompt box keeps its text.
TEST_P(ImageOpeningForeignComments, GoToTheStatusNotThePromptBox) {
    const QString path = in_dir("camera.jpg");
    write_image_file(picture(), path.toStdString(), ImageFileFormat::Jpeg);
    auto image = Exiv2::ImageFactory::open(path.toStdString());
    // Loads what the file already holds before one entry is added, because writeMetadata() writes
    // back the whole set held in memory.
    image->readMetadata();
    const std::string key = GetParam().key;
    // The key's prefix picks the container, as Exiv2 keeps Exif and XMP entries apart. A case with
    // another kind of key would need its own branch.
    if (key.starts_with("Exif.")) image->exifData()[key] = std::string(GetParam().value);
    else image->xmpData()[key] = std::string(GetParam().value);
    image->writeMetadata();
    // Lets go of the file before the window opens it.
    image.reset();
    gui->layout().prompt_panel()->set_prompt("mine");
    ASSERT_TRUE(open(path));
    EXPECT_EQ(prompt(), "mine");
    EXPECT_EQ(status().toStdString(), std::string("Opened camera.jpg; its comment: ") + GetParam().shown);
    EXPECT_EQ(viewer()->image_file(), path);
}

INSTANTIATE_TEST_SUITE_P(Cases, ImageOpeningForeignComments, ::testing::ValuesIn(kForeignComments),
                         [](const auto& info) { return std::string(info.param.name); });

// Only the link lives in the test's folder. Its name ends like an image's, while opening it would
// lead to the target.
void link_to(const QString& path, const char* target) {
    EXPECT_EQ(::symlink(target, QFile::encodeName(path).constData()), 0);
}

/** A Unix socket's file at the path. */
void bind_socket(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    // Copies at most one byte less than the field holds; since the address starts zeroed, the name
    // stays terminated.
    std::memcpy(address.sun_path, name.constData(),
                std::min(static_cast<std::size_t>(name.size()), sizeof address.sun_path - 1));
    // Binding is what creates the entry in the folder. It also fails when no socket could be made,
    // so this one check covers both calls.
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);  // the socket's file stays
}

// A file that must be refused, how to make it, and the exact error text expected.
struct BadFile {
    const char* name;
    const char* file;
    // Gets the path to create and two intact files to derive it from. It may create nothing, as
    // the "Missing" case does.
    std::function<void(const QString& path, const QString& good_png, const QString& good_jpg)> make;
    const char* message;
};

// Names end in .png or .jpg throughout, so the refusal has to come from the content or the kind of
// file. The truncated cases keep the first half, signature included, and so are reported as
// incomplete, not as something other than an image. The huge case is a tiny file claiming
// 10,000,000,000 pixels, about 40 GB at four bytes each, which must be refused on its claimed
// size.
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
    // Not regular files: refused before they are opened, so an endless device is not
    // read and a pipe without a writer does not hold the window.
    {"EndlessDevice", "zero.png", [](const QString& p, auto, auto) { link_to(p, "/dev/zero"); },
     "Failed to open image: zero.png is not an image file"},
    {"RandomDevice", "urandom.png", [](const QString& p, auto, auto) { link_to(p, "/dev/urandom"); },
     "Failed to open image: urandom.png is not an image file"},
    {"NamedPipe", "pipe.png",
     [](const QString& p, auto, auto) { EXPECT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0600), 0); },
     "Failed to open image: pipe.png is not an image file"},
    {"Socket", "socket.png", [](const QString& p, auto, auto) { bind_socket(p); },
     "Failed to open image: socket.png is not an image file"},
};

class ImageOpeningBadFiles : public ImageOpeningTest, public ::testing::WithParamInterface<BadFile> {};

// Each bad file ends in its message; the viewer, the prompt box and the status stay as they were.
TEST_P(ImageOpeningBadFiles, EndInAMessageAndChangeNothing) {
    const QString good_png = in_dir("good.png"), good_jpg = in_dir("good.jpg");
    write_image_file(picture(), good_png.toStdString(), ImageFileFormat::Png, own_parameters());
    write_image_file(picture(64, 64), good_jpg.toStdString(), ImageFileFormat::Jpeg);
    ASSERT_TRUE(open(good_png));
    // Comes after the opening, which restores the prompt stored in good.png and would overwrite
    // this text.
    gui->layout().prompt_panel()->set_prompt("kept");
    const QString status_before = status();
    const QImage shown = viewer()->original_image();
    // From here on the records belong to the bad file alone, so exactly one "error" can be
    // demanded below.
    desktop().messages.clear();

    const QString path = in_dir(GetParam().file);
    GetParam().make(path, good_png, good_jpg);
    EXPECT_FALSE(open(path));
    // Stops the test on a mismatch, which keeps messages[0] from being read out of an empty list.
    ASSERT_EQ(desktop().kinds(), QStringList{"error"});
    EXPECT_EQ(desktop().messages[0].text.toStdString(), GetParam().message);
    EXPECT_EQ(viewer()->original_image(), shown);
    EXPECT_EQ(viewer()->image_file(), good_png);
    EXPECT_EQ(prompt(), "kept");
    EXPECT_EQ(status(), status_before);
}

INSTANTIATE_TEST_SUITE_P(Cases, ImageOpeningBadFiles, ::testing::ValuesIn(kBadFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// Opening is an operation on a worker: control comes back at once in the busy state,
// and the file reaches the viewer only when the worker hands it over. Meanwhile no
// other file opens, and Cancel drops the file and keeps the image on show.
TEST_F(ImageOpeningTest, OpeningIsAnOperationThatCancelStops) {
    const QString first = in_dir("first.png"), second = in_dir("second.png"), third = in_dir("third.png");
    write_image_file(picture(), first.toStdString(), ImageFileFormat::Png);
    // A size other than the 30 x 20 of the other two, so the size alone tells which image is on
    // show.
    write_image_file(picture(64, 48), second.toStdString(), ImageFileFormat::Png);
    write_image_file(picture(), third.toStdString(), ImageFileFormat::Png);
    ASSERT_TRUE(open(first));

    // Called directly, not through open(), which would wait for the end. The test processes no
    // events before the cancel, so the busy state can be checked without racing the worker.
    gui->image_files().open_image_file(second);
    EXPECT_TRUE(gui->busy().operation_running());
    EXPECT_TRUE(gui->layout().cancel_button()->isEnabled());
    EXPECT_EQ(status(), "Opening second.png...");
    EXPECT_EQ(gui->layout().progress_label()->text(), "Opening image...");
    EXPECT_EQ(viewer()->image_file(), first) << "shown before the worker handed it over";

    gui->image_files().open_image_file(third);
    EXPECT_EQ(status(), "Opening image is still running: cancel it to open third.png");
    // A usable answer, so that a dialog shown by mistake would be recorded as "open" and caught
    // below.
    desktop().open_answer = third;
    gui->image_files().open_image();
    EXPECT_EQ(status(), "Opening image is still running: cancel it to open an image");
    EXPECT_FALSE(desktop().kinds().contains("open")) << "a file dialog while nothing can open";

    // The operation ends for the window at once, though the worker thread may still be running.
    // That is why the test waits for the thread and then processes events before checking that the
    // first image stayed.
    gui->busy().cancel_operation();
    EXPECT_FALSE(gui->busy().operation_running());
    EXPECT_EQ(status(), "Opening image cancelled");
    ASSERT_TRUE(QTest::qWaitFor([] { return !TaskRunner::worker_running(); }));
    QCoreApplication::processEvents();  // a result handed over late would arrive here
    EXPECT_EQ(viewer()->image_file(), first);
    EXPECT_EQ(viewer()->original_image().size(), QSize(30, 20));
    // Cancelling is reported in the status line only, and the refused attempts raised no dialog or
    // error either.
    EXPECT_TRUE(desktop().messages.empty());

    // The cancelled file opens normally afterwards, so the cancel left no busy state behind.
    ASSERT_TRUE(open(second));
    EXPECT_EQ(viewer()->original_image().size(), QSize(64, 48));
    EXPECT_EQ(status(), "Opened second.png");
}

// An image file dropped on the window opens in the viewer.
TEST_F(ImageOpeningTest, DroppedFileOpens) {
    const ImageStory p = own_parameters();
    write_image_file(picture(), in_dir("dropped.png").toStdString(), ImageFileFormat::Png, p);
    // Must outlive both events, which carry only a pointer to it.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(in_dir("dropped.png"))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&app->window, &enter);
    // A drag has to be accepted on entry before a desktop would deliver the drop; sendEvent()
    // delivers directly, so acceptance is checked separately.
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&app->window, &drop);
    // The drop only starts the opening, so the viewer is polled. The prompt is read right after,
    // and must therefore be restored by the time the viewer names the file.
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer()->image_file() == in_dir("dropped.png"); }));
    EXPECT_EQ(prompt().toStdString(), p.prompt);
}

// Save Image with the JPEG filter and a name without an ending writes name.jpg, carrying the parameters.
TEST_F(ImageOpeningTest, JpegFilterWithoutEndingSavesJpgWithTheParameters) {
    const ImageStory p = own_parameters();
    write_image_file(picture(), in_dir("own.png").toStdString(), ImageFileFormat::Png, p);
    ASSERT_TRUE(open(in_dir("own.png")));
    desktop().save_answer = in_dir("copy");
    // The ending is derived from this filter: "copy" is saved as "copy.jpg".
    desktop().save_filter_answer = QStringLiteral("JPEG files (*.jpg)");
    gui->image_files().save_image();
    EXPECT_EQ(status(), "Image saved to " + in_dir("copy.jpg"));
    QImageReader reader(in_dir("copy.jpg"));
    // Without this the reader could go by the .jpg ending, and a PNG saved under that name might
    // not be noticed.
    reader.setDecideFormatFromContent(true);
    EXPECT_EQ(reader.format(), "jpeg");
    const auto back = read_parameters(in_dir("copy.jpg").toStdString());
    ASSERT_TRUE(back);
    // Compares the whole record, so the parameters must survive the change from PNG to JPEG
    // unaltered, including the awkward prompt.
    EXPECT_EQ(*back, p);
}

// Ctrl+C copies the image with its file; Show in Folder asks the desktop for the file's folder.
TEST_F(ImageOpeningTest, CopyImageAndShowInFolderGoThroughTheDesktop) {
    write_image_file(picture(), in_dir("own.png").toStdString(), ImageFileFormat::Png);
    ASSERT_TRUE(open(in_dir("own.png")));
    app->window.show();
    // Keyboard focus and key events depend on a window that is actually on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app->window));
    viewer()->image_canvas()->setFocus();
    QTest::keyClick(viewer()->image_canvas(), Qt::Key_C, Qt::ControlModifier);
    // Exact equality is possible because PNG is lossless; a JPEG source would change pixel values.
    EXPECT_EQ(desktop().clipboard_image, picture());
    EXPECT_EQ(desktop().clipboard_file, in_dir("own.png"));
    EXPECT_EQ(status(), "Image copied to clipboard");

    // Emits the viewer's request directly, so this checks what the window does with it, not the
    // control that triggers it.
    emit viewer()->show_in_folder_requested();
    EXPECT_EQ(desktop().shown_in_folder, QStringList{in_dir("own.png")});
}

}  // namespace

#pragma GCC diagnostic pop
