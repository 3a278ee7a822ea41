// Gemini Image through the engine, against the fake Gemini: the request it sends, the
// image it saves, and the answers that are not an image.

#include "services/gemini_image_source.h"
#include "services/image_generator.h"
#include "imageio/image_metadata.h"

#include "support/core/log_capture.h"
#include "support/core/service_fakes.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>

using namespace zorblax;
using json = nlohmann::json;
using test::CannedReply;
using test::FakeGemini;
using test::ServiceFakes;

namespace {

const std::string kPrompt = "a glass lighthouse above a calm sea";

// Runs the whole engine against the fakes. A test changes the fake, the environment or the options
// first and calls generate() or failure() last, because the engine is built inside that call.
class GeminiImageTest : public ::testing::Test {
protected:
    GeminiImageTest() {
        ServiceFakes::set_valid_keys(env);
        // Without this, a model set on the machine running the tests would decide the choice
        // instead of the listing.
        env.unset("GEMINI_IMAGE_MODEL");
        // From this list the engine is expected to pick gemini-nano-banana-2.1: the 2.2 model is a
        // preview, and gemini-2.5-flash is no image model.
        fakes.gemini.set_models({{"models/gemini-2.5-flash"},
                                 {"models/gemini-3-pro-image"},
                                 {"models/gemini-nano-banana-2.1"},
                                 {"models/gemini-nano-banana-2.2-preview"}});
    }

    // A call replaces the engine, which ends references to the one before. The log is emptied
    // after the services are set up, so a test sees what the generation itself wrote.
    ImageGenerator& engine() {
        EngineOptions options;
        options.settings = fakes.settings();
        options.output_dir = out.path().toStdString();
        engine_ = std::make_unique<ImageGenerator>(options);
        engine_->api_config().initialize_apis();
        log.clear();
        return *engine_;
    }

    /** One image of the prompt with these options; throws what the engine throws. */
    SavedImage generate(const ImageOptions& options = {}) {
        GenerationRequest request;
        request.prompt = kPrompt;
        request.service = GeminiImageSource::kId;
        request.options = options;
        std::optional<SavedImage> saved;
        engine().generate_complete_images(request, 1, [&](SavedImage image, int) { saved = std::move(image); });
        // A run that neither saves nor throws becomes an exception here, so the test fails instead
        // of reading an empty optional.
        if (!saved) throw std::logic_error("nothing saved");
        return *saved;
    }

    // Turns the engine's error into its text. "no failure" matches none of the expected messages,
    // so a run that wrongly succeeds shows up in the comparison. Exceptions that are not engine
    // errors pass through.
    std::string failure(const ImageOptions& options = {}) {
        try {
            generate(options);
        } catch (const EngineError& e) {
            return e.what();
        }
        return "no failure";
    }

    std::vector<test::RecordedRequest> generate_requests() const {
        std::vector<test::RecordedRequest> posts;
        for (auto& request : fakes.gemini.requests()) {
            // The fake records listing requests too; generation is a POST, so the method tells
            // them apart.
            if (request.method == "POST") posts.push_back(request);
        }
        return posts;
    }

    json last_body() const { return json::parse(fakes.gemini.last_generate_body()); }

    bool folder_empty() const { return std::filesystem::is_empty(out.path().toStdString()); }

    test::ScopedEnv env;
    ServiceFakes fakes;
    QTemporaryDir out;
    test::LogCapture log;
    // Declared last and so destroyed first, while the fakes, the folder and the log are still
    // there for it.
    std::unique_ptr<ImageGenerator> engine_;
};

TEST_F(GeminiImageTest, Landscape16x9AsksForItAndSavesTheImageWithItsSignature) {
    ImageOptions options;
    options.shape = ImageShape::Landscape16x9;
    const SavedImage saved = generate(options);

    const auto requests = generate_requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/v1beta/models/gemini-nano-banana-2.1:generateContent");
    EXPECT_EQ(requests[0].headers.find("x-goog-api-key")->second, FakeGemini::kKey);
    const json body = last_body();
    EXPECT_EQ(body["contents"][0]["parts"][0]["text"], kPrompt);
    EXPECT_EQ(body["generationConfig"]["responseModalities"], json::array({"IMAGE"}));
    // The whole object is compared, so an "imageSize" sent without a chosen quality would fail
    // here.
    EXPECT_EQ(body["generationConfig"]["imageConfig"], (json{{"aspectRatio", "16:9"}}))
        << "no quality chosen: the model's own size";

    EXPECT_EQ(saved.service, GeminiImageSource::kId);
    EXPECT_EQ(saved.model, FakeGemini::kImageModel);
    EXPECT_EQ(saved.image.size(), QSize(1344, 768));
    EXPECT_EQ(QImage(QString::fromStdString(saved.path.string())).size(), QSize(1344, 768));
    const json signature{{"thoughtSignature", FakeGemini::kThoughtSignature}};
    EXPECT_EQ(json::parse(saved.story.service_data), signature);

    // The file tells the same story, the signature included.
    const std::optional<ImageStory> story = read_parameters(saved.path);
    ASSERT_TRUE(story);
    EXPECT_EQ(story->service, "gemini");
    EXPECT_EQ(story->model, FakeGemini::kImageModel);
    EXPECT_EQ(story->size_text(), "1344x768");
    EXPECT_FALSE(story->seed);
    EXPECT_EQ(json::parse(story->service_data), signature);
    EXPECT_EQ(log.text().find(FakeGemini::kKey), std::string::npos);
}

struct ShapeCase {
    const char* name;
    ImageShape shape;
    int custom_width;
    int custom_height;
    const char* ratio;
};

// Custom sizes go to a fitting ratio: 2100 by 900 reduces to 21:9, while 1100 by 1000 is 1.1,
// nearer to 1:1 than to 4:3 (1.33).
const ShapeCase kShapeCases[] = {
    {"Square", ImageShape::Square, 0, 0, "1:1"},
    {"Portrait9x16", ImageShape::Portrait9x16, 0, 0, "9:16"},
    {"Landscape4x3", ImageShape::Landscape4x3, 0, 0, "4:3"},
    {"Portrait3x4", ImageShape::Portrait3x4, 0, 0, "3:4"},
    {"Landscape3x2", ImageShape::Landscape3x2, 0, 0, "3:2"},
    {"Portrait2x3", ImageShape::Portrait2x3, 0, 0, "2:3"},
    {"CustomWideIs21x9", ImageShape::Custom, 2100, 900, "21:9"},
    {"CustomNearSquare", ImageShape::Custom, 1100, 1000, "1:1"},
};

class GeminiImageShapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(GeminiImageShapes, EachShapeIsTheAspectRatioOfItsSize) {
    ImageOptions options;
    options.shape = GetParam().shape;
    options.custom_width = GetParam().custom_width;
    options.custom_height = GetParam().custom_height;
    // The rules turn the shape into a pixel size, and the ratio is worked out from that size
    // again. The last check demands the very pixels the fake gives for the ratio, so the size
    // announced before a run is the size delivered.
    const RequestedSize size = requested_size(option_rules(GeminiImageSource::kId, FakeGemini::kImageModel), options);
    EXPECT_EQ(GeminiImageSource::aspect_ratio(size.width, size.height), GetParam().ratio);
    EXPECT_EQ(std::pair(size.width, size.height), FakeGemini::image_pixels(GetParam().ratio));
}

INSTANTIATE_TEST_SUITE_P(Shapes, GeminiImageShapes, ::testing::ValuesIn(kShapeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GeminiImageTest, AQualityLevelIsTheImageSize) {
    ImageOptions options;
    // No shape is set, so the ratio is the default 1:1, and 2K doubles the side from 1024 to 2048
    // pixels.
    options.quality = "2K";
    const SavedImage saved = generate(options);
    EXPECT_EQ(last_body()["generationConfig"]["imageConfig"], (json{{"aspectRatio", "1:1"}, {"imageSize", "2K"}}));
    EXPECT_EQ(saved.image.size(), QSize(2048, 2048));
}

TEST_F(GeminiImageTest, TheSetModelIsUsedOverTheListingsNewest) {
    // Takes effect because generate() builds its engine afterwards. The model named here wins over
    // gemini-nano-banana-2.1, which the same listing gives by default.
    env.set("GEMINI_IMAGE_MODEL", "gemini-3-pro-image");
    generate();
    EXPECT_EQ(generate_requests().back().target, "/v1beta/models/gemini-3-pro-image:generateContent");
}

TEST_F(GeminiImageTest, AListingWithoutImageModelsSaysWhatToSetAndAsksNothing) {
    // Replaces the fixture's listing with a single text model, so there is nothing to choose and
    // the run must end before any generation request.
    fakes.gemini.set_models({{"models/gemini-2.5-flash"}});
    EXPECT_EQ(failure(), "Gemini Image Error: the Gemini key's model list has no image model. Set GEMINI_IMAGE_MODEL "
                         "(Edit > Settings) to an image model the key can use.");
    EXPECT_EQ(fakes.gemini.generate_count(), 0u);
}

TEST_F(GeminiImageTest, AFreeKeyIsToldOnceWhereBillingIsSetUpAndNotTriedAgain) {
    // A missing quota looks like a rate limit but does not pass with time, so it has to end with
    // its own reason after one request, unlike the busy reply in the next test, which is retried.
    fakes.gemini.set_image_quota(false);
    try {
        generate();
        FAIL() << "a free key made an image";
    } catch (const EngineError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Gemini Image Error: this Gemini key has no quota for image models (free keys get none). Set up "
                  "billing for the key's project on https://aistudio.google.com/apikey to make images with "
                  "gemini-nano-banana-2.1.");
        EXPECT_EQ(e.reason(), EngineError::Reason::Quota);
    }
    EXPECT_EQ(fakes.gemini.generate_count(), 1u) << "the reply's retryDelay must not bring a second try";
    EXPECT_TRUE(folder_empty());
}

TEST_F(GeminiImageTest, ARateLimitThatPassesIsWaitedForAndTriedAgain) {
    CannedReply busy = FakeGemini::error_reply(429, "RESOURCE_EXHAUSTED", "Resource has been exhausted (e.g. check quota).");
    // The queue holds one reply. The first request gets the 429, the second finds the queue empty
    // and gets the fake's normal image, hence a count of two.
    fakes.gemini.set_next_generate_replies({busy});
    EXPECT_EQ(generate().image.size(), QSize(1024, 1024));
    EXPECT_EQ(fakes.gemini.generate_count(), 2u);
}

struct RefusalCase {
    const char* name;
    std::string reply;
    std::string message;
};

// Three cases stop at a candidate's finish reason and the last is a block of the prompt itself;
// both ways lead to the same wording with the reason in brackets.
const RefusalCase kRefusals[] = {
    {"ImageSafety", FakeGemini::stopped_reply("IMAGE_SAFETY"),
     "Gemini Image refused the prompt (IMAGE_SAFETY): the image would break Google's safety rules. Change the prompt "
     "and try again."},
    {"NoImage", FakeGemini::stopped_reply("NO_IMAGE"),
     "Gemini Image refused the prompt (NO_IMAGE): the model made no image for this prompt. Change the prompt and try "
     "again."},
    {"ImageOther", FakeGemini::stopped_reply("IMAGE_OTHER"),
     "Gemini Image refused the prompt (IMAGE_OTHER): the model stopped without an image. Change the prompt and try "
     "again."},
    {"BlockedPrompt", R"({"promptFeedback":{"blockReason":"PROHIBITED_CONTENT"},"usageMetadata":{}})",
     "Gemini Image refused the prompt (PROHIBITED_CONTENT): the image would show content Google prohibits. Change "
     "the prompt and try again."},
};

class GeminiImageRefusals : public GeminiImageTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(GeminiImageRefusals, AreRefusalsWithTheirReasonAsked) {
    fakes.gemini.set_next_generate_replies({CannedReply(200, GetParam().reply)});
    EXPECT_EQ(failure(), GetParam().message);
    // A refusal is final: the same prompt is not sent a second time. The message goes to the
    // caller and to the log.
    EXPECT_EQ(fakes.gemini.generate_count(), 1u);
    EXPECT_TRUE(folder_empty());
    EXPECT_NE(log.text().find(GetParam().message), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Reasons, GeminiImageRefusals, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GeminiImageTest, AnAnswerWithoutAnImagePartIsNoImage) {
    fakes.gemini.set_next_generate_replies({CannedReply(200, FakeGemini::text_reply("I can only describe it."))});
    try {
        generate();
        FAIL() << "a text answer counted as an image";
    } catch (const NoImageError& e) {
        EXPECT_STREQ(e.what(), "Failed to generate image - no image returned");
        // The exception's text is the general one, and the model's own words are kept apart in
        // reason().
        EXPECT_EQ(e.reason(), "The Gemini reply has no image (the model wrote: I can only describe it.)");
    }
    EXPECT_TRUE(folder_empty());
}

}  // namespace
