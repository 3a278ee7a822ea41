/*
 * Runs the generator's huggingface path against a fake inference server and checks what callers
 * and users would see. A test typically loads a reply into the fake, points an engine at it with
 * make_engine, then inspects the exception text, the captured log, the recorded requests and the
 * files in a temporary directory. Two entry points are used: generate_image_with_huggingface makes
 * one attempt and logs failures only, while generate_complete_image also logs the prompt and
 * service, tries again after some failures and saves the image. Two parameterised suites run a
 * table of failing replies and a table of pixel formats.
 */
#include "services/engine_error.h"
#include "services/image_generator.h"

#include "support/core/fake_hf_inference.h"
#include "support/core/log_capture.h"
#include "support/core/service_fakes.h"

#include <QBuffer>
#include <QDir>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>
#include <nlohmann/json.hpp>

using namespace zorblax;
using namespace std::chrono_literals;
using test::FakeHfInference;
using test::HfReply;

namespace {

// The reply tests search the log and the error message for this text, so it must be distinctive
// enough not to turn up there by chance.
constexpr const char* kToken = "hf_SecretInferenceToken0123456789";

// Expected when a JSON error speaks of a quota or rate limit, whatever the status: the table has
// one case with 200 and one with 402. These texts are compared whole, so bullets, blank lines and
// punctuation all count.
const std::string kQuota =
    "Stable Diffusion Quota Exceeded: You've used up your free credits.\n\n"
    "Your API token is VALID, but you have no remaining quota.\n\n"
    "Options:\n"
    "  \u2022 Wait for monthly quota reset\n"
    "  \u2022 Upgrade your plan at: https://huggingface.co/pricing\n"
    "  \u2022 Check usage at: https://huggingface.co/settings/billing";
const std::string kLoading =
    "Stable Diffusion Model Loading: The model is currently loading.\n\nPlease wait 20-30 seconds and try again.";
// Expected for a 503 whose body is not usable JSON. A JSON 503 that says the model is loading
// gives kLoading instead.
const std::string kUnavailable =
    "Stable Diffusion Service Unavailable: The model is loading or service is down.\n\n"
    "Please wait 20-30 seconds and try again.";
// Expected for a plain-text 401; a 401 with a JSON error passes on the service's own words.
const std::string kAuthentication =
    "Stable Diffusion Authentication Error: Your API token is invalid or has expired.\n\n"
    "Please check your token at: https://huggingface.co/settings/tokens";
// Expected for a 429 without a JSON error, where only the status tells what went wrong.
const std::string kRateLimit =
    "Stable Diffusion Rate Limit: You've exceeded your quota or rate limit.\n\n"
    "Your API token is VALID, but quota is exhausted.\n\n"
    "Check your usage at: https://huggingface.co/settings/billing";
const std::string kTimeout =
    "Stable Diffusion Timeout: The model is busy or the network connection timed out. This is often "
    "temporary\u2014please try pressing 'Generate Image' again.";

// The type goes in as received, parameters included: "text/html; charset=utf-8" is quoted in full,
// and a reply with no content type gives two quotes with nothing between them.
std::string unexpected_type(const std::string& type) {
    return "Stable Diffusion Error: Unexpected response type '" + type +
           "'.\n\nExpected image data but received something else.";
}

// The bytes come back in a std::string that may hold zero bytes, so callers must go by its size
// and not treat it as a C string.
std::string encode_png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// Colours stay within 0 to 255 at this size: the last pixel (15, 11) is red 225, green 220, alpha
// 210. No pixel is fully opaque, so converting to a format without alpha really drops something. A
// larger image would need smaller factors.
QImage gradient(QImage::Format format) {
    QImage image(16, 12, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) image.setPixelColor(x, y, QColor(x * 15, y * 20, 90, 60 + x * 10));
    return image.convertToFormat(format);
}

/** A tiny PNG whose header claims 50,000 x 50,000 pixels. */
std::string png_bomb() {
    // A PNG starts with an 8-byte signature, then the header chunk: length at 8, type at 12, width
    // at 16, height at 20 and CRC at 29. The offsets below rely on that fixed layout.
    std::string bytes = encode_png(gradient(QImage::Format_Grayscale8));
    // Writes the value with its high byte first, as PNG stores numbers: 50000 is 0xC350, so the
    // four bytes are 00 00 C3 50.
    const auto put = [&](std::size_t at, quint32 v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
    };
    put(16, 50000);
    put(20, 50000);
    quint32 crc = 0xFFFFFFFFu;  // the header chunk's CRC covers its type and data
    // Covers 17 bytes, 12 to 28: the 4-byte type and 13 bytes of data. Without a matching CRC a
    // decoder could reject the header as damaged, and the size limit would not be what the test
    // reaches.
    for (std::size_t i = 12; i < 29; ++i) {
        crc ^= static_cast<unsigned char>(bytes[i]);
        // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the
        // polynomial is applied just when the bit shifted out is 1.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    put(29, ~crc);
    return bytes;
}

// The text is valid JSON at any depth: a depth of 2 gives {"a":{"a":1}}. It is built in a loop, so
// the depth puts no load on the stack here.
std::string nested_json(int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "{\"a\":";
    text += "1";
    text.append(static_cast<std::size_t>(depth), '}');
    return text;
}

// Goes through json() because that takes a status and a type; the body need not be JSON. Note that
// the type and the body change places.
HfReply with_status(int status, std::string type, std::string body) {
    return FakeHfInference::json(status, std::move(body), std::move(type));
}

class HuggingFaceTest : public ::testing::Test {
protected:
    // The options are a local that ends with this call, so all settings must be in place before
    // the engine is constructed. The token is set afterwards through api_config, and an empty one
    // stands for a missing token. The short default time-out keeps a silent server from holding up
    // the run.
    std::unique_ptr<ImageGenerator> make_engine(const std::string& base_url, std::string token = kToken,
                                                std::string model = FakeHfInference::kDefaultModel,
                                                std::chrono::milliseconds timeout = 1s) {
        EngineOptions options;
        options.settings = ServiceSettings{};
        options.settings.set("HF_INFERENCE_ENDPOINT", base_url);
        options.settings.set("HF_IMAGE_MODEL", std::move(model));
        options.settings.huggingface_timeout = timeout;
        // Cases that are tried up to five times would otherwise sit through the pauses between
        // tries. The log then reads "Waiting 0 s", which the reply test looks for.
        test::without_service_waits(options.settings);
        options.output_dir = dir.path().toStdString();
        auto engine = std::make_unique<ImageGenerator>(options);
        engine->api_config().set_hf_token(std::move(token));
        return engine;
    }

    // Hidden files are listed too, so a leftover whose name starts with a dot also counts as
    // something saved.
    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden); }

    // GoogleTest builds a new fixture for each test, so directory, fake and log start empty. The
    // directory is deleted with the fixture, after the engine local to the test body is gone.
    QTemporaryDir dir;
    FakeHfInference fake;
    test::LogCapture log;
};

}  // namespace

TEST_F(HuggingFaceTest, MissingTokenRaisesTheGuardWithoutARequest) {
    auto engine = make_engine(fake.base_url(), "");
    try {
        engine->generate_image_with_huggingface("a cat");
        FAIL() << "expected an engine error";
    } catch (const EngineError& e) {
        EXPECT_STREQ(e.what(), "Stable Diffusion Error: HUGGINGFACE_API_TOKEN is missing in the .env file.");
    }
    // The guard has to act before any network traffic; an error raised after a request would pass
    // the message check but fail here.
    EXPECT_TRUE(fake.requests().empty());
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(HuggingFaceTest, PostsThePromptUnchangedWithTheTokenOnlyInTheHeader) {
    fake.set_reply(FakeHfInference::image(encode_png(gradient(QImage::Format_RGB32))));
    auto engine = make_engine(fake.base_url());
    // Outer spaces, quotes, a two-byte UTF-8 letter and URL characters would each show up
    // trimming, bad escaping or re-encoding.
    const std::string prompt = "  a \"quoted\" fox \xC3\xA9 / & ?  ";
    const QImage image = engine->generate_image_with_huggingface(prompt);
    EXPECT_EQ(image.size(), QSize(16, 12));

    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests.front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/models/stabilityai/stable-diffusion-xl-base-1.0");
    EXPECT_EQ(request.headers.find("Authorization")->second, std::string("Bearer ") + kToken);
    EXPECT_EQ(request.headers.find("Content-Type")->second, "application/json");
    // Both sides are compared as parsed JSON, so spacing and escaping style do not matter, but an
    // additional member beside "inputs" would fail.
    EXPECT_EQ(nlohmann::json::parse(fake.bodies().at(0)), (nlohmann::json{{"inputs", prompt}}));
    EXPECT_TRUE(log.lines().empty()) << "the client logs only failures";
}

TEST_F(HuggingFaceTest, ModelSettingNamesTheInferencePath) {
    // The fixture's own fake serves the default model, so this test starts a second one for
    // another model name.
    FakeHfInference other("someone/other-model");
    other.set_reply(FakeHfInference::image(encode_png(gradient(QImage::Format_RGB32))));
    auto engine = make_engine(other.base_url(), kToken, "someone/other-model");
    EXPECT_FALSE(engine->generate_image_with_huggingface("x").isNull());
    EXPECT_EQ(other.requests().front().target, "/models/someone/other-model");
}

namespace {

// The table fills these fields by position, so a new field belongs at the end with a default, or
// each row has to change.
struct ReplyCase {
    const char* name;
    HfReply reply;
    std::string message;   ///< exact, or the start of it when `detail`
    bool detail = false;   ///< the message ends with the underlying failure's description
    bool logged = false;   ///< the failure writes a console line
    // Counts the first attempt too: 4 means one attempt and three repeats.
    int tries = 1;         ///< a busy service or a network failure is tried again
};

HfReply hanging() {
    HfReply reply;
    reply.hang = true;
    return reply;
}

HfReply cut_short() {
    HfReply reply = FakeHfInference::image(encode_png(gradient(QImage::Format_RGB32)));
    reply.cut_short = true;
    return reply;
}

// 100 MiB is 104857600 bytes, well over the 67108864 named in the expected message. The filler
// count keeps that body out of the table itself.
HfReply oversized() {
    HfReply reply = FakeHfInference::image("");
    reply.filler_bytes = std::size_t{100} * 1024 * 1024;
    return reply;
}

HfReply without_type(std::string body) {
    HfReply reply = FakeHfInference::image(std::move(body));
    reply.content_type.reset();
    return reply;
}

// The small "e" in "error" matters: the match is case-sensitive, so texts that start with "Stable
// Diffusion Error:" are not taken for this group.
const std::string kOtherFailure = "Stable Diffusion error: ";

// A readable JSON error decides before the status does; broken JSON falls back to the status with
// 503 and to the unexpected-type text with 200. The truncated PNG keeps 60 bytes, past the 33 of
// signature and header, so its size can be read but its pixels are incomplete. The rows are built
// before main, in order of definition, so the message strings they copy must stay above.
const ReplyCase kReplies[] = {
    {"JsonQuotaWithStatus200", FakeHfInference::json(200, R"({"error":"Rate limit reached"})"), kQuota, false, false},
    {"JsonQuotaWordInCharsetType",
     FakeHfInference::json(402, R"({"error":"Monthly QUOTA used"})", "application/json; charset=utf-8"), kQuota, false, false},
    {"JsonLoadingBeatsStatus503",
     FakeHfInference::json(503, R"({"error":"Model stabilityai/stable-diffusion-xl-base-1.0 is currently loading",)"
                                R"("estimated_time":20.0})"),
     kLoading, false, false, 5},
    {"Json401IsTheServiceText", FakeHfInference::json(401, R"({"error":"Invalid credentials in Authorization header"})"),
     "Stable Diffusion API Error: Invalid credentials in Authorization header", false, false},
    {"JsonEchoesTheToken", FakeHfInference::json(400, std::string(R"({"error":"Bad token )") + kToken + R"("})"),
     "Stable Diffusion API Error: Bad token ***", false, false},
    {"RetiredModel",
     FakeHfInference::json(410, R"({"error":"The requested model is deprecated and no longer supported by provider )"
                                R"(hf-inference"})"),
     "Stable Diffusion API Error: The requested model is deprecated and no longer supported by provider hf-inference",
     false, false},
    {"JsonWithoutErrorMember", FakeHfInference::json(503, R"({"estimated_time":20.0})"),
     R"(Stable Diffusion API Error: {"estimated_time":20.0})", false, false, 5},
    {"Html503", with_status(503, "text/html", "<html>busy</html>"), kUnavailable, false, true, 4},
    {"Plain401", with_status(401, "text/plain", "Unauthorized"), kAuthentication, false, true},
    {"Plain429", with_status(429, "text/plain", "slow down"), kRateLimit, false, true, 5},
    {"Plain500", with_status(500, "text/plain", "oops"), "Stable Diffusion HTTP Error 500: Internal Server Error",
     false, true, 4},
    {"InvalidJsonWith200", FakeHfInference::json(200, "{not json"), unexpected_type("application/json"), false,
     false},
    {"InvalidJsonWith503", FakeHfInference::json(503, "{not json"), kUnavailable, false, true, 4},
    {"NoContentType", without_type(encode_png(gradient(QImage::Format_RGB32))), unexpected_type(""), false, false},
    {"HtmlWith200", with_status(200, "text/html; charset=utf-8", "<html></html>"),
     unexpected_type("text/html; charset=utf-8"), false, false},
    {"NoAnswerInTime", hanging(), kTimeout, false, true, 4},
    {"ErrorMemberIsANumber", FakeHfInference::json(200, R"({"error":42})"),
     kOtherFailure + "the \"error\" member of the reply is not text but number", false, true},
    {"JsonArray", FakeHfInference::json(200, R"(["a","b"])"),
     kOtherFailure + "the JSON reply is not an object but array", false, true},
    {"JsonNestedTenThousandDeep", FakeHfInference::json(200, nested_json(10000)), unexpected_type("application/json"), false,
     false},
    {"ImageTypeButText", FakeHfInference::image("hello, not an image"), kOtherFailure, true, true},
    {"TruncatedPng",
     FakeHfInference::image(encode_png(gradient(QImage::Format_RGB32)).substr(0, 60)), kOtherFailure, true, true},
    {"DecompressionBomb", FakeHfInference::image(png_bomb()),
     kOtherFailure + "the image is too large: 50000 x 50000 pixels", false, true},
    {"TransferCutShort", cut_short(), kOtherFailure, true, true, 4},
    {"HundredMegabyteBody", oversized(), kOtherFailure + "the reply is larger than 67108864 bytes", false, true},
};

class HuggingFaceReply : public HuggingFaceTest, public ::testing::WithParamInterface<ReplyCase> {};

}  // namespace

TEST_P(HuggingFaceReply, RaisesItsMessageAndSavesNothing) {
    const auto& c = GetParam();
    fake.set_reply(c.reply);
    // A reply that never comes is given up on after a fifth of a second, on every try.
    auto engine = make_engine(fake.base_url(), kToken, FakeHfInference::kDefaultModel, c.reply.hang ? 200ms : 1s);
    std::string message;
    try {
        engine->generate_complete_image("prompt", "custom", "huggingface", "png");
        FAIL() << "expected an engine error";
    } catch (const EngineError& e) {
        message = e.what();
    }
    if (c.detail) {
        // The tail comes from the underlying failure and is not pinned down, but it must not be
        // empty.
        EXPECT_TRUE(message.starts_with(c.message)) << message;
        EXPECT_GT(message.size(), c.message.size());
    } else {
        EXPECT_EQ(message, c.message);
    }

    std::vector<std::string> expected_log{"FINAL PROMPT: prompt", "SERVICE: HUGGINGFACE"};
    // A logged failure is expected once per try with the same text. Html503 with 4 tries adds its
    // message four times, while a case that is not logged adds nothing even if it is tried five
    // times.
    for (int t = 0; c.logged && t < c.tries; ++t) {
        // For this group the log line has another opening than the exception, so the prefix is
        // swapped and the description after it must be identical in both.
        const bool other = message.starts_with(kOtherFailure);
        expected_log.push_back(other ? "Error generating image with Stable Diffusion: " +
                                           message.substr(kOtherFailure.size())
                                     : message);
    }
    // Each try writes its line; the lines between tries say when the next one goes.
    std::vector<std::string> lines = log.lines();
    // Takes out the lines between tries and counts them, leaving the rest in order for the
    // comparison below. One line is due per gap, so 5 tries give 4 and a single try gives 0.
    const auto retry_lines = std::erase_if(lines, [](const std::string& l) {
        return l.starts_with("Trying huggingface again") || l.starts_with("Waiting 0 s for huggingface");
    });
    EXPECT_EQ(retry_lines, static_cast<std::size_t>(std::max(1, c.tries) - 1));
    EXPECT_EQ(lines, expected_log);
    EXPECT_EQ(log.text().find(kToken), std::string::npos);
    EXPECT_EQ(message.find(kToken), std::string::npos);
    EXPECT_TRUE(files().isEmpty()) << files().join(",").toStdString();
}

// The case name becomes part of the test name, so it must be unique in the table and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, HuggingFaceReply, ::testing::ValuesIn(kReplies),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HuggingFaceTest, RefusedConnectionIsAStableDiffusionError) {
    auto engine = make_engine("http://127.0.0.1:" + std::to_string(test::closed_port()));
    try {
        engine->generate_image_with_huggingface("p");
        FAIL() << "expected an engine error";
    } catch (const EngineError& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with(kOtherFailure)) << e.what();
    }
    // One line in all, with no retry line beside it: called directly, this method does not repeat
    // a failed connection.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.lines()[0].starts_with("Error generating image with Stable Diffusion: "));
}

namespace {

struct ModeCase {
    const char* name;
    QImage::Format format;
};

const ModeCase kModes[] = {
    {"Palette", QImage::Format_Indexed8},
    {"Grey", QImage::Format_Grayscale8},
    {"Rgba", QImage::Format_ARGB32},
};

class HuggingFaceSavedMode : public HuggingFaceTest, public ::testing::WithParamInterface<ModeCase> {};

}  // namespace

TEST_P(HuggingFaceSavedMode, PngKeepsTheDecodedMode) {
    const QImage sent = gradient(GetParam().format);
    fake.set_reply(FakeHfInference::image(encode_png(sent)));
    auto engine = make_engine(fake.base_url());
    const auto image = engine->generate_complete_image("p", "custom", "huggingface", "png");
    ASSERT_TRUE(image.has_value());
    ASSERT_EQ(files().size(), 1);
    EXPECT_TRUE(files()[0].startsWith("image-generator-custom@") && files()[0].endsWith(".png"));
    // The expectation comes from decoding the sent bytes, not from the image before encoding,
    // because a PNG reader chooses the pixel format itself.
    const QImage decoded = QImage::fromData(QByteArray::fromStdString(encode_png(sent)));
    QImageReader saved(dir.filePath(files()[0]));
    EXPECT_EQ(saved.format(), "png");
    const QImage read_back = saved.read();
    EXPECT_EQ(read_back.format(), decoded.format());
    // The returned image and the saved file are checked apart, since a conversion made just for
    // saving could change one and not the other.
    EXPECT_EQ(image->format(), decoded.format());
    EXPECT_EQ(read_back, decoded);
    EXPECT_TRUE(log.contains("SAVED AS: " + files()[0].toStdString()));
}

INSTANTIATE_TEST_SUITE_P(Cases, HuggingFaceSavedMode, ::testing::ValuesIn(kModes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HuggingFaceTest, JpgIsAnRgbJpegAndTheReturnedImageIsTheRgbOne) {
    fake.set_reply(FakeHfInference::image(encode_png(gradient(QImage::Format_ARGB32))));
    auto engine = make_engine(fake.base_url());
    // The upper-case format name is deliberate: the file must still end in ".jpg".
    const auto image = engine->generate_complete_image("p", "zorblax", "huggingface", "JPG");
    ASSERT_TRUE(image.has_value());
    // The picture sent has alpha, which JPEG cannot hold, so the caller gets the flattened image
    // and not the one that was decoded.
    EXPECT_EQ(image->format(), QImage::Format_RGB888);
    ASSERT_EQ(files().size(), 1);
    EXPECT_TRUE(files()[0].endsWith(".jpg"));
    QImageReader saved(dir.filePath(files()[0]));
    EXPECT_EQ(saved.format(), "jpeg");
    EXPECT_FALSE(saved.read().hasAlphaChannel());
}

TEST_F(HuggingFaceTest, SecondImageInTheSameSecondDoesNotReplaceTheFirst) {
    fake.set_reply(FakeHfInference::image(encode_png(gradient(QImage::Format_RGB32))));
    // Set up by hand because make_engine takes no clock.
    EngineOptions options;
    options.settings.set("HF_INFERENCE_ENDPOINT", fake.base_url());
    test::without_service_waits(options.settings);
    // With the time standing still both images would get the same file name, so the second needs
    // the "-2" ending.
    options.clock = std::make_shared<FixedClock>(std::chrono::system_clock::now());
    options.output_dir = dir.path().toStdString();
    ImageGenerator engine(options);
    engine.api_config().set_hf_token(kToken);
    engine.generate_complete_image("one", "custom", "huggingface", "png");
    engine.generate_complete_image("two", "custom", "huggingface", "png");
    ASSERT_EQ(files().size(), 2);
    EXPECT_TRUE(files()[0].endsWith("-2.png") || files()[1].endsWith("-2.png")) << files().join(",").toStdString();
}

TEST_F(HuggingFaceTest, CancelStopsARequestThatWaitsForItsReply) {
    HfReply waiting;
    waiting.hang = true;
    fake.set_reply(waiting);
    auto engine = make_engine(fake.base_url());
    auto cancel = std::make_shared<CancelFlag>();
    std::thread canceller([&] {
        // Once the request is at the fake, the flag is set while the reply is awaited.
        while (fake.requests().empty()) std::this_thread::sleep_for(5ms);
        cancel->cancel();
    });
    // EXPECT_THROW lets the test go on after a mismatch, so the join below is still reached;
    // destroying a thread that was not joined would end the whole program.
    EXPECT_THROW(engine->generate_image_with_huggingface("p", cancel), OperationCancelled)
        << "cancelled before the one-second time-out";
    canceller.join();
    // A cancelled request is not reported as a failure, unlike a time-out, which does write a
    // line.
    EXPECT_TRUE(log.lines().empty()) << log.text();
}
