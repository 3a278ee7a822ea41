/*
 * Writes an alt text and a caption into PNG and JPEG files and checks that they read back while
 * the rest of the file stays as it was. The parameterized fixture makes a fresh image with a story
 * for each format, and write_description then edits that file in place. Results are read twice, by
 * read_description and by Exiv2 directly, so an error shared by the writer and its own reader
 * would still show. Failure cases compare the file's bytes and the folder's contents afterwards.
 */
#include "imageio/image_metadata.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace zorblax;

namespace {

// The open check is non-fatal: a missing file marks the test as failed and the function goes on to
// return an empty string.
std::string bytes_of(const std::filesystem::path& file) {
    QFile in(QString::fromStdString(file.string()));
    EXPECT_TRUE(in.open(QIODevice::ReadOnly));
    return in.readAll().toStdString();
}

/** An independent reader: Exiv2's own XMP keys, x-default. */
std::string exiv2_lang_alt(const std::filesystem::path& file, const char* key) {
    auto image = Exiv2::ImageFactory::open(file.string());
    image->readMetadata();
    const auto it = image->xmpData().findKey(Exiv2::XmpKey(key));
    // An absent key gives an empty string, which is how the test below sees that a removed caption
    // is gone. A value of another type gives a marker text instead, so it cannot pass for an
    // absent one.
    if (it == image->xmpData().end()) return {};
    const auto* alternatives = dynamic_cast<const Exiv2::LangAltValue*>(&it->value());
    return alternatives ? alternatives->toString("x-default") : "(not a language alternative)";
}

/** The PNG chunks' types and data other than the XMP, in order. */
std::vector<std::string> png_chunks_without_xmp(const std::string& bytes) {
    std::vector<std::string> chunks;
    // Chunks start after the 8-byte PNG signature. Each takes 12 bytes besides its data: 4 for the
    // length, 4 for the type and 4 for the CRC. An IHDR with 13 data bytes is therefore 25 bytes
    // long and moves the position from 8 to 33.
    std::size_t at = 8;
    while (at + 12 <= bytes.size()) {
        // The length is big-endian. Going through uint8_t matters where char is signed: a byte
        // above 0x7F would otherwise be sign-extended and spoil the sum.
        const std::uint32_t length = (std::uint32_t(std::uint8_t(bytes[at])) << 24) |
                                     (std::uint32_t(std::uint8_t(bytes[at + 1])) << 16) |
                                     (std::uint32_t(std::uint8_t(bytes[at + 2])) << 8) | std::uint8_t(bytes[at + 3]);
        const std::string chunk = bytes.substr(at, 12 + length);
        // Data begins at offset 8 of the chunk, and the XMP keyword is 17 characters long. Even an
        // empty chunk has 12 bytes, so offset 8 is within range.
        if (chunk.compare(8, 17, "XML:com.adobe.xmp") != 0) chunks.push_back(chunk);
        at += 12 + length;
    }
    return chunks;
}

QImage test_image() {
    QImage image(40, 30, QImage::Format_RGB32);
    for (int y = 0; y < 30; ++y) {
        // The factors keep the channels below 256: 39 * 6 = 234 and 29 * 8 = 232. Neighbouring
        // pixels differ, so shifted content would not compare equal.
        for (int x = 0; x < 40; ++x) image.setPixel(x, y, qRgb(x * 6, y * 8, 90));
    }
    return image;
}

ImageStory test_parameters() {
    ImageStory p;
    p.prompt = "a glass lighthouse, at dawn";
    p.service = "pollinations";
    p.model = "flux";
    p.seed = 42;
    p.generator = generator_name();
    return p;
}

struct FormatCase {
    // Becomes the end of the test's name, where GoogleTest accepts letters, digits and underscores
    // but no dot; hence a separate extension field.
    const char* name;
    ImageFileFormat format;
    const char* extension;
};

const FormatCase kFormats[] = {{"Png", ImageFileFormat::Png, ".png"}, {"Jpeg", ImageFileFormat::Jpeg, ".jpg"}};

class DescriptionInFile : public ::testing::TestWithParam<FormatCase> {
protected:
    std::filesystem::path make_file() {
        const auto path = std::filesystem::path(dir.path().toStdString()) / (std::string("figure") + GetParam().extension);
        write_image_file(test_image(), path, GetParam().format, test_parameters());
        return path;
    }
    // Deleted with its contents when the fixture goes, so paths from make_file() are valid within
    // one test.
    QTemporaryDir dir;
};

// The words land in IPTC's XMP properties, Exiv2 reads them back, and the pixels
// and the "parameters" text are as they were.
TEST_P(DescriptionInFile, WrittenWordsReadBackAndNothingElseChanges) {
    const auto path = make_file();
    const std::string before = bytes_of(path);
    const QImage pixels_before(QString::fromStdString(path.string()));
    const auto text_before = read_parameters_text(path);
    // Without this, two empty results would compare equal later and prove nothing.
    ASSERT_TRUE(text_before);
    const ImageDescription words{"A lighthouse of glass above a calm sea", "A glass lighthouse at dawn. Made for a slide."};

    write_description(path, words);

    EXPECT_EQ(exiv2_lang_alt(path, "Xmp.iptc.AltTextAccessibility"), words.alt_text);
    EXPECT_EQ(exiv2_lang_alt(path, "Xmp.iptc.ExtDescrAccessibility"), words.caption);
    EXPECT_EQ(read_description(path), words);
    EXPECT_EQ(QImage(QString::fromStdString(path.string())), pixels_before);
    EXPECT_EQ(read_parameters_text(path), text_before);
    if (GetParam().format == ImageFileFormat::Png) {
        // Chunks are compared with their CRCs, so image data and text chunks must be the same byte
        // for byte and in the same order. JPEG has no such check here and relies on the decoded
        // pixels and the text.
        EXPECT_EQ(png_chunks_without_xmp(bytes_of(path)), png_chunks_without_xmp(before));
    }

    // Written again: replaced, not doubled; an empty caption is removed.
    write_description(path, {"A lighthouse", ""});
    EXPECT_EQ(read_description(path), (ImageDescription{"A lighthouse", ""}));
    EXPECT_EQ(exiv2_lang_alt(path, "Xmp.iptc.ExtDescrAccessibility"), "");
}

// A read-only file and a vanished one are left alone, with the reason.
TEST_P(DescriptionInFile, ReadOnlyOrMissingFileIsLeftAlone) {
    const auto path = make_file();
    const std::string before = bytes_of(path);
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    try {
        write_description(path, {"An alt text", "A caption"});
        // Reached when nothing was thrown. FAIL() records the failure and returns from the test.
        FAIL() << "written";
    } catch (const ImageError& e) {
        EXPECT_NE(std::string(e.what()).find("read-only"), std::string::npos) << e.what();
    }
    EXPECT_EQ(bytes_of(path), before);
    ::chmod(path.c_str(), 0644);
    // The same path now names no file, and the write must report that instead of creating one.
    std::filesystem::remove(path);
    try {
        write_description(path, {"An alt text", "A caption"});
        FAIL() << "written";
    } catch (const ImageError& e) {
        EXPECT_NE(std::string(e.what()).find("missing"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    // Nothing half-written stays beside it.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path().toStdString()));
}

INSTANTIATE_TEST_SUITE_P(Formats, DescriptionInFile, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

// XMP that another tool wrote (here a title) stays beside the new words.
TEST(DescriptionInPng, OtherXmpPropertiesAreKept) {
    QTemporaryDir dir;
    const auto path = std::filesystem::path(dir.path().toStdString()) / "titled.png";
    write_image_file(test_image(), path, ImageFileFormat::Png, test_parameters());
    {
        auto image = Exiv2::ImageFactory::open(path.string());
        // Loads what the file already holds, so that writeMetadata() puts it back together with
        // the title. The block's end releases the Exiv2 image before write_description opens the
        // file.
        image->readMetadata();
        // Exiv2's notation for a language alternative: the qualifier first, then the text. Just
        // "Lighthouse" is stored as the value.
        image->xmpData()["Xmp.dc.title"] = "lang=x-default Lighthouse";
        image->writeMetadata();
    }
    write_description(path, {"An alt text", "A caption"});
    EXPECT_EQ(exiv2_lang_alt(path, "Xmp.dc.title"), "Lighthouse");
    EXPECT_EQ(exiv2_lang_alt(path, "Xmp.iptc.AltTextAccessibility"), "An alt text");
    EXPECT_EQ(read_parameters(path)->prompt, test_parameters().prompt);
}

}  // namespace

#pragma GCC diagnostic pop
