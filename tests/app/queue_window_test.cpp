#include "app/queue_controller.h"
#include "services/dalle_source.h"
#include "gallery/gallery_database.h"
#include "imageio/image_metadata.h"
#include "jobs/job_queue.h"
#include "support/core/service_fakes.h"
#include "support/ui/app_harness.h"
#include "ui/gallery_model.h"
#include "ui/generation_panel.h"
#include "ui/prompt_panel.h"
#include "ui/queue_model.h"
#include "ui/queue_panel.h"

#include <QComboBox>
#include <QLabel>
#include <QDir>
#include <QTemporaryDir>
#include <QPushButton>
#include <QTextEdit>
#include <QTableView>
#include <QTest>

#include <fstream>

namespace zorblax {
namespace {

// The refusal of a locked DALL-E entry, as the user reads it.
const QString kDalleRefusal = QStringLiteral(
    "DALL-E is not available. Please configure OPENAI_API_KEY in your .env file.\n"
    "Or enter it in Edit > Settings (Ctrl+,): it takes effect at once, no restart needed.");

class QueueWindowTest : public test::WindowTest {
protected:
    void SetUp() override { start_window_with_pollinations(); }

    JobQueue& queue() { return gui->queue().queue(); }
    QueuePanel* panel() { return gui->queue().panel(); }
    void type_prompt(const QString& text) { gui->layout().prompt_panel()->prompt_text()->setPlainText(text); }
    // Finds a button by its visible text at any depth below the parent. It searches afresh on each
    // call because captions change: after a click, "Pause" is found as "Resume".
    QPushButton* button(QWidget* parent, const QString& text) {
        for (auto* b : parent->findChildren<QPushButton*>())
            if (b->text() == text) return b;
        ADD_FAILURE() << "no button " << text.toStdString();
        return nullptr;
    }
    // Waits up to 10 s for exactly this many jobs, all of them finished. The count matters because
    // all_of is true for an empty list, which would end the wait before the job arrives. Failed
    // jobs count as finished too, so a test that needs success must check for Done itself.
    bool wait_finished(std::size_t count) {
        return QTest::qWaitFor([&] {
            const auto& jobs = queue().jobs();
            return jobs.size() == count &&
                   std::all_of(jobs.begin(), jobs.end(), [](const Job& job) { return job_finished(job.state); });
        }, 10000);
    }
    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files); }
    std::vector<test::RecordingDesktop::Entry>& messages() { return app->desktop.messages; }
    // Reads the text that the table shows, which can say more than the state, such as the reason
    // for a failure.
    QString state_text(int row) {
        return panel()->model()->index(row, QueueModel::StateColumn).data().toString();
    }
};

// Add to Queue (the button, or Ctrl+Shift+Enter in the prompt) takes the prompt with
// the window's choices; the job's image is saved with its metadata, recorded in the
// gallery and shown as done.
TEST_F(QueueWindowTest, AddToQueueMakesAnImageLikeGenerateImage) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue().is_loaded(); }, 5000));
    fake.set_reply({200, "image/jpeg", test::jpeg_bytes(16, 12)});
    type_prompt("  a lighthouse at dawn \n");
    gui->layout().generation_panel()->format_combo()->setCurrentText("JPG");
    QPushButton* add = button(gui->layout().root(), "Add to Queue");
    ASSERT_NE(add, nullptr);
    add->click();
    ASSERT_TRUE(wait_finished(1));
    EXPECT_TRUE(messages().empty());
    const Job& job = queue().jobs()[0];
    EXPECT_EQ(job.prompt, "a lighthouse at dawn");
    EXPECT_EQ(job.format, "jpg");
    ASSERT_EQ(job.state, JobState::Done) << job.reason;
    ASSERT_EQ(job.image_paths.size(), 1u);
    EXPECT_EQ(files().size(), 1);
    EXPECT_TRUE(QString::fromStdString(job.image_paths[0]).endsWith(".jpg"));
    const std::optional<ImageStory> parameters = read_parameters(job.image_paths[0]);
    ASSERT_TRUE(parameters);
    EXPECT_EQ(parameters->prompt, "a lighthouse at dawn");
    EXPECT_EQ(parameters->service, "pollinations");
    EXPECT_EQ(state_text(0), "Done");
    {
        GalleryDatabase gallery;
        ASSERT_TRUE(gallery.open(gallery_database_path()).usable());
        EXPECT_TRUE(gallery.contains_path(job.image_paths[0]));
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return gui->gallery().model() && gui->gallery().model()->rowCount() == 1; }, 5000));

    // The keyboard adds the same way, from the prompt box.
    app->window.show();
    app->window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&app->window));
    type_prompt("a harbour at night");
    gui->layout().prompt_panel()->prompt_text()->setFocus();
    QTest::keyClick(gui->layout().prompt_panel()->prompt_text(), Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(wait_finished(2));
    EXPECT_EQ(queue().jobs()[1].prompt, "a harbour at night");
    EXPECT_EQ(files().size(), 2);
    // Nothing of it went through Generate Image: the prompt box keeps its text.
    EXPECT_EQ(gui->layout().prompt_panel()->prompt(), "a harbour at night");
}

// What Generate Image refuses never enters the queue: no prompt, or a locked service.
TEST_F(QueueWindowTest, AddToQueueRefusesWhatGenerateImageRefuses) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue().is_loaded(); }, 5000));
    type_prompt("   ");
    gui->queue().add_current();
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].kind, "warning");
    EXPECT_EQ(messages()[0].text, "Please enter a prompt first");

    type_prompt("a castle");
    gui->layout().generation_panel()->service_combo()->setCurrentText(
        QString::fromUtf8(DalleSource::kDescription.locked_label));
    gui->queue().add_current();
    ASSERT_EQ(messages().size(), 2u);
    EXPECT_EQ(messages()[1].kind, "error");
    EXPECT_EQ(messages()[1].text, kDalleRefusal);
    QTest::qWait(0);
    EXPECT_TRUE(queue().jobs().empty());
}

// Import Prompts... reads the chosen file, reports each skipped line, and runs the rest.
TEST_F(QueueWindowTest, ImportPromptsReportsSkippedLinesAndRunsTheRest) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue().is_loaded(); }, 5000));
    const QString file = dir.filePath("../prompts.csv");
    std::ofstream(file.toStdString()) << "prompt,seed\r\n\"a cell, dividing\",7\r\na leaf,not a seed\r\na root,\r\n";
    app->desktop.open_answer = file;
    // The jobs start before the report, whose box waits until it is closed.
    std::vector<JobState> at_report;
    app->desktop.on_message = [&](const auto& entry) {
        if (entry.kind != "info") return;
        for (const Job& job : queue().jobs()) at_report.push_back(job.state);
    };
    button(panel(), "Import Prompts...")->click();
    // The file dialog, then the report.
    ASSERT_TRUE(QTest::qWaitFor([&] { return messages().size() == 2; }, 5000));
    EXPECT_EQ(messages()[0].kind, "open");
    EXPECT_EQ(messages()[1].kind, "info");
    EXPECT_EQ(messages()[1].title, "Import Prompts");
    EXPECT_EQ(messages()[1].text,
              "Imported 2 prompts.\nLine 3: the seed \"not a seed\" is not a whole number from 0 to 4294967295");
    ASSERT_FALSE(at_report.empty());
    EXPECT_EQ(at_report[0], JobState::Running);
    app->desktop.on_message = nullptr;
    ASSERT_TRUE(wait_finished(2));
    EXPECT_EQ(queue().jobs()[0].prompt, "a cell, dividing");
    EXPECT_EQ(queue().jobs()[0].options.seed, 7u);
    EXPECT_EQ(files().size(), 2);
    QFile::remove(file);

    // A file that gives nothing says why, as a warning.
    const QString empty = dir.filePath("../empty.txt");
    std::ofstream(empty.toStdString()) << "# only a comment\n";
    app->desktop.open_answer = empty;
    button(panel(), "Import Prompts...")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return messages().size() == 4; }, 5000));
    EXPECT_EQ(messages()[3].kind, "warning");
    EXPECT_EQ(messages()[3].text, "The file holds no prompts.");
    QFile::remove(empty);
}

// The tab's buttons: a paused queue starts nothing; jobs move, go, are cancelled and
// retried; Resume runs them and Clear Finished empties the list.
TEST_F(QueueWindowTest, TabButtonsActOnTheSelectedJobAndTheQueue) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue().is_loaded(); }, 5000));
    button(panel(), "Pause")->click();
    EXPECT_TRUE(queue().paused());
    EXPECT_NE(button(panel(), "Resume"), nullptr);
    std::size_t added = 0;
    for (const char* prompt : {"one", "two", "three"}) {
        type_prompt(prompt);
        gui->queue().add_current();
        // Each add is written on a worker of its own: let it arrive before the next.
        ASSERT_TRUE(QTest::qWaitFor([&] { return queue().jobs().size() == added + 1; }, 5000));
        ++added;
    }
    const auto order = [&] {
        std::vector<std::string> prompts;
        for (const Job& job : queue().jobs()) prompts.push_back(job.prompt);
        return prompts;
    };
    const auto select = [&](int row) { panel()->table()->setCurrentIndex(panel()->model()->index(row, 0)); };
    EXPECT_EQ(order(), (std::vector<std::string>{"one", "two", "three"}));
    // Row 2 is "three". Moving it up swaps it with "two", and the selection must follow to row 1.
    // Otherwise Remove, which acts on the selected row, would take "two".
    select(2);
    button(panel(), "Move Up")->click();
    EXPECT_EQ(order(), (std::vector<std::string>{"one", "three", "two"}));
    EXPECT_EQ(panel()->table()->currentIndex().row(), 1);
    button(panel(), "Remove")->click();
    EXPECT_EQ(order(), (std::vector<std::string>{"one", "two"}));
    select(0);
    button(panel(), "Cancel")->click();
    // Cancelling a waiting job takes effect inside the click, so no wait is needed. Row 0 stays
    // selected, and Retry below acts on the same job.
    EXPECT_EQ(queue().jobs()[0].state, JobState::Cancelled);
    EXPECT_EQ(state_text(0), "Cancelled");
    EXPECT_EQ(state_text(1), "Waiting");
    button(panel(), "Retry")->click();
    EXPECT_EQ(queue().jobs()[0].state, JobState::Waiting);
    // The queue has been paused all along, so neither adding nor retrying may have produced an
    // image.
    EXPECT_TRUE(files().isEmpty());

    button(panel(), "Resume")->click();
    // "one", put back by Retry, and "two" remain, so two images are expected.
    ASSERT_TRUE(wait_finished(2));
    EXPECT_EQ(files().size(), 2);
    button(panel(), "Clear Finished")->click();
    EXPECT_TRUE(queue().jobs().empty());
}

// A job the service refuses fails with the app's own words and leaves the rest running.
TEST_F(QueueWindowTest, FailedJobShowsTheReason) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue().is_loaded(); }, 5000));
    fake.set_reply({400, "application/json", R"({"error":"bad prompt"})"});
    type_prompt("refused");
    gui->queue().add_current();
    ASSERT_TRUE(wait_finished(1));
    const Job& job = queue().jobs()[0];
    EXPECT_EQ(job.state, JobState::Failed);
    EXPECT_FALSE(job.reason.empty());
    EXPECT_EQ(state_text(0), "Failed: " + QString::fromStdString(job.reason));
    EXPECT_TRUE(files().isEmpty());
    // A failed job is reported in its row only; a message box for each failure would interrupt a
    // long queue.
    EXPECT_TRUE(messages().empty());
}

// The tab says when Pollinations' anonymous limits apply.
TEST_F(QueueWindowTest, SaysWhenAnonymousLimitsApply) {
    EXPECT_TRUE(panel()->note().startsWith("POLLINATIONS_API_KEY is not set")) << panel()->note().toStdString();
}

/** The window with keyless Pollinations spaced as the real one: one start a minute. */
class QueueSpacingWindowTest : public QueueWindowTest {
protected:
    void SetUp() override {
        using namespace std::chrono_literals;
        test::ServiceFakes::clear_keys(env);
        EngineOptions options;
        options.settings = test::unreachable_settings();
        options.settings.set("POLLINATIONS_BASE_URL", fake.base_url());
        options.settings.pollinations_timeout = options.settings.download_timeout = 2s;
        options.settings.pollinations_spacing = 60s;
        start_window(std::move(options));
    }
    QString status() const { return gui->layout().status_label()->text(); }
    bool asked_for(const std::string& prompt) const {
        for (const auto& request : fake.requests())
            if (request.path.find(prompt) != std::string::npos) return true;
        return false;
    }
};

// Generate Image shares the service's limits with the queue and goes before the jobs
// waiting for it: the job waiting out the spacing steps back behind the click.
TEST_F(QueueSpacingWindowTest, GenerateImageGoesBeforeWaitingJobs) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue().is_loaded(); }, 5000));
    fake.set_reply({200, "image/jpeg", test::jpeg_bytes(16, 12)});
    type_prompt("first-job");
    gui->queue().add_current();
    // The first job uses the one start allowed per minute, so everything after it has to wait.
    ASSERT_TRUE(wait_finished(1));
    type_prompt("second-job");
    gui->queue().add_current();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return queue().jobs().size() == 2 && queue().jobs()[1].state == JobState::WaitingForService;
    }, 10000));
    // The reason holds only the rule; the table puts the service's name and the remaining time in
    // front of it.
    EXPECT_EQ(queue().jobs()[1].reason, "one start every 60 s");
    EXPECT_TRUE(state_text(1).startsWith("Waiting for Pollinations: ")) << state_text(1).toStdString();
    EXPECT_TRUE(state_text(1).endsWith(" (one start every 60 s)")) << state_text(1).toStdString();

    type_prompt("clicked-now");
    gui->generation().generate_image_threaded();
    // Once the click is waiting as well, the job's reason changes. Its row then shows no
    // countdown, since its turn now depends on the other request; the countdown moves to the
    // status line.
    EXPECT_TRUE(QTest::qWaitFor([&] { return queue().jobs()[1].reason == "other requests go first"; }, 10000));
    EXPECT_EQ(state_text(1), "Waiting for Pollinations (other requests go first)");
    EXPECT_TRUE(status().startsWith("Waiting for Pollinations: ")) << status().toStdString();
    EXPECT_TRUE(status().endsWith(" s (one start every 60 s)")) << status().toStdString();

    // Ends both waits, the click through the busy state and the job by its id, so the test does
    // not sit out the minute.
    gui->busy().cancel_operation();
    queue().cancel(queue().jobs()[1].id);
    ASSERT_TRUE(app->wait_idle());
    EXPECT_EQ(queue().jobs()[1].state, JobState::Cancelled);
    EXPECT_TRUE(messages().empty());
    // Both gave up before their turn, so the server saw neither prompt and the only file is the
    // first job's.
    EXPECT_FALSE(asked_for("second-job"));
    EXPECT_FALSE(asked_for("clicked-now"));
    EXPECT_EQ(files().size(), 1);
}


// A damaged gallery database is moved aside by the gallery, which says so in one box;
// the queue, kept in the same file, opens the fresh one and has nothing to add.
TEST(DamagedGalleryWindow, OneBoxAndTheQueueWorks) {
    test::ScopedEnv env;
    QTemporaryDir images;
    EngineOptions options;
    test::without_service_waits(options.settings);
    options.output_dir = images.path().toStdString();
    test::AppHarness app(options);  // its gallery opens once the event loop runs
    ASSERT_TRUE(QDir().mkpath(app.data_dir()));
    std::ofstream(QDir(app.data_dir()).filePath("gallery.db").toStdString()) << std::string(4096, 'x');
    ASSERT_TRUE(app.wait_ready());
    JobQueue& queue = app.gui->queue().queue();
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue.is_loaded(); }, 5000));
    QStringList titles;
    for (const auto& message : app.desktop.messages) titles << message.title;
    EXPECT_EQ(titles, QStringList{"Gallery"}) << app.desktop.messages.back().text.toStdString();
    EXPECT_TRUE(app.desktop.messages.front().text.contains("moved aside"));
}

}  // namespace
}  // namespace zorblax
