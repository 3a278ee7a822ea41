/*
 * Checks how an image is turned into a Gemini request and how the reply becomes an alt text and a
 * caption. The DescribeTest cases send a drawn image through describe_image to a fake server, then
 * look at the recorded request body, the parsed description or the EngineError. The bounds suite
 * needs no server: it hands JSON straight to parse_description and checks the length limits and
 * the list of what was cut.
 */
#include "services/image_describer.h"

#include "services/engine_error.h"
#include "clients/gemini_client.h"
#include "support/core/fake_gemini.h"

#include <QBuffer>
#include <QString>
#include <QImageReader>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

using namespace zorblax;
using namespace std::chrono_literals;
using json = nlohmann::json;
using test::CannedReply;
using test::FakeGemini;

namespace {

// The alt text opens with "Image of a" on purpose: the parsed result must lose "Image of" and
// start with a capital, "A glass lighthouse".
const std::string kAnswer =
    R"({"alt_text": "Image of a glass lighthouse on a calm sea at dawn", "caption": "A lighthouse of glass. Dawn light.")"
    R"(})";

class DescribeTest : public ::testing::Test {
protected:
    ImageDescription describe(QImage image) {
        // The client is a temporary that is gone before the next line, so the model it returns has
        // to work without it.
        const auto model = GeminiClient(FakeGemini::kKey, fake.base_url(), 1s).model("gemini-2.5-flash");
        return describe_image(*model, {std::move(image), "a glass lighthouse", "Physics", "Watercolor"}).description;
    }
    // The remainder keeps each colour within 0 to 255 for wide images: column 300 gets red 44. An
    // alpha of 200 makes the picture translucent, which JPEG cannot store, so the code under test
    // has to cope with that as well.
    static QImage gradient(int width, int height) {
        QImage image(width, height, QImage::Format_ARGB32);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgba(x % 256, y % 256, 128, 200));
        }
        return image;
    }
    FakeGemini fake;
};

// The request carries the instruction, the picks and an inline JPEG no longer than
// 1024 px on its long side, and asks for JSON in the schema's shape.
TEST_F(DescribeTest, RequestSendsScaledJpegAndAsksForTheSchema) {
    fake.set_generate_text(kAnswer);
    describe(gradient(2400, 1200));

    const json body = json::parse(fake.last_generate_body());
    const json& parts = body.at("contents").at(0).at("parts");
    // The order counts: the instruction text is part 0 and the picture is part 1.
    ASSERT_EQ(parts.size(), 2u);
    const std::string text = parts[0].at("text");
    EXPECT_NE(text.find("a glass lighthouse"), std::string::npos);
    EXPECT_NE(text.find("Physics"), std::string::npos);
    EXPECT_NE(text.find("Watercolor"), std::string::npos);
    const json& inline_data = parts[1].at("inline_data");
    EXPECT_EQ(inline_data.at("mime_type"), "image/jpeg");
    QByteArray jpeg = QByteArray::fromBase64(QByteArray::fromStdString(inline_data.at("data")));
    // The reader opens the buffer itself. The format is asked for before read(), while the data is
    // still at its start.
    QBuffer buffer(&jpeg);
    QImageReader reader(&buffer);
    EXPECT_EQ(reader.format(), "jpeg");
    const QImage sent = reader.read();
    // The long side goes from 2400 to 1024 and the short side by the same factor: 1200 x 1024 /
    // 2400 = 512.
    EXPECT_EQ(sent.size(), QSize(1024, 512));

    const json& config = body.at("generationConfig");
    EXPECT_EQ(config.at("responseMimeType"), "application/json");
    const json& schema = config.at("responseSchema");
    EXPECT_EQ(schema.at("type"), "OBJECT");
    EXPECT_EQ(schema.at("properties").at("alt_text").at("type"), "STRING");
    EXPECT_EQ(schema.at("properties").at("caption").at("type"), "STRING");
    // JSON arrays compare in order, so "alt_text" must come before "caption" here.
    EXPECT_EQ(schema.at("required"), json::array({"alt_text", "caption"}));
}

TEST_F(DescribeTest, SmallImageIsSentAtItsOwnSizeAndReplyIsParsed) {
    fake.set_generate_text(kAnswer);
    const ImageDescription description = describe(gradient(300, 200));
    EXPECT_EQ(description.alt_text, "A glass lighthouse on a calm sea at dawn");
    EXPECT_EQ(description.caption, "A lighthouse of glass. Dawn light.");
    const json body = json::parse(fake.last_generate_body());
    QByteArray jpeg = QByteArray::fromBase64(
        QByteArray::fromStdString(body["contents"][0]["parts"][1]["inline_data"]["data"].get<std::string>()));
    // Both sides are under 1024, so the image must not be enlarged to reach the limit.
    EXPECT_EQ(QImage::fromData(jpeg).size(), QSize(300, 200));
}

// The reason has a default, so just the rows that expect something other than Other need to name
// it.
struct BadReply {
    const char* name;
    CannedReply reply;
    std::string expected;  ///< part of the message
    EngineError::Reason reason = EngineError::Reason::Other;
};

std::string reply_with_text(const std::string& text) { return FakeGemini::text_reply(text); }

// An alt text of spaces counts as empty, and one of the wrong type is reported like a missing one.
// A refusal comes in two shapes, a blocked prompt without candidates and a candidate stopped
// without content, and both must give the same wording.
const BadReply kBadReplies[] = {
    {"NotJson", {200, reply_with_text("Sure! Here is a description of the image.")}, "not the JSON object"},
    {"MissingCaption", {200, reply_with_text(R"({"alt_text": "A lighthouse"})")}, "no \"caption\""},
    {"EmptyAltText", {200, reply_with_text(R"({"alt_text": "  ", "caption": "A caption."})")}, "\"alt_text\" is empty"},
    {"WrongType", {200, reply_with_text(R"({"alt_text": 7, "caption": "A caption."})")}, "no \"alt_text\""},
    {"BlockedPrompt", {200, R"({"promptFeedback": {"blockReason": "SAFETY"}})"}, "Gemini refused"},
    {"StoppedCandidate", {200, R"({"candidates": [{"finishReason": "SAFETY", "index": 0}]})"}, "Gemini refused"},
    {"Quota",
     FakeGemini::error_reply(429, "RESOURCE_EXHAUSTED", "You exceeded your current quota."),
     "quota or rate limit is used up", EngineError::Reason::Quota},
};

class DescribeBadReply : public DescribeTest, public ::testing::WithParamInterface<BadReply> {};

// Every bad reply is a clear EngineError, never a description.
TEST_P(DescribeBadReply, GivesAClearError) {
    fake.set_generate_reply(GetParam().reply);
    try {
        describe(gradient(64, 64));
        FAIL() << "no error";
    } catch (const EngineError& e) {
        // The fixed opening and the specific cause are looked for separately, so the wording
        // between them may change.
        EXPECT_NE(std::string(e.what()).find("Gemini could not describe the image"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(GetParam().expected), std::string::npos) << e.what();
        EXPECT_EQ(e.reason(), GetParam().reason);
    }
}

INSTANTIATE_TEST_SUITE_P(Replies, DescribeBadReply, ::testing::ValuesIn(kBadReplies),
                         [](const auto& info) { return std::string(info.param.name); });

// A reply of any length keeps the alt text and caption within their bounds, cut at a
// word where there is one, and says what was cut; a reply within bounds is untouched.
struct BoundCase {
    const char* name;
    std::string alt_text, caption;
    // Names the shortened parts as parse_description reports them. The lists are compared whole,
    // so the alt text must come before the caption.
    std::vector<std::string> cut;
    std::string alt_ends_with, caption_ends_with;
};

std::string repeated(std::size_t count, const std::string& word) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += word;
    return text;
}

// The megabyte words have no space to cut at, so they must be cut inside the word. The last row
// repeats a letter of two bytes up to the character limit: twice the limit in bytes, yet nothing
// may be cut.
const BoundCase kBoundCases[] = {
    {"WithinBounds", "A glass lighthouse at dawn", "A lighthouse of glass.", {}, "dawn", "glass."},
    {"LongAltTextCutAtAWord", repeated(200, "lighthouse ") + "end", "Short.", {"the alt text"}, "lighthouse...",
     "Short."},
    {"OneUnbrokenMegabyteWord", repeated(1 << 20, "x"), repeated(1 << 20, "y"), {"the alt text", "the caption"},
     "xxx...", "yyy..."},
    {"HugeCaption", "A lighthouse", repeated(1 << 17, "glass ") + "end", {"the caption"}, "lighthouse", "glass..."},
    {"CharactersNotBytes", repeated(kMaxAltTextCharacters, "\xc3\x89"), "Fine.", {}, "\xc3\x89", "Fine."},
};

// Has no fixture of its own because parse_description works on text alone.
class DescriptionBounds : public ::testing::TestWithParam<BoundCase> {};

TEST_P(DescriptionBounds, RepliesAreCutToTheirBounds) {
    const auto& c = GetParam();
    const DescribedImage described = parse_description(json{{"alt_text", c.alt_text}, {"caption", c.caption}}.dump());
    // Counts code points: the size of a std::string would count bytes, and that of a QString would
    // count characters outside the basic plane twice.
    const auto points = [](const std::string& text) { return QString::fromStdString(text).toUcs4().size(); };
    const ImageDescription& words = described.description;
    // The three dots added by a cut are part of the text measured here, so they must fit within
    // the limit too.
    EXPECT_LE(points(words.alt_text), kMaxAltTextCharacters);
    EXPECT_LE(points(words.caption), kMaxCaptionCharacters);
    const auto was_cut = [&](const char* what) { return std::find(c.cut.begin(), c.cut.end(), what) != c.cut.end(); };
    if (was_cut("the alt text")) {
        // Guards against a search for a word boundary that goes back too far and throws away most
        // of the text.
        EXPECT_GT(points(words.alt_text), kMaxAltTextCharacters / 2) << "a cut keeps most of it";
    }
    if (was_cut("the caption")) {
        EXPECT_GT(points(words.caption), kMaxCaptionCharacters / 2) << "a cut keeps most of it";
    }
    EXPECT_TRUE(words.alt_text.ends_with(c.alt_ends_with)) << words.alt_text.substr(0, 80);
    EXPECT_TRUE(words.caption.ends_with(c.caption_ends_with)) << words.caption.substr(0, 80);
    EXPECT_EQ(described.cut, c.cut);
    if (c.cut.empty()) {
        EXPECT_EQ(words.alt_text, c.alt_text);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DescriptionBounds, ::testing::ValuesIn(kBoundCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
