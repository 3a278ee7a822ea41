#include "jobs/generate_images.h"

#include "gallery/gallery_database.h"
#include "gallery/gallery_recorder.h"
#include "imageio/image_metadata.h"
#include "services/engine_error.h"
#include "services/dalle_source.h"
#include "services/image_generator.h"

#include "support/core/fake_server.h"
#include "support/core/service_fakes.h"
#include "support/core/log_capture.h"
#include "support/core/service_fakes.h"

#include <QByteArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>

using namespace zorblax;
using namespace std::chrono_literals;

namespace {

/** Pollinations on loopback: an image for every seed but the ones it is told to refuse. */
class SeedFake {
public:
    SeedFake() {
        server_.server().Get(R"(/prompt/.*)", [this](const httplib::Request& req, httplib::Response& res) {
            if (refused_.contains(req.get_param_value("seed"))) {
                res.status = 400;
                res.set_content("bad request", "text/plain");
                return;
            }
            res.set_content(test::jpeg_bytes(8, 6), "image/jpeg");
        });
        server_.start();
    }
    void refuse_seed(const std::string& seed) { refused_.insert(seed); }
    std::string base_url() const { return server_.base_url(); }

private:
    std::set<std::string> refused_;  ///< set before the first request
    test::FakeServer server_;
};

class GenerateImagesTest : public ::testing::Test {
protected:
    std::unique_ptr<ImageGenerator> make_engine() {
        EngineOptions options;
        options.settings.set("POLLINATIONS_BASE_URL", fake.base_url());
        options.settings.pollinations_timeout = 1s;
        test::without_service_waits(options.settings);
        options.settings.download_timeout = 1s;
        options.output_dir = dir.filePath("images").toStdString();
        std::filesystem::create_directories(options.output_dir);
        return std::make_unique<ImageGenerator>(options);
    }

    GenerationRequest request(int count, std::optional<std::uint32_t> seed) const {
        GenerationRequest r;
        r.prompt = "a lighthouse at dusk";
        r.options.count = count;
        r.options.seed = seed;
        return r;
    }

    /** The gallery's records once the recorder has written them, oldest first. */
    std::vector<GalleryRecord> recorded() {
        recorder.wait_idle();
        GalleryDatabase db;
        db.open(database);
        std::vector<GalleryRecord> records = db.page({}, std::nullopt, 100);
        std::reverse(records.begin(), records.end());
        return records;
    }

    QTemporaryDir dir;
    std::filesystem::path database = dir.filePath("gallery.db").toStdString();
    GalleryRecorder recorder{database, {}, {}};
    SeedFake fake;
    test::LogCapture log;
};

std::vector<std::int64_t> seeds_of(const std::vector<GalleryRecord>& records) {
    std::vector<std::int64_t> seeds;
    for (const auto& r : records) seeds.push_back(r.seed.value_or(-1));
    return seeds;
}

}  // namespace

// Each image is saved with its metadata, reported and recorded, its seed one up from the last.
TEST_F(GenerateImagesTest, SeveralImagesCountTheirSeedsUpAndAreEachRecorded) {
    auto engine = make_engine();
    std::vector<int> reported;
    const auto images =
        generate_and_record(*engine, request(3, 41), &recorder, [&](const RecordedImage&, int i) { reported.push_back(i); });
    ASSERT_EQ(images.size(), 3u);
    EXPECT_EQ(reported, (std::vector<int>{0, 1, 2}));
    const auto records = recorded();
    EXPECT_EQ(seeds_of(records), (std::vector<std::int64_t>{41, 42, 43}));
    for (std::size_t i = 0; i < images.size(); ++i) {
        EXPECT_EQ(records[i].path, images[i].saved.path.string());
        EXPECT_EQ(records[i].prompt, "a lighthouse at dusk");
        EXPECT_EQ(records[i].service, "pollinations");
        const std::optional<ImageStory> parameters = read_parameters(images[i].saved.path);
        ASSERT_TRUE(parameters);
        EXPECT_EQ(parameters->prompt, "a lighthouse at dusk");
        EXPECT_EQ(parameters->seed, records[i].seed);
    }
}

// Starting part-way makes only the rest, with the seeds they would have had.
TEST_F(GenerateImagesTest, StartingPartWayMakesOnlyTheRest) {
    auto engine = make_engine();
    const auto images = generate_and_record(*engine, request(4, 10), &recorder, {}, 2);
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(seeds_of(recorded()), (std::vector<std::int64_t>{12, 13}));
}

// A failure part-way throws, and the images made before it stay saved, reported and recorded.
TEST_F(GenerateImagesTest, AFailurePartWayKeepsTheImagesBeforeIt) {
    fake.refuse_seed("6");
    auto engine = make_engine();
    std::vector<std::filesystem::path> reported;
    EXPECT_THROW(generate_and_record(*engine, request(3, 5), &recorder,
                                     [&](const RecordedImage& image, int) { reported.push_back(image.saved.path); }),
                 EngineError);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(reported[0]));
    EXPECT_EQ(seeds_of(recorded()), (std::vector<std::int64_t>{5}));
}

namespace {

/** An OpenAI reply with `entries` inline images, the k-th (from 0) (8 + k) pixels wide. */
std::string inline_images(int entries) {
    nlohmann::json data = nlohmann::json::array();
    for (int k = 0; k < entries; ++k) {
        data.push_back({{"b64_json", QByteArray::fromStdString(test::png_bytes(8 + k, 6)).toBase64().toStdString()}});
    }
    return nlohmann::json{{"created", 1}, {"data", data}}.dump();
}

struct BatchCase {
    const char* name;
    int count;                       ///< images per click
    int sent;                        ///< entries the service sends for every request
    std::vector<int> asked;          ///< the `n` of each request
    std::vector<int> widths;         ///< of the images kept, in order
};

const BatchCase kBatches[] = {
    {"OneRequestForTheClick", 4, -1, {4}, {8, 9, 10, 11}},
    {"FewerSentAsksAgainForTheRest", 4, 3, {4, 1}, {8, 9, 10, 8}},
    {"MoreSentThanAskedKeepsWhatWasAsked", 2, 5, {2}, {8, 9}},
    {"OneImageAsksForOne", 1, -1, {1}, {8}},
};

/** OpenAI's gpt-image models on loopback, with a key the start-up checks accepted. */
class GptImageBatches : public ::testing::TestWithParam<BatchCase> {
protected:
    GptImageBatches() {
        test::ServiceFakes::clear_keys(env);
        env.set("OPENAI_API_KEY", test::FakeOpenAI::kKey);
    }

    test::ScopedEnv env;
    test::ServiceFakes fakes;
    QTemporaryDir dir;
    std::filesystem::path database = dir.filePath("gallery.db").toStdString();
    GalleryRecorder recorder{database, {}, {}};
    test::LogCapture log;
};

}  // namespace

// The gpt-image models send several images for one request: a click asks once with
// `n` for all it still needs; each image is saved with its place in the click and recorded.
TEST_P(GptImageBatches, AskOnceWithNForTheRestOfTheClick) {
    const BatchCase& c = GetParam();
    if (c.sent < 0) {
        fakes.openai.answer_inline_images();
    } else {
        fakes.openai.set_image_reply({200, inline_images(c.sent)});
    }
    EngineOptions options;
    options.settings = fakes.settings();
    options.settings.set("OPENAI_IMAGE_MODEL", "gpt-image-1");
    options.output_dir = dir.filePath("images").toStdString();
    std::filesystem::create_directories(options.output_dir);
    ImageGenerator engine(options);
    engine.api_config().initialize_apis();

    GenerationRequest request;
    request.prompt = "a lighthouse at dusk";
    request.service = DalleSource::kId;
    request.options.count = c.count;
    std::vector<int> reported;
    const auto images = generate_and_record(engine, request, &recorder,
                                            [&](const RecordedImage&, int i) { reported.push_back(i); });

    std::vector<int> asked;
    for (const auto& sent : fakes.openai.requests_to("/v1/images/generations")) {
        asked.push_back(nlohmann::json::parse(sent.body).value("n", 0));
    }
    EXPECT_EQ(asked, c.asked);
    std::vector<int> widths, expected_places;
    std::set<std::filesystem::path> paths;
    for (std::size_t i = 0; i < images.size(); ++i) {
        widths.push_back(images[i].saved.image.width());
        expected_places.push_back(static_cast<int>(i));
        paths.insert(images[i].saved.path);
        const std::optional<ImageStory> parameters = read_parameters(images[i].saved.path);
        ASSERT_TRUE(parameters);
        EXPECT_EQ(parameters->batch, c.count > 1 ? std::to_string(i + 1) + "/" + std::to_string(c.count) : "");
        EXPECT_FALSE(parameters->seed);  // the service takes none
    }
    EXPECT_EQ(widths, c.widths);
    EXPECT_EQ(reported, expected_places);
    EXPECT_EQ(paths.size(), images.size());  // each its own file
    recorder.wait_idle();
    GalleryDatabase db;
    db.open(database);
    EXPECT_EQ(db.page({}, std::nullopt, 100).size(), images.size());
}

INSTANTIATE_TEST_SUITE_P(Replies, GptImageBatches, ::testing::ValuesIn(kBatches),
                         [](const auto& info) { return std::string(info.param.name); });
