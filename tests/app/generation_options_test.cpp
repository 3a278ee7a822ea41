#include "config/settings_file.h"
#include "config/settings_store.h"
#include "imageio/image_metadata.h"
#include "services/dalle_source.h"
#include "services/pollinations_source.h"
#include "services/stable_diffusion_source.h"
#include "ui/gallery_model.h"
#include "ui/generation_panel.h"
#include "ui/image_strip.h"
#include "ui/prompt_panel.h"

#include "support/core/fake_hf_inference.h"
#include "support/core/fake_pollinations.h"
#include "support/core/service_fakes.h"
#include "support/ui/app_harness.h"

#include <QByteArray>
#include <QComboBox>
#include <QAbstractButton>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QToolButton>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace zorblax;
using nlohmann::json;

namespace {

/** What one generation request asked for, whichever service it went to. */
struct Asked {
    std::string size;  ///< "1344x768"
    std::string seed;  ///< empty: none sent
    std::string negative_prompt;
};

/** The whole window with every service on loopback and valid keys. */
class GenerationOptionsTest : public ::testing::Test {
protected:
    void start(const std::string& openai_model = "dall-e-3", SettingsStore* sources = nullptr) {
        test::ServiceFakes::set_valid_keys(env);
        const std::string b64 = QByteArray::fromStdString(test::png_bytes(8, 6)).toBase64().toStdString();
        fakes.openai.set_image_reply(test::CannedReply(200, R"({"created":1,"data":[{"b64_json":")" + b64 + R"("}]})"));
        inference.set_reply(test::FakeHfInference::image(test::png_bytes(8, 6)));
        pollinations.set_reply({200, "image/png", test::png_bytes(8, 6)});
        EngineOptions options;
        options.settings = fakes.settings();
        options.settings.set("POLLINATIONS_BASE_URL", pollinations.base_url());
        options.settings.set("HF_INFERENCE_ENDPOINT", inference.base_url());
        options.settings.set("OPENAI_IMAGE_MODEL", openai_model);
        options.output_dir = dir.path().toStdString();
        app = std::make_unique<test::AppHarness>(options, sources);
        ASSERT_TRUE(app->wait_ready());
        gui = app->gui;
        panel = gui->layout().generation_panel();
        gui->layout().prompt_panel()->prompt_text()->setPlainText("a heron in the reeds");
    }

    /** The settings of a new run of the app, read from the user's file (and nothing else). */
    static std::unique_ptr<SettingsStore> next_run(const std::filesystem::path& user_file) {
        auto store = std::make_unique<SettingsStore>(user_file.parent_path() / "none.env", user_file);
        store->load();
        return store;
    }

    void choose(ServiceId service) { ASSERT_TRUE(panel->select_service(service)); }
    void choose_shape(const QString& label) { panel->size_combo()->setCurrentText(label); }

    /** Presses Generate Image and waits for the click's images. */
    void generate() {
        gui->generation().generate_image_threaded();
        ASSERT_TRUE(app->wait_idle());
        ASSERT_TRUE(app->desktop.messages.empty()) << app->desktop.messages.back().text.toStdString();
    }

    /** What each request to the service asked for, in order. */
    std::vector<Asked> asked(ServiceId service) const {
        std::vector<Asked> all;
        if (service == PollinationsSource::kId) {
            const auto requests = pollinations.requests();
            // Each image is asked for, then downloaded from the same address: the first of each pair.
            for (std::size_t i = 0; i < requests.size(); i += 2) {
                const auto& request = requests[i];
                const QUrlQuery query(QUrl(QString::fromStdString("http://x" + request.target)));
                all.push_back({query.queryItemValue("width").toStdString() + "x" +
                                   query.queryItemValue("height").toStdString(),
                               query.queryItemValue("seed").toStdString(),
                               query.queryItemValue("negative_prompt", QUrl::FullyDecoded).toStdString()});
            }
        } else if (service == StableDiffusionSource::kId) {
            for (const auto& body : inference.bodies()) {
                const json parameters = json::parse(body).value("parameters", json::object());
                Asked a;
                if (parameters.contains("width")) {
                    a.size = std::to_string(parameters["width"].get<int>()) + "x" +
                             std::to_string(parameters["height"].get<int>());
                }
                if (parameters.contains("seed")) a.seed = std::to_string(parameters["seed"].get<long long>());
                a.negative_prompt = parameters.value("negative_prompt", "");
                all.push_back(a);
            }
        } else {
            for (const auto& request : fakes.openai.requests_to("/v1/images/generations")) {
                const json body = json::parse(request.body);
                all.push_back({body.value("size", ""), body.contains("seed") ? "sent" : "", ""});
            }
        }
        return all;
    }

    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files, QDir::Name); }

    test::ScopedEnv env;
    QTemporaryDir dir;
    test::ServiceFakes fakes;
    test::FakePollinations pollinations;
    test::FakeHfInference inference;
    std::unique_ptr<test::AppHarness> app;
    ImageGeneratorGUI* gui = nullptr;
    GenerationPanel* panel = nullptr;
};

struct ShapeCase {
    const char* name;
    ServiceId service;
    const char* openai_model;
    const char* size;   ///< what the request carries for 16:9
    const char* shown;  ///< beside the Size list
};

const ShapeCase kShapes[] = {
    {"Pollinations", PollinationsSource::kId, "dall-e-3", "1344x768", "1344 x 768"},
    {"StableDiffusion", StableDiffusionSource::kId, "dall-e-3", "1344x768", "1344 x 768"},
    {"DallE3", DalleSource::kId, "dall-e-3", "1792x1024", "1792 x 1024"},
    {"GptImage", DalleSource::kId, "gpt-image-1", "1536x1024", "1536 x 1024"},
};

class GenerationShapes : public GenerationOptionsTest, public ::testing::WithParamInterface<ShapeCase> {};

}  // namespace

// The shape chosen is the exact size in the request, shown beside the list first.
TEST_P(GenerationShapes, LandscapeIsTheServicesOwnSize) {
    const ShapeCase& c = GetParam();
    start(c.openai_model);
    choose(c.service);
    EXPECT_EQ(panel->size_label()->text(), "1024 x 1024");
    choose_shape("Landscape 16:9");
    EXPECT_EQ(panel->size_label()->text().toStdString(), c.shown);
    generate();
    const auto requests = asked(c.service);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].size, c.size);
}

INSTANTIATE_TEST_SUITE_P(Services, GenerationShapes, ::testing::ValuesIn(kShapes),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

class SeededServices : public GenerationOptionsTest, public ::testing::WithParamInterface<ServiceId> {};

}  // namespace

// A fixed seed is sent each time and written into each file; several images per click
// count up from it, each saved; the negative prompt travels with every request.
TEST_P(SeededServices, SeedCountAndNegativePromptReachTheServiceAndTheFiles) {
    start();
    choose(GetParam());
    panel->seed_edit()->setText("4000000000");
    panel->negative_edit()->setText("blurry, text");
    generate();
    panel->count_spin()->setValue(3);
    generate();

    const auto requests = asked(GetParam());
    ASSERT_EQ(requests.size(), 4u);
    const std::vector<std::string> seeds{requests[0].seed, requests[1].seed, requests[2].seed, requests[3].seed};
    EXPECT_EQ(seeds, (std::vector<std::string>{"4000000000", "4000000000", "4000000001", "4000000002"}));
    for (const Asked& a : requests) EXPECT_EQ(a.negative_prompt, "blurry, text");

    ASSERT_EQ(files().size(), 4);
    std::vector<std::int64_t> written;
    for (const QString& file : files()) {
        const auto parameters = read_parameters(dir.filePath(file).toStdString());
        ASSERT_TRUE(parameters && parameters->seed) << file.toStdString();
        written.push_back(*parameters->seed);
    }
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::int64_t>{4000000000, 4000000000, 4000000001, 4000000002}));
    gui->gallery().wait_recorded();
    // The grid shows the records once it has read them again, which may take a while
    // after the last one was recorded.
    EXPECT_TRUE(QTest::qWaitFor([&] { return gui->gallery().model()->rowCount() >= 4; }, 10000));
    EXPECT_EQ(gui->gallery().model()->rowCount(), 4);
}

INSTANTIATE_TEST_SUITE_P(Services, SeededServices,
                         ::testing::Values(PollinationsSource::kId, StableDiffusionSource::kId),
                         [](const auto& info) { return std::string(info.param.key()); });

// OpenAI's image models take no seed and no negative prompt: the fields say so and
// nothing of them is sent.
TEST_F(GenerationOptionsTest, OpenAIOffersNoSeedAndSendsNone) {
    start();
    panel->seed_edit()->setText("42");
    choose(DalleSource::kId);
    EXPECT_FALSE(panel->seed_edit()->isEnabled());
    EXPECT_FALSE(panel->seed_edit()->toolTip().isEmpty());
    EXPECT_FALSE(panel->negative_edit()->isEnabled());
    generate();
    const auto requests = asked(DalleSource::kId);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].seed, "");
}

namespace {

struct BadOptions {
    const char* name;
    ServiceId service;
    std::function<void(GenerationPanel*)> set;
    const char* message;  ///< the start of the error box
};

const BadOptions kBadOptions[] = {
    {"SeedNotANumber", PollinationsSource::kId, [](GenerationPanel* p) { p->seed_edit()->setText("12a"); },
     "The seed must be a whole number from 0 to 4294967295"},
    {"SeedTooLarge", StableDiffusionSource::kId, [](GenerationPanel* p) { p->seed_edit()->setText("4294967296"); },
     "The seed must be a whole number from 0 to 4294967295"},
    {"CustomSizeNotAMultipleOfEight", StableDiffusionSource::kId,
     [](GenerationPanel* p) {
         p->size_combo()->setCurrentText("Custom");
         p->width_spin()->setValue(1000);
         p->height_spin()->setValue(1001);
     },
     "The size 1000 x 1001 cannot be made by this service: each side must be from 512 to 1536, a multiple of 8."},
    {"CustomSizeTooLarge", PollinationsSource::kId,
     [](GenerationPanel* p) {
         p->size_combo()->setCurrentText("Custom");
         p->width_spin()->setValue(4096);
     },
     "The size 4096 x 1024 cannot be made by this service: each side must be from 64 to 2048."},
    {"NegativePromptTooLong", PollinationsSource::kId,
     [](GenerationPanel* p) { p->negative_edit()->setText(QString(1001, QChar(0x00e9))); },
     "The negative prompt is too long for this service: at most 1000 characters."},
};

class RefusedOptions : public GenerationOptionsTest, public ::testing::WithParamInterface<BadOptions> {};

}  // namespace

// Options the service cannot take are refused before any request, with the range.
TEST_P(RefusedOptions, AreRefusedBeforeAnyRequest) {
    start();
    choose(GetParam().service);
    GetParam().set(panel);
    gui->generation().generate_image_threaded();
    ASSERT_TRUE(app->wait_idle());
    ASSERT_EQ(app->desktop.messages.size(), 1u);
    EXPECT_TRUE(app->desktop.messages.back().text.startsWith(GetParam().message))
        << app->desktop.messages.back().text.toStdString();
    EXPECT_TRUE(asked(GetParam().service).empty());
    EXPECT_TRUE(files().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedOptions, ::testing::ValuesIn(kBadOptions),
                         [](const auto& info) { return std::string(info.param.name); });

// Open Image brings back what the file names: the prompt whole (even with an inner
// "Negative prompt:" line), the size as its shape, the seed and the negative prompt.
TEST_F(GenerationOptionsTest, OpenImageRestoresTheOptionsOfTheFile) {
    start();
    choose(StableDiffusionSource::kId);
    inference.set_reply(test::FakeHfInference::image(test::png_bytes(768, 1344)));
    const QString prompt = "a cat\nNegative prompt: dogs\nSteps: 20";
    gui->layout().prompt_panel()->prompt_text()->setPlainText(prompt);
    choose_shape("Portrait 9:16");
    panel->seed_edit()->setText("77");
    panel->negative_edit()->setText("fog");
    generate();
    ASSERT_EQ(files().size(), 1);

    gui->layout().prompt_panel()->prompt_text()->setPlainText("something else");
    choose_shape("Square 1:1");
    panel->seed_edit()->clear();
    panel->negative_edit()->clear();
    gui->image_files().open_image_file(dir.filePath(files().front()));
    ASSERT_TRUE(app->wait_idle());
    EXPECT_EQ(panel->size_combo()->currentText(), "Portrait 9:16");
    EXPECT_EQ(gui->layout().prompt_panel()->prompt(), prompt);
    EXPECT_EQ(panel->seed_edit()->text(), "77");
    EXPECT_EQ(panel->negative_edit()->text(), "fog");
    const QString status = gui->layout().status_label()->text();
    EXPECT_TRUE(status.contains("restored prompt") && status.contains("size, seed, negative prompt")) << status.toStdString();
}

// The button beside the seed takes the seed of the image on show, so the next click
// makes it again; an image whose seed is not known leaves the field alone.
TEST_F(GenerationOptionsTest, SeedButtonTakesTheSeedOfTheImageOnShow) {
    start();
    choose(PollinationsSource::kId);
    generate();
    const std::string sent = asked(PollinationsSource::kId).at(0).seed;
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(panel->seed_edit()->text(), "");
    panel->seed_from_image_button()->click();
    EXPECT_EQ(panel->seed_edit()->text().toStdString(), sent);
    generate();
    EXPECT_EQ(asked(PollinationsSource::kId).at(1).seed, sent);

    // Hugging Face with the random default sends no seed: its image has none to take.
    choose(StableDiffusionSource::kId);
    panel->seed_edit()->clear();
    generate();
    panel->seed_from_image_button()->click();
    EXPECT_EQ(panel->seed_edit()->text(), "");
    EXPECT_EQ(gui->layout().status_label()->text(), "The image on show has no known seed");

    choose(DalleSource::kId);
    EXPECT_FALSE(panel->seed_from_image_button()->isEnabled());
}

namespace {

struct ClickCase {
    const char* name;
    ServiceId service;
    const char* openai_model;
    std::size_t requests;  ///< for a click of four
};

const ClickCase kClicks[] = {
    {"Pollinations", PollinationsSource::kId, "dall-e-3", 4},
    {"StableDiffusion", StableDiffusionSource::kId, "dall-e-3", 4},
    {"DallE3", DalleSource::kId, "dall-e-3", 4},  // takes one image per request
    {"GptImage", DalleSource::kId, "gpt-image-1", 1},
};

class ClickOfFour : public GenerationOptionsTest, public ::testing::WithParamInterface<ClickCase> {};

}  // namespace

// Four images per click make four files, four gallery rows and a strip of four under
// the viewer; a picture of the strip puts its image on show, and the strip marks it.
TEST_P(ClickOfFour, MakesFourFilesFourRowsAndAStripOfFour) {
    const ClickCase& c = GetParam();
    start(c.openai_model);
    fakes.openai.answer_inline_images();
    choose(c.service);
    ImageStrip* strip = gui->layout().image_strip();
    generate();
    EXPECT_TRUE(strip->isHidden()) << "one image needs no strip";

    const QStringList before = files();
    panel->count_spin()->setValue(4);
    generate();
    QStringList made = files();
    for (const QString& file : before) made.removeOne(file);
    ASSERT_EQ(made.size(), 4);
    if (c.service == DalleSource::kId) {
        const auto requests = fakes.openai.requests_to("/v1/images/generations");
        ASSERT_EQ(requests.size(), 1 + c.requests);
        EXPECT_EQ(json::parse(requests.back().body).value("n", 0), c.requests == 1 ? 4 : 1);
    } else {
        EXPECT_EQ(asked(c.service).size(), 1 + c.requests);
    }

    QSignalSpy recorded(&gui->gallery(), &GalleryController::recorded);
    gui->gallery().wait_recorded();
    while (gui->gallery().model()->rowCount() < 5 && recorded.wait(2000)) {
    }
    EXPECT_EQ(gui->gallery().model()->rowCount(), 5);

    EXPECT_FALSE(strip->isHidden());
    ASSERT_EQ(strip->count(), 4);
    // The last image is on show, and the strip marks it.
    EXPECT_EQ(strip->current(), 3);
    const QString last = gui->current_image().file();
    strip->button(1)->click();
    EXPECT_EQ(strip->current(), 1);
    const QString second = gui->current_image().file();
    EXPECT_NE(second, last);
    EXPECT_TRUE(made.contains(QFileInfo(second).fileName())) << second.toStdString();
    ASSERT_TRUE(gui->current_image().story());
    EXPECT_EQ(gui->current_image().story()->batch, "2/4");
    EXPECT_TRUE(gui->current_image().record());
    EXPECT_TRUE(gui->current_image().prepared()) << "shown with the layout made on the worker";

    // Another image on show (opened from a file) leaves the strip without a mark; a
    // click of one then clears it.
    gui->image_files().open_image_file(dir.filePath(before.front()));
    ASSERT_TRUE(app->wait_idle());
    EXPECT_EQ(strip->current(), -1);
    panel->count_spin()->setValue(1);
    generate();
    EXPECT_EQ(strip->count(), 0);
    EXPECT_TRUE(strip->isHidden());
}

INSTANTIATE_TEST_SUITE_P(Services, ClickOfFour, ::testing::ValuesIn(kClicks),
                         [](const auto& info) { return std::string(info.param.name); });

// Each service's choices come back in the next run, and Zorblax Me! uses them too;
// choices left as they were add nothing to the settings file.
TEST_F(GenerationOptionsTest, ChoicesAreRememberedPerServiceBetweenRuns) {
    QTemporaryDir config;
    const std::filesystem::path user_file = std::filesystem::path(config.path().toStdString()) / "settings.env";
    const auto run = [&] { return next_run(user_file); };
    auto store = run();
    start("dall-e-3", store.get());
    app.reset();
    EXPECT_FALSE(std::filesystem::exists(user_file)) << "nothing chosen, nothing written";

    store = run();
    start("dall-e-3", store.get());
    choose(PollinationsSource::kId);
    choose_shape("Landscape 16:9");
    panel->count_spin()->setValue(2);
    panel->seed_edit()->setText("5");
    panel->negative_edit()->setText("fog, don't \"blur\"");
    choose(StableDiffusionSource::kId);
    EXPECT_EQ(panel->negative_edit()->text(), "fog, don't \"blur\"") << "a service chosen first starts from what is on show";
    choose_shape("Portrait 9:16");
    panel->seed_edit()->clear();
    panel->negative_edit()->setText("rain");
    choose(DalleSource::kId);
    panel->quality_combo()->setCurrentText("hd");
    app.reset();
    const auto written = read_settings_file(user_file);
    EXPECT_EQ(written.size(), 3u);
    EXPECT_TRUE(written.contains("ZORBLAX_OPTIONS_POLLINATIONS"));

    store = run();
    start("dall-e-3", store.get());
    EXPECT_EQ(panel->selected_service().id, PollinationsSource::kId);
    EXPECT_EQ(panel->size_combo()->currentText(), "Landscape 16:9");
    EXPECT_EQ(panel->count_spin()->value(), 2);
    EXPECT_EQ(panel->seed_edit()->text(), "5");
    EXPECT_EQ(panel->negative_edit()->text(), "fog, don't \"blur\"");
    choose(StableDiffusionSource::kId);
    EXPECT_EQ(panel->size_combo()->currentText(), "Portrait 9:16");
    EXPECT_EQ(panel->seed_edit()->text(), "");
    EXPECT_EQ(panel->negative_edit()->text(), "rain");
    choose(DalleSource::kId);
    EXPECT_EQ(panel->quality_combo()->currentText(), "hd");

    // Zorblax Me! makes its images with the remembered choices.
    choose(PollinationsSource::kId);
    gui->generation().zorblax_with_clear();
    ASSERT_TRUE(app->wait_idle());
    ASSERT_TRUE(app->desktop.messages.empty()) << app->desktop.messages.back().text.toStdString();
    const auto requests = asked(PollinationsSource::kId);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].size, "1344x768");
    EXPECT_EQ(requests[0].seed, "5");
    EXPECT_EQ(requests[1].seed, "6");
    EXPECT_EQ(requests[1].negative_prompt, "fog, don't \"blur\"");
}

// Choices made without the "More Options" fields (as Open Image and the gallery's
// actions make them) are kept at the end of the run and come back in the next, and
// reach the request there while the section was never opened.
TEST_F(GenerationOptionsTest, ChoicesTravelWhileMoreOptionsWasNeverOpened) {
    QTemporaryDir config;
    const std::filesystem::path user_file = std::filesystem::path(config.path().toStdString()) / "settings.env";
    const auto run = [&] { return next_run(user_file); };
    const auto more_built = [&] { return panel->findChild<QWidget*>("more_options") != nullptr; };
    auto store = run();
    start("dall-e-3", store.get());
    choose(PollinationsSource::kId);
    ImageOptions chosen;
    chosen.shape = ImageShape::Custom;
    chosen.custom_width = 640;
    chosen.custom_height = 480;
    chosen.seed = 31;
    chosen.negative_prompt = "smoke";
    panel->set_choices(chosen);
    app.reset();

    store = run();
    start("dall-e-3", store.get());
    EXPECT_EQ(panel->choices(), chosen);
    generate();
    EXPECT_FALSE(more_built());
    const auto requests = asked(PollinationsSource::kId);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].size, "640x480");
    EXPECT_EQ(requests[0].seed, "31");
    EXPECT_EQ(requests[0].negative_prompt, "smoke");

    panel->more_button()->click();
    EXPECT_EQ(panel->seed_edit()->text(), "31");
    EXPECT_EQ(panel->negative_edit()->text(), "smoke");
    EXPECT_EQ(panel->width_spin()->value(), 640);
}
