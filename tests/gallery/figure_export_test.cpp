/*
 * Checks the figure export from its small parts up to whole runs: pixel sizes, file names made
 * from prompts, credit texts, and then export_figures on real files. The table cases run one check
 * per row through gtest parameters. The export tests write source images to one folder, pass their
 * records to export_figures with a second folder as the target, and compare the names, pixels,
 * metadata and credits found there. XMP fields are read back through Exiv2 directly, so a mistake
 * shared by the app's writer and reader would still show. The failure tests change folder rights,
 * the process's file size limit or the cancel flag.
 */
#include "gallery/figure_export.h"

#include "gallery_fixture.h"
#include "imageio/image_metadata.h"

#include <QImage>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <fstream>
#include <sstream>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zorblax;
namespace fs = std::filesystem;

namespace {

// --- sizes -----------------------------------------------------------------------

struct SizeCase {
    // Becomes the end of the test's name, so it must be unique in the table and made of letters
    // and digits, as gtest requires.
    const char* name;
    QSize source;
    // The second value is a length in pixels for LongSide; rows of the other kinds leave it out.
    FigureSize choice;
    QSize expected;
};

// Both sides get the same scale and are rounded to the nearest pixel. Slide fits a box of 1920 by
// 1080: 4000x1000 is scaled by 0.48 to 1920x480, while 1024x1792 is bound by its height, and 1024
// * 1080 / 1792 = 617.1 gives 617. In the PaperColumn row 1792x1024 the height is 1024 * 1200 /
// 1792 = 685.7, so 686. For 4000x2 at 100 the short side would be 0.05 and is raised to 1.
const SizeCase kSizes[] = {
    {"AsIs", {1024, 768}, {FigureSizeKind::AsIs}, {1024, 768}},
    {"SlideSquareGrows", {1024, 1024}, {FigureSizeKind::Slide}, {1080, 1080}},
    {"SlideWideFitsTheWidth", {4000, 1000}, {FigureSizeKind::Slide}, {1920, 480}},
    {"SlideTallFitsTheHeight", {1024, 1792}, {FigureSizeKind::Slide}, {617, 1080}},
    {"SlideExactStaysAsIs", {1920, 1080}, {FigureSizeKind::Slide}, {1920, 1080}},
    {"PaperColumnShrinks", {1792, 1024}, {FigureSizeKind::PaperColumn}, {1200, 686}},
    {"PaperColumnGrows", {512, 512}, {FigureSizeKind::PaperColumn}, {1200, 1200}},
    {"LongSideOfATallImage", {1024, 1536}, {FigureSizeKind::LongSide, 800}, {533, 800}},
    {"LongSideNeverBelowOnePixel", {4000, 2}, {FigureSizeKind::LongSide, 100}, {100, 1}},
    {"LongSideZeroKeepsTheSize", {300, 200}, {FigureSizeKind::LongSide, 0}, {300, 200}},
};

class FigureSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(FigureSizeTest, KeepsTheAspectRatio) {
    EXPECT_EQ(figure_pixel_size(GetParam().source, GetParam().choice), GetParam().expected);
}

// Without the lambda gtest would number the cases, and a failure would end in an index instead of
// the row's name.
INSTANTIATE_TEST_SUITE_P(Sizes, FigureSizeTest, ::testing::ValuesIn(kSizes),
                         [](const auto& info) { return std::string(info.param.name); });

// --- names -----------------------------------------------------------------------

struct StemCase {
    const char* name;
    std::string prompt;
    std::string expected;
};

// Letters are lowered, each run of other characters becomes one hyphen, and hyphens at the ends
// are dropped. The device name check has to come after that trimming: "nul." first becomes "nul"
// and then gets "-figure". When nothing is left, the stem is "figure". In the last row the kept
// words take 51 bytes; adding "-mitochondria" would make 64, over the bound, so the whole word
// goes rather than a part of it.
const StemCase kStems[] = {
    {"Words", "A glass lighthouse, at dawn!", "a-glass-lighthouse-at-dawn"},
    {"PathAndControlCharacters", "../..\\etc/passwd\t\x01:*?\"<>|", "etc-passwd"},
    {"TrailingDotsAndSpaces", "mitochondria ...  ", "mitochondria"},
    {"DeviceName", "CON", "con-figure"},
    {"DeviceNameWithPunctuation", "nul.", "nul-figure"},
    {"NumberedDeviceName", "Com1", "com1-figure"},
    {"NotADeviceName", "console", "console"},
    {"Empty", "", "figure"},
    {"OnlyPunctuation", "?!... --", "figure"},
    {"OtherScriptsKept", "Ελληνικός ναός", "ελληνικός-ναός"},
    {"SymbolsDropped", "\xF0\x9F\x94\xA5 fire", "fire"},
    {"DecomposedAccentsComposed", "Cafe\xCC\x81", "caf\xC3\xA9"},
    {"CutBetweenWords",
     "the structure of a eukaryotic cell with its nucleus, mitochondria and endoplasmic reticulum",
     "the-structure-of-a-eukaryotic-cell-with-its-nucleus"},
};

class FigureStemTest : public ::testing::TestWithParam<StemCase> {};

TEST_P(FigureStemTest, SafeOnEveryFileSystem) { EXPECT_EQ(figure_file_stem(GetParam().prompt), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(Prompts, FigureStemTest, ::testing::ValuesIn(kStems),
                         [](const auto& info) { return std::string(info.param.name); });

// One long word of two-byte letters is cut between letters, within the byte bound.
TEST(FigureStem, LongWordIsCutBetweenCharacters) {
    // A hundred letters make 200 bytes without a separator, so there is no word boundary to fall
    // back to and the cut has to happen inside the word.
    std::string word;
    for (int i = 0; i < 100; ++i) word += "\xC3\xBC";  // ü
    const std::string stem = figure_file_stem(word);
    EXPECT_EQ(stem.size(), kFigureStemBytes);
    // fromUtf8 replaces a broken sequence with U+FFFD, which encodes to other bytes. A letter cut
    // in half would therefore not survive the round trip unchanged.
    EXPECT_EQ(QString::fromUtf8(stem.data(), static_cast<qsizetype>(stem.size())).toUtf8().toStdString(), stem);
}

// --- credits -----------------------------------------------------------------------

FigureCredit sample_credit() {
    // The values are picked for the CSV rules: the prompt holds a comma, quotes and a line break,
    // and the alt text, caption and domain start with =, @ and -. The negative prompt and style
    // stay unset to show empty columns.
    FigureCredit credit;
    credit.file = "a-cell.png";
    credit.prompt = "a cell, \"stained\"\nwith eosin";
    credit.service = "OpenAI";
    credit.model = "gpt-image-2";
    // Starts with a minus like the domain does, but is a number and so must stay without an
    // apostrophe in the CSV.
    credit.seed = -7;
    credit.size = "1080x1080";
    credit.date = "2026-12-15";
    credit.alt_text = "=HYPERLINK(\"http://example.invalid\")";
    credit.caption = "@cell +1 -2";
    credit.domain = "-biology";
    // Must come after the other fields are filled, because the sentence is built from them.
    credit.credit = credit_line(credit);
    return credit;
}

TEST(Credits, LineSaysToolModelAndDate) {
    EXPECT_EQ(sample_credit().credit,
              "Image generated with gpt-image-2 via OpenAI on 2026-12-15. Prompt: a cell, \"stained\"\nwith eosin");
    // With model, service and prompt empty, their parts of the sentence are left out together with
    // the words that join them, "with", "via" and "Prompt:".
    FigureCredit unknown;
    unknown.date = "2026-12-15";
    EXPECT_EQ(credit_line(unknown), "Image generated on 2026-12-15.");
}

// Quoted fields, doubled quotes, line breaks kept inside quotes; a cell a spreadsheet
// would run as a formula starts with an apostrophe, a plain negative number does not.
TEST(Credits, CsvIsQuotedAndDisarmsFormulas) {
    const std::string csv = credits_csv({sample_credit()});
    const std::string header =
        "\"file\",\"prompt\",\"negative_prompt\",\"service\",\"model\",\"seed\",\"size\",\"date\",\"domain\",\"style\","
        "\"alt_text\",\"caption\",\"credit\"\r\n";
    // Stops the test on a mismatch, since the row below is found by skipping exactly the header's
    // length.
    ASSERT_EQ(csv.substr(0, header.size()), header);
    const std::string row = csv.substr(header.size());
    // The row ends in CR LF, but the line break inside the prompt stays a bare LF. Quotes are
    // doubled after the apostrophe is put in front, so the alt text reads '=HYPERLINK(""...""),
    // and "-biology" gets an apostrophe while "-7" does not.
    EXPECT_EQ(row,
              "\"a-cell.png\",\"a cell, \"\"stained\"\"\nwith eosin\",\"\",\"OpenAI\",\"gpt-image-2\",\"-7\","
              "\"1080x1080\",\"2026-12-15\",\"'-biology\",\"\",\"'=HYPERLINK(\"\"http://example.invalid\"\")\","
              "\"'@cell +1 -2\",\"Image generated with gpt-image-2 via OpenAI on 2026-12-15. Prompt: a cell, "
              "\"\"stained\"\"\nwith eosin\"\r\n");
}

// JSON has no formula cells, so the apostrophes of the CSV must not appear here. A credit without
// a seed gives null, which keeps it apart from a real seed of 0.
TEST(Credits, JsonKeepsTheTextsAsTheyAre) {
    const auto rows = nlohmann::json::parse(credits_json({sample_credit(), FigureCredit{}}));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["alt_text"], "=HYPERLINK(\"http://example.invalid\")");
    EXPECT_EQ(rows[0]["seed"], -7);
    EXPECT_TRUE(rows[1]["seed"].is_null());
    EXPECT_EQ(rows[0]["prompt"], "a cell, \"stained\"\nwith eosin");
}

// --- exporting -----------------------------------------------------------------------

std::string read_text(const fs::path& path) {
    // Binary mode keeps the bytes as they are, CR LF included. A file that cannot be opened gives
    // an empty string, so a missing file shows up as a failed comparison or a JSON parse error.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

/** The XMP and EXIF of a file, read by Exiv2 itself. */
struct ExivRead {
    // Opening alone does not load the metadata; readMetadata() has to run before xmpData() has
    // anything to find.
    explicit ExivRead(const fs::path& path) : image(Exiv2::ImageFactory::open(path.string())) { image->readMetadata(); }
    // Returns an empty string for a key that is not there, so a caller can check for absence with
    // a plain comparison.
    std::string xmp(const char* key) const {
        const auto it = image->xmpData().findKey(Exiv2::XmpKey(key));
        if (it == image->xmpData().end()) return {};
        // Language alternatives print with a lang="x-default" prefix through the plain toString().
        // Asking for the default language gives the bare text; values of other types take the
        // plain way.
        const auto* alternatives = dynamic_cast<const Exiv2::LangAltValue*>(&it->value());
        return alternatives ? alternatives->toString("x-default") : it->toString();
    }
    Exiv2::Image::AutoPtr image;
};

/** Files in the folder, hidden ones too (a temporary file left behind would show). */
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // Directory order is unspecified, so the names are sorted by bytes. The hyphen comes before
    // the dot, which is why expected lists have "a-eukaryotic-cell-2.jpg" ahead of
    // "a-eukaryotic-cell.jpg".
    std::sort(names.begin(), names.end());
    return names;
}

// Keeps sources and exports in separate folders, so that listing out() shows what the export left
// there and not the images it read.
class FigureExportTest : public test::GalleryTestBase {
protected:
    FigureExportTest() {
        fs::create_directories(images());
        fs::create_directories(out());
    }
    fs::path images() const { return root() / "images"; }
    fs::path out() const { return root() / "out"; }

    /** A saved image as the app writes it (parameters, story, words) and its record. */
    GalleryRecord saved(const std::string& name, const std::string& prompt, QSize size = {1024, 1024},
                        ImageDescription words = {}) {
        QImage image(size, QImage::Format_RGB32);
        std::uint32_t noise = 12345;  // blue noise keeps the files from packing small
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                // Unsigned arithmetic wraps, so the sequence is the same in every run. The top
                // byte is used because the low bits of such a generator repeat after short
                // periods.
                noise = noise * 1664525u + 1013904223u;
                image.setPixel(x, y, qRgb(x % 256, y % 256, static_cast<int>(noise >> 24)));
            }
        }
        ImageStory parameters;
        parameters.prompt = prompt;
        // Goes into the file but not into the record below. The credits can therefore show
        // "blurry" only if the export reads the parameters back from the image.
        parameters.negative_prompt = "blurry";
        parameters.service = "dalle";
        parameters.model = "gpt-image-2";
        parameters.seed = 42;
        parameters.width = size.width();
        parameters.height = size.height();
        parameters.domain = "Biology";
        parameters.style = "Watercolor";
        const fs::path path = images() / name;
        // The image has to exist before the words are added, as write_description() is given just
        // the path and the words. Without words the file carries no description fields at all.
        write_image_file(image, path, ImageFileFormat::Png, parameters);
        if (!words.empty()) write_description(path, words);
        GalleryRecord record;
        record.created_ms = 1'797'336'000'000;  // 2026-12-15, midday UTC
        record.prompt = prompt;
        record.service = "dalle";
        record.model = "gpt-image-2";
        record.seed = 42;
        record.width = size.width();
        record.height = size.height();
        record.domain = "Biology";
        record.style = "Watercolor";
        record.path = path.string();
        record.alt_text = words.alt_text;
        record.caption = words.caption;
        return record;
    }
};

// Three images to a slide as JPEG: three whole files named from their prompts, resized
// with their metadata (read back by Exiv2), and both credits files with one row each.
TEST_F(FigureExportTest, ThreeImagesWithCredits) {
    const std::vector<GalleryRecord> records = {
        saved("one.png", "A eukaryotic cell", {1024, 1024}, {"A round cell with a dark nucleus", "Figure 1. A cell."}),
        saved("two.png", "Mitosis, step by step", {1024, 512}),
        saved("three.png", "A eukaryotic cell", {512, 1024}),
    };
    std::vector<int> progress;
    // The options are the folder, the size choice and the format, in that order. A null cancel
    // flag means the run cannot be cancelled.
    const FigureExportResult result =
        export_figures(records, {out(), {FigureSizeKind::Slide}, ImageFileFormat::Jpeg}, nullptr,
                       [&](int done, int total) { progress.push_back(done * 10 + total); });

    EXPECT_TRUE(result.stopped.empty()) << result.stopped;
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(progress, (std::vector<int>{13, 23, 33}));
    // The first and third records share a prompt, so the later one gets "-2".
    EXPECT_EQ(names_in(out()), (std::vector<std::string>{"a-eukaryotic-cell-2.jpg", "a-eukaryotic-cell.jpg",
                                                         "credits.csv", "credits.json", "mitosis-step-by-step.jpg"}));
    ASSERT_EQ(result.files.size(), 3u);
    // In the slide box 1024x1024 grows to 1080x1080. 1024x512 is scaled by 1.875 to 1920x960, and
    // 512x1024 is bound by its height and becomes 540x1080.
    EXPECT_EQ(QImage(QString::fromStdString(result.files[0].string())).size(), QSize(1080, 1080));
    EXPECT_EQ(QImage(QString::fromStdString(result.files[1].string())).size(), QSize(1920, 960));
    EXPECT_EQ(QImage(QString::fromStdString(result.files[2].string())).size(), QSize(540, 1080));

    // Alt text, caption and prompt go to three different XMP properties, so swapping two of them
    // would fail here.
    const ExivRead first(result.files[0]);
    EXPECT_EQ(first.xmp("Xmp.iptc.AltTextAccessibility"), "A round cell with a dark nucleus");
    EXPECT_EQ(first.xmp("Xmp.iptc.ExtDescrAccessibility"), "Figure 1. A cell.");
    EXPECT_EQ(first.xmp("Xmp.dc.description"), "A eukaryotic cell");
    const auto parameters = read_parameters(result.files[0]);
    ASSERT_TRUE(parameters);
    // The source file said 1024x1024; the text in the exported file has to follow the new pixels,
    // while the other parameters are carried over.
    EXPECT_EQ(parameters->size_text(), "1080x1080");
    EXPECT_EQ(parameters->negative_prompt, "blurry");
    EXPECT_EQ(parameters->model, "gpt-image-2");
    EXPECT_EQ(ExivRead(result.files[1]).xmp("Xmp.iptc.AltTextAccessibility"), "");

    const auto rows = nlohmann::json::parse(read_text(out() / "credits.json"));
    ASSERT_EQ(rows.size(), 3u);
    // Rows follow the order of the records, not the sorted file names, and name the files as they
    // were finally written.
    EXPECT_EQ(rows[0]["file"], "a-eukaryotic-cell.jpg");
    EXPECT_EQ(rows[1]["file"], "mitosis-step-by-step.jpg");
    EXPECT_EQ(rows[2]["file"], "a-eukaryotic-cell-2.jpg");
    EXPECT_EQ(rows[0]["size"], "1080x1080");
    EXPECT_EQ(rows[0]["negative_prompt"], "blurry");
    // The record holds the key "dalle"; the credits show the service's display name.
    EXPECT_EQ(rows[0]["service"], "OpenAI");
    EXPECT_EQ(rows[0]["seed"], 42);
    EXPECT_EQ(rows[0]["domain"], "Biology");
    EXPECT_EQ(rows[0]["style"], "Watercolor");
    EXPECT_EQ(rows[0]["caption"], "Figure 1. A cell.");
    // Taken from the row instead of being written out, because midday UTC is already the next day
    // in zones such as UTC+13. The check is that the sentence and the date column agree.
    const std::string date = rows[0]["date"];
    EXPECT_EQ(rows[0]["credit"],
              "Image generated with gpt-image-2 via OpenAI on " + date + ". Prompt: A eukaryotic cell");
    const std::string csv = read_text(out() / "credits.csv");
    // One header and three rows. The count works because none of these prompts holds a line break
    // of its own.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 4);
    EXPECT_NE(csv.find("\"mitosis-step-by-step.jpg\",\"Mitosis, step by step\","), std::string::npos) << csv;
}

// Files already in the folder are never replaced: an image of the same name and an
// earlier export's credits stay as they were, and the new ones take free names.
TEST_F(FigureExportTest, NameClashesTakeFreeNames) {
    // The temporary stream is destroyed at the end of the statement, so the text is on disk before
    // the export looks for free names.
    std::ofstream(out() / "a-eukaryotic-cell.png") << "the user's own file";
    std::ofstream(out() / "credits.csv") << "earlier";
    const FigureExportResult result = export_figures({saved("one.png", "A eukaryotic cell", {64, 64})},
                                                     {out(), {FigureSizeKind::AsIs}, ImageFileFormat::Png}, nullptr);
    EXPECT_TRUE(result.stopped.empty()) << result.stopped;
    EXPECT_EQ(read_text(out() / "a-eukaryotic-cell.png"), "the user's own file");
    EXPECT_EQ(read_text(out() / "credits.csv"), "earlier");
    // credits.json was free, yet the new file is credits-2.json: the CSV and the JSON share one
    // number so that they stay recognisable as a pair.
    EXPECT_EQ(names_in(out()), (std::vector<std::string>{"a-eukaryotic-cell-2.png", "a-eukaryotic-cell.png",
                                                         "credits-2.csv", "credits-2.json", "credits.csv"}));
    EXPECT_EQ(result.csv.filename(), "credits-2.csv");
    const auto rows = nlohmann::json::parse(read_text(out() / "credits-2.json"));
    EXPECT_EQ(rows[0]["file"], "a-eukaryotic-cell-2.png");
    // As is: the pixels and the size in the text are the original's.
    EXPECT_EQ(QImage(QString::fromStdString(result.files[0].string())), QImage(QString::fromStdString(images().string() + "/one.png")));
    EXPECT_EQ(read_parameters(result.files[0])->size_text(), "64x64");
}

struct FolderCase {
    const char* name;
    // A function and not a path, because root() is known only once a test runs. Calling it also
    // creates whatever the case needs.
    std::function<fs::path(const fs::path& root)> folder;
    // Part of the system's or the app's message that must reach the user, beside the general
    // "cannot be written".
    const char* reason;
};

const FolderCase kFolders[] = {
    {"Missing", [](const fs::path& root) { return root / "nowhere"; }, "No such file or directory"},
    {"AFile", [](const fs::path& root) {
         std::ofstream(root / "plain") << "x";
         return root / "plain";
     }, "not a folder"},
    {"SystemFolder", [](const fs::path&) { return fs::path("/sys"); }, "Permission denied"},
    {"ReadOnly", [](const fs::path& root) {
         // Mode 0555 lets the folder be listed and entered but not changed.
         fs::create_directories(root / "locked");
         ::chmod((root / "locked").c_str(), 0555);
         return root / "locked";
     }, "Permission denied"},
};

// WithParamInterface adds just the parameter. TestWithParam would bring in a second testing::Test
// base beside the one the fixture already has.
class UnwritableFolderTest : public FigureExportTest, public ::testing::WithParamInterface<FolderCase> {};

// A folder that cannot be written: a clear error, and nothing written anywhere.
TEST_P(UnwritableFolderTest, NothingIsWritten) {
    // Permission bits do not hold root back, so the locked folder would be writable. The effective
    // user decides about access, hence geteuid().
    if (std::string(GetParam().name) == "ReadOnly" && ::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
    const GalleryRecord record = saved("one.png", "A cell", {32, 32});
    const fs::path folder = GetParam().folder(root());
    try {
        export_figures({record}, {folder, {}, ImageFileFormat::Png}, nullptr);
        // Reached only when nothing was thrown. An exception of another type passes the catch
        // below and fails the test as well.
        FAIL() << "no error";
    } catch (const ImageError& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("cannot be written"), std::string::npos) << text;
        EXPECT_NE(text.find(GetParam().reason), std::string::npos) << text;
    }
    // Leaves out the missing folder and the plain file, which have no entries to list, and /sys,
    // which has entries of its own.
    if (fs::is_directory(folder) && folder != "/sys") {
        EXPECT_TRUE(names_in(folder).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Folders, UnwritableFolderTest, ::testing::ValuesIn(kFolders),
                         [](const auto& info) { return std::string(info.param.name); });

/** Files larger than `bytes` cannot be written while it lives, as on a full disk. */
class FileSizeLimit {
public:
    // Changes the limit for the whole process, so the object should live no longer than the call
    // under test.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // By default SIGXFSZ ends the process. Once ignored, the write returns EFBIG, "File too
        // large". It is set before the limit is lowered, so no write can meet the limit with the
        // default action in place.
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);  // the write fails instead
        rlimit limit = saved_;
        // Lowers the soft limit alone. A process without privileges may raise it again up to the
        // hard limit, which the destructor relies on.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        // Put back last, after the old limit holds again.
        std::signal(SIGXFSZ, old_handler_);
    }

private:
    rlimit saved_{};
    void (*old_handler_)(int) = nullptr;
};

// Writing fails midway: the export stops with the system's reason, the files before
// stay whole, no temporary file is left, and the credits list what was written.
TEST_F(FigureExportTest, WriteFailureMidwayKeepsTheFilesBefore) {
    // All sources are written here, before the limit. The 700x700 image has 490,000 bytes of noise
    // in its blue channel, which PNG cannot pack below 200,000, while a 48x48 image is 6,912 bytes
    // of raw colour.
    const std::vector<GalleryRecord> records = {saved("one.png", "first", {48, 48}), saved("two.png", "second", {48, 48}),
                                                saved("big.png", "third", {700, 700}), saved("four.png", "fourth", {48, 48})};
    FigureExportResult result;
    {
        // The inner block ends the limit right after the export, before the checks run.
        const FileSizeLimit limit(200'000);
        result = export_figures(records, {out(), {}, ImageFileFormat::Png}, nullptr);
    }
    EXPECT_NE(result.stopped.find("File too large"), std::string::npos) << result.stopped;
    // The fourth image is small enough to fit, but it is missing too: a write error ends the run,
    // unlike a missing source, which is skipped.
    EXPECT_EQ(names_in(out()), (std::vector<std::string>{"credits.csv", "credits.json", "first.png", "second.png"}));
    EXPECT_EQ(QImage(QString::fromStdString((out() / "second.png").string())).size(), QSize(48, 48));
    EXPECT_EQ(nlohmann::json::parse(read_text(out() / "credits.json")).size(), 2u);
}

// Cancel midway: what is written stays whole with its credits; nothing more is written.
TEST_F(FigureExportTest, CancelKeepsWhatIsDone) {
    const std::vector<GalleryRecord> records = {saved("one.png", "first", {48, 48}), saved("two.png", "second", {48, 48}),
                                                saved("three.png", "third", {48, 48})};
    auto cancel = std::make_shared<CancelFlag>();
    // The flag is set from inside the progress call for the first image, so the export has to look
    // at it again before starting the second.
    const FigureExportResult result = export_figures(records, {out(), {}, ImageFileFormat::Png}, cancel,
                                                     [&](int done, int) { if (done == 1) cancel->cancel(); });
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(names_in(out()), (std::vector<std::string>{"credits.csv", "credits.json", "first.png"}));
    EXPECT_EQ(nlohmann::json::parse(read_text(out() / "credits.json")).size(), 1u);
}

// An image whose file is gone is left out and named; the others are exported.
TEST_F(FigureExportTest, MissingSourceIsSkipped) {
    // The record outlives its file, as when a user deletes an image outside the app.
    GalleryRecord gone = saved("gone.png", "gone", {32, 32});
    fs::remove(gone.path);
    const FigureExportResult result =
        export_figures({gone, saved("two.png", "second", {32, 32})}, {out(), {}, ImageFileFormat::Png}, nullptr);
    ASSERT_EQ(result.skipped.size(), 1u);
    // rfind() with position 0 can match only at the start, so this checks the prefix: the file
    // name, then the reason.
    EXPECT_EQ(result.skipped[0].rfind("gone.png: ", 0), 0u) << result.skipped[0];
    EXPECT_EQ(names_in(out()), (std::vector<std::string>{"credits.csv", "credits.json", "second.png"}));
}

}  // namespace
