/*
 * Follows a generation request from the service's reply to the saved file and the SavedImage that
 * describes it. The main fixture points the engine at a fake Pollinations and fixes the random
 * numbers and the clock, so seed and file name are known beforehand. A test sets the fake's reply,
 * may hook in a metadata writer, and runs the request; failed or cancelled runs must leave the
 * folder empty. Service keys and an inline OpenAI image are tested apart from that fixture.
 */
#include "imageio/image.h"
#include "services/dalle_source.h"
#include "services/image_generator.h"
#include "services/pollinations_source.h"
#include "services/stable_diffusion_source.h"

#include "support/core/fake_pollinations.h"
#include "support/core/log_capture.h"
#include "support/core/service_fakes.h"

#include <QByteArray>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zorblax;
using namespace std::chrono_literals;

namespace {

class FixedRandom : public RandomSource {
public:
    // Ignores the range asked for; the seed of a generated image is therefore 4242.
    int uniform_int(int, int) override { return 4242; }
};

test::FakeReply reply(std::string body, std::string type) {
    test::FakeReply r;
    r.body = std::move(body);
    r.content_type = std::move(type);
    return r;
}

/** The engine against a loopback Pollinations, saving into a temporary folder. */
class GenerationRequestTest : public ::testing::Test {
protected:
    GenerationRequestTest() {
        EngineOptions options;
        options.settings = ServiceSettings{};
        options.settings.set("POLLINATIONS_BASE_URL", fake.base_url());
        options.settings.pollinations_timeout = 1s;
        options.settings.download_timeout = 1s;
        test::without_service_waits(options.settings);
        options.random = std::make_shared<FixedRandom>();
        // With the clock standing still, a file name worked out after the run equals the one used
        // for saving.
        options.clock = std::make_shared<FixedClock>(std::chrono::system_clock::from_time_t(1741944605));
        options.output_dir = dir.path().toStdString();
        engine = std::make_unique<ImageGenerator>(options);
    }

    GenerationRequest request(std::string image_type = "custom") const {
        GenerationRequest r;
        r.prompt = "a red fox";
        r.image_type = std::move(image_type);
        // The request shares the fixture's flag, so a test can cancel a run that has already
        // started.
        r.cancel = cancel;
        return r;
    }

    // Hidden files count too, so a temporary file left behind would be noticed.
    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden); }

    QTemporaryDir dir;
    test::FakePollinations fake;
    test::LogCapture log;
    std::shared_ptr<CancelFlag> cancel = std::make_shared<CancelFlag>();
    std::unique_ptr<ImageGenerator> engine;
};

}  // namespace

TEST(ServiceKeys, EveryServiceHasItsKeyAndKeysReadInAnyCase) {
    for (const ServiceId id : {PollinationsSource::kId, DalleSource::kId, StableDiffusionSource::kId}) {
        EXPECT_EQ(service_from_key(service_key(id)), id);
    }
    EXPECT_EQ(service_key(StableDiffusionSource::kId), "huggingface");
    EXPECT_EQ(service_from_key("DALLE"), DalleSource::kId);
    // An unknown or empty key gives no service instead of falling back to a default one.
    EXPECT_EQ(service_from_key("other"), std::nullopt);
    EXPECT_EQ(service_from_key(""), std::nullopt);
}

TEST_F(GenerationRequestTest, SavedImageDescribesTheFileAndWhatMadeIt) {
    fake.set_reply(reply(test::png_bytes(6, 5, true), "image/png"));
    GenerationRequest jpeg = request();
    // The service sends a PNG and the request wants JPEG, so the picture is converted. SavedImage
    // holds the converted picture, without an alpha channel, as JPEG has none.
    jpeg.file_format = "JPG";
    const SavedImage saved = engine->generate_complete_image(jpeg);

    EXPECT_TRUE(saved.path.is_absolute());
    // value(0) gives an empty string for an empty folder, so a missing file fails the comparison
    // rather than the access.
    EXPECT_EQ(QString::fromStdString(saved.path.string()), dir.filePath(files().value(0)));
    EXPECT_EQ(saved.path.filename(), engine->generate_timestamp_filename("custom", "jpg"));
    EXPECT_EQ(saved.format, ImageFileFormat::Jpeg);
    EXPECT_EQ(saved.image.size(), QSize(6, 5));
    EXPECT_FALSE(saved.image.hasAlphaChannel()) << "the image as written";
    EXPECT_EQ(saved.service, PollinationsSource::kId);
    EXPECT_EQ(saved.model, "flux");
    EXPECT_EQ(saved.seed, 4242);
    EXPECT_EQ(saved.revised_prompt, "");
    EXPECT_GE(saved.service_time, 0ms);
    EXPECT_EQ(QImageReader(QString::fromStdString(saved.path.string())).format(), "jpeg");
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"FINAL PROMPT: a red fox", "SERVICE: POLLINATIONS",
                                                     "SAVED AS: " + saved.path.filename().string(), ""}));
}

TEST_F(GenerationRequestTest, ReplyWithoutImageIsATypedFailureWithTheRunsMessage) {
    struct Case {
        const char* image_type;
        const char* message;
    };
    // The reply and the reason are the same in both cases; the message depends on image_type
    // alone.
    for (const Case& c : {Case{"custom", "Failed to generate image - no image returned"},
                          Case{"zorblax", "Failed to generate zorblax image (check console for details)"}}) {
        fake.set_reply(reply("<html></html>", "text/html"));
        try {
            engine->generate_complete_image(request(c.image_type));
            FAIL() << "expected no image";
        } catch (const NoImageError& e) {
            EXPECT_STREQ(e.what(), c.message);
            EXPECT_EQ(e.reason(), "Unexpected response type: text/html");
        }
    }
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(GenerationRequestTest, ACancelledRequestAsksNothingAndSavesNothing) {
    // Cancelled before the run, so not even the first log line is written.
    cancel->cancel();
    EXPECT_THROW(engine->generate_complete_image(request()), OperationCancelled);
    EXPECT_TRUE(fake.requests().empty());
    EXPECT_TRUE(log.lines().empty());
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(GenerationRequestTest, MetadataWriterChangesTheFileBeforeItExists) {
    fake.set_reply(reply(test::jpeg_bytes(8, 6), "image/jpeg"));
    GenerationRequest with_picks = request("zorblax");
    with_picks.picks.domain = "Sciences - Physics & Astronomy";
    // Proves that the writer ran; the checks inside it would otherwise pass by never being
    // reached.
    bool called = false;
    engine->saver().set_metadata_writer([&](std::string& file, const SavedImage& saved, const GenerationRequest& r) {
        called = true;
        EXPECT_FALSE(std::filesystem::exists(saved.path)) << "written before the file is";
        EXPECT_EQ(saved.model, "flux");
        EXPECT_EQ(r.picks.domain, "Sciences - Physics & Astronomy");
        // The service sent a JPEG and the request names no format, so by now the bytes have been
        // converted to PNG, and the writer works on the contents about to be saved.
        EXPECT_TRUE(file.starts_with("\x89PNG"));
        file = test::png_bytes(3, 2);  // what the writer leaves is what lands on disk
    });
    const SavedImage saved = engine->generate_complete_image(with_picks);
    EXPECT_TRUE(called);
    EXPECT_EQ(QImage(QString::fromStdString(saved.path.string())).size(), QSize(3, 2));
}

TEST_F(GenerationRequestTest, FailingMetadataWriterOrACancelDuringTheSaveLeavesNoFile) {
    fake.set_reply(reply(test::jpeg_bytes(), "image/jpeg"));
    // An ImageError from the writer comes out as an engine error with "Error downloading image: "
    // in front.
    engine->saver().set_metadata_writer(
        [](std::string&, const SavedImage&, const GenerationRequest&) { throw ImageError("no room for metadata"); });
    try {
        engine->generate_complete_image(request());
        FAIL() << "expected an engine error";
    } catch (const EngineError& e) {
        EXPECT_STREQ(e.what(), "Error downloading image: no room for metadata");
    }

    // Replaces the failing writer. This one returns normally, so the run has to look at the flag
    // again after the writer and must not leave a file behind.
    engine->saver().set_metadata_writer(
        [this](std::string&, const SavedImage&, const GenerationRequest&) { cancel->cancel(); });
    EXPECT_THROW(engine->generate_complete_image(request()), OperationCancelled);
    EXPECT_TRUE(files().isEmpty()) << files().join(",").toStdString();
}

TEST(DalleGenerationRequest, InlineImageIsSavedWithModelAndRevisedPrompt) {
    test::ScopedEnv env;
    test::ServiceFakes::clear_keys(env);
    env.set("OPENAI_API_KEY", test::FakeOpenAI::kKey);
    test::ServiceFakes fakes;
    const std::string b64 = QByteArray::fromStdString(test::png_bytes(5, 4)).toBase64().toStdString();
    // The image comes inside the reply as base64, so there is no address to download it from.
    fakes.openai.set_image_reply(
        test::CannedReply(200, R"({"created":1,"data":[{"b64_json":")" + b64 + R"(","revised_prompt":"a sly fox"}]})"));
    QTemporaryDir dir;
    EngineOptions options;
    options.settings = fakes.settings();
    options.settings.set("OPENAI_IMAGE_MODEL", "gpt-image-1");
    options.output_dir = dir.path().toStdString();
    ImageGenerator engine(options);
    engine.api_config().initialize_apis();

    GenerationRequest request;
    request.prompt = "a fox";
    request.service = DalleSource::kId;
    const SavedImage saved = engine.generate_complete_image(request);
    EXPECT_EQ(saved.service, DalleSource::kId);
    EXPECT_EQ(saved.model, "gpt-image-1");
    EXPECT_EQ(saved.revised_prompt, "a sly fox");
    // The reply carries no seed, so the field stays empty rather than becoming 0.
    EXPECT_EQ(saved.seed, std::nullopt);
    EXPECT_EQ(saved.image.size(), QSize(5, 4));
    EXPECT_TRUE(std::filesystem::exists(saved.path));
}
