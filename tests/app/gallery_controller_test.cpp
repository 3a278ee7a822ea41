/*
 * Checks the gallery's controller against a real panel, a real SQLite file and a desktop that
 * records what it is asked. The environment points at a temporary folder before a controller is
 * created; start() then opens the gallery on a worker and waits for it. Tests emit the panel's
 * signals as a user's clicks would and read the results from the hook lists, the desktop, the
 * model and the database file. Work done on a worker is reported through the event loop, so those
 * results are waited for, while the others are checked at once. Resetting the controller and
 * calling start() again plays a restart on the same files.
 */
#include "app/gallery_controller.h"
#include "gallery/gallery_database.h"
#include "gallery/native_path.h"
#include "services/dalle_source.h"
#include "services/generation_parameters.h"
#include "services/generation.h"
#include "support/core/scoped_env.h"
#include "support/ui/recording_desktop.h"
#include "ui/gallery_model.h"
#include "ui/gallery_panel.h"

#include <QBuffer>
#include <QDir>
#include <QListView>
#include <QPixmap>
#include <QUrl>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

namespace zorblax::test {
namespace {

class GalleryControllerTest : public ::testing::Test {
protected:
    // Keeps the user's own gallery, cache and trash out of the tests. The panel and runner already
    // exist when this body runs, but the controller does not: create() makes it later, with these
    // variables set.
    GalleryControllerTest() {
        env_.set("ZORBLAX_DATA_DIR", (base() / "data").string());
        env_.set("XDG_CACHE_HOME", (base() / "cache").string());
        env_.set("XDG_DATA_HOME", (base() / "xdg-data").string());
        env_.set("XDG_CONFIG_HOME", (base() / "config").string());
        std::filesystem::create_directories(base() / "xdg-data");
    }
    std::filesystem::path base() const { return dir_.path().toStdString(); }
    /** The controller, not yet opened. */
    void create() {
        // The hooks turn each callback into a list entry that tests can compare. A test that
        // restarts resets controller_ first, because plain assignment would build the new
        // controller while the old one still exists.
        controller_ = std::make_unique<GalleryController>(&panel_, &desktop_, &panel_, runner_, GalleryController::Hooks{
            [this](const QString& text) { statuses_ << text; },
            [this](const GalleryRecord& r) { opened_ << QString::fromStdString(r.path); },
            [this](const GalleryRecord& r) { used_ << QString::fromStdString(r.prompt); }, nullptr});
    }
    // A failed ASSERT here leaves this helper only; the calling test carries on with a gallery
    // that is not open.
    void start() {
        create();
        controller_->open();
        ASSERT_TRUE(QTest::qWaitFor([this] { return controller_->open_done(); }, 10000));
    }
    // Writes an 80x60 picture in the format its extension names. The path passes through QString
    // as UTF-8, so a name in other bytes cannot be written this way.
    std::filesystem::path image(const std::string& name) {
        QImage picture(80, 60, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        const auto path = base() / name;
        picture.save(QString::fromStdString(path.string()));
        return path;
    }
    // Records an image as a finished generation would and returns its row id, or 0 when no signal
    // came. It needs a gallery that can be written, since it waits for the recorded signal.
    std::int64_t record(const std::filesystem::path& path, const std::string& prompt) {
        GenerationRequest request;
        request.prompt = prompt;
        // The first test finds these again in the columns domain, style, prompt_type and
        // zorblax_run.
        request.picks = {"Physics", "Cubism", "random", true};
        SavedImage saved;
        saved.path = path;
        saved.image = QImage(path.empty() ? QString() : QString::fromStdString(path.string()));
        saved.service = DalleSource::kId;
        saved.model = "dall-e-3";
        saved.revised_prompt = "revised " + prompt;
        saved.service_time = std::chrono::milliseconds(2500);
        // Made before the call, so the signal cannot be missed however soon it comes.
        QSignalSpy spy(controller_.get(), &GalleryController::recorded);
        // Built from saved, so the path, service, model and times have to be filled in by now.
        saved.story = generation_story(saved, request);
        controller_->record_saved(saved);
        EXPECT_TRUE(spy.wait(10000));
        return spy.isEmpty() ? 0 : spy.at(0).at(0).value<std::int64_t>();
    }
    // Counts rows through a connection of its own, so it sees what is stored in the file rather
    // than what the model believes. The text goes into the SQL as it stands; the default "1" is
    // true for each row. A result of -1 means the query failed, which differs from an empty
    // table's 0.
    int rows(const QString& where = "1") {
        auto db = QSqlDatabase::addDatabase("QSQLITE", "check");
        // Qt wants no query or handle left on a connection when it is removed. The inner block
        // ends the query, and db is emptied before removeDatabase(), so the name "check" can be
        // used again by the next call.
        int n = -1;
        {
            db.setDatabaseName(QString::fromStdString(gallery_database_path().string()));
            db.open();
            QSqlQuery q(db);
            if (q.exec("SELECT count(*) FROM images WHERE " + where) && q.next()) n = q.value(0).toInt();
        }
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase("check");
        return n;
    }

    // Declared first and so destroyed last, after the controller whose database lies in it.
    QTemporaryDir dir_;
    ScopedEnv env_;
    RecordingDesktop desktop_;
    GalleryPanel panel_;
    TaskRunner runner_{nullptr};
    // Declared after the panel, desktop and runner it is given, so it is destroyed before them.
    std::unique_ptr<GalleryController> controller_;
    QStringList statuses_, opened_, used_;
};

// A saved image is recorded with every field, appears at the top, and the actions act on it.
TEST_F(GalleryControllerTest, RecordsAndActsOnImages) {
    start();
    const auto path = image("image-generator-custom@20261215_101500.png");
    const auto id = record(path, "a cubist atom");
    ASSERT_GT(id, 0);
    // One row has to match all fields together: 80 and 60 are the size image() draws, and 2500 is
    // the service time that record() sets.
    EXPECT_EQ(rows("service = 'dalle' AND model = 'dall-e-3' AND domain = 'Physics' AND style = 'Cubism' AND "
                   "prompt_type = 'random' AND zorblax_run = 1 AND service_time_ms = 2500 AND width = 80 AND "
                   "height = 60 AND format = 'png' AND revised_prompt = 'revised a cubist atom' AND created_ms > 0"),
              1);
    ASSERT_EQ(controller_->model()->rowCount(), 1);

    emit panel_.open_requested(id);
    EXPECT_EQ(opened_, QStringList{QString::fromStdString(path.string())});
    emit panel_.use_prompt_requested(id);
    EXPECT_EQ(used_, QStringList{"a cubist atom"});
    emit panel_.copy_prompt_requested(id);
    EXPECT_EQ(desktop_.clipboard, "a cubist atom");
    emit panel_.copy_image_requested(id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !desktop_.clipboard_image.isNull(); }, 10000)) << "read on a worker";
    EXPECT_EQ(desktop_.clipboard_image.size(), QSize(80, 60));
    // The image lies directly in base(), so that is the folder to be opened.
    emit panel_.show_in_folder_requested(id);
    EXPECT_EQ(desktop_.opened_urls, QStringList{QUrl::fromLocalFile(QString::fromStdString(base().string())).toString()});

    // Removing forgets the row and the tile but leaves the file, unlike moving to the trash.
    emit panel_.remove_requested(id);
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(controller_->model()->rowCount(), 0);
    EXPECT_TRUE(std::filesystem::exists(path));
}

// An image saved while the gallery is still opening waits for it and is recorded.
TEST_F(GalleryControllerTest, ImageSavedWhileOpeningIsRecorded) {
    create();
    EXPECT_EQ(controller_->model(), nullptr);
    EXPECT_EQ(controller_->recorder(), nullptr);
    GalleryRecord early;
    early.path = image("image-generator-custom@20261215_101459.png").string();
    early.prompt = "saved early";
    QSignalSpy recorded(controller_.get(), &GalleryController::recorded);
    // Comes before open(), when there is neither a model nor a recorder, so the controller has to
    // hold the record until opening is done.
    controller_->record(early);
    controller_->open();
    EXPECT_FALSE(controller_->open_done()) << "opening runs on a worker";
    ASSERT_TRUE(recorded.wait(10000));
    EXPECT_TRUE(controller_->open_done());
    EXPECT_EQ(rows("prompt = 'saved early'"), 1);
    EXPECT_EQ(controller_->model()->rowCount(), 1);
}

// Moving to the trash asks first; No keeps everything, Yes moves the file and forgets it.
// A save killed at its last step leaves a hidden part file; at the next start it is
// finished, recorded in the gallery as Add Folder would, and the status says so.
TEST_F(GalleryControllerTest, AnInterruptedSaveIsFinishedAndRecorded) {
    const std::string name = "image-generator-custom@20261215_101500.png";
    const auto made = image(name);
    // The hidden name is a dot, the final name, eight hex digits and ".part"; the final name can
    // be read back from its middle.
    const auto part = base() / ("." + name + ".0a1b2c3d.part");
    std::filesystem::rename(made, part);
    // A part file written a moment ago could belong to a save still going on; five minutes of age
    // make this one a leftover.
    std::filesystem::last_write_time(part, std::filesystem::file_time_type::clock::now() - std::chrono::minutes(5));
    start();
    controller_->finish_interrupted_saves(base());
    // Other statuses may come before or after, so the wanted one is picked out by its text.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !statuses_.filter("stopped is finished").isEmpty(); }, 10000))
        << statuses_.join("\n").toStdString();
    EXPECT_TRUE(statuses_.filter("stopped is finished").first().contains(QString::fromStdString(name)));
    EXPECT_TRUE(statuses_.filter("stopped is finished").first().endsWith("and in the gallery."));
    EXPECT_TRUE(std::filesystem::exists(base() / name));
    EXPECT_FALSE(std::filesystem::exists(part));
    EXPECT_EQ(rows("path = '" + QString::fromStdString((base() / name).string()) + "'"), 1);
}

// The same id is asked about twice, so the first answer must leave the row and the file fit for
// the second request.
TEST_F(GalleryControllerTest, MoveToTrashAsksFirst) {
    start();
    const auto path = image("image-generator-custom@20261215_101501.png");
    const auto id = record(path, "to be trashed");
    desktop_.answer_yes = false;
    emit panel_.trash_requested(id);
    ASSERT_EQ(desktop_.kinds(), QStringList{"question"});
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(rows(), 1);
    desktop_.answer_yes = true;
    emit panel_.trash_requested(id);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(rows(), 0);
    // A file here shows that the image was moved and not simply deleted; "files" is where the
    // desktop trash layout keeps contents.
    EXPECT_FALSE(QDir(QString::fromStdString((base() / "xdg-data" / "Trash" / "files").string())).isEmpty());
}

// A file that has gone opens nothing and shows no error box: the status says it is
// missing. One damaged since copies nothing and says why.
TEST_F(GalleryControllerTest, MissingFileIsNotAnError) {
    start();
    const auto path = image("image-generator-custom@20261215_101502.png");
    const auto id = record(path, "soon gone");
    const auto damaged_path = image("image-generator-custom@20261215_101503.png");
    const auto damaged = record(damaged_path, "damaged since");
    std::filesystem::remove(path);
    // A PNG's signature and header chunk take 8 + 25 = 33 bytes, so 40 bytes still look like a PNG
    // but hold no complete picture data. This file exists and fails to decode, while the other one
    // is gone.
    std::filesystem::resize_file(damaged_path, 40);
    emit panel_.open_requested(id);
    EXPECT_TRUE(opened_.isEmpty());
    ASSERT_FALSE(statuses_.isEmpty());
    EXPECT_TRUE(statuses_.back().contains("missing"));
    // The next wait ends at the first status it finds, so the old one has to go.
    statuses_.clear();
    emit panel_.copy_image_requested(id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !statuses_.isEmpty(); }, 10000));
    EXPECT_EQ(statuses_.back(), "The file image-generator-custom@20261215_101502.png is missing");
    statuses_.clear();
    emit panel_.copy_image_requested(damaged);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !statuses_.isEmpty(); }, 10000));
    EXPECT_TRUE(statuses_.back().startsWith("Could not copy image-generator-custom@20261215_101503.png: "))
        << statuses_.back().toStdString();
    EXPECT_TRUE(desktop_.clipboard_image.isNull());
    EXPECT_TRUE(desktop_.messages.empty());
    // The grid learns it when it asks for the thumbnail.
    GalleryModel* model = controller_->model();
    // Each poll asks for the thumbnail again, and the event loop runs between polls so that the
    // result can arrive. The row stays in the model although its file is gone, so row_of() still
    // has a value here.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        model->index(*model->row_of(id)).data(Qt::DecorationRole);
        return model->is_missing(id);
    }, 10000));
}

// A damaged database is moved aside and the user told once; recording keeps working.
TEST_F(GalleryControllerTest, DamagedDatabaseToldOnce) {
    std::filesystem::create_directories(base() / "data");
    // SQLite files begin with a fixed header text, so a page of x's is not taken for a database.
    std::ofstream(gallery_database_path()) << std::string(4096, 'x');
    start();
    ASSERT_EQ(desktop_.kinds(), QStringList{"warning"});
    EXPECT_TRUE(desktop_.messages[0].text.contains("moved aside"));
    EXPECT_GT(record(image("image-generator-custom@20261215_101503.png"), "after"), 0);
    // The second start opens the replacement database, which holds the one image recorded since.
    // The desktop's list spans both starts, so a repeated warning would appear as a second entry.
    controller_.reset();
    start();
    EXPECT_EQ(desktop_.kinds(), QStringList{"warning"});
    EXPECT_EQ(controller_->model()->rowCount(), 1);
}

// A data location that cannot be written: the tab says why and saving images goes on.
TEST_F(GalleryControllerTest, UnwritableLocationShownInTheTab) {
    std::ofstream(base() / "plain-file") << "x";
    // No folder can be created below a plain file, whatever the user's rights. Set before start(),
    // it replaces the location given in the constructor.
    env_.set("ZORBLAX_DATA_DIR", (base() / "plain-file" / "data").string());
    start();
    EXPECT_FALSE(controller_->available());
    EXPECT_TRUE(panel_.notice().contains("cannot be kept")) << panel_.notice().toStdString();
    EXPECT_FALSE(panel_.view()->isEnabled());
    EXPECT_TRUE(desktop_.messages.empty());
    controller_->record(GalleryRecord{});  // dropped quietly
}

// In a folder whose name is not UTF-8 the gallery keeps the path's bytes: the tile
// shows the picture, not "Missing", also after a restart, and the image opens; the
// log shows the name with escapes and says why.
TEST_F(GalleryControllerTest, FolderNameThatIsNotUtf8) {
    start();
    // E9 is an accented e in Latin-1, but in UTF-8 it must be followed by continuation bytes, not
    // a space; FF never occurs in UTF-8 at all. The space also ends the first escape in the
    // literal.
    const std::filesystem::path folder = base() / "caf\xE9 \xFF";
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / "image-generator-custom@20261215_101500.png";
    QImage picture(80, 60, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    // Encoded in memory and written through a std::filesystem path, which carries the raw bytes
    // that a QString file name would lose.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    std::ofstream(file, std::ios::binary) << png.toStdString();
    const std::int64_t id = record(file, "in a folder of another encoding");
    ASSERT_GT(id, 0);

    // The first pass looks at the controller that recorded the image, the second at one that read
    // the path back from the database. The model belongs to a controller, so it is fetched anew
    // each time.
    for (int pass = 0; pass < 2; ++pass) {
        GalleryModel* model = controller_->model();
        const QModelIndex tile = model->index(*model->row_of(id));
        EXPECT_EQ(model->record_at(tile.row())->path, file.native());
        // Ends on either outcome, so a tile marked missing fails at the next check instead of
        // using up the ten seconds.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return tile.data(Qt::DecorationRole).value<QPixmap>().size() == QSize(80, 60) || model->is_missing(id);
        }, 10000));
        EXPECT_FALSE(model->is_missing(id));
        emit panel_.open_requested(id);
        // opened_ belongs to the fixture and outlives the restart, so it holds one entry after the
        // first pass and two after the second.
        EXPECT_EQ(opened_.size(), pass + 1);
        controller_.reset();
        start();
    }
    EXPECT_EQ(printable_path(folder), base().string() + "/caf\\xE9 \\xFF (not UTF-8: kept as the file system gives it, "
                                                        "shown with \\x escapes)");
}

// Adding a folder whose name is not UTF-8: the status line names it readably, with the
// bytes it cannot show as \x escapes, never as replacement characters.
TEST_F(GalleryControllerTest, AddFolderNamesAFolderThatIsNotUtf8Readably) {
    start();
    const std::filesystem::path folder = base() / "caf\xE9";
    std::filesystem::create_directories(folder);
    QSignalSpy done(controller_.get(), &GalleryController::scan_finished);
    controller_->add_folder(folder);
    ASSERT_TRUE(done.wait(10000));
    // At least a status for the beginning and one for the end, which front() and back() look at
    // below.
    ASSERT_GE(statuses_.size(), 2);
    for (const QString& status : statuses_) {
        EXPECT_FALSE(status.contains(QChar::ReplacementCharacter)) << status.toStdString();
    }
    EXPECT_TRUE(statuses_.front().startsWith("Adding images from " + QString::fromStdString(base().string()) +
                                             "/caf\\xE9"))
        << statuses_.front().toStdString();
    EXPECT_TRUE(statuses_.back().contains("/caf\\xE9")) << statuses_.back().toStdString();
    std::filesystem::remove_all(folder);  // QTemporaryDir cannot remove a name it cannot read
}

// A gallery file that cannot be written opens for reading on purpose: the tab shows
// what it holds and says why new images are not added; nothing tries to write it.
TEST_F(GalleryControllerTest, ReadOnlyDatabaseShownInTheTab) {
    start();
    record(image("image-generator-custom@20261215_101500.png"), "kept");
    // The first run creates the database with one row; it has to be closed before the file is made
    // read-only.
    controller_.reset();
    std::filesystem::permissions(gallery_database_path(), std::filesystem::perms::owner_read |
                                                              std::filesystem::perms::group_read |
                                                              std::filesystem::perms::others_read);
    // Leaves the list empty for the final check, which compares it whole.
    statuses_.clear();
    start();
    EXPECT_TRUE(controller_->available());
    EXPECT_EQ(panel_.notice().toStdString(),
              "The gallery database " + gallery_database_path().string() +
                  " is read-only: the gallery shows what it holds, but new images are not added to it.");
    EXPECT_TRUE(panel_.view()->isEnabled());
    EXPECT_EQ(controller_->model()->rowCount(), 1);
    EXPECT_TRUE(desktop_.messages.empty());

    // Done by hand because record() waits for a signal that must not come here.
    GenerationRequest request;
    request.prompt = "not recorded";
    SavedImage saved;
    saved.path = image("image-generator-custom@20261215_101501.png");
    saved.service = DalleSource::kId;
    saved.story = generation_story(saved, request);
    controller_->record_saved(saved);
    // Lets any pending recording finish, and the events after it deliver its results, so a row
    // added in spite of the file's state would be counted below.
    controller_->wait_recorded();
    QCoreApplication::processEvents();
    emit panel_.remove_requested(controller_->model()->index(0).data(GalleryModel::RecordIdRole).toLongLong());
    // Still the one kept row: the new image was not added and the removal was refused.
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(statuses_, QStringList{"The gallery database is read-only: nothing can be removed from the gallery."});
}

// "Add Folder to Gallery..." asks for a folder and adds the app's images in it, with progress.
TEST_F(GalleryControllerTest, AddFolderScansWithProgress) {
    start();
    for (int i = 0; i < 3; ++i) image("image-generator-custom@20261215_10150" + std::to_string(i) + ".png");
    // The same picture as the other three, so its name alone tells that it is not one of the app's
    // images. It is left out of the rows and of the total in "3 of 3".
    image("holiday.png");
    desktop_.folder_answer = QString::fromStdString(base().string());
    QSignalSpy done(controller_.get(), &GalleryController::scan_finished);
    emit panel_.add_folder_requested();
    ASSERT_TRUE(done.wait(10000));
    EXPECT_EQ(desktop_.kinds(), QStringList{"folder"});
    EXPECT_EQ(rows(), 3);
    EXPECT_EQ(controller_->model()->rowCount(), 3);
    EXPECT_TRUE(panel_.notice().contains("3 of 3")) << panel_.notice().toStdString();
}

}  // namespace
}  // namespace zorblax::test
