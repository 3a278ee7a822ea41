/*
 * Saves a generated image through the app's window and checks the files written, the status line
 * and the recorded dialogs, then does the same for copying the prompt and for the history list.
 * ImageSavingTest puts an image on show without a generation service, by handing a SavedImage to
 * on_image_generated. Saving finishes within the call, so a test sets save_answer and answer_yes
 * first and reads the results directly afterwards. Where a test saves more than once, it clears
 * messages in between, so that the expected sequence belongs to one save.
 */
#include "app/image_generator_gui.h"
#include "ui/prompt_panel.h"
#include "ui/image_viewer.h"
#include "ui/prompt_history.h"

#include "support/ui/app_harness.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <string>

using namespace zorblax;

namespace {

/** An image with a transparent half, so that writing it shows what each format keeps. */
QImage half_transparent() {
    // Not premultiplied, so the colour and the alpha of 60 are stored exactly as given. Columns 0
    // to 19 stay opaque and 20 to 39 are see-through.
    QImage image(40, 30, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so the fill has to cover the whole area before the
    // right half is replaced.
    image.fill(qRgba(200, 40, 10, 255));
    for (int y = 0; y < 30; ++y) {
        for (int x = 20; x < 40; ++x) image.setPixel(x, y, qRgba(0, 90, 200, 60));
    }
    return image;
}

class ImageSavingTest : public test::WindowTest {
protected:
    void SetUp() override { start_window(); }

    void show_image() {
        SavedImage saved;
        saved.image = half_transparent();
        // Enters where a finished generation would arrive. Without this call there is no image,
        // and save_image() ends in a warning.
        gui->generation().on_image_generated(saved, QStringLiteral("a fox"));
    }
    void show_window() {
        app->window.show();
        // Waits until the window is really on screen, which simulated clicks depend on. A failure
        // here leaves this helper but not the test that called it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&app->window));
    }
    QString in_dir(const QString& name) const { return dir.path() + "/" + name; }
    QString status() const { return gui->layout().status_label()->text(); }
    test::RecordingDesktop& desktop() { return app->desktop; }

};

struct SaveCase {
    const char* name;
    const char* chosen;   // what the save dialog returns, in the test's folder
    const char* written;  // the file that must exist afterwards
    const char* format;   // as QImageReader detects it from the content
};

// An ending is recognised in either case and kept as typed. Any other one stays part of the name
// and gets ".png" added, so "picture.bmp" becomes "picture.bmp.png". The non-ASCII row is UTF-8
// and is decoded with fromUtf8.
const SaveCase kSaves[] = {
    {"Png", "picture.png", "picture.png", "png"},
    {"UpperCasePng", "PICTURE.PNG", "PICTURE.PNG", "png"},
    {"Jpg", "photo.jpg", "photo.jpg", "jpeg"},
    {"UpperCaseJpeg", "photo.JPEG", "photo.JPEG", "jpeg"},
    {"OtherEndingGetsPng", "picture.bmp", "picture.bmp.png", "png"},
    {"NonAsciiName", "bild_\u00e4\u00f6\u00fc_\u753b\u50cf.jpg", "bild_\u00e4\u00f6\u00fc_\u753b\u50cf.jpg", "jpeg"},
};

class ImageSavingFormats : public ImageSavingTest, public ::testing::WithParamInterface<SaveCase> {};

// The file is written in the format its ending claims; JPEG drops the alpha channel, PNG keeps it.
TEST_P(ImageSavingFormats, WritesTheFormatTheEndingClaims) {
    const auto& c = GetParam();
    show_image();
    desktop().save_answer = in_dir(QString::fromUtf8(c.chosen));
    gui->image_files().save_image();

    const QString written = in_dir(QString::fromUtf8(c.written));
    EXPECT_EQ(status(), "Image saved to " + written);
    QImageReader reader(written);
    // The ending is what is being tested, so the format has to be detected from the bytes alone.
    reader.setDecideFormatFromContent(true);
    EXPECT_EQ(reader.format().toStdString(), c.format);
    const QImage back = reader.read();
    ASSERT_FALSE(back.isNull()) << reader.errorString().toStdString();
    EXPECT_EQ(back.size(), QSize(40, 30));
    EXPECT_EQ(back.hasAlphaChannel(), std::string(c.format) == "png");
    // One visible file means that nothing was left under the chosen name when an ending was added,
    // nor any helper file from the writing.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Paths, ImageSavingFormats, ::testing::ValuesIn(kSaves),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImageSavingTest, DialogSuggestsATimeStampedPngAndThreeFilters) {
    show_image();
    desktop().save_answer.clear();  // cancelled: nothing else happens
    const QString before = status();
    gui->image_files().save_image();
    ASSERT_EQ(desktop().kinds(), QStringList{"save"});
    // Eight digits, an underscore and six digits, anchored at both ends. Just the shape is
    // checked, since the value changes with the clock. For a "save" entry, text holds the
    // suggested name.
    EXPECT_TRUE(QRegularExpression("^ai_generated_image_\\d{8}_\\d{6}\\.png$").match(desktop().messages[0].text).hasMatch())
        << desktop().messages[0].text.toStdString();
    EXPECT_EQ(desktop().save_filters, "PNG files (*.png);;JPEG files (*.jpg);;All files (*.*)");
    EXPECT_EQ(status(), before);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(ImageSavingTest, WithoutAnImageWarnsAndOpensNoDialog) {
    gui->image_files().save_image();
    // The list holds the warning alone, which shows that the save dialog was never asked for.
    ASSERT_EQ(desktop().kinds(), QStringList{"warning"});
    EXPECT_EQ(desktop().messages[0].title, "Warning");
    EXPECT_EQ(desktop().messages[0].text, "No image to save");
}

// A path that cannot be written gives the error box, and the status no longer claims
// the earlier save.
TEST_F(ImageSavingTest, UnwritablePathsReportTheFailure) {
    show_image();
    QFile plain(in_dir("plain.txt"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // The two paths fail for different reasons: one has a folder that does not exist, the other
    // uses a regular file as if it were a folder.
    for (const QString& chosen : {in_dir("missing/folder/picture.png"), in_dir("plain.txt/picture.jpg")}) {
        // A successful save first, in each round, puts a success text in the status that the
        // failing save then has to replace.
        desktop().save_answer = in_dir("earlier.png");
        gui->image_files().save_image();
        ASSERT_EQ(status(), "Image saved to " + in_dir("earlier.png"));
        desktop().messages.clear();
        desktop().save_answer = chosen;
        gui->image_files().save_image();
        ASSERT_EQ(desktop().kinds(), (QStringList{"save", "error"})) << chosen.toStdString();
        EXPECT_EQ(desktop().messages[1].title, "Error");
        EXPECT_TRUE(desktop().messages[1].text.startsWith("Failed to save image: ")) << chosen.toStdString();
        // Longer than the bare prefix, so some reason has to follow it. The wording is left open
        // because it can differ between systems.
        EXPECT_GT(desktop().messages[1].text.size(), QString("Failed to save image: ").size());
        EXPECT_EQ(status(), "Failed to save image");
    }
}

// Whether the process may replace a read-only file depends on who runs it; either
// way the outcome is reported truthfully.
TEST_F(ImageSavingTest, ReadOnlyFileIsReportedTruthfully) {
    show_image();
    const QString path = in_dir("locked.png");
    QFile locked(path);
    ASSERT_TRUE(locked.open(QIODevice::WriteOnly));
    locked.write("old");
    locked.close();
    // These bits do not settle the outcome: root may ignore them, and replacing a file by renaming
    // needs write access to the folder, not to the file.
    ASSERT_TRUE(locked.setPermissions(QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    desktop().save_answer = path;
    gui->image_files().save_image();
    if (status() == "Image saved to " + path) {
        // A reported success has to leave a readable image, and a reported failure has to leave
        // the old bytes. A half-written file would fail either branch.
        EXPECT_FALSE(QImageReader(path).read().isNull());
        EXPECT_EQ(desktop().kinds(), QStringList{"save"});
    } else {
        EXPECT_EQ(desktop().kinds(), (QStringList{"save", "error"}));
        ASSERT_TRUE(locked.open(QIODevice::ReadOnly));
        EXPECT_EQ(locked.readAll(), "old");
    }
}

// ".png" added to the chosen name may hit a file the dialog never asked about: the app asks first.
TEST_F(ImageSavingTest, AppendedPngAsksBeforeReplacingAFile) {
    show_image();
    const QString existing = in_dir("picture.bmp.png");
    QFile file(existing);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("keep me");
    file.close();
    // The dialog knows about "picture.bmp" only, while the file at risk is "picture.bmp.png", so
    // the question has to come from the app.
    desktop().save_answer = in_dir("picture.bmp");

    desktop().answer_yes = false;
    const QString before = status();
    gui->image_files().save_image();
    EXPECT_EQ(desktop().kinds(), (QStringList{"save", "question"}));
    EXPECT_TRUE(desktop().messages[1].text.startsWith("picture.bmp.png already exists."));
    EXPECT_EQ(status(), before);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "keep me");
    // The same QFile object was reopened to read the contents, and it is closed again before the
    // second save replaces that file.
    file.close();

    desktop().messages.clear();
    desktop().answer_yes = true;
    gui->image_files().save_image();
    EXPECT_EQ(desktop().kinds(), (QStringList{"save", "question"}));
    EXPECT_EQ(status(), "Image saved to " + existing);
    // The old contents were plain text, so a readable 40 x 30 image proves the replacement.
    EXPECT_EQ(QImageReader(existing).read().size(), QSize(40, 30));
}

TEST_F(ImageSavingTest, SaveButtonAndCopyButtonReachTheController) {
    show_window();
    show_image();
    // Set after show_image(), which passes "a fox": the copy has to take the text now in the box,
    // with the blanks and the line break at its ends trimmed.
    gui->layout().prompt_panel()->prompt_text()->setPlainText("  a quiet lake \n");
    desktop().save_answer = in_dir("via_button.png");
    QTest::mouseClick(gui->layout().image_viewer()->save_button(), Qt::LeftButton);
    EXPECT_TRUE(QFile::exists(in_dir("via_button.png")));
    QTest::mouseClick(gui->layout().image_viewer()->copy_prompt_button(), Qt::LeftButton);
    EXPECT_EQ(desktop().clipboard, "a quiet lake");
    EXPECT_EQ(status(), "Prompt copied to clipboard");
}

TEST_F(ImageSavingTest, CopyingAnEmptyPromptWarnsAndKeepsTheClipboard) {
    // Gives the clipboard a known value, so that overwriting it with an empty prompt would show.
    desktop().clipboard = "earlier";
    gui->layout().prompt_panel()->prompt_text()->setPlainText(" \n\t ");
    const QString before = status();
    gui->image_files().copy_current_prompt();
    ASSERT_EQ(desktop().kinds(), QStringList{"warning"});
    EXPECT_EQ(desktop().messages[0].title, "Warning");
    EXPECT_EQ(desktop().messages[0].text, "No prompt to copy");
    EXPECT_EQ(desktop().clipboard, "earlier");
    EXPECT_EQ(status(), before);
}

// A double-click loads the full prompt, not the shortened row; Clear History says so in the status.
TEST_F(ImageSavingTest, HistoryLoadsFullPromptsAndClears) {
    // With 124 characters it is longer than a row shows, so loading the row's text in place of the
    // stored prompt would fail the comparison.
    const QString long_prompt = QString(120, QLatin1Char('w')) + " end";
    gui->layout().prompt_history()->add_to_history("first");
    gui->layout().prompt_history()->add_to_history(long_prompt);
    show_window();
    // The history's tab has to be in front, or the row would have no visible place to click.
    gui->layout().notebook()->setCurrentIndex(1);
    QListWidget* list = gui->layout().prompt_history()->history_listbox();
    // New prompts go to the end, so the long one is item 1. The click goes to the viewport because
    // visualItemRect gives coordinates relative to it.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(list->item(1)).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return gui->layout().prompt_panel()->prompt_text()->toPlainText() == long_prompt; }, 1000));
    EXPECT_EQ(status(), "Prompt loaded from history");

    QTest::mouseClick(gui->layout().prompt_history()->clear_button(), Qt::LeftButton);
    EXPECT_EQ(status(), "History cleared");
    EXPECT_EQ(list->count(), 0);
    gui->layout().prompt_history()->add_to_history("again");
    // The numbering starts again at 1 after clearing, and the row ends in dots even for a short
    // prompt.
    EXPECT_EQ(list->item(0)->text(), "1. again...");
}

}  // namespace
