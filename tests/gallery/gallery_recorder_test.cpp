/*
 * Checks that the recorder stores queued images from a thread of its own, reports failure once,
 * shares the file with other processes and keeps its log small, and that a killed process leaves
 * no row for a half-written image. The tests queue records, then let the recorder finish through
 * wait_idle() or its destructor before they count rows. Two tests start the GALLERY_WRITER program
 * to get real separate processes. Results are mostly read through PlainSql, so the check does not
 * depend on the code that wrote them.
 */
#include "gallery/gallery_database.h"
#include "gallery/gallery_recorder.h"
#include "gallery_fixture.h"

#include <QImage>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <mutex>

namespace zorblax::test {
namespace {

class GalleryRecorderTest : public GalleryTestBase {};

// Records arrive with their ids through the handler, in the order queued.
TEST_F(GalleryRecorderTest, RecordsOffTheCallersThread) {
    GalleryDatabase reader;
    ASSERT_TRUE(reader.open(database_file()).usable());
    std::mutex mutex;
    std::vector<GalleryRecord> recorded;
    std::thread::id recorder_thread;
    {
        // The handler runs on the recorder's thread, so what it shares with the test is guarded by
        // the mutex.
        GalleryRecorder recorder(database_file(), [&](const GalleryRecord& r) {
            std::lock_guard lock(mutex);
            recorded.push_back(r);
            recorder_thread = std::this_thread::get_id();
        }, nullptr);
        for (int i = 0; i < 20; ++i) recorder.record(sample_record((root() / std::to_string(i)).string(), "p" + std::to_string(i)));
        // Must come before the lock below: waiting with the mutex held would block the handler,
        // and the queue would never empty.
        recorder.wait_idle();
        std::lock_guard lock(mutex);
        ASSERT_EQ(recorded.size(), 20u);
        EXPECT_NE(recorder_thread, std::this_thread::get_id());
        EXPECT_EQ(recorded.back().prompt, "p19");
        // The id handed to the handler must already find an equal record through a second,
        // independent handle.
        EXPECT_EQ(reader.find(recorded.back().id), recorded.back());
    }
    EXPECT_EQ(PlainSql(database_file()).value("SELECT count(*) FROM images").toInt(), 20);
}

// A gallery that cannot be written is reported once, however many images follow.
TEST_F(GalleryRecorderTest, FailureReportedOnce) {
    // A regular file stands where the database folder should be, so opening fails for any user,
    // even one whom permission bits would not stop.
    std::ofstream(root() / "plain-file") << "x";
    std::atomic<int> failures{0};
    std::string message;
    GalleryRecorder recorder(root() / "plain-file" / "gallery.db", nullptr, [&](const std::string& m) {
        message = m;
        ++failures;
    });
    // Five records go to a gallery that cannot open, and one report is expected.
    for (int i = 0; i < 5; ++i) recorder.record(sample_record((root() / std::to_string(i)).string()));
    recorder.wait_idle();
    EXPECT_EQ(failures.load(), 1);
    EXPECT_NE(message.find("not added to the gallery"), std::string::npos) << message;
}

// Two other processes and this one record into one file at once; no row is lost.
TEST_F(GalleryRecorderTest, ThreeWritersLoseNoRow) {
    // Opened before the writers start, so all three meet a gallery that already exists.
    GalleryDatabase db;
    ASSERT_TRUE(db.open(database_file()).usable());
    const QString file = QString::fromStdString(database_file().string());
    QProcess first, second;
    first.start(GALLERY_WRITER, {"record", file, "300", "first"});
    second.start(GALLERY_WRITER, {"record", file, "300", "second"});
    {
        // No wait_idle() here: leaving the scope must finish the queue, or the count below falls
        // short of 900.
        GalleryRecorder recorder(database_file(), nullptr, [](const std::string& m) { ADD_FAILURE() << m; });
        for (int i = 0; i < 300; ++i) recorder.record(sample_record("/nowhere/third-" + std::to_string(i)));
    }
    ASSERT_TRUE(first.waitForFinished(60000));
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    PlainSql sql(database_file());
    EXPECT_EQ(sql.value("SELECT count(*) FROM images").toInt(), 900);
    // The helper starts its prompts with its tag, so the word matches the second process's 300
    // rows and none of the other 600. This shows that the text index kept up as well as the table.
    EXPECT_EQ(sql.value("SELECT count(*) FROM images_text WHERE images_text MATCH 'second'").toInt(), 300);
    EXPECT_EQ(sql.value("PRAGMA integrity_check").toString(), "ok");
}

// Writes never checkpoint on their own, so the recorder must: a long session of
// images keeps the write-ahead log to a few megabytes instead of growing with
// every image.
TEST_F(GalleryRecorderTest, LogStaysSmallOverManyImages) {
    // SQLite names the write-ahead log after the database file with "-wal" added.
    const std::filesystem::path log = database_file().string() + "-wal";
    GalleryRecorder recorder(database_file(), nullptr, [](const std::string& m) { ADD_FAILURE() << m; });
    // The log stores whole changed pages, so 600 prompts of 2000 letters, about 1.2 MB of text,
    // would take far more than that without checkpoints.
    const std::string long_prompt(2000, 'w');
    for (int i = 0; i < 600; ++i) {
        recorder.record(sample_record("/nowhere/" + std::to_string(i), long_prompt + std::to_string(i)));
    }
    recorder.wait_idle();
    // Checked while the recorder is still alive, because SQLite normally deletes the log when the
    // last connection closes.
    ASSERT_TRUE(std::filesystem::exists(log));
    EXPECT_LT(std::filesystem::file_size(log), 8u * 1024 * 1024);
    PlainSql sql(database_file());
    EXPECT_EQ(sql.value("SELECT count(*) FROM images").toInt(), 600);
    // The full-text index, merged between images, still finds every one of them.
    EXPECT_EQ(sql.value("SELECT count(*) FROM images_text WHERE images_text MATCH ?", {QStringLiteral("\"") +
                            QString::fromStdString(long_prompt) + QStringLiteral("599\"")}).toInt(), 1);
    // This insert is a full-text command and adds no row. If the index is damaged the statement
    // fails, and rows() turns that into a test failure.
    sql.rows("INSERT INTO images_text(images_text) VALUES ('integrity-check')");
}

// Killed while saving: after a restart every row names a complete file.
TEST_F(GalleryRecorderTest, KilledMidSaveLeavesNoRowForAHalfFile) {
    const std::filesystem::path folder = root() / "images";
    std::filesystem::create_directories(folder);
    QProcess writer;
    writer.start(GALLERY_WRITER, {"save-loop", QString::fromStdString(database_file().string()),
                                  QString::fromStdString(folder.string())});
    ASSERT_TRUE(writer.waitForStarted());
    {
        // Lives in its own scope, so the test holds no connection when the writer is killed.
        GalleryDatabase watcher;
        // Opening is retried because the new process may not have created the gallery yet. Three
        // rows show that the loop is well under way.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            if (!watcher.is_open()) watcher.open(database_file(), false);
            return watcher.is_open() && watcher.count() >= 3;
        }, 30000));
    }
    ::kill(static_cast<pid_t>(writer.processId()), SIGKILL);
    // SIGKILL gives the writer no chance to clean up; waiting makes sure it is gone before the
    // file is opened again.
    ASSERT_TRUE(writer.waitForFinished());

    GalleryDatabase db;
    ASSERT_EQ(db.open(database_file()).state, GalleryOpenResult::State::Ready);
    PlainSql sql(database_file());
    EXPECT_EQ(sql.value("PRAGMA integrity_check").toString(), "ok");
    const auto rows = sql.rows("SELECT path FROM images");
    // The watcher had already seen three rows, so committed rows must survive the kill.
    ASSERT_GE(rows.size(), 3u);
    for (const auto& row : rows) {
        const QImage image(row[0].toString());
        EXPECT_FALSE(image.isNull()) << row[0].toString().toStdString();
        // The helper saves images 1500 pixels wide.
        EXPECT_EQ(image.width(), 1500);
    }
}

}  // namespace
}  // namespace zorblax::test
