#include "app/session.h"
#include "catalogue/catalogue.h"
#include "catalogue/selection.h"
#include "gallery/figure_export.h"
#include "gallery/gallery_database.h"
#include "imageio/image_metadata.h"
#include "jobs/job_queue.h"
#include "support/ui/app_harness.h"
#include "app/queue_controller.h"
#include "ui/current_image.h"
#include "ui/domain_selector.h"
#include "ui/generation_panel.h"
#include "ui/image_info_panel.h"
#include "ui/image_strip.h"
#include "ui/prompt_panel.h"
#include "ui/style_selector.h"
#include "services/image_generator.h"

#include <QDir>
#include <QLineEdit>
#include <QToolButton>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace zorblax {
namespace {

/** Every open, creation and arrival of a file in one folder, as the kernel reports
 *  them, in order. */
class FolderWatch {
public:
    explicit FolderWatch(const QString& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0) inotify_add_watch(fd_, folder.toLocal8Bit().constData(), IN_OPEN | IN_CREATE | IN_MOVED_TO);
    }
    ~FolderWatch() {
        if (fd_ >= 0) ::close(fd_);
    }
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    bool watching() const { return fd_ >= 0; }

    /** Those of the names that were opened after they were put in place (renamed in
     *  or linked); a temporary file is opened as it is made, under its own name. */
    std::vector<std::string> reopened(const QStringList& names) {
        drain();
        std::vector<std::string> placed;
        std::vector<std::string> reopened;
        for (const auto& [mask, name] : events_) {
            if (!names.contains(QString::fromStdString(name))) continue;
            if (mask & (IN_MOVED_TO | IN_CREATE)) placed.push_back(name);
            if ((mask & IN_OPEN) && std::find(placed.begin(), placed.end(), name) != placed.end()) {
                reopened.push_back(name);
            }
        }
        return reopened;
    }

private:
    void drain() {
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got <= 0) return;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                events_.emplace_back(event->mask, event->len ? std::string(event->name) : std::string());
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

    int fd_;
    std::vector<std::pair<std::uint32_t, std::string>> events_;
};

class ImageStoryWindowTest : public test::WindowTest {
protected:
    void SetUp() override { start_window_with_pollinations(); }

    void type_prompt(const QString& text) { gui->layout().prompt_panel()->prompt_text()->setPlainText(text); }
    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files); }
    /** Picks a domain and a style in the trees, as a user would before a click. */
    void pick_domain_and_style() {
        const Catalogue& catalogue = gui->session().engine()->catalogue();
        gui->layout().domain_selector()->select_domain_in_tree(catalogue.flattened_domains().at(4));
        gui->layout().style_selector()->select_style_in_tree(catalogue.flattened_styles().at(2));
        ASSERT_TRUE(is_picked(gui->layout().domain_selector()->get_current_domain_robust()));
        ASSERT_TRUE(is_picked(gui->layout().style_selector()->get_current_style_robust()));
    }
};

// The worker builds the image's story once and hands it over with the pixels: the
// window shows it (the info panel, the strip's images) without opening the file the
// worker has just written, even when the file has gone meanwhile.
TEST_F(ImageStoryWindowTest, GenerationsFileIsNeverReopenedByTheWindow) {
    FolderWatch watch(dir.path());
    ASSERT_TRUE(watch.watching());
    fake.set_reply({200, "image/png", test::png_bytes(40, 30)});
    type_prompt("a lighthouse at dawn");
    gui->layout().generation_panel()->count_spin()->setValue(2);
    gui->layout().generation_panel()->seed_edit()->setText("812");
    gui->generation().generate_image_threaded();
    ASSERT_TRUE(app->wait_idle());
    ASSERT_EQ(files().size(), 2);
    ImageStrip* strip = gui->layout().image_strip();
    ASSERT_EQ(strip->count(), 2);
    strip->button(0)->click();
    gui->layout().image_info_panel()->toggle_button()->setChecked(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(watch.reopened(files()), std::vector<std::string>{});

    // What is on show is the story the file carries.
    const QString first = gui->current_image().file();
    ASSERT_TRUE(gui->current_image().story());
    const std::optional<ImageStory> in_file = read_parameters(first.toStdString());
    ASSERT_TRUE(in_file);
    EXPECT_EQ(*gui->current_image().story(), *in_file);
    EXPECT_EQ(in_file->seed, 812);
    EXPECT_EQ(gui->layout().image_info_panel()->value_text("Seed"), "812");
    EXPECT_EQ(gui->layout().image_info_panel()->value_text("Prompt"), "a lighthouse at dawn");

    // A file gone since the click: the strip still shows its image with its story.
    QFile::remove(first);
    strip->button(1)->click();
    strip->button(0)->click();
    ASSERT_TRUE(gui->current_image().story());
    EXPECT_EQ(gui->current_image().story()->batch, "1/2");
    EXPECT_EQ(gui->layout().image_info_panel()->value_text("Seed"), "812");
}

// Generate Image and a job in the queue send the prompt as typed: the domain and style
// picked in the trees did not shape it, so neither the file, nor the gallery, nor an
// exported figure's credit names them.
struct UnshapedCase {
    const char* name;
    std::function<void(ImageStoryWindowTest&)> click;
};

class UnshapedPrompt : public ImageStoryWindowTest, public ::testing::WithParamInterface<UnshapedCase> {
public:
    void generate_image() {
        gui->generation().generate_image_threaded();
        ASSERT_TRUE(app->wait_idle());
    }
    void add_to_queue() {
        ASSERT_TRUE(QTest::qWaitFor([&] { return gui->queue().queue().is_loaded(); }, 5000));
        gui->queue().add_current();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return files().size() == 1 && gui->queue().queue().jobs().size() == 1 &&
                         job_finished(gui->queue().queue().jobs()[0].state); },
            10000));
    }
};

const UnshapedCase kUnshaped[] = {
    {"GenerateImage", [](ImageStoryWindowTest& t) { static_cast<UnshapedPrompt&>(t).generate_image(); }},
    {"AddToQueue", [](ImageStoryWindowTest& t) { static_cast<UnshapedPrompt&>(t).add_to_queue(); }},
};

TEST_P(UnshapedPrompt, RecordsNoPicks) {
    fake.set_reply({200, "image/png", test::png_bytes(40, 30)});
    type_prompt("a kestrel over dunes");
    pick_domain_and_style();
    GetParam().click(*this);
    ASSERT_EQ(files().size(), 1);
    const std::string file = dir.filePath(files().front()).toStdString();

    const std::optional<std::string> text = read_parameters_text(file);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->find("Domain:"), std::string::npos) << *text;
    EXPECT_EQ(text->find("Style:"), std::string::npos) << *text;
    const std::optional<ImageStory> story = read_parameters(file);
    ASSERT_TRUE(story);
    EXPECT_EQ(story->prompt, "a kestrel over dunes");
    EXPECT_EQ(story->domain + story->style + story->prompt_type, "");

    gui->gallery().wait_recorded();
    GalleryDatabase gallery;
    ASSERT_TRUE(gallery.open(gallery_database_path()).usable());
    const std::vector<GalleryRecord> rows = gallery.page({}, std::nullopt, 10);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].domain + rows[0].style, "");
    const PreparedFigure figure = prepare_figure(rows[0], FigureExportOptions{dir.path().toStdString(), {}, {}});
    EXPECT_EQ(figure.credit.domain + figure.credit.style, "");
    EXPECT_EQ(figure.credit.credit.find(gui->layout().style_selector()->get_current_style_robust()), std::string::npos)
        << figure.credit.credit;
}

INSTANTIATE_TEST_SUITE_P(Clicks, UnshapedPrompt, ::testing::ValuesIn(kUnshaped),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zorblax
