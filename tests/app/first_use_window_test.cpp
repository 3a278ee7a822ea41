// The tabs the first screen does not show are built the first time they are needed;
// what they keep (the queue's jobs, the gallery's records) works without them.
#include "app/gallery_controller.h"
#include "app/queue_controller.h"
#include "jobs/job_queue.h"
#include "jobs/job_store.h"
#include "services/pollinations_source.h"
#include "support/core/service_fakes.h"
#include "support/ui/app_harness.h"
#include "ui/gallery_model.h"
#include "ui/gallery_panel.h"
#include "ui/generation_panel.h"
#include "ui/prompt_panel.h"
#include "ui/queue_model.h"
#include "ui/queue_panel.h"

#include <QFileInfo>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QTest>

#include <algorithm>

namespace zorblax {
namespace {

using namespace std::chrono_literals;

class FirstUseWindowTest : public test::WindowTest {
protected:
    QTabWidget* notebook() const { return gui->layout().notebook(); }
    int tab_titled(const QString& title) const {
        for (int i = 0; i < notebook()->count(); ++i)
            if (notebook()->tabText(i) == title) return i;
        return -1;
    }
    JobQueue& queue() { return gui->queue().queue(); }
    bool wait_done(std::size_t count) {
        return QTest::qWaitFor([&] {
            const auto& jobs = queue().jobs();
            return jobs.size() == count && std::all_of(jobs.begin(), jobs.end(), [](const Job& job) {
                       return job.state == JobState::Done;
                   });
        }, 10000);
    }
    /** Settings of a window whose only service is the Pollinations fake. */
    EngineOptions pollinations_only() {
        test::ServiceFakes::clear_keys(env);
        EngineOptions options;
        options.settings = test::unreachable_settings();
        options.settings.set("POLLINATIONS_BASE_URL", fake.base_url());
        options.settings.pollinations_timeout = 2s;
        options.settings.download_timeout = 2s;
        options.output_dir = dir.path().toStdString();
        return options;
    }
};

// After start-up the Gallery and Queue tabs are there with their titles but their
// widgets are not built; showing a tab builds its page in the tab's place, showing
// what its part holds.
TEST_F(FirstUseWindowTest, GalleryAndQueueTabsAreBuiltWhenFirstShown) {
    start_window_with_pollinations();
    app->window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app->window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue().is_loaded() && gui->gallery().open_done(); }, 5000));
    EXPECT_FALSE(gui->gallery().panel_built());
    EXPECT_FALSE(gui->queue().panel_built());

    struct Tab {
        QString title;
        std::function<bool()> built;
        std::function<QWidget*()> page;
    };
    const Tab tabs[] = {
        {"Gallery", [&] { return gui->gallery().panel_built(); }, [&] { return gui->gallery().panel(); }},
        {"Queue", [&] { return gui->queue().panel_built(); }, [&] { return gui->queue().panel(); }},
    };
    for (const Tab& tab : tabs) {
        const int index = tab_titled(tab.title);
        ASSERT_GE(index, 0) << tab.title.toStdString();
        notebook()->tabBar()->setCurrentIndex(index);  // as a click on the tab does
        EXPECT_TRUE(tab.built()) << tab.title.toStdString();
        QWidget* page = tab.page();
        EXPECT_EQ(notebook()->currentWidget(), page) << tab.title.toStdString();
        EXPECT_EQ(notebook()->tabText(index), tab.title);
        EXPECT_TRUE(page->isVisible()) << tab.title.toStdString();
    }
    EXPECT_EQ(gui->gallery().panel()->view()->model(), gui->gallery().model());
    EXPECT_TRUE(gui->queue().panel()->note().startsWith("POLLINATIONS_API_KEY is not set"))
        << "the note made before the tab was built is shown";
}

// Add to Queue runs and keeps the job, and its image is kept in the gallery, with
// neither tab ever opened; opening them afterwards shows both.
TEST_F(FirstUseWindowTest, AddToQueueAndTheGalleryWorkWithTheirTabsNeverOpened) {
    start_window_with_pollinations();
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue().is_loaded(); }, 5000));
    fake.set_reply({200, "image/jpeg", test::jpeg_bytes(16, 12)});
    gui->layout().prompt_panel()->prompt_text()->setPlainText("a lantern in the fog");
    QSignalSpy recorded(&gui->gallery(), &GalleryController::recorded);
    for (auto* button : gui->layout().root()->findChildren<QPushButton*>())
        if (button->text() == "Add to Queue") button->click();
    ASSERT_TRUE(wait_done(1));
    ASSERT_TRUE(recorded.count() > 0 || recorded.wait(10000));
    EXPECT_FALSE(gui->queue().panel_built());
    EXPECT_FALSE(gui->gallery().panel_built());
    ASSERT_NE(gui->gallery().model(), nullptr);
    EXPECT_EQ(gui->gallery().model()->rowCount(), 1);
    JobStore store;
    ASSERT_TRUE(store.open(app->data_dir().toStdString() + "/gallery.db").usable());
    const std::vector<Job> kept = store.load(false);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].prompt, "a lantern in the fog");

    EXPECT_EQ(gui->queue().panel()->model()->rowCount(), 1);
    EXPECT_EQ(gui->queue().panel()->model()->index(0, QueueModel::StateColumn).data().toString(), "Done");
    EXPECT_EQ(gui->gallery().panel()->view()->model()->rowCount(), 1);
}

// A job kept waiting from the last run is resumed at start-up without the Queue tab
// being opened.
TEST_F(FirstUseWindowTest, KeptJobsResumeWithoutTheQueueTab) {
    fake.set_reply({200, "image/jpeg", test::jpeg_bytes(16, 12)});
    app = std::make_unique<test::AppHarness>(pollinations_only());
    gui = app->gui;
    {
        // Written before the window's event loop first runs, so before the queue reads it.
        JobStore store;
        ASSERT_TRUE(store.open(app->data_dir().toStdString() + "/gallery.db").usable());
        Job job;
        job.prompt = "a kept job";
        job.service = PollinationsSource::kId;
        std::vector<Job> jobs{job};
        store.add(jobs);
    }
    ASSERT_TRUE(app->wait_ready());
    ASSERT_TRUE(wait_done(1));
    EXPECT_EQ(queue().jobs()[0].prompt, "a kept job");
    ASSERT_EQ(queue().jobs()[0].image_paths.size(), 1u);
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(queue().jobs()[0].image_paths[0])));
    EXPECT_FALSE(gui->queue().panel_built());
}

}  // namespace
}  // namespace zorblax
