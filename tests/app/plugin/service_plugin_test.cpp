// Studio's options (studio_service.h): its sizes, seed, quality and negative prompt
// reach the service from the window, the queue and the command line, and its
// provider and terms reach the credits, from its own class alone.

#include "studio_fake.h"
#include "studio_service.h"

#include "app/image_generator_gui.h"
#include "app/queue_controller.h"
#include "cli/cli_arguments.h"
#include "cli/command_line.h"
#include "gallery/figure_export.h"
#include "gallery/gallery_database.h"
#include "jobs/job_queue.h"
#include "ui/generation_panel.h"
#include "ui/prompt_panel.h"

#include "support/core/service_fakes.h"
#include "support/ui/app_harness.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

using namespace zorblax;

namespace {

/** 16:9 at seed 77, not blurry, in the final quality. */
ImageOptions studio_choices() {
    ImageOptions options;
    // StudioSource::rules() gives this shape 1536 x 864, the numbers expect_studio_choices() looks
    // for. The two functions must be changed together.
    options.shape = ImageShape::Landscape16x9;
    options.seed = 77;
    options.negative_prompt = "blurry";
    options.quality = "final";
    return options;
}

/** What a request made with studio_choices() asks of Studio. */
void expect_studio_choices(const nlohmann::json& body, const std::string& prompt) {
    // value() falls back to "" or 0 when a field is missing, so a field that was not sent fails
    // its own line and the others are still compared.
    EXPECT_EQ(body.value("prompt", ""), prompt);
    EXPECT_EQ(body.value("model", ""), "studio-1");
    EXPECT_EQ(body.value("width", 0), 1536) << "Studio's own pixels for 16:9";
    EXPECT_EQ(body.value("height", 0), 864);
    EXPECT_EQ(body.value("seed", 0), 77);
    EXPECT_EQ(body.value("negative_prompt", ""), "blurry");
    EXPECT_EQ(body.value("quality", ""), "final");
}

// Each test starts with a window in which Studio is unlocked and selected and the prompt is
// already typed, so a test has just its options to set.
class StudioWindowTest : public test::WindowTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::kStudioRegistered);
        // The key and the address must be in place before the window starts, because its start-up
        // check decides whether the entry is unlocked. select_service() below would return false
        // for a locked one.
        env.set(test::kStudioKeySetting, test::kStudioGoodKey);
        env.set(test::kStudioAddressSetting, studio.server().base_url());
        start_window_with_pollinations();
        ASSERT_TRUE(panel()->select_service(test::StudioSource::kId));
        gui->layout().prompt_panel()->prompt_text()->setPlainText("a red kite");
    }

    GenerationPanel* panel() const { return gui->layout().generation_panel(); }
    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files); }
    // Opens the gallery anew on each call, so a caller can poll it while the window is still
    // writing its record. The open is tested with EXPECT because ASSERT cannot be used in a
    // function that returns a value.
    std::vector<GalleryRecord> recorded() {
        GalleryDatabase gallery;
        EXPECT_TRUE(gallery.open(gallery_database_path()).usable());
        GalleryFilter studio_only;
        // Limits the page to records stored under Studio's service id.
        studio_only.service = "studio";
        return gallery.page(studio_only, std::nullopt, 10);
    }

    test::FakeStudio studio;
};

TEST_F(StudioWindowTest, TheFieldsOfferWhatStudioTakes) {
    EXPECT_TRUE(panel()->seed_edit()->isEnabled());
    EXPECT_TRUE(panel()->negative_edit()->isEnabled());
    QStringList qualities;
    for (int i = 0; i < panel()->quality_combo()->count(); ++i) qualities << panel()->quality_combo()->itemText(i);
    // The panel puts its own "Service default" before the two qualities named in
    // StudioSource::rules().
    EXPECT_EQ(qualities, QStringList({"Service default", "draft", "final"}));
    panel()->set_choices(studio_choices());
    EXPECT_TRUE(panel()->size_label()->text().contains("1536 x 864")) << panel()->size_label()->text().toStdString();
}

// Follows the choices from the panel to the request, the saved image, the gallery record and the
// credit line of an exported figure.
TEST_F(StudioWindowTest, GenerateImageSendsTheChoicesAndTheCreditNamesStudio) {
    panel()->set_choices(studio_choices());
    gui->generation().generate_image_threaded();
    ASSERT_TRUE(app->wait_idle());
    EXPECT_TRUE(app->desktop.messages.empty());
    const auto bodies = studio.image_requests();
    ASSERT_EQ(bodies.size(), 1u);
    expect_studio_choices(bodies[0], "a red kite");
    ASSERT_EQ(files().size(), 1);
    EXPECT_EQ(gui->current_image().image().size(), QSize(1536, 864));

    // The record may reach the gallery after the window is idle, so the test polls for it instead
    // of reading once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorded().size() == 1; }, 5000));
    const GalleryRecord record = recorded()[0];
    EXPECT_EQ(record.seed, 77);
    EXPECT_EQ(record.negative_prompt, "blurry");
    EXPECT_EQ(record.quality, "final");
    FigureExportOptions export_options;
    export_options.folder = dir.path().toStdString();
    const PreparedFigure figure = prepare_figure(record, export_options);
    // The credit uses the description's provider, "Studio Labs", and not its name, "Studio".
    EXPECT_EQ(figure.credit.service, "Studio Labs");
    // The model comes from the record and the licence sentence from credit_terms. The date is
    // taken from the figure itself, so the expected text holds on whatever day the test runs.
    EXPECT_EQ(figure.credit.credit,
              "Image generated with studio-1 via Studio Labs on " + figure.credit.date +
                  ". Studio images are CC BY 4.0. Prompt: a red kite");
}

struct RefusalCase {
    const char* name;
    ImageOptions options;
    const char* message;
};

// Inherits the window with a working key, so a refusal here is due to the options and not to a
// locked entry.
class StudioRefusal : public StudioWindowTest, public ::testing::WithParamInterface<RefusalCase> {};

// What Studio cannot make is refused with its own limits, before any request.
TEST_P(StudioRefusal, GenerateImageNamesStudiosLimits) {
    panel()->set_choices(GetParam().options);
    gui->generation().generate_image_threaded();
    ASSERT_TRUE(app->wait_idle());
    // Asserted before messages[0] is read, as a missing refusal would leave nothing to index.
    ASSERT_EQ(app->desktop.messages.size(), 1u);
    EXPECT_EQ(app->desktop.messages[0].text.toStdString(), GetParam().message);
    EXPECT_TRUE(studio.image_requests().empty());
}

// Stores the sides without checking them, so that sizes outside Studio's rules can be handed to
// the window.
ImageOptions custom_size(int width, int height) {
    ImageOptions options;
    options.shape = ImageShape::Custom;
    options.custom_width = width;
    options.custom_height = height;
    return options;
}

// 41 characters is one more than Studio's limit of 40. The shape keeps its default, so the size is
// no reason for a refusal.
ImageOptions long_negative() {
    ImageOptions options;
    options.negative_prompt = std::string(41, 'x');
    return options;
}

// Each case breaks one rule. 1000 is 31 x 32 + 8 and so no multiple of 32, though it lies within
// the range. 128 is 4 x 32, a multiple, but below the least side of 256.
const RefusalCase kRefusals[] = {
    {"NotAMultiple", custom_size(1000, 1024),
     "The size 1000 x 1024 cannot be made by this service: each side must be from 256 to 2048, a multiple of 32."},
    {"TooSmall", custom_size(128, 256),
     "The size 128 x 256 cannot be made by this service: each side must be from 256 to 2048, a multiple of 32."},
    {"LongNegativePrompt", long_negative(),
     "The negative prompt is too long for this service: at most 40 characters."},
};

INSTANTIATE_TEST_SUITE_P(Options, StudioRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StudioWindowTest, AQueuedJobSendsTheChoices) {
    JobQueue& queue = gui->queue().queue();
    // Waits for the stored queue to be loaded before adding a job, so that the job counted below
    // is the one added here.
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue.is_loaded(); }, 5000));
    panel()->set_choices(studio_choices());
    gui->queue().add_current();
    // The size is tested first so that jobs()[0] is not read from an empty list. The wait ends for
    // any finished state, and the assert on Done then tells a failed job apart and prints its
    // reason.
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue.jobs().size() == 1 && job_finished(queue.jobs()[0].state); },
                                10000));
    const Job& job = queue.jobs()[0];
    ASSERT_EQ(job.state, JobState::Done) << job.reason;
    const auto bodies = studio.image_requests();
    ASSERT_EQ(bodies.size(), 1u);
    expect_studio_choices(bodies[0], "a red kite");
}

/** `zorblax generate` in this process, with Studio's key, its home in a temporary folder. */
class StudioCommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        // Each variable gets a subfolder of the temporary home named after itself in lower case,
        // such as xdg_data_home, so a run doesn't touch the user's own data or settings.
        for (const char* name : {"ZORBLAX_DATA_DIR", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
            env.set(name, home.filePath(QString::fromLatin1(name).toLower()).toStdString());
        }
        // Comes before Studio's key is set, so the clearing cannot take that key away again.
        test::ServiceFakes::clear_keys(env);
        env.set(test::kStudioKeySetting, test::kStudioGoodKey);
        env.set(test::kStudioAddressSetting, studio.server().base_url());
    }

    // Runs the command with the given arguments between "zorblax generate" and the options for
    // Studio and the output folder. The vector is taken by value, so the caller's list stays as it
    // was.
    int run(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"zorblax", "generate"});
        arguments.insert(arguments.end(), {"--service", "studio", "--out", out.path().toStdString()});
        std::vector<char*> argv;
        // The pointers are collected after both inserts. A growing vector moves its strings, and a
        // short string holds its characters inside itself, so a pointer taken earlier could
        // dangle.
        for (std::string& argument : arguments) argv.push_back(argument.data());
        return cli::run_command(int(argv.size()), argv.data());
    }
    QStringList files() const { return QDir(out.path()).entryList(QDir::Files); }

    test::ScopedEnv env;
    QTemporaryDir home;
    QTemporaryDir out;
    test::FakeStudio studio;
};

TEST_F(StudioCommandLine, SendsTheChoices) {
    // Spells out studio_choices() as arguments, so the same expectations apply to the request as
    // for the window and the queue.
    EXPECT_EQ(run({"a red kite", "--size", "16:9", "--seed", "77", "--negative", "blurry", "--quality", "final"}),
              cli::kAllMade);
    const auto bodies = studio.image_requests();
    ASSERT_EQ(bodies.size(), 1u);
    expect_studio_choices(bodies[0], "a red kite");
    EXPECT_EQ(files().size(), 1);
}

TEST_F(StudioCommandLine, RefusesWhatStudioDoesNotMake) {
    // The first size fails because 1000 is not a multiple of 32; "best" is not one of the
    // qualities "draft" and "final".
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"a red kite", "--size", "1000x1024"},
          std::vector<std::string>{"a red kite", "--quality", "best"}}) {
        // arguments[2] is the refused value, "1000x1024" or "best". It names the failing round.
        EXPECT_EQ(run(arguments), cli::kBadUsage) << arguments[2];
    }
    EXPECT_TRUE(studio.image_requests().empty());
    EXPECT_TRUE(files().isEmpty());
}

TEST(StudioCommandLineHelp, ListsStudioWithItsKey) {
    const auto parsed = cli::parse_command({"zorblax", "generate", "--help"});
    // get_if() gives null when the parse ended in anything but a help request, and the assert
    // stops the test before the text is read.
    const auto* help = std::get_if<cli::HelpRequest>(&parsed);
    ASSERT_NE(help, nullptr);
    // The line is put together from the service's id, its help text and the setting that holds its
    // key. The spaces are part of the match, so a change to the column width of the list shows up
    // here.
    EXPECT_NE(help->text.find("studio        test images, needs STUDIO_API_KEY\n"), std::string::npos) << help->text;
}

}  // namespace
