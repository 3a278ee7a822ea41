#include "app/busy_state.h"
#include "app/figure_export_controller.h"
#include "app/gallery_controller.h"
#include "app/generation_controller.h"
#include "app/image_generator_gui.h"
#include "app/window_layout.h"
#include "imageio/image_metadata.h"
#include "ui/figure_export_dialog.h"
#include "ui/gallery_panel.h"
#include "ui/prompt_panel.h"

#include "support/core/fake_pollinations.h"
#include "support/core/service_fakes.h"
#include "support/ui/app_harness.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

using namespace zorblax;
using namespace std::chrono_literals;

namespace {

class FigureExportWindowTest : public test::FakeServicesWindowTest {
protected:
    void SetUp() override { start_window_with_fakes(); }
    QString status() const { return gui->layout().status_label()->text(); }

    void generate(const QString& prompt) { generate_recorded(prompt, QSize(1024, 512)); }
    /** Export... on every gallery image: the dialog that opens. */
    FigureExportDialog* open_dialog() {
        gui->gallery().panel()->view()->selectAll();
        // Stands in for the menu click. The ids come from the selection, so selectAll() has to
        // come first.
        emit gui->gallery().panel()->export_requested(gui->gallery().panel()->selected_ids());
        return gui->figure_export().dialog();
    }

    // A folder apart from the window's own output, so its listing holds just what an export or the
    // test put there.
    QTemporaryDir target;
};

// The gallery's Export...: a folder chosen through the desktop, a slide in JPEG; the
// window stays free while a worker writes three files and both credits files.
TEST_F(FigureExportWindowTest, ThreeImagesToASlide) {
    for (const char* prompt : {"a glass lighthouse", "a comet over hills", "a red barn"}) generate(prompt);
    FigureExportDialog* dialog = open_dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->export_button()->isEnabled());
    // The answer must be set before the click: the folder is expected in the dialog as soon as
    // click() returns.
    app->desktop.folder_answer = target.path();
    dialog->choose_button()->click();
    EXPECT_EQ(dialog->folder_edit()->text(), target.path());
    ASSERT_TRUE(dialog->export_button()->isEnabled());
    // findText() gives -1 for a missing entry, which clears the choice; a renamed entry then shows
    // up in the size and file name checks.
    dialog->size_choice()->setCurrentIndex(dialog->size_choice()->findText("Slide 1920x1080"));
    dialog->format_choice()->setCurrentIndex(dialog->format_choice()->findText("JPEG"));
    dialog->export_button()->click();

    ASSERT_TRUE(QTest::qWaitFor([&] { return !gui->busy().operation_running() && status().startsWith("3 images exported"); },
                                10000))
        << status().toStdString();
    EXPECT_EQ(status(), "3 images exported to " + QDir::toNativeSeparators(target.path()));
    EXPECT_TRUE(app->desktop.messages.empty() || app->desktop.kinds() == QStringList{"folder"});
    const QStringList files = QDir(target.path()).entryList(QDir::Files, QDir::Name);
    // Names come from the prompts, and the listing is sorted by name, so the comet precedes the
    // lighthouse that was generated first.
    EXPECT_EQ(files, (QStringList{"a-comet-over-hills.jpg", "a-glass-lighthouse.jpg", "a-red-barn.jpg", "credits.csv",
                                  "credits.json"}));
    // The 1024x512 image is fitted into the slide without padding: 1920 / 1024 = 1.875, and 512 *
    // 1.875 = 960, not 1080.
    EXPECT_EQ(QImage(target.filePath("a-red-barn.jpg")).size(), QSize(1920, 960));
    EXPECT_EQ(read_parameters(target.filePath("a-red-barn.jpg").toStdString())->prompt, "a red barn");

    std::ifstream in(target.filePath("credits.json").toStdString());
    std::stringstream text;
    text << in.rdbuf();
    const auto rows = nlohmann::json::parse(text.str());
    ASSERT_EQ(rows.size(), 3u);
    for (const auto& row : rows) {
        EXPECT_EQ(row["size"], "1920x960");
        EXPECT_EQ(row["service"], "Pollinations.AI");
        // rfind() from position 0 can match only at the start, so 0 means the text begins with
        // this prefix.
        EXPECT_EQ(row["credit"].get<std::string>().rfind("Image generated ", 0), 0u) << row["credit"];
    }

    // The dialog remembers the folder for the next export.
    EXPECT_EQ(open_dialog()->folder_edit()->text(), target.path());
}

// A folder that cannot be written: an error box says why, and nothing is written.
TEST_F(FigureExportWindowTest, UnwritableFolderSaysWhy) {
    generate("a glass lighthouse");
    // A plain file in the folder's place fails for every user, while a folder without write
    // permission would still let root in.
    std::ofstream(target.filePath("plain").toStdString()) << "x";
    FigureExportDialog* dialog = open_dialog();
    ASSERT_NE(dialog, nullptr);
    // Skips the desktop's folder question, so the wait below cannot be ended by that message
    // instead of the error.
    dialog->set_folder(target.filePath("plain"));
    dialog->export_button()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app->desktop.messages.empty(); }, 10000));
    EXPECT_EQ(app->desktop.messages.back().kind, "error");
    const QString text = app->desktop.messages.back().text;
    EXPECT_TRUE(text.startsWith("Nothing was exported. The folder ")) << text.toStdString();
    EXPECT_TRUE(text.contains("cannot be written: it is not a folder")) << text.toStdString();
    ASSERT_TRUE(app->wait_idle());
    EXPECT_EQ(QDir(target.path()).entryList(QDir::Files), QStringList{"plain"});
}


// Esc cancels a running export while the focus is in the gallery's grid, as Cancel does.
TEST_F(FigureExportWindowTest, EscInTheGridCancelsTheExport) {
    generate("a glass lighthouse");
    app->window.show();
    // A widget has the keyboard focus only in an active window, so hasFocus() below depends on
    // this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&app->window));
    gui->layout().notebook()->setCurrentWidget(gui->gallery().panel());
    QListView* grid = gui->gallery().panel()->view();
    grid->setFocus();
    ASSERT_TRUE(grid->hasFocus());
    FigureExportDialog* dialog = open_dialog();
    ASSERT_NE(dialog, nullptr);
    dialog->folder_edit()->setText(target.path());
    dialog->export_button()->click();
    ASSERT_TRUE(gui->busy().operation_running());  // its outcome comes back through the event loop
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Escape);
    // Checked without waiting: the key press itself must end the operation, not the worker
    // finishing later.
    EXPECT_FALSE(gui->busy().operation_running());
    EXPECT_EQ(status(), "Export cancelled");
}

}  // namespace
