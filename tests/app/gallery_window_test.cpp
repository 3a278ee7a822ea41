#include "app/gallery_controller.h"
#include "app/image_generator_gui.h"
#include "app/window_layout.h"
#include "base/task_runner.h"
#include "imageio/image_metadata.h"
#include "services/pollinations_source.h"
#include "ui/domain_selector.h"
#include "ui/gallery_model.h"
#include "ui/gallery_panel.h"
#include "ui/generation_panel.h"
#include "ui/image_viewer.h"
#include "ui/prompt_panel.h"
#include "ui/style_selector.h"

#include "support/core/fake_pollinations.h"
#include "support/core/service_fakes.h"
#include "support/ui/app_harness.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

using namespace zorblax;
using namespace std::chrono_literals;

namespace {

class GalleryWindowTest : public test::WindowTest {
protected:
    void SetUp() override { start_window_with_pollinations(); }

    /** Generates one image with the given picks and waits until the gallery has it; the
     *  domain and style as the selectors give them back. */
    std::pair<std::string, std::string> generate(const QString& prompt, const std::string& domain,
                                                 const std::string& style, bool positive) {
        fake.set_reply({200, "image/png", test::png_bytes(40, 30)});
        gui->layout().prompt_panel()->prompt_text()->setPlainText(prompt);
        gui->layout().domain_selector()->select_domain_in_tree(domain);
        gui->layout().style_selector()->select_style_in_tree(style);
        (positive ? gui->layout().prompt_panel()->positive_radio() : gui->layout().prompt_panel()->unrestricted_radio())
            ->setChecked(true);
        QSignalSpy recorded(&gui->gallery(), &GalleryController::recorded);
        gui->generation().generate_image_threaded();
        EXPECT_TRUE(app->wait_idle());
        EXPECT_TRUE(recorded.count() > 0 || recorded.wait(10000));
        return {gui->layout().domain_selector()->get_current_domain_robust(),
                gui->layout().style_selector()->get_current_style_robust()};
    }

    /** Plain SQL on the window's gallery file. */
    QStringList column(const QString& sql) {
        // Takes only the first field of each row, so callers that want several join them with ||
        // in the SQL. A NULL among the joined fields makes the whole text NULL, read here as an
        // empty string. A query without rows gives an empty list.
        QStringList out;
        {
            // A connection name of its own keeps this check from replacing the default connection.
            // The inner block ends the life of db and query before removeDatabase() below, since
            // Qt warns about a connection still in use when it is removed.
            auto db = QSqlDatabase::addDatabase("QSQLITE", "window-check");
            db.setDatabaseName(app->data_dir() + "/gallery.db");
            db.open();
            QSqlQuery query(db);
            query.exec(sql);
            while (query.next()) out << query.value(0).toString();
        }
        QSqlDatabase::removeDatabase("window-check");
        return out;
    }

};

}  // namespace

// Two generated images are in the gallery with their picks; a word finds one, and Use This
// Prompt brings back its prompt, domain, style, service and prompt type.
TEST_F(GalleryWindowTest, GeneratedImagesAreFoundAndTheirPicksRestored) {
    const auto [domain, style] = generate("a lighthouse at dawn", gui->session().engine()->catalogue().flattened_domains().at(3),
                                          gui->session().engine()->catalogue().flattened_styles().at(5), false);
    ASSERT_NE(domain, "None");
    generate("a quiet harbour at night", gui->session().engine()->catalogue().flattened_domains().at(10),
             gui->session().engine()->catalogue().flattened_styles().at(1), true);

    EXPECT_EQ(column("SELECT prompt FROM images ORDER BY id"),
              (QStringList{"a lighthouse at dawn", "a quiet harbour at night"}));
    // Generate Image sends the prompt as typed: the picks did not shape it, so none is kept.
    EXPECT_EQ(column("SELECT domain || '|' || style || '|' || prompt_type || '|' || service || '|' || zorblax_run "
                     "FROM images ORDER BY id LIMIT 1"),
              QStringList{"|||pollinations|0"});
    const QStringList paths = column("SELECT path FROM images");
    for (const QString& path : paths) EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();

    // A run whose prompt the picks shaped keeps them (here recorded as such a run would
    // record the same image): Use This Prompt below brings them back.
    GalleryRecord shaped;
    shaped.prompt = "a lighthouse at dawn";
    shaped.service = "pollinations";
    shaped.domain = domain;
    shaped.style = style;
    shaped.prompt_type = "unrestricted";
    shaped.zorblax_run = true;
    shaped.width = 40;
    shaped.height = 30;
    shaped.format = "png";
    shaped.path = column("SELECT path FROM images ORDER BY id LIMIT 1").value(0).toStdString();
    gui->gallery().record(shaped);
    gui->gallery().wait_recorded();

    QTabWidget* tabs = gui->layout().notebook();
    tabs->setCurrentIndex(gui->layout().notebook()->indexOf(gui->gallery().panel()));
    GalleryPanel* panel = gui->gallery().panel();
    GalleryModel* model = gui->gallery().model();
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(model->index(0).data(GalleryModel::PromptRole).toString(), "a quiet harbour at night");

    QTest::keyClicks(panel->search_box(), "lighth");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->searching(); }, 1000));
    ASSERT_EQ(model->rowCount(), 1);
    const std::int64_t id = model->index(0).data(GalleryModel::RecordIdRole).toLongLong();

    // Change every pick, then take them back from the gallery.
    gui->layout().prompt_panel()->prompt_text()->setPlainText("something else");
    gui->layout().prompt_panel()->positive_radio()->setChecked(true);
    gui->layout().domain_selector()->select_domain_in_tree(gui->session().engine()->catalogue().flattened_domains().at(0));
    gui->layout().style_selector()->select_style_in_tree(gui->session().engine()->catalogue().flattened_styles().at(0));
    emit panel->use_prompt_requested(id);
    EXPECT_EQ(gui->layout().prompt_panel()->prompt(), "a lighthouse at dawn");
    EXPECT_EQ(gui->layout().domain_selector()->get_current_domain_robust(), domain);
    EXPECT_EQ(gui->layout().style_selector()->get_current_style_robust(), style);
    EXPECT_EQ(gui->layout().prompt_panel()->prompt_type(), "unrestricted");
    EXPECT_EQ(gui->layout().generation_panel()->selected_service().id, PollinationsSource::kId);

    // Double-click opens it in the Current Image tab, read on a worker; of two opened in
    // quick succession, the one asked for last is shown.
    const std::int64_t harbour = column("SELECT id FROM images WHERE prompt = 'a quiet harbour at night'").value(0).toLongLong();
    const QString harbour_path = column("SELECT path FROM images WHERE prompt = 'a quiet harbour at night'").value(0);
    const QString lighthouse_path = column("SELECT path FROM images WHERE prompt = 'a lighthouse at dawn'").value(0);
    QLabel* status = gui->layout().status_label();
    panel->search_box()->clear();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->searching() && model->rowCount() == 2; }, 10000));
    {
        // The first is large, so it is still being read when the second is there.
        QFile large(harbour_path);
        ASSERT_TRUE(large.open(QIODevice::WriteOnly | QIODevice::Truncate));
        large.write(QByteArray::fromStdString(test::png_bytes(1200, 1200)));
    }
    emit panel->open_requested(harbour);
    emit panel->open_requested(id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return status->text() == "Opened " + lighthouse_path; }, 10000)) << status->text().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([] { return !TaskRunner::worker_running(); }, 10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(gui->current_image().file().toStdString(), lighthouse_path.toStdString());
    EXPECT_EQ(gui->current_image().image().size(), QSize(40, 30));

    // A file damaged since it was recorded: the status says so, and the image on show stays.
    QFile damaged(harbour_path);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    damaged.write("not an image any more");
    damaged.close();
    emit panel->open_requested(harbour);
    const QString refused = "Could not open " + QFileInfo(harbour_path).fileName() + ": ";
    ASSERT_TRUE(QTest::qWaitFor([&] { return status->text().startsWith(refused); }, 10000)) << status->text().toStdString();
    EXPECT_EQ(gui->current_image().file().toStdString(), lighthouse_path.toStdString());
}

// The gallery keeps the options an image was made with; Use This Prompt brings them back
// with the prompt and says what it restored, and Same Seed takes the seed alone.
TEST_F(GalleryWindowTest, UseThisPromptRestoresTheOptionsAndSameSeedTheSeedAlone) {
    GenerationPanel* options = gui->layout().generation_panel();
    // The reply has the size this service is asked for at 16:9. Since 1344:768 reduces to 7:4, the
    // "16:9" expected in the shape column is the choice made, not the exact ratio of the pixels.
    fake.set_reply({200, "image/png", test::png_bytes(1344, 768)});
    gui->layout().prompt_panel()->prompt_text()->setPlainText("a kestrel over dunes");
    options->size_combo()->setCurrentText("Landscape 16:9");
    options->seed_edit()->setText("321");
    options->negative_edit()->setText("fog, text");
    QSignalSpy recorded(&gui->gallery(), &GalleryController::recorded);
    gui->generation().generate_image_threaded();
    ASSERT_TRUE(app->wait_idle());
    ASSERT_TRUE(recorded.count() > 0 || recorded.wait(10000));
    EXPECT_EQ(column("SELECT seed || '|' || width || 'x' || height || '|' || shape || '|' || negative_prompt "
                     "FROM images"),
              QStringList{"321|1344x768|16:9|fog, text"});

    GalleryModel* model = gui->gallery().model();
    ASSERT_EQ(model->rowCount(), 1);
    const std::int64_t id = model->index(0).data(GalleryModel::RecordIdRole).toLongLong();
    EXPECT_EQ(model->index(0).data(GalleryModel::SeedRole).toLongLong(), 321);

    // All four fields are changed, so the checks after Same Seed show both that the seed came back
    // and that the other three were left alone.
    gui->layout().prompt_panel()->prompt_text()->setPlainText("something else");
    options->size_combo()->setCurrentText("Square 1:1");
    options->seed_edit()->clear();
    options->negative_edit()->clear();
    emit gui->gallery().panel()->same_seed_requested(id);
    EXPECT_EQ(options->seed_edit()->text(), "321");
    EXPECT_EQ(gui->layout().prompt_panel()->prompt(), "something else");
    EXPECT_EQ(options->size_combo()->currentText(), "Square 1:1");
    EXPECT_EQ(options->negative_edit()->text(), "");
    EXPECT_EQ(gui->layout().status_label()->text(), "Seed 321 restored from the gallery");

    // Without this the 321 left by Same Seed would satisfy the seed check even if Use This Prompt
    // restored none.
    options->seed_edit()->clear();
    emit gui->gallery().panel()->use_prompt_requested(id);
    EXPECT_EQ(gui->layout().prompt_panel()->prompt(), "a kestrel over dunes");
    EXPECT_EQ(options->size_combo()->currentText(), "Landscape 16:9");
    EXPECT_EQ(options->seed_edit()->text(), "321");
    EXPECT_EQ(options->negative_edit()->text(), "fog, text");
    const QString status = gui->layout().status_label()->text();
    EXPECT_TRUE(status.startsWith("Restored from the gallery: prompt") &&
                status.contains("service, size, seed, negative prompt"))
        << status.toStdString();
}

// Save Image records the copy as an image of its own, with the same picks.
TEST_F(GalleryWindowTest, SaveImageRecordsTheCopy) {
    const std::string domain = generate("a red kite", gui->session().engine()->catalogue().flattened_domains().at(2),
                                        gui->session().engine()->catalogue().flattened_styles().at(2), true).first;
    app->desktop.save_answer = dir.filePath("copy.jpg");
    // Created after generate() has seen its own record, so it reports the copy alone.
    QSignalSpy recorded(&gui->gallery(), &GalleryController::recorded);
    gui->image_files().save_image();
    ASSERT_TRUE(recorded.wait(10000));
    // Both sides should read "a red kite|jpg|" and the domain. The format is spelled out on the
    // right because it is the field that follows the new file name, not the original's record.
    EXPECT_EQ(column("SELECT prompt || '|' || format || '|' || domain FROM images WHERE path LIKE '%copy.jpg'"),
              column("SELECT prompt || '|jpg|' || domain FROM images WHERE path NOT LIKE '%copy.jpg'"));
    EXPECT_FALSE(domain.empty());
    EXPECT_EQ(gui->gallery().model()->rowCount(), 2);
}

// Save Image carries the story of the image on show, however it came: an opened file's
// copy never takes a generated image's prompt into the gallery, and a gallery image's
// copy never takes an opened file's parameters.
TEST_F(GalleryWindowTest, SaveImageKeepsTheStoryOfTheImageOnShow) {
    generate("a red kite", gui->session().engine()->catalogue().flattened_domains().at(2),
             gui->session().engine()->catalogue().flattened_styles().at(2), true);
    ImageStory field;
    field.prompt = "a green field";
    field.service = "dalle";
    field.seed = 12;
    QImage picture(24, 16, QImage::Format_RGB32);
    picture.fill(qRgb(20, 160, 40));
    const QString opened = dir.filePath("field.png");
    write_image_file(picture, opened.toStdString(), ImageFileFormat::Png, field);

    // An opened file after a generation.
    gui->image_files().open_image_file(opened);
    ASSERT_TRUE(app->wait_idle());
    ASSERT_EQ(gui->current_image().file(), opened);
    app->desktop.save_answer = dir.filePath("field_copy.png");
    gui->image_files().save_image();
    ASSERT_EQ(gui->layout().status_label()->text(), "Image saved to " + dir.filePath("field_copy.png"));
    EXPECT_EQ(read_parameters(dir.filePath("field_copy.png").toStdString()), field);
    gui->gallery().wait_recorded();
    QCoreApplication::processEvents();
    EXPECT_FALSE(column("SELECT prompt FROM images WHERE path LIKE '%field_copy.png'").contains("a red kite"));

    // A gallery image after an opened file.
    GalleryModel* model = gui->gallery().model();
    ASSERT_GE(model->rowCount(), 1);
    int kite = -1;
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->index(row).data(GalleryModel::PromptRole).toString() == "a red kite") kite = row;
    }
    ASSERT_GE(kite, 0);
    const QString kite_path = column("SELECT path FROM images WHERE prompt = 'a red kite' ORDER BY id LIMIT 1").value(0);
    emit gui->gallery().panel()->open_requested(model->index(kite).data(GalleryModel::RecordIdRole).toLongLong());
    ASSERT_TRUE(QTest::qWaitFor([&] { return gui->current_image().file() == kite_path; }, 10000));
    ASSERT_EQ(gui->current_image().image().size(), QSize(40, 30));
    app->desktop.save_answer = dir.filePath("kite_copy.png");
    QSignalSpy recorded(&gui->gallery(), &GalleryController::recorded);
    gui->image_files().save_image();
    const auto kite_parameters = read_parameters(dir.filePath("kite_copy.png").toStdString());
    ASSERT_TRUE(kite_parameters);
    EXPECT_EQ(kite_parameters->prompt, "a red kite");
    EXPECT_EQ(kite_parameters->service, "pollinations");
    ASSERT_TRUE(recorded.count() > 0 || recorded.wait(10000));
    EXPECT_EQ(column("SELECT prompt FROM images WHERE path LIKE '%kite_copy.png'"), QStringList{"a red kite"});

    // Show in Folder and Copy Image name the gallery image's own file.
    emit gui->layout().image_viewer()->show_in_folder_requested();
    EXPECT_EQ(app->desktop.shown_in_folder, QStringList{kite_path});
    emit gui->layout().image_viewer()->copy_image_requested();
    EXPECT_EQ(app->desktop.clipboard_file, kite_path);
}
