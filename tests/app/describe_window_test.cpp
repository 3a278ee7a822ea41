#include "app/description_controller.h"
#include "app/gallery_controller.h"
#include "app/image_generator_gui.h"
#include "app/window_layout.h"
#include "app/busy_state.h"
#include "base/task_runner.h"
#include "imageio/image_metadata.h"
#include "gallery/thumbnail_cache.h"
#include "ui/gallery_model.h"
#include "ui/gallery_panel.h"
#include "ui/image_info_panel.h"
#include "ui/prompt_panel.h"

#include "support/core/fake_pollinations.h"
#include "support/core/service_fakes.h"
#include "support/ui/app_harness.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <thread>

using namespace zorblax;
using namespace std::chrono_literals;

namespace {

const std::string kReply =
    R"({"alt_text": "A glass lighthouse above a calm sea at dawn", "caption": "Figure 1. A lighthouse made of glass."})";

/** An independent reader of the file's words: Exiv2's XMP keys. */
std::string xmp_text(const std::string& path, const char* key) {
    auto image = Exiv2::ImageFactory::open(path);
    image->readMetadata();
    const auto it = image->xmpData().findKey(Exiv2::XmpKey(key));
    if (it == image->xmpData().end()) return {};
    const auto* alternatives = dynamic_cast<const Exiv2::LangAltValue*>(&it->value());
    return alternatives ? alternatives->toString("x-default") : std::string();
}

QByteArray bytes_of(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

class DescribeWindowTest : public test::FakeServicesWindowTest {
protected:
    void start(bool with_keys = true) {
        start_window_with_fakes(with_keys);
        panel()->set_expanded(true);
    }
    ImageInfoPanel* panel() const { return gui->layout().image_info_panel(); }
    QString status() const { return gui->layout().status_label()->text(); }

    /** Generates an image and waits until the gallery holds it; its path. */
    QString generate(const QString& prompt) { return generate_recorded(prompt, QSize(1400, 700)); }
    /** The ids the gallery grid shows after typing the search the way a user does. */
    int search_hits(const QString& text) {
        QLineEdit* box = gui->gallery().panel()->search_box();
        box->clear();
        QTest::keyClicks(box, text);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !gui->gallery().model()->searching(); }, 1000));
        return gui->gallery().model()->rowCount();
    }
    bool wait_status_starting(const QString& start) {
        return QTest::qWaitFor([&] { return !gui->busy().operation_running() && status().startsWith(start); }, 10000);
    }
};

// Describe sends the image on show as a JPEG of at most 1024 px with its prompt, and
// the words appear in the info panel, in the file (read by Exiv2), in the gallery's
// tooltip and search.
TEST_F(DescribeWindowTest, DescribeWritesTheWordsEverywhere) {
    start();
    const QString path = generate("a glass lighthouse");
    const auto parameters_before = read_parameters_text(path.toStdString());
    fakes.gemini.set_generate_text(kReply);
    ASSERT_TRUE(panel()->describe_button()->isEnabled());

    panel()->describe_button()->click();
    ASSERT_TRUE(wait_status_starting("Alt text and caption written to")) << status().toStdString();

    const auto body = nlohmann::json::parse(fakes.gemini.last_generate_body());
    const auto& parts = body["contents"][0]["parts"];
    EXPECT_NE(parts[0]["text"].get<std::string>().find("a glass lighthouse"), std::string::npos);
    const QImage sent = QImage::fromData(
        QByteArray::fromBase64(QByteArray::fromStdString(parts[1]["inline_data"]["data"].get<std::string>())), "JPEG");
    EXPECT_EQ(sent.size(), QSize(1024, 512));
    EXPECT_EQ(body["generationConfig"]["responseMimeType"], "application/json");

    EXPECT_EQ(panel()->alt_text_edit()->text(), "A glass lighthouse above a calm sea at dawn");
    EXPECT_EQ(panel()->caption_edit()->toPlainText(), "Figure 1. A lighthouse made of glass.");
    EXPECT_EQ(xmp_text(path.toStdString(), "Xmp.iptc.AltTextAccessibility"), "A glass lighthouse above a calm sea at dawn");
    EXPECT_EQ(xmp_text(path.toStdString(), "Xmp.iptc.ExtDescrAccessibility"), "Figure 1. A lighthouse made of glass.");
    EXPECT_EQ(read_parameters_text(path.toStdString()), parameters_before);
    EXPECT_EQ(QImage(path).size(), QSize(1400, 700));

    ASSERT_EQ(search_hits("calm sea"), 1);
    const QString tooltip = gui->gallery().model()->index(0).data(Qt::ToolTipRole).toString();
    EXPECT_TRUE(tooltip.contains("A glass lighthouse above a calm sea at dawn")) << tooltip.toStdString();
    EXPECT_EQ(search_hits("volcano"), 0);
}

struct BadReplyCase {
    const char* name;
    test::CannedReply reply;
    const char* expected;
};

const BadReplyCase kBadReplies[] = {
    {"Blocked", {200, R"({"promptFeedback": {"blockReason": "SAFETY"}})"}, "Gemini refused"},
    {"NotJson", {200, test::FakeGemini::text_reply("A lighthouse, I think.")}, "not the JSON object"},
    {"MissingField", {200, test::FakeGemini::text_reply(R"({"alt_text": "A lighthouse"})")}, "no \"caption\""},
    {"Quota", test::FakeGemini::error_reply(429, "RESOURCE_EXHAUSTED", "Quota exceeded."), "quota"},
};

class DescribeBadReplyWindow : public DescribeWindowTest, public ::testing::WithParamInterface<BadReplyCase> {};

// A refusal or a bad reply: an error box says why, and nothing is written anywhere.
TEST_P(DescribeBadReplyWindow, ErrorAndNothingWritten) {
    start();
    const QString path = generate("a glass lighthouse");
    const QByteArray before = bytes_of(path);
    fakes.gemini.set_generate_reply(GetParam().reply);

    panel()->describe_button()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app->desktop.messages.empty(); }, 10000));
    EXPECT_EQ(app->desktop.messages.back().kind, "error");
    EXPECT_TRUE(app->desktop.messages.back().text.contains(GetParam().expected))
        << app->desktop.messages.back().text.toStdString();
    ASSERT_TRUE(app->wait_idle());
    EXPECT_EQ(bytes_of(path), before);
    EXPECT_EQ(panel()->alt_text_edit()->text(), "");
    EXPECT_EQ(search_hits("lighthouse"), 1);
    EXPECT_EQ(gui->gallery().model()->record_at(0)->alt_text, "");
}

INSTANTIATE_TEST_SUITE_P(Replies, DescribeBadReplyWindow, ::testing::ValuesIn(kBadReplies),
                         [](const auto& info) { return std::string(info.param.name); });

// Edited words are saved into the file and the gallery; a read-only file is left
// alone, the gallery keeps them and the message says so.
TEST_F(DescribeWindowTest, EditedWordsAreSavedAndReadOnlyFileIsLeftAlone) {
    start();
    const QString path = generate("a comet over hills");
    EXPECT_FALSE(panel()->save_button()->isEnabled());
    QTest::keyClicks(panel()->alt_text_edit(), "A bright comet over snowy hills");
    QTest::keyClicks(panel()->caption_edit(), "Comet at night.");
    ASSERT_TRUE(panel()->save_button()->isEnabled());
    panel()->save_button()->click();
    ASSERT_TRUE(wait_status_starting("Alt text and caption written to")) << status().toStdString();
    EXPECT_EQ(xmp_text(path.toStdString(), "Xmp.iptc.AltTextAccessibility"), "A bright comet over snowy hills");
    EXPECT_EQ(search_hits("snowy"), 1);
    EXPECT_FALSE(panel()->save_button()->isEnabled());

    ASSERT_EQ(::chmod(path.toLocal8Bit().constData(), 0444), 0);
    const QByteArray before = bytes_of(path);
    panel()->alt_text_edit()->clear();
    QTest::keyClicks(panel()->alt_text_edit(), "A green comet");
    panel()->save_button()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app->desktop.messages.empty(); }, 10000));
    EXPECT_EQ(app->desktop.messages.back().kind, "warning");
    EXPECT_TRUE(app->desktop.messages.back().text.contains("kept in the gallery"));
    EXPECT_TRUE(app->desktop.messages.back().text.contains("read-only"));
    EXPECT_EQ(bytes_of(path), before);
    EXPECT_EQ(search_hits("green comet"), 1);
}

// Describe fills the empty fields; words the user wrote are replaced only after a Yes.
struct WrittenWordsCase {
    const char* name;
    const char* alt_text;  ///< typed into the panel before Describe
    const char* caption;
    bool answer_yes;
    bool asked;
    const char* expected_alt_text;
    const char* expected_caption;
    bool gemini_asked;
};

const WrittenWordsCase kWrittenWordsCases[] = {
    {"EmptyFieldsAreFilledWithoutAsking", "", "", true, false, "A glass lighthouse above a calm sea at dawn",
     "Figure 1. A lighthouse made of glass.", true},
    {"YesReplacesTheUsersWords", "My own words", "", true, true, "A glass lighthouse above a calm sea at dawn",
     "Figure 1. A lighthouse made of glass.", true},
    {"NoKeepsThemAndFillsTheRest", "My own words", "", false, true, "My own words",
     "Figure 1. A lighthouse made of glass.", true},
    {"NoWithEverythingWrittenAsksGeminiNothing", "My own words", "My caption.", false, true, "My own words",
     "My caption.", false},
};

class DescribeWrittenWords : public DescribeWindowTest, public ::testing::WithParamInterface<WrittenWordsCase> {};

TEST_P(DescribeWrittenWords, AreReplacedOnlyWhenTheUserSaysSo) {
    const auto& c = GetParam();
    start();
    generate("a glass lighthouse");
    fakes.gemini.set_generate_text(kReply);
    QTest::keyClicks(panel()->alt_text_edit(), c.alt_text);
    QTest::keyClicks(panel()->caption_edit(), c.caption);
    app->desktop.answer_yes = c.answer_yes;
    const std::size_t asked_before = fakes.gemini.generate_count();
    app->desktop.messages.clear();

    panel()->describe_button()->click();
    if (c.gemini_asked) {
        ASSERT_TRUE(wait_status_starting("Alt text and caption written to")) << status().toStdString();
    }
    EXPECT_EQ(app->desktop.kinds().contains("question"), c.asked);
    EXPECT_EQ(fakes.gemini.generate_count() > asked_before, c.gemini_asked);
    EXPECT_EQ(panel()->alt_text_edit()->text(), c.expected_alt_text);
    EXPECT_EQ(panel()->caption_edit()->toPlainText(), c.expected_caption);
}

INSTANTIATE_TEST_SUITE_P(Cases, DescribeWrittenWords, ::testing::ValuesIn(kWrittenWordsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A reply of any length is kept within bounds, and the window says what was cut.
TEST_F(DescribeWindowTest, AnOverlongReplyIsCutAndTheStatusSaysSo) {
    start();
    const QString path = generate("a glass lighthouse");
    const std::string alt(1 << 20, 'x');
    fakes.gemini.set_generate_text(nlohmann::json{{"alt_text", alt}, {"caption", "Short."}}.dump());
    panel()->describe_button()->click();
    ASSERT_TRUE(wait_status_starting("Alt text and caption written to")) << status().toStdString();
    EXPECT_TRUE(status().contains("the alt text was cut to 300 characters")) << status().toStdString();
    EXPECT_LE(panel()->alt_text_edit()->text().size(), 300);
    EXPECT_LT(QFileInfo(path).size(), 100 * 1024) << "the file did not take the whole reply";
}

// Without Gemini, Describe is locked and says why; the gallery's menu entry too.
TEST_F(DescribeWindowTest, LockedWithoutGemini) {
    start(/*with_keys=*/false);
    generate("a comet over hills");
    EXPECT_FALSE(panel()->describe_button()->isEnabled());
    EXPECT_TRUE(panel()->describe_button()->toolTip().contains("Gemini"));
    gui->descriptions().describe_current();
    EXPECT_EQ(fakes.gemini.generate_count(), 0u);
}

// With the setting on, each new image is described in the background after it is on
// show; the window is not busy meanwhile.
TEST_F(DescribeWindowTest, EveryNewImageIsDescribedWhenAsked) {
    env.set(DescriptionController::kDescribeNewImagesSetting, " True ");  // any spelling of on
    start();
    fakes.gemini.set_generate_text(kReply);
    const QString path = generate("a glass lighthouse");
    EXPECT_FALSE(gui->busy().operation_running());
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel()->alt_text_edit()->text() == "A glass lighthouse above a calm sea at dawn"; }, 10000));
    EXPECT_EQ(xmp_text(path.toStdString(), "Xmp.iptc.AltTextAccessibility"), "A glass lighthouse above a calm sea at dawn");
    EXPECT_EQ(search_hits("calm sea"), 1);
}

// The gallery's thumbnail is made again for the file's new modification time.
TEST_F(DescribeWindowTest, ThumbnailFollowsTheNewModificationTime) {
    start();
    const QString path = generate("a glass lighthouse");
    const auto older = std::filesystem::last_write_time(path.toStdString()) - std::chrono::seconds(30);
    std::filesystem::last_write_time(path.toStdString(), older);
    GalleryModel* model = gui->gallery().model();
    const ThumbnailCache cache(ThumbnailCache::default_root());
    auto thumbnail_time = [&] {
        model->index(0).data(Qt::DecorationRole);  // as painting asks for it
        return QImage(QString::fromStdString(cache.thumbnail_path(path, ThumbnailSize::Normal).string()))
            .text("Thumb::MTime");
    };
    auto file_time = [&] { return QString::number(QFileInfo(path).lastModified().toSecsSinceEpoch()); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return thumbnail_time() == file_time(); }, 10000));
    const QString before = file_time();

    fakes.gemini.set_generate_text(kReply);
    panel()->describe_button()->click();
    ASSERT_TRUE(wait_status_starting("Alt text and caption written to")) << status().toStdString();
    ASSERT_NE(file_time(), before);
    EXPECT_TRUE(QTest::qWaitFor([&] { return thumbnail_time() == file_time(); }, 10000));
}

// Copy with Alt Text puts the image, an HTML image with its alt text and the alt text
// as plain text on the clipboard, from the Current Image tab and from the gallery.
TEST_F(DescribeWindowTest, CopyWithAltTextCarriesTheWords) {
    start();
    generate("a glass lighthouse");
    QTest::keyClicks(panel()->alt_text_edit(), "A \"glass\" lighthouse & the sea");
    panel()->save_button()->click();
    ASSERT_TRUE(wait_status_starting("Alt text and caption written to")) << status().toStdString();

    panel()->copy_button()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app->desktop.clipboard.isEmpty(); }, 10000)) << "made on a worker";
    EXPECT_EQ(app->desktop.clipboard, "A \"glass\" lighthouse & the sea");
    EXPECT_EQ(app->desktop.clipboard_image.size(), QSize(1400, 700));
    const QString& html = app->desktop.clipboard_html;
    EXPECT_TRUE(html.startsWith("<img src=\"data:image/png;base64,")) << html.left(60).toStdString();
    EXPECT_TRUE(html.contains("alt=\"A &quot;glass&quot; lighthouse &amp; the sea\"")) << html.right(120).toStdString();

    app->desktop.clipboard.clear();
    app->desktop.clipboard_image = QImage();
    ASSERT_EQ(search_hits("lighthouse"), 1);
    emit gui->gallery().panel()->copy_with_alt_text_requested(
        gui->gallery().model()->index(0).data(GalleryModel::RecordIdRole).toLongLong());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app->desktop.clipboard.isEmpty(); }, 10000));
    EXPECT_EQ(app->desktop.clipboard, "A \"glass\" lighthouse & the sea");
    EXPECT_EQ(app->desktop.clipboard_image.size(), QSize(1400, 700));
}

// Several images chosen in the gallery are described one after the other.
TEST_F(DescribeWindowTest, SeveralGalleryImagesAreDescribed) {
    start();
    const QString first = generate("a glass lighthouse");
    const QString second = generate("a comet over hills");
    fakes.gemini.set_generate_text(kReply);
    gui->gallery().panel()->view()->selectAll();
    const auto ids = gui->gallery().panel()->selected_ids();
    ASSERT_EQ(ids.size(), 2u);
    emit gui->gallery().panel()->describe_requested(ids);
    ASSERT_TRUE(wait_status_starting("2 images described")) << status().toStdString();
    EXPECT_EQ(fakes.gemini.generate_count(), 2u);
    for (const QString& path : {first, second}) {
        EXPECT_EQ(xmp_text(path.toStdString(), "Xmp.iptc.AltTextAccessibility"), "A glass lighthouse above a calm sea at dawn");
    }
    EXPECT_EQ(search_hits("calm sea"), 2);
}

// Cancel while several gallery images are described: the rest are not asked for at
// once, and the image whose words were written before Cancel keeps them, in the file
// and in the gallery, also when the window had not yet taken them in.
TEST_F(DescribeWindowTest, CancelStopsTheRestAndKeepsWhatWasDescribed) {
    start();
    const QStringList paths = {generate("a glass lighthouse"), generate("a comet over hills"), generate("a red barn")};
    fakes.gemini.set_generate_reply(test::CannedReply::hanging());
    fakes.gemini.set_next_generate_replies({{200, test::FakeGemini::text_reply(kReply)}});
    gui->gallery().panel()->view()->selectAll();
    emit gui->gallery().panel()->describe_requested(gui->gallery().panel()->selected_ids());

    // The window's thread waits without running its events: once the second request
    // is in, the first image's words are in its file and on their way to the window.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (fakes.gemini.generate_count() < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(fakes.gemini.generate_count(), 2u);
    gui->busy().cancel_operation();
    EXPECT_FALSE(gui->busy().operation_running());
    EXPECT_EQ(status(), "Describe cancelled");

    ASSERT_TRUE(QTest::qWaitFor([] { return !TaskRunner::worker_running(); }, 10000));
    QTest::qWait(0);
    EXPECT_EQ(fakes.gemini.generate_count(), 2u);
    QStringList described;
    for (const QString& path : paths) {
        if (!xmp_text(path.toStdString(), "Xmp.iptc.AltTextAccessibility").empty()) described << path;
    }
    ASSERT_EQ(described.size(), 1);
    ASSERT_EQ(search_hits("calm sea"), 1);
    EXPECT_EQ(QString::fromStdString(gui->gallery().model()->record_at(0)->path), described.front());
}

}  // namespace
