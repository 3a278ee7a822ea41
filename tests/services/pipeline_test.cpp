#include "services/engine_error.h"
#include "imageio/image.h"
#include "imageio/image_metadata.h"
#include "services/image_generator.h"

#include "support/core/fake_pollinations.h"
#include "support/core/log_capture.h"
#include "support/core/service_fakes.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <thread>

using namespace zorblax;
using namespace std::chrono_literals;

namespace {

// 2025-03-14 09:30:05 local time.
std::chrono::system_clock::time_point fixed_instant() {
    // The expected file names hold 20250314_093005 as local time, so the instant is built with
    // mktime, which reads the fields in the machine's own zone; a UTC value would shift the names
    // on most machines. tm_year counts from 1900 and tm_mon from 0, so 2 is March.
    std::tm local{};
    local.tm_year = 2025 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 14;
    local.tm_hour = 9;
    local.tm_min = 30;
    local.tm_sec = 5;
    // With -1, mktime itself works out whether summer time is in force. A fixed 0 would put the
    // stamp an hour off in zones that have already changed their clocks by 14 March.
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

/** Records the range of every draw and answers with a fixed value. */
class RecordingRandom : public RandomSource {
public:
    // Ignores lo and hi when answering: the range is only noted, so a test can check separately
    // what was asked for and what was done with the answer.
    int uniform_int(int lo, int hi) override {
        ranges.emplace_back(lo, hi);
        return value;
    }
    // One (lo, hi) pair per draw, in call order. Nothing locks it, so two engines running on
    // different threads need a recorder each.
    std::vector<std::pair<int, int>> ranges;
    // Lies inside the 1 to 10000 the engine asks for, and shows up in the address as seed=4242.
    int value = 4242;
};

class PipelineTest : public ::testing::Test {
protected:
    std::unique_ptr<ImageGenerator> make_engine(std::string pollinations_url, std::chrono::milliseconds timeout = 1s) {
        EngineOptions options;
        options.settings = ServiceSettings{};
        options.settings.set("POLLINATIONS_BASE_URL", std::move(pollinations_url));
        options.settings.pollinations_timeout = timeout;
        options.settings.download_timeout = timeout;
        test::without_service_waits(options.settings);
        options.random = random;
        options.clock = std::make_shared<FixedClock>(fixed_instant());
        options.output_dir = dir.path().toStdString();
        return std::make_unique<ImageGenerator>(options);
    }

    // Hidden files are listed too, so a leftover under a dot name would also break the exact
    // comparisons. QDir sorts by name by default, which fixes the order the expected lists must
    // have.
    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden); }

    // QTemporaryDir deletes the folder with its contents when it is destroyed; being declared
    // first, it goes last of the members.
    QTemporaryDir dir;
    // make_engine() hands over whichever recorder is here at that moment. Replacing the pointer
    // later leaves engines already built with their old one.
    std::shared_ptr<RecordingRandom> random = std::make_shared<RecordingRandom>();
    test::FakePollinations fake;
    test::LogCapture log;
};

// Leaves the status at FakeReply's default; reply() further down is the one that sets it. The type
// may be something other than an image, which some tests use to end a run after the check.
test::FakeReply image_reply(std::string body, std::string type = "image/jpeg") {
    test::FakeReply reply;
    reply.body = std::move(body);
    reply.content_type = std::move(type);
    return reply;
}

}  // namespace

TEST_F(PipelineTest, SavesPngUnderTheTimeStampedNameAndLogsIt) {
    // The service sends a JPEG although a PNG is asked for, so the saved file has to be encoded
    // anew.
    fake.set_reply(image_reply(test::jpeg_bytes(8, 6)));
    auto engine = make_engine(fake.base_url());
    const auto image = engine->generate_complete_image("a red fox", "custom", "pollinations", "png");
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->size(), QSize(8, 6));
    const QString path = dir.filePath("image-generator-custom@20250314_093005.png");
    // QImageReader looks at the bytes as well as the extension: a JPEG merely stored under a .png
    // name would be reported as "jpeg".
    EXPECT_EQ(QImageReader(path).format(), "png");
    EXPECT_EQ(files(), QStringList{"image-generator-custom@20250314_093005.png"});
    // Compared as a whole, so an extra, missing or reordered line fails. The empty string at the
    // end is a line too: the engine closes a saved image with a blank one.
    const std::vector<std::string> expected{"FINAL PROMPT: a red fox", "SERVICE: POLLINATIONS",
                                            "SAVED AS: image-generator-custom@20250314_093005.png", ""};
    EXPECT_EQ(log.lines(), expected);
}

TEST_F(PipelineTest, JpgIsRealQuality95JpegWithoutAlpha) {
    fake.set_reply(image_reply(test::png_bytes(6, 6, true), "image/png"));
    auto engine = make_engine(fake.base_url());
    // Service and format are given in capitals to show that both are accepted in any case, while
    // the extension on disk still comes out as ".jpg".
    const auto image = engine->generate_complete_image("glass", "zorblax", "POLLINATIONS", "JPG");
    ASSERT_TRUE(image.has_value());
    // A JPEG file cannot hold alpha, so reading the file back says nothing about the picture
    // handed to the caller. This line checks that the returned image was flattened too.
    EXPECT_FALSE(image->hasAlphaChannel());
    const QString path = dir.filePath("image-generator-zorblax@20250314_093005.jpg");
    QImageReader reader(path);
    EXPECT_EQ(reader.format(), "jpeg");
    EXPECT_FALSE(reader.read().hasAlphaChannel());
    EXPECT_TRUE(log.contains("SERVICE: POLLINATIONS"));
}

TEST_F(PipelineTest, SecondImageInTheSameSecondGetsItsOwnName) {
    fake.set_reply(image_reply(test::jpeg_bytes()));
    auto engine = make_engine(fake.base_url());
    engine->generate_complete_image("one", "custom", "pollinations", "png");
    fake.set_reply(image_reply(test::jpeg_bytes()));
    engine->generate_complete_image("two", "custom", "pollinations", "png");
    // "-2.png" sorts before ".png" because '-' comes before '.' in ASCII, so the second image
    // stands first in the list.
    EXPECT_EQ(files(), (QStringList{"image-generator-custom@20250314_093005-2.png",
                                    "image-generator-custom@20250314_093005.png"}));
    EXPECT_TRUE(log.contains("SAVED AS: image-generator-custom@20250314_093005-2.png"));
}

// Another copy of the app takes the next name while this one encodes: the image gets the
// number after it, never a number on top of the taken one ("...-2-2.png").
TEST_F(PipelineTest, NameTakenMeanwhileGivesTheNextNumber) {
    fake.set_reply(image_reply(test::jpeg_bytes()));
    auto engine = make_engine(fake.base_url());
    engine->generate_complete_image("one", "custom", "pollinations", "png");
    // Installed after the first image, so only the second one meets it. The writer runs once the
    // engine is at work on that image and creates the -2 file itself; the engine then has to end
    // at -3. Should it be called again for the new name, it reopens the same -2 file and adds no
    // other. It leaves the encoded bytes alone, so the saved image carries no parameters.
    engine->saver().set_metadata_writer([this](std::string&, const SavedImage&, const GenerationRequest&) {
        QFile other(dir.filePath("image-generator-custom@20250314_093005-2.png"));
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    });
    fake.set_reply(image_reply(test::jpeg_bytes()));
    engine->generate_complete_image("two", "custom", "pollinations", "png");
    EXPECT_EQ(files(), (QStringList{"image-generator-custom@20250314_093005-2.png",
                                    "image-generator-custom@20250314_093005-3.png",
                                    "image-generator-custom@20250314_093005.png"}));
}

// Two copies of the app in one folder, both finishing in the same second: every image
// keeps its own file.
TEST_F(PipelineTest, TwoEnginesInOneFolderNeverOverwriteEachOther) {
    // Both engines share one folder and one frozen second, so all 16 images compete for the same
    // base name.
    fake.set_reply(image_reply(test::jpeg_bytes(32, 24)));
    constexpr int kEach = 8;
    // One list per thread, so the two threads write without a lock.
    std::vector<std::string> saved[2];
    std::unique_ptr<ImageGenerator> engines[2];
    for (auto& engine : engines) {
        random = std::make_shared<RecordingRandom>();  // each copy draws on its own
        engine = make_engine(fake.base_url());
    }
    std::vector<std::thread> copies;
    for (int copy = 0; copy < 2; ++copy) {
        copies.emplace_back([&, copy] {
            auto& engine = engines[copy];
            for (int i = 0; i < kEach; ++i) {
                if (engine->generate_complete_image("a fox", "custom", "pollinations", "png")) saved[copy].push_back("ok");
            }
        });
    }
    // Both lists and the folder are read only after the joins; before them the threads may still
    // be writing.
    for (auto& copy : copies) copy.join();
    EXPECT_EQ(saved[0].size() + saved[1].size(), 2u * kEach);
    // A single overwrite would leave 15 files or fewer although 16 calls reported success, which
    // is why successes and files are counted separately.
    EXPECT_EQ(files().size(), 2 * kEach) << files().join(", ").toStdString();
}

TEST_F(PipelineTest, RequestCarriesQueryInOrderAndADrawnSeed) {
    fake.set_reply(image_reply(test::jpeg_bytes()));
    auto engine = make_engine(fake.base_url());
    engine->generate_complete_image("cat", "custom", "pollinations", "png");
    ASSERT_FALSE(fake.requests().empty());
    // The whole target is compared, which pins the order of the parameters as well as their
    // values. The first request is the check.
    EXPECT_EQ(fake.requests().front().target, "/prompt/cat?model=flux&width=1024&height=1024&seed=4242");
    // One draw serves the whole image, although a check and a download are sent: two draws could
    // make the download fetch another picture than the one checked.
    ASSERT_EQ(random->ranges.size(), 1u);
    EXPECT_EQ(random->ranges[0], std::make_pair(1, 10000));
}

TEST_F(PipelineTest, SeedsStayWithinOneToTenThousand) {
    fake.set_reply(image_reply("", "text/html"));
    EngineOptions options;
    test::without_service_waits(options.settings);
    options.settings.set("POLLINATIONS_BASE_URL", fake.base_url());
    options.output_dir = dir.path().toStdString();
    ImageGenerator real_random(options);
    const std::regex seed_pattern(R"(seed=(\d+)$)");
    for (int i = 0; i < 20; ++i) real_random.generate_image_with_pollinations("x");
    for (const auto& request : fake.requests()) {
        std::smatch match;
        ASSERT_TRUE(std::regex_search(request.target, match, seed_pattern)) << request.target;
        const int seed = std::stoi(match[1]);
        EXPECT_GE(seed, 1);
        EXPECT_LE(seed, 10000);
    }
}

TEST_F(PipelineTest, PromptBytesArePercentEncodedSlashIncluded) {
    fake.set_reply(image_reply("", "text/plain"));
    auto engine = make_engine(fake.base_url());
    // The two bytes C3 A9 are one UTF-8 letter and must come out as %C3%A9. Left bare, '/' would
    // split the path, '?' would start the query and '#' a fragment, so the service would see a
    // shortened prompt.
    engine->generate_image_with_pollinations("a cat / a dog & ? # \xC3\xA9");
    // The first bare '?' starts the query, since the one in the prompt travels as %3F. Cutting
    // there leaves the path alone.
    EXPECT_EQ(fake.requests().front().target.substr(0, fake.requests().front().target.find('?')),
              "/prompt/a%20cat%20%2F%20a%20dog%20%26%20%3F%20%23%20%C3%A9");
}

TEST_F(PipelineTest, DotPromptsAreSentAsTyped) {
    fake.set_reply(image_reply(test::jpeg_bytes()));
    auto engine = make_engine(fake.base_url());
    // As path segments, "." and ".." have a meaning of their own: a client that normalises
    // addresses turns "/prompt/.." into "/", and the prompt would be lost.
    for (const std::string prompt : {".", ".."}) {
        EXPECT_TRUE(engine->generate_complete_image(prompt, "custom", "pollinations", "png").has_value()) << prompt;
        // The last request of the run is the download, so the dots are checked on the request that
        // brings the image.
        const auto sent = fake.requests().back();
        EXPECT_EQ(sent.path, "/prompt/" + prompt);
    }
}

TEST_F(PipelineTest, UnknownServiceReturnsNothingAndWritesNothing) {
    auto engine = make_engine(fake.base_url());
    EXPECT_FALSE(engine->generate_complete_image("p", "custom", "other", "png").has_value());
    // The SERVICE line shows the name in capitals, the complaint shows it as it was typed. An
    // unknown name gives an empty result, not an exception.
    const std::vector<std::string> expected{"FINAL PROMPT: p", "SERVICE: OTHER", "Unknown service: other"};
    EXPECT_EQ(log.lines(), expected);
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(PipelineTest, NonImageReplyIsLoggedAndGivesNoImage) {
    struct Case {
        const char* content_type;
        const char* line;
    };
    // The first case shows that the type is logged with its parameters. The second shows that the
    // match is case-sensitive: "Image/PNG" does not count as an image.
    for (const Case& c : {Case{"text/html; charset=utf-8", "Unexpected response type: text/html; charset=utf-8"},
                          Case{"Image/PNG", "Unexpected response type: Image/PNG"}}) {
        // Without this, the line logged for the first case would still be there while the second
        // is checked.
        log.clear();
        // Requests add up over both cases, so the test compares growth: exactly one more means the
        // check was sent and no download.
        const auto before = fake.requests().size();
        fake.set_reply(image_reply("<html></html>", c.content_type));
        auto engine = make_engine(fake.base_url());
        EXPECT_FALSE(engine->generate_complete_image("p", "custom", "pollinations", "png").has_value());
        EXPECT_TRUE(log.contains(c.line)) << log.text();
        EXPECT_EQ(fake.requests().size(), before + 1) << "no download follows";
    }
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(PipelineTest, ReplyWithoutContentTypeIsLoggedAsNone) {
    // Calls the check directly with a reply that has headers but no body. That it passes with
    // image/webp shows that the header alone decides; decoding comes later.
    HttpResponse response;
    response.headers = {{"content-type", "image/webp"}};
    EXPECT_TRUE(ImageGenerator::handle_image_response(response).has_value());
    response.headers.clear();
    EXPECT_FALSE(ImageGenerator::handle_image_response(response).has_value());
    EXPECT_TRUE(log.contains("Unexpected response type: None"));
}

namespace {

// One row of the failure table: what the service answers at each step and how the failure must
// then read to the user and in the log.
struct FailureCase {
    // Becomes part of the googletest name, so it must be unique in the table and hold only
    // letters, digits or underscores.
    const char* name;
    test::FakeReply check;
    // Left empty in rows that end at the check without another try. Rows whose failure is tried
    // again repeat the check's reply here, so a later try cannot meet a different answer.
    test::FakeReply download;
    std::string message;  ///< exact, or the prefix when ends_with_detail
    // True where the message ends in a reason from the network or decoder, whose wording is not
    // pinned: then message is only a prefix, but something must follow it.
    bool ends_with_detail = false;
    std::string log_prefix;
};

test::FakeReply reply(int status, std::string type = "application/json", std::string body = "{}",
                      std::chrono::milliseconds delay = 0ms, bool cut = false) {
    // Filled by position, so the order must match FakeReply's fields: status, type, body, delay,
    // cut. trickle is not among them and keeps its default.
    return {status, std::move(type), std::move(body), delay, cut};
}

// Works on its own copy and returns it, so it can wrap a reply() inside the table.
test::FakeReply trickling(test::FakeReply r) {
    r.trickle = 50ms;
    return r;
}

// Has to be defined above kFailures: globals of one file are initialised from top to bottom, and
// the table copies this string. Placed below, it would be copied before it exists.
const std::string kTimeout =
    "Pollinations Timeout: The service took too long to respond. This is often temporary\u2014please try "
    "pressing 'Generate Image' again.";
// Differs from kTimeout so that the rows can tell which of the two requests ran out of time.
const std::string kDownloadTimeout =
    "Image Download Timeout: Failed to download the generated image. This is often a temporary issue\u2014please "
    "try pressing 'Generate Image' again.";

// Rows either fail at the check or pass it with status 200 and an image type, then fail at the
// download. The check's body "x" is no picture, yet it passes, because only status and type count
// there. DownloadCutShort breaks the connection in mid-transfer, whereas DownloadIsATruncatedJpeg
// delivers half a file completely, so only the decoder can notice.
const FailureCase kFailures[] = {
    // A service that keeps failing so: every try gets the same answer.
    {"RateLimit", reply(429), reply(429), "Pollinations Rate Limit: Too many requests. Please wait a moment and try again.",
     false, "Pollinations Rate Limit"},
    {"ServerError", reply(503), reply(503), "Pollinations Server Error: The service is experiencing issues. Please try again later.",
     false, "Pollinations Server Error"},
    {"Status500", reply(500), reply(500), "Pollinations Server Error: The service is experiencing issues. Please try again later.",
     false, "Pollinations Server Error"},
    {"NotFound", reply(404), {}, "Pollinations HTTP Error: 404 - Not Found", false, "Pollinations HTTP Error: 404"},
    {"PaymentRequired", reply(402), {}, "Pollinations HTTP Error: 402 - Payment Required", false, "Pollinations HTTP"},
    {"SlowCheck", reply(200, "image/jpeg", "x", 2500ms), reply(200, "image/jpeg", "x", 2500ms), kTimeout, false, "Pollinations Timeout"},
    {"DownloadNotFound", reply(200, "image/jpeg", "x"), reply(404, "text/plain", "gone"), "Error downloading image: ",
     true, "Error downloading: "},
    {"DownloadIsWebPage", reply(200, "image/jpeg", "x"), reply(200, "text/html", "<html>hi</html>"),
     "Error downloading image: ", true, "Error downloading: "},
    {"DownloadCutShort", reply(200, "image/jpeg", "x"), reply(200, "image/jpeg", test::jpeg_bytes(64, 64), 0ms, true),
     "Error downloading image: ", true, "Error downloading: "},
    {"SlowDownload", reply(200, "image/jpeg", "x"), reply(200, "image/jpeg", "x", 2500ms), kDownloadTimeout, false,
     "Image Download Timeout"},
    // A few bytes a second never leave the time-out's silence, yet it is no transfer.
    {"TricklingDownload", reply(200, "image/jpeg", "x"), trickling(reply(200, "image/jpeg", std::string(60, 'x'))),
     kDownloadTimeout, false, "Image Download Timeout"},
    {"PromptTooLongForTheAddress", reply(414, "text/html", "<html>414</html>"), {},
     "Pollinations Error: The prompt is too long for Pollinations. Please shorten it and try again.", false,
     "Pollinations Error: The prompt is too long"},
    // The whole file arrives, but the JPEG in it ends early: no half-grey image is saved.
    {"DownloadIsATruncatedJpeg", reply(200, "image/jpeg", "x"),
     reply(200, "image/jpeg", test::jpeg_bytes(64, 64).substr(0, test::jpeg_bytes(64, 64).size() / 2)),
     "Error downloading image: ", true, "Error downloading: "},
};

// Adds the parameter through WithParamInterface, since PipelineTest already derives from
// ::testing::Test and TestWithParam would bring in a second copy of it.
class PipelineFailure : public PipelineTest, public ::testing::WithParamInterface<FailureCase> {};

}  // namespace

TEST_P(PipelineFailure, RaisesItsMessageLogsItAndWritesNoFile) {
    const auto& c = GetParam();
    fake.set_replies(c.check, c.download);
    // A tenth of a second: the slow replies above hold their answer far longer.
    auto engine = make_engine(fake.base_url(), 100ms);
    try {
        engine->generate_complete_image("prompt", "custom", "pollinations", "png");
        FAIL() << "expected an engine error";
    } catch (const EngineError& e) {
        if (c.ends_with_detail) {
            EXPECT_TRUE(std::string(e.what()).starts_with(c.message)) << e.what();
            EXPECT_GT(std::string(e.what()).size(), c.message.size());
        } else {
            EXPECT_EQ(e.what(), c.message);
        }
    }
    const auto lines = log.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.starts_with(c.log_prefix); }))
        << log.text();
    EXPECT_TRUE(files().isEmpty()) << files().join(",").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, PipelineFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PipelineTest, RefusedConnectionIsAPollinationsError) {
    // Nobody listens on this port, so the connection is refused without waiting for the time-out.
    // The fixture's fake takes no part.
    auto engine = make_engine("http://127.0.0.1:" + std::to_string(test::closed_port()));
    try {
        engine->generate_complete_image("p", "custom", "pollinations", "png");
        FAIL() << "expected an engine error";
    } catch (const EngineError& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("Pollinations error: ")) << e.what();
    }
    // The log words the failure differently from the exception, so both texts are checked.
    EXPECT_TRUE(log.text().find("Error generating image with Pollinations: ") != std::string::npos);
}

TEST_F(PipelineTest, UnwritableFolderFailsAsADownloadErrorWithoutAFile) {
    fake.set_reply(image_reply(test::jpeg_bytes()));
    EngineOptions options;
    test::without_service_waits(options.settings);
    options.settings.set("POLLINATIONS_BASE_URL", fake.base_url());
    options.output_dir = dir.filePath("missing/deeper").toStdString();
    ImageGenerator engine(options);
    try {
        engine.generate_complete_image("p", "custom", "pollinations", "png");
        FAIL() << "expected an engine error";
    } catch (const EngineError& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("Error downloading image: ")) << e.what();
    }
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(PipelineTest, VeryLongAndUnusualPromptsEndInADefinedResult) {
    fake.set_reply(image_reply(test::jpeg_bytes()));
    auto engine = make_engine(fake.base_url());
    // Mixes a four-byte emoji, right-to-left letters, two control characters and a tab. The spaces
    // also end the hex escapes: a hex digit directly after \x7F would be read as part of it.
    const std::string emoji_rtl_control = "\xF0\x9F\x98\x80 \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \x01\x7F tab\there";
    EXPECT_TRUE(engine->generate_complete_image(emoji_rtl_control, "custom", "pollinations", "png").has_value());
    // There is no FAIL() here because both outcomes are accepted: an image, or an EngineError that
    // names Pollinations. Another exception type would still fail the test.
    try {
        engine->generate_complete_image(std::string(100000, 'w'), "custom", "pollinations", "png");
    } catch (const EngineError& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("Pollinations")) << e.what();
    }
}

// The parameter is the file format, so the same checks run on a PNG and on a JPEG.
class PipelineParameters : public PipelineTest, public ::testing::WithParamInterface<const char*> {};

// Every saved file carries the prompt as sent, the service, seed, size and the picks.
TEST_P(PipelineParameters, SavedFileCarriesWhatMadeIt) {
    fake.set_reply(image_reply(test::jpeg_bytes(8, 6)));
    auto engine = make_engine(fake.base_url());
    GenerationRequest request;
    request.prompt = "a fox, in snow: \"quiet\"";
    request.file_format = GetParam();
    request.image_type = "zorblax";
    request.picks = {"Natural Sciences - Physics", "Impressionism", "Random", true};
    const SavedImage saved = engine->generate_complete_image(request);

    const auto read = read_parameters(saved.path);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->prompt, request.prompt);
    EXPECT_EQ(read->service, "pollinations");
    EXPECT_EQ(read->model, saved.model);
    EXPECT_EQ(read->seed, saved.seed);
    EXPECT_EQ(read->size_text(), "8x6");
    EXPECT_EQ(read->domain, "Natural Sciences - Physics");
    EXPECT_EQ(read->style, "Impressionism");
    EXPECT_EQ(read->prompt_type, "Random");
    EXPECT_TRUE(read->zorblax_run);
    EXPECT_EQ(read->generator, generator_name());
}

INSTANTIATE_TEST_SUITE_P(Formats, PipelineParameters, ::testing::Values("png", "jpg"));

namespace {

/** A picture with detail, encoded as another program would: PNG at the highest
 *  compression with a text chunk of its own, or JPEG at quality 60. */
std::string service_file(const char* format, int quality) {
    QImage picture(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, qRgb(x * 4, y * 5, (x * y) % 256));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    if (std::string_view(format) == "png") writer.setText(QStringLiteral("Software"), QStringLiteral("the service"));
    writer.write(picture);
    return bytes.toStdString();
}

QImage decoded(const std::string& bytes) { return decode_image(bytes).convertToFormat(QImage::Format_RGB32); }

std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct KeptCase {
    const char* name;
    const char* sent;    ///< the service's format
    int quality;         ///< the service's encoder setting
    const char* saved;   ///< the format asked for
    bool kept;           ///< the service's file is kept, not encoded again
};

const KeptCase kKeptCases[] = {
    {"PngSavedAsPng", "png", 0, "png", true},
    {"JpegSavedAsJpg", "jpeg", 60, "jpg", true},
    {"PngSavedAsJpg", "png", 0, "jpg", false},
    {"JpegSavedAsPng", "jpeg", 60, "png", false},
};

class PipelineKeepsTheServicesFile : public PipelineTest, public ::testing::WithParamInterface<KeptCase> {};

}  // namespace

// A file the service sent in the format being saved is kept byte for byte (its pixels
// are exactly the service's), with the metadata added; another format is encoded anew.
TEST_P(PipelineKeepsTheServicesFile, OnlyWhenItIsTheFormatSaved) {
    const KeptCase& c = GetParam();
    const std::string sent = service_file(c.sent, c.quality);
    fake.set_reply(image_reply(sent, std::string("image/") + c.sent));
    auto engine = make_engine(fake.base_url());
    GenerationRequest request;
    request.prompt = "a kept picture";
    request.file_format = c.saved;
    const SavedImage saved = engine->generate_complete_image(request);

    const std::string written = file_bytes(saved.path);
    EXPECT_EQ(encoded_format(written), image_format_for(c.saved));
    const auto read = read_parameters(saved.path);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->prompt, "a kept picture");
    EXPECT_EQ(read->size_text(), "64x48");
    if (c.kept) {
        // Past the PNG header chunk (where the text goes in), or the JPEG's coded
        // data after its metadata segments: the service's bytes as they came.
        const std::string tail = std::string_view(c.sent) == "png" ? sent.substr(33) : sent.substr(sent.size() / 2);
        EXPECT_NE(written.find(tail), std::string::npos);
        EXPECT_EQ(decoded(written), decoded(sent));
    } else {
        EXPECT_EQ(written.find(sent.substr(sent.size() / 2)), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PipelineKeepsTheServicesFile, ::testing::ValuesIn(kKeptCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A kept PNG that carries another program's "parameters" text, even one compressed to
// a fraction of its size, gets this image's text in its place.
TEST_F(PipelineTest, AKeptPngCarriesOnlyItsOwnParameters) {
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setText(QStringLiteral("parameters"), QString(200000, QLatin1Char('z')));
    writer.write(picture);
    fake.set_reply(image_reply(bytes.toStdString(), "image/png"));
    auto engine = make_engine(fake.base_url());
    GenerationRequest request;
    request.prompt = "our own words";
    request.file_format = "png";
    const SavedImage saved = engine->generate_complete_image(request);

    const std::string written = file_bytes(saved.path);
    const std::string keyword("parameters\0", 11);
    const std::size_t first = written.find(keyword);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(written.find(keyword, first + 1), std::string::npos) << "the other program's text is still there";
    const auto read = read_parameters(saved.path);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->prompt, "our own words");
}

// An optional key lifts the anonymous limits: it goes in the Authorization header,
// never in the address, and the one keyed request brings the image, so no second
// anonymous request is made for it.
TEST_F(PipelineTest, APollinationsKeyTravelsAsABearerHeaderInOneRequest) {
    fake.set_reply(image_reply(test::jpeg_bytes(8, 6)));
    EngineOptions options;
    options.settings = ServiceSettings::from_values({{"POLLINATIONS_API_KEY", "sk_test_secret"}});
    options.settings.set("POLLINATIONS_BASE_URL", fake.base_url());
    options.settings.pollinations_timeout = 1s;
    options.random = random;
    options.clock = std::make_shared<FixedClock>(fixed_instant());
    options.output_dir = dir.path().toStdString();
    ImageGenerator engine(options);
    const auto image = engine.generate_complete_image("a red fox", "custom", "pollinations", "png");
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->size(), QSize(8, 6));
    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests.front();
    EXPECT_EQ(request.headers.find("Authorization")->second, "Bearer sk_test_secret");
    EXPECT_EQ(request.target.find("sk_test_secret"), std::string::npos);
    EXPECT_EQ(log.text().find("sk_test_secret"), std::string::npos);

    // A plain-http address on another computer never gets the key: nothing is sent.
    options.settings.set("POLLINATIONS_BASE_URL", "http://192.0.2.1");
    ImageGenerator remote(options);
    EXPECT_THROW(remote.generate_complete_image("a red fox", "custom", "pollinations", "png"), EngineError);
    EXPECT_EQ(fake.requests().size(), 1u);
}
