// Gemini Image from the window and the queue, against the fake Gemini: a 16:9 image
// with its story and gallery row; a free key told once, never tried again; a safety
// stop shown as a refusal.

#include "app/image_generator_gui.h"
#include "app/queue_controller.h"
#include "gallery/gallery_database.h"
#include "imageio/image_metadata.h"
#include "jobs/job_queue.h"
#include "services/gemini_image_source.h"
#include "ui/generation_panel.h"
#include "ui/prompt_panel.h"

#include "support/core/service_fakes.h"
#include "support/ui/app_harness.h"

#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zorblax;
using json = nlohmann::json;
using test::CannedReply;
using test::FakeGemini;

namespace {

// Compared whole, both with the message box after Generate Image and with the reason of a failed
// queue job, so a wording that differs between the two paths fails a test. The model named at its
// end has to be the one the fixture ends up using.
const std::string kFreeKeyMessage =
    "Gemini Image Error: this Gemini key has no quota for image models (free keys get none). Set up billing for the "
    "key's project on https://aistudio.google.com/apikey to make images with gemini-nano-banana-2.1.";
const std::string kSafetyMessage =
    "Gemini Image refused the prompt (IMAGE_SAFETY): the image would break Google's safety rules. Change the prompt "
    "and try again.";

// Sets the shape alone; the other options keep their defaults. The window test and the queue test
// share it, so both are held to the same request.
ImageOptions landscape() {
    ImageOptions options;
    options.shape = ImageShape::Landscape16x9;
    return options;
}

/** What a 16:9 request asks of the image model. */
void expect_landscape_request(const FakeGemini& gemini, const std::string& prompt) {
    // Reads only the latest body the fake received, so call it before another image is asked for.
    const json body = json::parse(gemini.last_generate_body());
    EXPECT_EQ(body["contents"][0]["parts"][0]["text"], prompt);
    EXPECT_EQ(body["generationConfig"]["responseModalities"], json::array({"IMAGE"}));
    EXPECT_EQ(body["generationConfig"]["imageConfig"]["aspectRatio"], "16:9");
}

void give_image_model(FakeGemini& gemini) {
    gemini.set_models({{"models/" + std::string(test::ServiceFakes::kGeminiModel)}, {"models/gemini-nano-banana-2.1"}});
}

class GeminiImageWindowTest : public test::FakeServicesWindowTest {
protected:
    void SetUp() override {
        // Cleared before the window starts, so a value set on the machine running the tests cannot
        // pick another model than the one listed for the fake and named in the expected messages.
        env.unset("GEMINI_IMAGE_MODEL");
        give_image_model(fakes.gemini);
        start_window_with_fakes();
        // A failed ASSERT in SetUp makes GoogleTest skip the test body, so each test can count on
        // Gemini Image being selected.
        ASSERT_TRUE(panel()->select_service(GeminiImageSource::kId));
        gui->layout().prompt_panel()->prompt_text()->setPlainText("a glass lighthouse");
    }

    GenerationPanel* panel() const { return gui->layout().generation_panel(); }
    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files); }
    // Opens the gallery anew on each call, which lets a caller poll it for a row that arrives
    // later. The checks here and in the next helper are EXPECT because ASSERT needs a function
    // returning void.
    std::vector<GalleryRecord> recorded() {
        GalleryDatabase gallery;
        EXPECT_TRUE(gallery.open(gallery_database_path()).usable());
        GalleryFilter gemini_only;
        gemini_only.service = "gemini";
        return gallery.page(gemini_only, std::nullopt, 10);
    }
    /** The one message Generate Image showed. */
    std::string shown_message() {
        gui->generation().generate_image_threaded();
        EXPECT_TRUE(app->wait_idle());
        EXPECT_EQ(app->desktop.messages.size(), 1u);
        // With no message this gives an empty string, so the caller's comparison fails instead of
        // the index reading past the end.
        return app->desktop.messages.empty() ? std::string() : app->desktop.messages[0].text.toStdString();
    }
};

TEST_F(GeminiImageWindowTest, TheFieldsOfferItsQualitiesAndSayWhyThereIsNoSeedNorNegativePrompt) {
    QStringList qualities;
    // Collected in list order, so the comparison below checks the order of the entries as well as
    // their names.
    for (int i = 0; i < panel()->quality_combo()->count(); ++i) qualities << panel()->quality_combo()->itemText(i);
    EXPECT_EQ(qualities, QStringList({"Service default", "1K", "2K", "4K"}));
    EXPECT_FALSE(panel()->seed_edit()->isEnabled());
    EXPECT_EQ(panel()->seed_edit()->toolTip(), "This service takes no seed: every image is a new one.");
    EXPECT_FALSE(panel()->negative_edit()->isEnabled());
    EXPECT_EQ(panel()->negative_edit()->toolTip(), "This service takes no negative prompt.");
}

TEST_F(GeminiImageWindowTest, GenerateImageSavesA16x9ImageWithItsStoryAndGalleryRow) {
    panel()->set_choices(landscape());
    gui->generation().generate_image_threaded();
    ASSERT_TRUE(app->wait_idle());
    EXPECT_TRUE(app->desktop.messages.empty());
    EXPECT_EQ(fakes.gemini.generate_count(), 1u);
    expect_landscape_request(fakes.gemini, "a glass lighthouse");
    ASSERT_EQ(files().size(), 1);
    // 1344 / 768 is 1.75, close to 16:9 (about 1.78) but not equal, so the test names the exact
    // pixels and not a ratio.
    EXPECT_EQ(gui->current_image().image().size(), QSize(1344, 768));

    // An object with one key. The stored texts are parsed before they are compared with it, so
    // spacing does not matter.
    const json signature{{"thoughtSignature", FakeGemini::kThoughtSignature}};
    const auto story = read_parameters(QDir(dir.path()).filePath(files()[0]).toStdString());
    ASSERT_TRUE(story);
    EXPECT_EQ(story->service, "gemini");
    EXPECT_EQ(story->model, FakeGemini::kImageModel);
    EXPECT_EQ(json::parse(story->service_data), signature);

    // The row gets its own wait of up to 5 seconds, and the wait keeps Qt's events running
    // meanwhile.
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorded().size() == 1; }, 5000));
    const GalleryRecord record = recorded()[0];
    EXPECT_EQ(record.model, FakeGemini::kImageModel);
    EXPECT_EQ(record.size_text(), "1344x768");
    EXPECT_EQ(json::parse(record.service_data), signature);
}

TEST_F(GeminiImageWindowTest, AFreeKeyIsToldWhereBillingIsSetUpAfterOneRequest) {
    fakes.gemini.set_image_quota(false);
    EXPECT_EQ(shown_message(), kFreeKeyMessage);
    EXPECT_EQ(fakes.gemini.generate_count(), 1u);
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(GeminiImageWindowTest, ASafetyStopIsShownAsARefusal) {
    // The stop arrives with HTTP status 200, so the refusal has to be found in the body of the
    // reply.
    fakes.gemini.set_next_generate_replies({CannedReply(200, FakeGemini::stopped_reply("IMAGE_SAFETY"))});
    EXPECT_EQ(shown_message(), kSafetyMessage);
    EXPECT_EQ(fakes.gemini.generate_count(), 1u);
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(GeminiImageWindowTest, AQueuedJobMakesTheImageAndAFreeKeyFailsItOnce) {
    JobQueue& queue = gui->queue().queue();
    // Jobs are added only once the queue has loaded, so the indexes 0 and 1 below mean the first
    // and second job of this test.
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue.is_loaded(); }, 5000));
    panel()->set_choices(landscape());
    gui->queue().add_current();
    // The size is tested first, so the job is not indexed before it exists. A failed job ends the
    // wait too, which is why the state is asserted next, with the job's reason printed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue.jobs().size() == 1 && job_finished(queue.jobs()[0].state); },
                                10000));
    ASSERT_EQ(queue.jobs()[0].state, JobState::Done) << queue.jobs()[0].reason;
    expect_landscape_request(fakes.gemini, "a glass lighthouse");
    ASSERT_EQ(files().size(), 1);
    // Decodes the saved file itself, whereas the window test measures the image on show.
    EXPECT_EQ(QImage(QDir(dir.path()).filePath(files()[0])).size(), QSize(1344, 768));

    // Turned off only after the first job is done, so the second alone meets the missing quota.
    fakes.gemini.set_image_quota(false);
    gui->queue().add_current();
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue.jobs().size() == 2 && job_finished(queue.jobs()[1].state); },
                                10000));
    EXPECT_EQ(queue.jobs()[1].state, JobState::Failed);
    EXPECT_EQ(queue.jobs()[1].reason, kFreeKeyMessage);
    // One request for the finished job and one for the failed job make 2; a retry would make 3.
    EXPECT_EQ(fakes.gemini.generate_count(), 2u) << "the free key's job is not tried again";
}

}  // namespace
