/*
 * Exports a five-figure set through export_set and checks which files appear, how they are named
 * and which files of an earlier export go away. The fixture holds the inputs set_, records_ and
 * options_; a test alters them, calls run() and then inspects the disk with files_in_folder() and
 * read(). Figures and records are paired by index, so a change of order has to touch both vectors.
 * The naming test at the end calls set_figure_file_name directly, without the fixture.
 */
#include "gallery/set_export.h"

#include "gallery/gallery_fixture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>

#include <fstream>
#include <set>

namespace zorblax {
namespace {

namespace fs = std::filesystem;

class SetExportTest : public test::GalleryTestBase {
protected:
    SetExportTest() {
        set_.uid = "7d7e1c4e-7a9f-4d53-9a1d-0c2f6b1d2e3f";
        set_.title = "Mitosis";
        const char* stages[] = {"Prophase", "Metaphase", "Anaphase", "Telophase", "Cytokinesis"};
        // Figure i and record i describe the same slide. Records 0 to 2 belong to dalle and 3 to 4
        // to pollinations, which is where the "3 figures" in the credits check comes from.
        for (int i = 0; i < 5; ++i) {
            const fs::path file = root() / ("made-" + std::to_string(i) + ".png");
            QImage image(64, 36, QImage::Format_RGB32);
            image.fill(QColor::fromHsv(i * 50, 180, 220));
            image.save(QString::fromStdString(file.string()));
            GalleryRecord record = test::sample_record(file.string(), std::string("a cell in ") + stages[i]);
            record.width = 64;
            record.height = 36;
            record.service = i < 3 ? "dalle" : "pollinations";
            record.model = i < 3 ? "gpt-image-2" : "flux";
            records_.push_back(record);
            SetFigure figure;
            figure.title = stages[i];
            figure.alt_text = std::string("Alt ") + stages[i];
            figure.caption = std::string("Caption ") + stages[i];
            figure.state = SetFigureState::Made;
            set_.figures.push_back(figure);
        }
        // Two levels below root() and not created here, so a run that finds nothing has to make
        // both folders. The "../../" entry in the tampered list also counts on this depth.
        options_.folder = root() / "deck" / "lecture 3";
        options_.formats = {DeckFormat::Pptx, DeckFormat::Markdown, DeckFormat::Beamer, DeckFormat::Folder};
        options_.size = {FigureSizeKind::AsIs};
    }
    SetExportResult run() {
        // The address comes back for dalle alone; pollinations gets an empty string, so both kinds
        // of answer pass through the credits.
        return export_set(set_, records_, options_, [](const std::string& service) {
            return service == "dalle" ? std::string("https://openai.com/policies/terms-of-use") : std::string();
        }, std::make_shared<CancelFlag>());
    }
    // Names are relative to the export folder and directories are skipped, so
    // "images/01-prophase.png" is listed but "images" is not. A set makes the comparison
    // independent of the order in which the file system lists entries.
    std::set<std::string> files_in_folder() const {
        std::set<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(options_.folder)) {
            if (entry.is_regular_file()) names.insert(fs::relative(entry.path(), options_.folder).string());
        }
        return names;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(options_.folder / name, std::ios::binary);
        // A file that cannot be opened reads as an empty string, not as an error.
        return {std::istreambuf_iterator<char>(in), {}};
    }

    FigureSet set_;
    std::vector<std::optional<GalleryRecord>> records_;
    SetExportOptions options_;
};

// A folder that does not exist is made; every form is written, named in slide order.
TEST_F(SetExportTest, WritesEveryFormIntoANewFolder) {
    const SetExportResult result = run();
    EXPECT_TRUE(result.skipped.empty());
    const std::string uid_list = ".zorblax-set-" + set_.uid + ".json";
    const std::set<std::string> expected = {
        "mitosis.pptx", "mitosis.md", "mitosis.tex", "credits.csv", "credits.json", uid_list,
        "01-prophase.png", "02-metaphase.png", "03-anaphase.png", "04-telophase.png", "05-cytokinesis.png",
        "images/01-prophase.png", "images/02-metaphase.png", "images/03-anaphase.png", "images/04-telophase.png",
        "images/05-cytokinesis.png"};
    EXPECT_EQ(files_in_folder(), expected);
    const std::string markdown = read("mitosis.md");
    EXPECT_LT(markdown.find("![Alt Prophase](images/01-prophase.png)"), markdown.find("![Alt Metaphase](images/02-metaphase.png)"));
    EXPECT_NE(markdown.find("- gpt-image-2 via OpenAI: 3 figures, "), std::string::npos);
    EXPECT_NE(markdown.find(". Terms: https://openai.com/policies/terms-of-use"), std::string::npos);
    EXPECT_NE(markdown.find("- flux via Pollinations"), std::string::npos);
    EXPECT_NE(read("credits.csv").find("\"01-prophase.png\""), std::string::npos);
}

// Exporting again replaces the set's own files, takes away those it no longer writes, and
// leaves every other file alone.
TEST_F(SetExportTest, ExportingAgainReplacesOnlyTheSetsOwnFiles) {
    fs::create_directories(options_.folder);
    std::ofstream(options_.folder / "notes.txt") << "mine";
    // Occupies the name the third figure would get, so the first run has to move on to
    // 03-anaphase-2.png.
    std::ofstream(options_.folder / "03-anaphase.png") << "someone else's";
    run();
    EXPECT_EQ(read("03-anaphase.png"), "someone else's");
    EXPECT_TRUE(fs::exists(options_.folder / "03-anaphase-2.png"));

    set_.figures[0].title = "Early prophase";
    // Swapping just one of the vectors would pair titles with the wrong pictures. Anaphase is now
    // second and becomes 02-anaphase.png, so its earlier 03-anaphase-2.png has to disappear.
    std::swap(set_.figures[1], set_.figures[2]);
    std::swap(records_[1], records_[2]);
    const std::set<std::string> before = files_in_folder();
    run();
    const std::set<std::string> after = files_in_folder();
    EXPECT_EQ(after.size(), before.size()) << "one copy of each figure";
    EXPECT_FALSE(after.count("01-prophase.png"));
    EXPECT_TRUE(after.count("01-early-prophase.png"));
    EXPECT_TRUE(after.count("02-anaphase.png"));
    EXPECT_TRUE(after.count("03-metaphase.png"));
    EXPECT_EQ(read("notes.txt"), "mine");
    EXPECT_EQ(read("03-anaphase.png"), "someone else's");
    EXPECT_FALSE(after.count("03-anaphase-2.png"));
}

// A list that names files outside the folder, or another set's list, removes nothing.
TEST_F(SetExportTest, ATamperedListRemovesNothingOutside) {
    fs::create_directories(options_.folder);
    std::ofstream(root() / "outside.txt") << "keep";
    // The / binds tighter than +=, so the uid and ".json" are appended to the file name itself,
    // with no separator in between. The temporary stream closes at the end of the statement,
    // before run() looks for the list.
    std::ofstream(options_.folder / ".zorblax-set-" += set_.uid + ".json")
        << R"({"set":")" << set_.uid << R"(","files":["../../outside.txt","/etc/hostname","images/../../outside.txt",".hidden"]})";
    run();
    EXPECT_TRUE(fs::exists(root() / "outside.txt"));
}

// Figures not made yet, or whose file has gone, are left out and named; the rest keep their numbers.
TEST_F(SetExportTest, FiguresNotMadeAreNamed) {
    // The figure's state in set_ is still Made; the empty record is what leaves it out.
    records_[1].reset();
    fs::remove(records_[3]->path);
    options_.formats = {DeckFormat::Folder};
    const SetExportResult result = run();
    // Fatal on a mismatch, because the next checks index into the vector.
    ASSERT_EQ(result.skipped.size(), 2u);
    EXPECT_EQ(result.skipped[0], "2 Metaphase: not made yet");
    EXPECT_TRUE(result.skipped[1].starts_with("4 Telophase: ")) << result.skipped[1];
    EXPECT_TRUE(fs::exists(options_.folder / "05-cytokinesis.png"));
}

TEST(SetFigureFileName, NumbersKeepSlideOrderWhenSorted) {
    // The index counts from 0 and the total sets the padding: 12 figures give "01", 120 give "009"
    // for index 8. Runs of punctuation and spaces become one hyphen, with none left at the end,
    // and an empty title falls back to "figure".
    EXPECT_EQ(set_figure_file_name(0, 12, "Prophase: early!", ImageFileFormat::Png), "01-prophase-early.png");
    EXPECT_EQ(set_figure_file_name(8, 120, "", ImageFileFormat::Jpeg), "009-figure.jpg");
}

}  // namespace
}  // namespace zorblax
