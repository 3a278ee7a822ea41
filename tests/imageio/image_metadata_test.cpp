/*
 * Checks that the story of how an image was made survives being written into PNG and JPEG files
 * and read back. A story is stored twice, as JSON and as a readable text; read_parameters prefers
 * the JSON and falls back to the text. Round trips go through real files and are cross-checked
 * with Qt and Exiv2, while the layout rules are tested on strings through format_parameters,
 * parse_parameters and parse_story. Most tests build their input with parameters_for and
 * small_image. The last part covers stories from earlier versions, damaged stories and the source
 * type mark.
 */
#include "imageio/image_metadata.h"

#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"  // Exiv2 0.27's std::auto_ptr
#include <exiv2/exiv2.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

using namespace zorblax;

namespace {

// Each entry strains the text layout in its own way: separators, quotes, line breaks, lines that
// imitate the pairs, or characters outside ASCII. The \xF0 sequences are four-byte UTF-8 and take
// two UTF-16 units each in a JPEG's UserComment. The position in the array is part of the test
// name, so inserting in the middle renames the later cases.
const char* const kTrickyPrompts[] = {
    "a red fox in the snow",
    "cats, dogs, and birds: a study",
    "she said \"hello\" and left \\ back",
    "first line\nsecond line\n\nfourth",
    "Steps: 20, Seed: 5",  // looks like a pairs line itself
    "a cat\nNegative prompt: dogs\nSteps: 20",  // looks like another tool's text
    "Negative prompt: none",
    "fireworks \xF0\x9F\x8E\x86 over the bay \xF0\x9F\x8C\x89",
    "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D, \xD8\xB9\xD8\xA7\xD9\x84\xD9\x85: mixed RTL",
};

struct PickCase {
    const char* name;
    // Also sets the prompt type and the zorblax_run flag in parameters_for.
    bool picks;  // domain and style chosen
    bool seed;
};
// Later tests take entries by index: 0 for a story without picks or seed, 1 for one with both.
// Reordering the array would change what they test.
const PickCase kPicks[] = {{"NoPicks", false, false}, {"PicksAndSeed", true, true}, {"SeedOnly", false, true}};

ImageStory parameters_for(const std::string& prompt, const PickCase& c) {
    ImageStory p;
    p.prompt = prompt;
    p.service = "pollinations";
    p.model = "flux";
    // Left unset in the other cases, so a missing seed has to come back as missing. The negative
    // value makes sure the sign survives.
    if (c.seed) p.seed = -42;
    p.width = 16;
    p.height = 12;
    if (c.picks) {
        p.domain = "Natural Sciences - Physics";
        // Holds a colon, a comma and quotes, so the value has to be quoted and escaped in the
        // text.
        p.style = "Surrealism: dreamlike, \"odd\"";
        p.prompt_type = "Random";
    }
    p.zorblax_run = c.picks;
    p.generator = generator_name();
    return p;
}

QImage small_image() {
    QImage image(16, 12, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return image;
}

std::string utf16_to_utf8(const std::string& bytes, Exiv2::ByteOrder order) {
    std::u16string units;
    // Takes two bytes per unit and drops an odd byte at the end. The bytes 00 61 give 0x0061, "a",
    // in big-endian order; little-endian data has them as 61 00.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        units.push_back(static_cast<char16_t>(order == Exiv2::bigEndian ? (a << 8) | b : (b << 8) | a));
    }
    return QString::fromStdU16String(units).toStdString();
}

// The UserComment is kept in two parts: the 8-byte character code that opens it, and the text
// after that, converted to UTF-8.
struct ExivView {
    std::string code;
    std::string comment;
    std::string description;
};

/** What Exiv2 itself finds in a JPEG: the UserComment's character code and text, and dc:description. */
ExivView read_with_exiv2(const std::filesystem::path& file) {
    auto image = Exiv2::ImageFactory::open(file.string());
    image->readMetadata();
    ExivView view;
    const auto& datum = image->exifData()["Exif.Photo.UserComment"];
    std::string raw(static_cast<std::size_t>(datum.size()), '\0');
    // Copies in the image's own byte order, and the decoding below has to use that same order, or
    // the two bytes of each unit would be swapped.
    datum.copy(reinterpret_cast<Exiv2::byte*>(raw.data()), image->byteOrder());
    view.code = raw.substr(0, 8);
    // Needs a UserComment of at least 8 bytes; on a shorter one substr(8) throws
    // std::out_of_range.
    view.comment = utf16_to_utf8(raw.substr(8), image->byteOrder());
    auto& xmp = image->xmpData();
    const auto description = xmp.findKey(Exiv2::XmpKey("Xmp.dc.description"));
    if (description != xmp.end()) {
        // A cast to a reference throws std::bad_cast when the value is of another type, so a
        // wrongly typed description fails the test.
        view.description = dynamic_cast<const Exiv2::LangAltValue&>(description->value()).toString("x-default");
    }
    return view;
}

using RoundTripCase = std::tuple<ImageFileFormat, int, PickCase>;

// The tuple's order of format, prompt index and picks must match the generators given to Combine
// below. Two formats, nine prompts and three picks make 54 cases.
class MetadataRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(MetadataRoundTrip, WrittenTextReadsBackEqual) {
    const auto& [format, prompt_index, picks] = GetParam();
    const ImageStory written = parameters_for(kTrickyPrompts[prompt_index], picks);
    QTemporaryDir dir;
    const std::filesystem::path file =
        std::filesystem::path(dir.path().toStdString()) / (format == ImageFileFormat::Png ? "a.png" : "a.jpg");

    write_image_file(small_image(), file, format, written);

    // The app reads back every field.
    const auto read = read_parameters(file);
    // Fatal, because the optional is dereferenced next.
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, written);
    // Another reader finds the same text, and the pixels are intact.
    const std::string text = format_parameters(written);
    QImageReader reader(QString::fromStdString(file.string()));
    const QImage pixels = reader.read();
    EXPECT_EQ(pixels.size(), QSize(16, 12));
    if (format == ImageFileFormat::Png) {
        // Qt exposes PNG text chunks by keyword, so this reads the text without the app's own
        // parser.
        EXPECT_EQ(pixels.text("parameters").toStdString(), text);
    } else {
        const ExivView exiv = read_with_exiv2(file);
        // The length is given explicitly because the code ends in a NUL, which the plain
        // constructor would cut off.
        EXPECT_EQ(exiv.code, std::string("UNICODE\0", 8));
        EXPECT_EQ(exiv.comment, text);
        // The description holds the bare prompt, without the pairs that follow it in the comment.
        EXPECT_EQ(exiv.description, written.prompt);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MetadataRoundTrip,
    ::testing::Combine(::testing::Values(ImageFileFormat::Png, ImageFileFormat::Jpeg),
                       ::testing::Range(0, static_cast<int>(std::size(kTrickyPrompts))),
                       ::testing::ValuesIn(kPicks)),
    [](const auto& info) {
        // Gives names such as "PngPrompt0NoPicks", which stay unique because the three parts
        // differ between cases.
        return std::string(std::get<0>(info.param) == ImageFileFormat::Png ? "Png" : "Jpeg") + "Prompt" +
               std::to_string(std::get<1>(info.param)) + std::get<2>(info.param).name;
    });

TEST(MetadataText, SplittingTheLastLineOnCommaSpaceGivesEveryPair) {
    ImageStory p = parameters_for("x", kPicks[1]);
    // The line break has to be written as the two characters \n inside quotes. A real one would
    // split the pairs over two lines, and the rfind below would start in the middle of the domain.
    p.domain = "a, b: c\nd";
    const std::string text = format_parameters(p);
    const std::string last = text.substr(text.rfind('\n') + 1);
    EXPECT_EQ(last,
              "Service: pollinations, Model: flux, Seed: -42, Size: 16x12, Domain: \"a, b: c\\nd\", "
              "Style: \"Surrealism: dreamlike, \\\"odd\\\"\", Prompt type: Random, Run: Zorblax, Generator: " +
                  generator_name());
    // An rfind limited to position 0 is a test for a prefix. The space after "Me" belongs to it.
    EXPECT_EQ(generator_name().rfind("Zorblax Me ", 0), 0u);
}

TEST(MetadataText, TextWithoutPairsIsAllPrompt) {
    const auto p = parse_parameters("just a prompt\nover two lines");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->prompt, "just a prompt\nover two lines");
    // Marks text in which no line of pairs was found, so the whole of it became the prompt.
    EXPECT_TRUE(p->free_text);
    EXPECT_TRUE(p->service.empty());
    // Text made of white space alone gives no result, not a story with an empty prompt.
    EXPECT_FALSE(parse_parameters(" \n "));
}

TEST(MetadataText, AnotherToolsTextKeepsItsOwnKeys) {
    const auto p = parse_parameters("a house\nNegative prompt: ugly\nSteps: 30, Seed: 7, Model: m, Size: 8x8");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->prompt, "a house");
    EXPECT_FALSE(p->free_text);
    EXPECT_EQ(p->seed, 7);
    EXPECT_EQ(p->model, "m");
    // Known keys fill their fields: Seed, Model and also Size, whose 8x8 is therefore not in this
    // list. The others stay in extra in the order they were found, with the negative prompt's own
    // line first.
    const std::vector<std::pair<std::string, std::string>> extra = {{"Negative prompt", "ugly"}, {"Steps", "30"}};
    EXPECT_EQ(p->extra, extra);
}

// Only our own Generator makes the whole text before the pairs the prompt.
TEST(MetadataText, AnotherGeneratorsNegativePromptStaysApart) {
    // "Zorblax Meh" begins with the same letters as this app's name, so a comparison that left out
    // the space after "Me" would take it for our own.
    const auto p = parse_parameters("a cat\nNegative prompt: dogs\nSteps: 20, Generator: Zorblax Meh 1.0");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->prompt, "a cat");
    // front() on an empty vector is undefined, so an empty list must stop the test here.
    ASSERT_FALSE(p->extra.empty());
    EXPECT_EQ(p->extra.front(), (std::pair<std::string, std::string>{"Negative prompt", "dogs"}));
}

TEST(MetadataFile, FileMadeByAnotherToolRestoresItsPrompt) {
    // Made by data/metadata/make_fixture.sh with ImageMagick (a compressed zTXt chunk).
    const auto p = read_parameters(std::filesystem::path(ZORBLAX_TEST_DATA_DIR) / "metadata" / "other_tool.png");
    // The expected values below belong to the fixture image and have to change along with it.
    ASSERT_TRUE(p);
    EXPECT_EQ(p->prompt, "a lighthouse on a cliff, at dusk");
    EXPECT_EQ(p->seed, 1234);
    EXPECT_EQ(p->model, "sd_xl_base_1.0");
}

TEST(MetadataFile, WritingAgainReplacesTheText) {
    QTemporaryDir dir;
    const std::filesystem::path file = std::filesystem::path(dir.path().toStdString()) / "b.png";
    write_image_file(small_image(), file, ImageFileFormat::Png, parameters_for("first", kPicks[0]));
    // Works on the finished file instead of encoding the image again. Reading "second" shows that
    // the first text no longer wins, and the size check shows that the picture still decodes.
    write_parameters_into(file, ImageFileFormat::Png, parameters_for("second", kPicks[0]));
    EXPECT_EQ(read_parameters(file)->prompt, "second");
    EXPECT_EQ(QImage(QString::fromStdString(file.string())).size(), QSize(16, 12));
}

TEST(MetadataFile, FilesWithoutTextAndOtherFiles) {
    QTemporaryDir dir;
    const std::filesystem::path root(dir.path().toStdString());
    write_image_file(small_image(), root / "plain.png", ImageFileFormat::Png);
    write_image_file(small_image(), root / "plain.jpg", ImageFileFormat::Jpeg);
    // An image without a story is a normal case and gives an empty optional. Data that is not an
    // image, or a missing file, throws ImageError instead, so callers can tell the two apart.
    EXPECT_FALSE(read_parameters(root / "plain.png"));
    EXPECT_FALSE(read_parameters(root / "plain.jpg"));
    std::ofstream(root / "notes.png") << "not an image";
    EXPECT_THROW(read_parameters(root / "notes.png"), ImageError);
    EXPECT_THROW(read_parameters(root / "missing.png"), ImageError);
    EXPECT_THROW(embed_parameters("not an image", ImageFileFormat::Jpeg, {}), ImageError);
}

}  // namespace

#pragma GCC diagnostic pop

namespace {

/** The PNG file with its story chunk's text replaced (same length not needed: the chunk is rebuilt). */
void write_png_with_story(const std::filesystem::path& file, const ImageStory& parameters, const std::string& story) {
    write_image_file(small_image(), file, ImageFileFormat::Png, parameters);
    // Loads the written file back, replaces the story under its keyword and saves to the same
    // path. The parameters text is set again too, so the fallback holds exactly what
    // format_parameters gives.
    QImage image(QString::fromStdString(file.string()));
    image.setText("zorblax-story", QString::fromStdString(story));
    image.setText("parameters", QString::fromStdString(format_parameters(parameters)));
    // A fatal failure leaves this helper alone; the calling test goes on.
    ASSERT_TRUE(image.save(QString::fromStdString(file.string()), "PNG"));
}

}  // namespace

// The exact story is read first: a prompt with an inner "Negative prompt:" line and a
// real negative prompt both come back whole, in PNG and JPEG.
TEST(MetadataStory, StoryKeepsPromptAndNegativePromptApart) {
    // In the text, this prompt's inner line looks just like the real negative prompt added below.
    // The equality check therefore depends on the JSON story, where the two are separate fields.
    ImageStory written = parameters_for("a cat\nNegative prompt: dogs\nSteps: 20", kPicks[0]);
    written.negative_prompt = "blurry";
    written.quality = "hd";
    written.background = "transparent";
    written.batch = "2/4";
    written.revised_prompt = "A cat, photographed";
    // The service's own data travels in the story only, never in the text.
    written.service_data = R"({"parts":[{"mimeType":"image/png","thoughtSignature":"c2lnbmVk"}]})";
    QTemporaryDir dir;
    for (const auto format : {ImageFileFormat::Png, ImageFileFormat::Jpeg}) {
        const std::filesystem::path file =
            std::filesystem::path(dir.path().toStdString()) / (format == ImageFileFormat::Png ? "s.png" : "s.jpg");
        write_image_file(small_image(), file, format, written);
        const auto read = read_parameters(file);
        ASSERT_TRUE(read);
        EXPECT_EQ(*read, written);
        // Other tools get the common layout.
        const auto text = read_parameters_text(file);
        ASSERT_TRUE(text);
        // The real negative prompt stands on its own line directly before the pairs, where other
        // tools look for it.
        EXPECT_NE(text->find("\nNegative prompt: blurry\nService: pollinations"), std::string::npos) << *text;
        EXPECT_NE(text->find("Quality: hd, Background: transparent"), std::string::npos) << *text;
        EXPECT_NE(text->find("Batch: 2/4, Revised prompt: \"A cat, photographed\""), std::string::npos) << *text;
        EXPECT_EQ(text->find("thoughtSignature"), std::string::npos) << *text;
    }
}

// Stories and texts written by earlier versions read into today's story: the size and
// run as text, the service's rewrite among the other pairs.
struct EarlierStoryCase {
    const char* name;
    bool exact;  ///< the JSON story, else the text layout
    // The stored form itself, JSON or text, handed to the parser as it is.
    std::string written;
    // Zero, like the height, when the size could not be taken apart.
    int width;
    int height;
    bool zorblax_run;
    std::string revised_prompt;
    std::vector<std::pair<std::string, std::string>> extra;
};

// In the first two cases "16x12" becomes two numbers and the revised prompt gets its own field,
// which leaves extra empty. "Run: Zorblax" sets the flag and "Run: custom" does not. "1024 x 768"
// has spaces, so it is not split: width and height stay 0 and the pair is kept in extra as
// written.
const EarlierStoryCase kEarlierStories[] = {
    {"Story", true,
     R"({"story":1,"prompt":"a fox","size":"16x12","run":"Zorblax","generator":"Zorblax Me 0.8.9",)"
     R"("extra":[["Revised prompt","A fox in snow"]]})",
     16, 12, true, "A fox in snow", {}},
    {"Text", false, "a fox\nService: dalle, Size: 16x12, Run: custom, Revised prompt: A fox in snow, Generator: Zorblax Me 0.8.9",
     16, 12, false, "A fox in snow", {}},
    {"AnotherToolsSize", false, "a fox\nSteps: 20, Size: 1024 x 768", 0, 0, false, "",
     {{"Steps", "20"}, {"Size", "1024 x 768"}}},
};

class EarlierStory : public ::testing::TestWithParam<EarlierStoryCase> {};

TEST_P(EarlierStory, ReadsIntoTodaysStory) {
    const EarlierStoryCase& c = GetParam();
    // Calls the parser directly, without an image file, so a failure points at the parsing and not
    // at the storage.
    const std::optional<ImageStory> read = c.exact ? parse_story(c.written) : parse_parameters(c.written);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->prompt, "a fox");
    EXPECT_EQ(read->width, c.width);
    EXPECT_EQ(read->height, c.height);
    EXPECT_EQ(read->zorblax_run, c.zorblax_run);
    EXPECT_EQ(read->revised_prompt, c.revised_prompt);
    EXPECT_EQ(read->extra, c.extra);
}

INSTANTIATE_TEST_SUITE_P(Versions, EarlierStory, ::testing::ValuesIn(kEarlierStories),
                         [](const auto& info) { return std::string(info.param.name); });

// A damaged story, or one from a newer version, gives way to the text, and says so.
TEST(MetadataStory, UnreadableStoryFallsBackToTheText) {
    const ImageStory written = parameters_for("a lighthouse", kPicks[0]);
    QTemporaryDir dir;
    // Three ways to be unreadable: broken JSON, a higher version number, and a known version
    // without a prompt. The second carries a prompt of its own, which must not show up in the
    // result.
    for (const std::string& story : {std::string("{not json"), std::string(R"({"story":2,"prompt":"from the future"})"),
                                    std::string(R"({"story":1})")}) {
        const std::filesystem::path file = std::filesystem::path(dir.path().toStdString()) / "d.png";
        write_png_with_story(file, written, story);
        const auto read = read_parameters(file);
        ASSERT_TRUE(read) << story;
        EXPECT_EQ(read->prompt, "a lighthouse") << story;
        EXPECT_EQ(read->service, "pollinations") << story;
        // The flag tells callers that the result came from the text although a story was present.
        EXPECT_TRUE(read->story_unreadable) << story;
    }
}

namespace {

std::string source_type_of(const std::filesystem::path& file) {
    auto image = Exiv2::ImageFactory::open(file.string());
    image->readMetadata();
    const auto& xmp = image->xmpData();
    const auto found = xmp.findKey(Exiv2::XmpKey("Xmp.iptcExt.DigitalSourceType"));
    // A file without the property gives an empty string, which cannot equal the expected mark.
    return found == xmp.end() ? std::string() : found->toString();
}

// An identifier compared character by character, including its "http" scheme; nothing here fetches
// it.
const char* const kTrainedModel = "http://cv.iptc.org/newscodes/digitalsourcetype/trainedAlgorithmicMedia";

}  // namespace

// Every image written with its story says, where other programs read it, that a trained
// model made it; words added later and a file with no story keep or get the same mark.
TEST(MetadataFile, EveryWrittenImageSaysATrainedModelMadeIt) {
    QTemporaryDir dir;
    for (const ImageFileFormat format : {ImageFileFormat::Png, ImageFileFormat::Jpeg}) {
        const std::string ending = format == ImageFileFormat::Png ? ".png" : ".jpg";
        const std::filesystem::path file = std::filesystem::path(dir.path().toStdString()) / ("made" + ending);
        write_image_file(small_image(), file, format, parameters_for("a harbour at dusk", kPicks[0]));
        EXPECT_EQ(source_type_of(file), kTrainedModel) << ending;
        // Rewrites the XMP that also holds the mark, so a writer that started from empty XMP would
        // lose it here.
        write_description(file, {"A harbour at dusk", "Boats in a harbour."});
        EXPECT_EQ(source_type_of(file), kTrainedModel) << ending;
        EXPECT_EQ(read_parameters(file)->prompt, "a harbour at dusk");

        const std::filesystem::path bare = std::filesystem::path(dir.path().toStdString()) / ("bare" + ending);
        // Goes through encoded bytes instead of a story, so the mark has to come from
        // embed_source_type alone. The temporary stream is closed at the end of the statement,
        // which puts the data on disk before the next line reads it.
        std::ofstream(bare, std::ios::binary) << embed_source_type(encode_image(small_image(), format));
        EXPECT_EQ(source_type_of(bare), kTrainedModel) << ending;
        EXPECT_EQ(QImage(QString::fromStdString(bare.string())).size(), QSize(16, 12));
    }
}
