/*
 * Runs the gallery database against real files in a test folder, through its own calls and through
 * plain SQL on the same file. A test usually opens the database, adds records built from a sample,
 * and compares what paging, searching or finding by id gives back. The second SQL view shows what
 * is really stored, and it also takes a file back to an older schema, so that the next open has to
 * migrate it. Opening comes first, because a gallery that is not open gives empty pages and throws
 * on adding. Tables of cases drive the tests of searching, completion, shapes and filters.
 */
#include "gallery/gallery_database.h"
#include "gallery_fixture.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>

namespace zorblax::test {
namespace {

// Shares one gallery object and numbered image paths among the plain tests. The object is not
// opened here, because several tests first have to prepare or damage the file, or change the data
// setting.
class GalleryDatabaseTest : public GalleryTestBase {
protected:
    // The path is asked for on each call, so a data setting changed before open() takes effect.
    // Some tests call this a second time on the same object to run a migration or a recovery.
    GalleryOpenResult open() { return db_.open(gallery_database_path()); }
    // The number alone decides the path, and the path identifies a row: using a number twice in
    // one gallery replaces the older row instead of adding one. The image itself is not created.
    std::string image_path(int n) const { return (root() / ("image-" + std::to_string(n) + ".png")).string(); }
    // Keeps the order of the page, so comparing the result also checks newest first. The limit of
    // 1000 is far above the row counts used with it, so one page holds the whole answer.
    std::vector<std::string> prompts_for(const GalleryFilter& filter) {
        std::vector<std::string> out;
        for (const auto& r : db_.page(filter, std::nullopt, 1000)) out.push_back(r.prompt);
        return out;
    }
    GalleryDatabase db_;
};

// The data setting decides where the file lives; it is made with WAL and the current schema.
TEST_F(GalleryDatabaseTest, OpensInTheDataFolderWithWalAndSchemaVersion) {
    EXPECT_EQ(gallery_database_path(), database_file());
    ASSERT_EQ(open().state, GalleryOpenResult::State::Ready);
    ASSERT_TRUE(std::filesystem::exists(database_file()));
    // Reads the file separately from db_, so the checks rest on what is in the file and not on
    // what the gallery object says about itself.
    PlainSql sql(database_file());
    EXPECT_EQ(sql.value("PRAGMA journal_mode").toString(), "wal");
    EXPECT_EQ(sql.value("PRAGMA user_version").toInt(), GalleryDatabase::kSchemaVersion);
}

// Every field comes back as stored, and plain SQL sees the same values.
TEST_F(GalleryDatabaseTest, StoresEveryField) {
    ASSERT_TRUE(open().usable());
    GalleryRecord record = sample_record(image_path(1));
    record.service = "dalle";
    record.revised_prompt = "A majestic red dragon soaring over a medieval castle";
    record.zorblax_run = true;
    record.format = "jpg";
    record.negative_prompt = "blurry, text";
    record.quality = "hd";
    // The rest of the story, which has no column of its own.
    record.background = "transparent";
    record.batch = "2/4";
    record.generator = "Zorblax Me 0.9";
    record.extra = {{"Sampler", "Euler a"}, {"Steps", "30"}};
    record.service_data = R"({"parts":[{"thoughtSignature":"c2lnbmVk"}]})";
    // The new id goes back into the record before the comparison, since find() returns a record
    // with its id filled in and the two would differ otherwise.
    record.id = db_.add(record);
    ASSERT_GT(record.id, 0);
    EXPECT_EQ(db_.find(record.id), record);

    // A missing seed has to stay apart from a seed of 0, so it is checked twice: as an empty
    // optional here and as NULL in the table further down.
    GalleryRecord no_seed = sample_record(image_path(2));
    no_seed.seed.reset();
    no_seed.id = db_.add(no_seed);
    EXPECT_EQ(db_.find(no_seed.id)->seed, std::nullopt);

    PlainSql sql(database_file());
    const auto rows = sql.rows(
        "SELECT created_ms, prompt, service, model, seed, width, height, format, domain, style, prompt_type, "
        "zorblax_run, service_time_ms, path, revised_prompt, negative_prompt, quality, shape FROM images WHERE id = ?",
        {QVariant::fromValue<qlonglong>(record.id)});
    ASSERT_EQ(rows.size(), 1u);
    // The order follows the columns of the SELECT. The flag set to true is expected as 1, and the
    // shape, which the record was never given, comes from its size: 1024 by 768 is 4:3.
    const QVariantList expected = {qlonglong(1765000000000), "a red dragon over a castle", "dalle", "flux",
                                   42, 1024, 768, "jpg", "Natural Sciences > Astronomy", "Watercolor painting",
                                   "random", 1, 1234, QString::fromStdString(image_path(1)),
                                   "A majestic red dragon soaring over a medieval castle", "blurry, text", "hd",
                                   "4:3"};
    // Both sides are compared as text, so an integer type that differs between the driver and this
    // list does not matter, while a wrong value still does.
    for (int i = 0; i < expected.size(); ++i) EXPECT_EQ(rows[0][i].toString(), expected[i].toString()) << "column " << i;
    EXPECT_TRUE(sql.value("SELECT seed IS NULL FROM images WHERE id = ?", {QVariant::fromValue<qlonglong>(no_seed.id)})
                    .toBool());
}

// Newest first, in pages, by service; the same path replaces its older row; removing keeps the file.
TEST_F(GalleryDatabaseTest, PagesNewestFirstFiltersByServiceAndReplacesByPath) {
    ASSERT_TRUE(open().usable());
    for (int i = 0; i < 5; ++i) {
        GalleryRecord r = sample_record(image_path(i), "prompt " + std::to_string(i));
        // Odd numbers go to one service and even ones to the other: 1 and 3 are dalle, while 0, 2
        // and 4 are pollinations.
        r.service = i % 2 ? "dalle" : "pollinations";
        db_.add(r);
    }
    auto first = db_.page({}, std::nullopt, 2);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].prompt, "prompt 4");
    EXPECT_EQ(first[1].prompt, "prompt 3");
    // The cursor is the id of the last row seen and is itself left out: after "prompt 3" the next
    // page holds prompts 2, 1 and 0, so nothing is shown twice.
    auto next = db_.page({}, first.back().id, 10);
    ASSERT_EQ(next.size(), 3u);
    EXPECT_EQ(next[0].prompt, "prompt 2");
    EXPECT_EQ(prompts_for({"", "dalle", ""}), (std::vector<std::string>{"prompt 3", "prompt 1"}));
    EXPECT_EQ(prompts_for({"prompt", "pollinations", ""}),
              (std::vector<std::string>{"prompt 4", "prompt 2", "prompt 0"}));

    // Has the path of "prompt 1", so it takes that row's place and the gallery stays at five rows.
    // The count of 4 after the removal below depends on this.
    db_.add(sample_record(image_path(1), "prompt 1 again"));
    PlainSql sql(database_file());
    EXPECT_EQ(sql.value("SELECT count(*) FROM images WHERE path = ?", {QString::fromStdString(image_path(1))}).toInt(), 1);
    EXPECT_EQ(prompts_for({"again", "", ""}), std::vector<std::string>{"prompt 1 again"});

    // The image has to exist before its row is removed, otherwise the last check could not tell a
    // kept file from one that was never there.
    std::ofstream(image_path(4)) << "x";
    db_.remove(first[0].id);
    EXPECT_EQ(sql.value("SELECT count(*) FROM images").toInt(), 4);
    // Looks in the text index itself: the word "4" stood in the removed prompt alone, so a hit
    // would mean that the index had kept words of a row that is gone.
    EXPECT_EQ(sql.value("SELECT count(*) FROM images_text WHERE images_text MATCH '\"4\"'").toInt(), 0);
    EXPECT_TRUE(std::filesystem::exists(image_path(4)));
}

// One prompt to store and one search that has to find it.
struct TextCase {
    // Becomes part of the test's name, so it has to be unique in the table and made of letters,
    // digits or underscores. The test also compares it to pick out the domain and style cases.
    const char* name;
    std::string prompt;
    std::string search;
};

// The long prompt is 50000 + 8 + 49992 = 100000 characters, with the searched word in the middle,
// so a prompt cut short or indexed in part would show. "zurich" has to find "Zürich", and "drag"
// has to find "dragon", as a word not yet typed to its end.
const TextCase kTextCases[] = {
    {"HundredThousandCharacters", std::string(50000, 'a') + " needle " + std::string(49992, 'b'), "needle"},
    {"Emoji", "a cat 🐱 riding a 🚀 to the moon", "🚀"},
    {"RightToLeft", "ציור של חתול על הירח", "חתול"},
    {"Arabic", "قطة تطير إلى القمر", "القمر"},
    {"Quotes", "the sign says \"OPEN\" and it's 'late'", "\"OPEN\""},
    {"Accents", "café in Zürich at night", "zurich"},
    {"PrefixWhileTyping", "a dragon asleep", "drag"},
    {"DomainWord", "untitled", "astronomy"},
    {"StyleWord", "untitled", "watercolor"},
};

// Does not share the db_ of the plain tests; the test body makes its own gallery, in a new fixture
// for each case.
class GalleryText : public GalleryTestBase, public ::testing::WithParamInterface<TextCase> {};

// Prompts come back exactly and are found by a word of them (or of the domain and style).
TEST_P(GalleryText, StoredExactlyAndFound) {
    const TextCase& c = GetParam();
    GalleryDatabase db;
    ASSERT_TRUE(db.open(gallery_database_path()).usable());
    // A second row that must not be found. Its domain and style are changed from the sample's,
    // because "astronomy" and "watercolor" would otherwise match it too.
    GalleryRecord other = sample_record((root() / "other.png").string(), "nothing to see");
    other.domain = "History";
    other.style = "Oil";
    db.add(other);
    GalleryRecord r = sample_record((root() / "one.png").string(), c.prompt);
    // These two cases search for words of the sample's own domain and style, so the record keeps
    // them. In the other cases both are replaced, so that a hit can come from the prompt alone.
    if (std::string(c.name) == "DomainWord" || std::string(c.name) == "StyleWord") {
        db.add(r);
    } else {
        r.domain = "History";
        r.style = "Oil";
        db.add(r);
    }
    const auto found = db.page({c.search, "", ""}, std::nullopt, 10);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].prompt, c.prompt);
    PlainSql sql(database_file());
    // Compares the stored prompt as UTF-8 text without going through the gallery's reading code,
    // so a change made on writing and undone on reading would still be noticed.
    EXPECT_EQ(sql.value("SELECT prompt FROM images WHERE path = ?", {QString::fromStdString(r.path)}).toString().toStdString(),
              c.prompt);
}

INSTANTIATE_TEST_SUITE_P(Cases, GalleryText, ::testing::ValuesIn(kTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

// One text typed into the search box and the prompts it has to find among two fixed rows.
struct SyntaxCase {
    const char* name;
    std::string search;
    std::vector<std::string> expected;  // prompts, newest first
};

// Marks standing alone are looked for as they are: "-" finds the row with a dash, and "%" finds
// nothing because neither row holds one. Marks around a word do not get in its way, so "-dragon"
// finds the dragon row and excludes nothing. Operators count as words: "dragon OR castle AND NOT"
// finds nothing, as no row holds "or" and "not". A blank search is no search and gives both rows.
const SyntaxCase kSyntaxCases[] = {
    {"LoneQuote", "\"", {"say \"hi\" - now: NEAR the end*"}},
    {"UnbalancedQuote", "\"hi", {"say \"hi\" - now: NEAR the end*"}},
    {"Star", "*", {"say \"hi\" - now: NEAR the end*"}},
    {"StarAfterWord", "end*", {"say \"hi\" - now: NEAR the end*"}},
    {"Near", "NEAR", {"say \"hi\" - now: NEAR the end*"}},
    {"NearGroup", "NEAR(dragon castle)", {}},
    {"Minus", "-", {"say \"hi\" - now: NEAR the end*"}},
    {"MinusWord", "-dragon", {"a dragon and a castle"}},
    {"Colon", "now:", {"say \"hi\" - now: NEAR the end*"}},
    {"ColumnFilter", "prompt:dragon", {}},
    {"BooleanWords", "dragon OR castle AND NOT", {}},
    {"Parentheses", "(dragon)", {"a dragon and a castle"}},
    {"SqlQuote", "'; DROP TABLE images; --", {}},
    {"Percent", "%", {}},
    {"Blank", "   ", {"say \"hi\" - now: NEAR the end*", "a dragon and a castle"}},
};

// Gives each search its own folder and gallery, so a search that harmed the tables could not
// affect the next case.
class GallerySearchSyntax : public GalleryTestBase, public ::testing::WithParamInterface<SyntaxCase> {};

// Query syntax in the search box is looked for as plain text, never an error.
TEST_P(GallerySearchSyntax, SearchedAsPlainText) {
    const SyntaxCase& c = GetParam();
    GalleryDatabase db;
    ASSERT_TRUE(db.open(gallery_database_path()).usable());
    db.add(sample_record((root() / "1.png").string(), "a dragon and a castle"));
    db.add(sample_record((root() / "2.png").string(), "say \"hi\" - now: NEAR the end*"));
    std::vector<std::string> prompts;
    // The whole loop is the macro's one argument. The commas of the page() call do not split it,
    // because they stand inside the parentheses of the for statement.
    ASSERT_NO_THROW(for (const auto& r : db.page({c.search, "", ""}, std::nullopt, 10)) prompts.push_back(r.prompt));
    EXPECT_EQ(prompts, c.expected);
    PlainSql sql(database_file());
    // Both rows still being there shows that the text with DROP TABLE was not run as a statement.
    EXPECT_EQ(sql.value("SELECT count(*) FROM images").toInt(), 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, GallerySearchSyntax, ::testing::ValuesIn(kSyntaxCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Replaces bytes in the middle of a file and leaves the rest as it was. Opening for reading as
// well as writing is what keeps the old content, since writing alone would empty the file. The
// file has to exist already, because this mode does not create one.
void overwrite(const std::filesystem::path& file, std::streamoff offset, const std::string& bytes) {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(offset);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that is not a database, or a damaged one, is moved aside with a time stamp and a
// new gallery made; the next start finds the new one without telling again.
TEST_F(GalleryDatabaseTest, DamagedFileIsMovedAsideOnce) {
    for (const char* damage : {"not a database", "damaged pages"}) {
        SCOPED_TRACE(damage);
        // Starts each round with an empty folder; the file set aside in the first round would
        // otherwise be counted in the second.
        std::filesystem::remove_all(root() / "data");
        std::filesystem::create_directories(root() / "data");
        if (std::string(damage) == "not a database") {
            // 8192 bytes of one letter have no SQLite header, so the file cannot be taken for a
            // database at all.
            std::ofstream(database_file()) << std::string(8192, 'z');
        } else {
            {
                // Lives in its own block so that the gallery is closed, with its rows written,
                // before the bytes underneath are changed.
                GalleryDatabase good;
                ASSERT_TRUE(good.open(database_file()).usable());
                for (int i = 0; i < 50; ++i) good.add(sample_record(image_path(i)));
            }
            // The SQLite header takes up the first 100 bytes and stays whole, so the file still
            // looks like a database. The damage covers bytes 100 to 8099, beginning with the page
            // that holds the schema, and so tests another path than the first round.
            overwrite(database_file(), 100, std::string(8000, '\x5a'));
        }
        const GalleryOpenResult result = open();
        ASSERT_EQ(result.state, GalleryOpenResult::State::Recovered) << result.message;
        EXPECT_NE(result.message.find(".damaged-"), std::string::npos) << result.message;
        const QStringList aside = QDir(QString::fromStdString((root() / "data").string()))
                                      .entryList({"gallery.db.damaged-*"}, QDir::Files);
        // Exactly one file may match: none would mean that the damaged data was lost, and more
        // would mean that it was moved aside repeatedly.
        ASSERT_EQ(aside.size(), 1) << aside.join(',').toStdString();
        EXPECT_TRUE(aside[0].contains(QRegularExpression("damaged-\\d{8}_\\d{6}$")));
        EXPECT_GT(db_.add(sample_record(image_path(1))), 0);
        // The new gallery takes rows and begins empty. In the second round a count of 1, and not
        // 50 or more, shows that the damaged rows were not carried over.
        EXPECT_EQ(PlainSql(database_file()).value("SELECT count(*) FROM images").toInt(), 1);

        // Stands for the next start of the app. The state has to be Ready and not Recovered, or
        // the user would be told of the same damage again.
        GalleryDatabase again;
        EXPECT_EQ(again.open(database_file()).state, GalleryOpenResult::State::Ready);
    }
}

// A data location that cannot be made says why, and nothing is written.
TEST_F(GalleryDatabaseTest, UnwritableLocationSaysWhy) {
    // A folder cannot be made below a plain file, whatever rights the user has, so the failure
    // does not depend on who runs the test.
    std::ofstream(root() / "plain-file") << "x";
    env_.set("ZORBLAX_DATA_DIR", (root() / "plain-file" / "data").string());
    const GalleryOpenResult result = open();
    EXPECT_EQ(result.state, GalleryOpenResult::State::Unavailable);
    EXPECT_NE(result.message.find("plain-file"), std::string::npos) << result.message;
    EXPECT_FALSE(db_.is_open());
    // After a failed open, reading and writing behave differently: a page is simply empty, so a
    // view can still be drawn, while adding throws, so that a record is not lost unnoticed.
    EXPECT_TRUE(db_.page({}, std::nullopt, 10).empty());
    EXPECT_THROW(db_.add(sample_record(image_path(1))), GalleryError);
}

// An empty file from before the gallery had tables is migrated; a newer schema is left alone.
TEST_F(GalleryDatabaseTest, MigratesOlderAndRefusesNewerSchema) {
    // The folder is made by hand because plain SQL writes the file here before the gallery has
    // been opened.
    std::filesystem::create_directories(root() / "data");
    {
        PlainSql sql(database_file());
        // Creating a table leaves user_version at 0, which makes this a valid database without a
        // gallery schema. The table has to survive the migration, as checked below.
        sql.rows("CREATE TABLE notes(x)");
    }
    ASSERT_EQ(open().state, GalleryOpenResult::State::Ready);
    db_.add(sample_record(image_path(1)));
    PlainSql sql(database_file());
    EXPECT_EQ(sql.value("PRAGMA user_version").toInt(), GalleryDatabase::kSchemaVersion);
    EXPECT_EQ(sql.value("SELECT count(*) FROM sqlite_master WHERE name = 'notes'").toInt(), 1);

    // Sets a version above the one the code knows. The gallery has to refuse the file and leave
    // its row in place, and not treat it as damaged and move it aside.
    sql.rows("PRAGMA user_version = 99");
    GalleryDatabase newer;
    const GalleryOpenResult result = newer.open(database_file());
    EXPECT_EQ(result.state, GalleryOpenResult::State::Unavailable);
    EXPECT_NE(result.message.find("newer version"), std::string::npos) << result.message;
    EXPECT_EQ(sql.value("SELECT count(*) FROM images").toInt(), 1);
}


// A gallery written before alt texts were kept: its rows keep working after the
// update, and the words given to an image later are stored and found by the search.
TEST_F(GalleryDatabaseTest, OlderRowsKeepWorkingAndDescriptionsAreFound) {
    std::filesystem::create_directories(root() / "data");
    {
        PlainSql sql(database_file());
        // The table as schema 2 had it, without columns for alt text and caption. It is spelled
        // out here so that later changes to the app's own schema do not alter what is migrated.
        sql.rows(R"(CREATE TABLE images (id INTEGER PRIMARY KEY AUTOINCREMENT, created_ms INTEGER NOT NULL,
            prompt TEXT NOT NULL DEFAULT '', service TEXT NOT NULL DEFAULT '', model TEXT NOT NULL DEFAULT '',
            seed INTEGER, width INTEGER NOT NULL DEFAULT 0, height INTEGER NOT NULL DEFAULT 0,
            format TEXT NOT NULL DEFAULT '', domain TEXT NOT NULL DEFAULT '', style TEXT NOT NULL DEFAULT '',
            prompt_type TEXT NOT NULL DEFAULT '', zorblax_run INTEGER NOT NULL DEFAULT 0,
            service_time_ms INTEGER NOT NULL DEFAULT 0, path TEXT NOT NULL UNIQUE,
            revised_prompt TEXT NOT NULL DEFAULT ''))");
        // With content='images' the index keeps no copy of the texts and reads them from the table
        // by id. It does not follow the table by itself, which is why the trigger below is needed.
        sql.rows(R"(CREATE VIRTUAL TABLE images_text USING fts5(prompt, domain, style, content='images',
            content_rowid='id'))");
        // Has to exist before the row is inserted, since a trigger does not act on earlier rows
        // and "a red dragon" would be missing from the old index.
        sql.rows(R"(CREATE TRIGGER images_text_insert AFTER INSERT ON images BEGIN
            INSERT INTO images_text(rowid, prompt, domain, style) VALUES (new.id, new.prompt, new.domain, new.style);
            END)");
        sql.rows("INSERT INTO images (created_ms, prompt, path) VALUES (1765000000000, 'a red dragon', ?)",
                 {QString::fromStdString(image_path(1))});
        sql.rows("PRAGMA user_version = 2");
    }
    ASSERT_EQ(open().state, GalleryOpenResult::State::Ready);
    auto found = db_.page({"dragon", "", ""}, std::nullopt, 10);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].alt_text, "");

    // Returns how many rows the path matched: 1 for the recorded image and 0 for a path that was
    // never added, which is not an error.
    EXPECT_EQ(db_.set_description(image_path(1), "A winged lizard above towers", "Figure 1. The dragon."), 1);
    EXPECT_EQ(db_.set_description(image_path(9), "Nothing", ""), 0);
    // Both words have to be found, and the last one may be unfinished: "tow" stands for "towers".
    // The two words need not be next to each other.
    found = db_.page({"lizard tow", "", ""}, std::nullopt, 10);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].alt_text, "A winged lizard above towers");
    EXPECT_EQ(found[0].caption, "Figure 1. The dragon.");
    EXPECT_EQ(db_.page({"Figure", "", ""}, std::nullopt, 10).size(), 1u);
    // "dragon" now stands in the prompt and in the caption, and the image still comes back once,
    // not once per text.
    EXPECT_EQ(db_.page({"dragon", "", ""}, std::nullopt, 10).size(), 1u);

    // A newer image with its words is found by them too; the old words are forgotten.
    GalleryRecord described = sample_record(image_path(2));
    described.alt_text = "A comet over snowy hills";
    db_.add(described);
    EXPECT_EQ(db_.page({"comet", "", ""}, std::nullopt, 10).size(), 1u);
    // Empty texts clear the description, and its words have to leave the index with it, or
    // "lizard" would go on finding an image that no longer shows the word.
    db_.set_description(image_path(1), "", "");
    EXPECT_TRUE(db_.page({"lizard", "", ""}, std::nullopt, 10).empty());
}

// An image size and the listed ratio that a row of this size is filed under; it is empty when the
// size is not known.
struct ShapeCase {
    int width;
    int height;
    const char* shape;  ///< the ratio kept for the size
};

// Sizes the services send back, and sizes between the listed ratios.
const ShapeCase kShapeCases[] = {
    {1024, 1024, "1:1"}, {1100, 1000, "1:1"}, {1792, 1024, "16:9"}, {1344, 768, "16:9"}, {1920, 1080, "16:9"},
    {2048, 512, "16:9"}, {1024, 1792, "9:16"}, {768, 1344, "9:16"}, {1536, 1024, "3:2"}, {1024, 1536, "2:3"},
    {1152, 896, "4:3"},  {896, 1152, "3:4"},   {0, 0, ""},
};

// A new row and a row brought up from the schema before get the same ratio, and the
// filter finds them by it, by landscape or portrait, with a search and by service.
TEST_F(GalleryDatabaseTest, FiltersByShapeForNewAndMigratedRows) {
    {
        GalleryDatabase writer;
        ASSERT_TRUE(writer.open(database_file()).usable());
        // Counts up for each row, because two rows with one path would become one and the totals
        // below would no longer hold.
        int n = 0;
        for (const ShapeCase& c : kShapeCases) {
            GalleryRecord r =
                sample_record(image_path(n++), "dragon " + std::to_string(c.width) + "x" + std::to_string(c.height));
            r.width = c.width;
            r.height = c.height;
            writer.add(r);
        }
    }
    // Reads the stored ratios keyed by prompt. Each prompt holds its size, such as "dragon
    // 1344x768", so the order of the rows does not matter and the same map serves before and after
    // the migration.
    auto shapes_by_prompt = [&] {
        PlainSql sql(database_file());
        std::map<std::string, std::string> out;
        for (const QVariantList& row : sql.rows("SELECT prompt, shape FROM images")) {
            out[row[0].toString().toStdString()] = row[1].toString().toStdString();
        }
        return out;
    };
    auto expected = [] {
        std::map<std::string, std::string> out;
        for (const ShapeCase& c : kShapeCases) {
            out["dragon " + std::to_string(c.width) + "x" + std::to_string(c.height)] = c.shape;
        }
        return out;
    }();
    EXPECT_EQ(shapes_by_prompt(), expected);

    // The same rows as the schema before kept them: the migration works out their ratio.
    {
        PlainSql sql(database_file());
        sql.rows("DROP TABLE IF EXISTS jobs");
        sql.rows("DROP TABLE search_words_text");
        sql.rows("DROP TABLE search_words");
        // The indexes have to go before the columns they cover, because SQLite refuses to drop a
        // column that an index still uses.
        sql.rows("DROP INDEX images_by_shape");
        sql.rows("DROP INDEX images_by_filter");
        for (const char* column : {"shape", "negative_prompt", "quality", "details"}) {
            sql.rows(QStringLiteral("ALTER TABLE images DROP COLUMN %1").arg(QLatin1String(column)));
        }
        // Marks the file as schema 3, so that the next open runs the later steps. Width and height
        // are still in the table, and the ratio is worked out from them again.
        sql.rows("PRAGMA user_version = 3");
    }
    const GalleryOpenResult migrated = open();
    ASSERT_EQ(migrated.state, GalleryOpenResult::State::Ready) << migrated.message;
    EXPECT_EQ(shapes_by_prompt(), expected);
    EXPECT_EQ(db_.find(1)->negative_prompt, "");

    // The limit of 100 is well above the 13 rows, so the size of the page is the full number of
    // matches.
    auto count = [&](const std::string& text, const std::string& service, const std::string& shape) {
        return db_.page({text, service, shape}, std::nullopt, 100).size();
    };
    EXPECT_EQ(count("", "", ""), std::size(kShapeCases));
    EXPECT_EQ(count("", "", "16:9"), 4u);
    EXPECT_EQ(count("", "", "1:1"), 2u);
    // Landscape takes in several ratios: four rows of 16:9, one of 3:2 and one of 4:3. With four
    // portrait rows and two square ones that makes 12; the thirteenth has no size and belongs to
    // none of them.
    EXPECT_EQ(count("", "", "landscape"), 6u);
    EXPECT_EQ(count("", "", "portrait"), 4u);
    EXPECT_EQ(count("1344x768", "", "landscape"), 1u);
    EXPECT_EQ(count("1344x768", "", "portrait"), 0u);
    EXPECT_EQ(count("dragon", "pollinations", "9:16"), 2u);
    EXPECT_EQ(count("dragon", "dalle", "9:16"), 0u);
    // No size in the table is filed under 5:4, not even 1152 by 896, which counts as 4:3. An
    // unmatched ratio gives an empty page.
    EXPECT_EQ(count("", "", "5:4"), 0u);

    // Paging through a filter keeps newest first.
    const auto first = db_.page({"", "", "landscape"}, std::nullopt, 4);
    ASSERT_EQ(first.size(), 4u);
    // Six landscape rows in pages of four leave two for the second page. The cursor works on ids,
    // so the rows of other shapes in between do not use up places.
    const auto rest = db_.page({"", "", "landscape"}, first.back().id, 10);
    ASSERT_EQ(rest.size(), 2u);
    EXPECT_LT(rest.front().id, first.back().id);
}

// A search as far as it has been typed. Its last word counts as a beginning until a space ends it:
// "castle" also finds "Castles", while "castle " finds the two rows that hold the whole word.
struct CompletionCase {
    const char* name;
    std::string search;
    std::vector<std::string> expected;  // prompts, newest first
};

// Words being typed past the index's three-letter lists, as they complete; kept texts in
// any case and with accents, words longer than those kept whole, the alt text and caption.
const CompletionCase kCompletionCases[] = {
    {"FourLetters", "cast", {"Castles by the SEA", "a castle, then castaways", "castañeda's castle"}},
    {"LongerStart", "castl", {"Castles by the SEA", "a castle, then castaways", "castañeda's castle"}},
    {"WholeWord", "castle", {"Castles by the SEA", "a castle, then castaways", "castañeda's castle"}},
    {"WordEnded", "castle ", {"a castle, then castaways", "castañeda's castle"}},
    {"AccentsTyped", "castañ", {"castañeda's castle"}},
    {"AccentsLeftOut", "castan", {"castañeda's castle"}},
    {"UpperCase", "CASTAW", {"a castle, then castaways"}},
    {"WithAnotherWord", "sea cast", {"Castles by the SEA"}},
    {"NothingStartsSo", "castx", {}},
    {"LongWord", "pneumonoultramicroscopicsilicovolcano", {"pneumonoultramicroscopicsilicovolcanoconiosis and more"}},
    {"LongWordWhole", "pneumonoultramicroscopicsilicovolcanoconiosis",
     {"pneumonoultramicroscopicsilicovolcanoconiosis and more"}},
    {"LongWordPastItsEnd", "pneumonoultramicroscopicsilicovolcanoconiosisx", {}},
    {"AltText", "lighth", {"untitled"}},
    {"Caption", "figu", {"untitled"}},
    {"Emoji", "🚀🚀🚀🚀", {}},
};

// Runs each search on two galleries, one whose first rows had their words listed as they were
// added and one whose rows get them through a migration.
class GalleryCompletion : public GalleryTestBase, public ::testing::WithParamInterface<CompletionCase> {};

// A word being typed finds what the index would find by its start, in rows recorded now
// and in rows kept before the gallery listed their words.
TEST_P(GalleryCompletion, FindsWhatTheWordMayBecome) {
    const CompletionCase& c = GetParam();
    // Adds the three rows that may go through the migration. The number sets the first file name
    // and counts up, which keeps the paths different.
    auto add_all = [&](GalleryDatabase& db, int first) {
        int n = first;
        for (const char* prompt : {"castañeda's castle", "a castle, then castaways",
                                   "pneumonoultramicroscopicsilicovolcanoconiosis and more"}) {
            db.add(sample_record((root() / (std::to_string(n++) + ".png")).string(), prompt));
        }
    };
    for (const bool recorded_before : {true, false}) {
        SCOPED_TRACE(recorded_before ? "rows from before" : "rows recorded now");
        std::filesystem::remove_all(root() / "data");
        {
            GalleryDatabase db;
            ASSERT_TRUE(db.open(gallery_database_path()).usable());
            add_all(db, 0);
        }
        // Takes the file back to schema 5 by removing the word tables and the details column along
        // with the version. The gallery above is closed by then, and the open below has to list
        // the words of rows it did not add itself.
        if (recorded_before) {
            PlainSql sql(database_file());
            sql.rows("DROP TABLE search_words_text");
            sql.rows("DROP TABLE search_words");
            sql.rows("ALTER TABLE images DROP COLUMN details");
            sql.rows("PRAGMA user_version = 5");
        }
        GalleryDatabase db;
        ASSERT_TRUE(db.open(gallery_database_path()).usable());
        // Added after the migration in both rounds, so old and new rows are searched together. Its
        // prompt says nothing of the picture: "lighth" and "figu" can find it by the alt text and
        // caption alone.
        GalleryRecord described = sample_record((root() / "described.png").string(), "untitled");
        db.add(described);
        db.add(sample_record((root() / "sea.png").string(), "Castles by the SEA"));
        ASSERT_EQ(db.set_description(described.path, "A lighthouse at dusk", "Figure 2. The coast."), 1);
        std::vector<std::string> prompts;
        for (const auto& r : db.page({c.search, "", ""}, std::nullopt, 10)) prompts.push_back(r.prompt);
        // Both lists are sorted, so this test compares which rows are found and not their order.
        // The limit of 10 is above the five rows in the gallery.
        std::sort(prompts.begin(), prompts.end());
        std::vector<std::string> expected = c.expected;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(prompts, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, GalleryCompletion, ::testing::ValuesIn(kCompletionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The filter by shape is answered from an index, newest first, at any gallery size.
TEST_F(GalleryDatabaseTest, ShapeFilterUsesItsIndex) {
    ASSERT_TRUE(open().usable());
    PlainSql sql(database_file());
    QStringList plan;
    // Asks SQLite how it would run the statement, without running it. The query has the form of a
    // later page: a set of shapes, an id below the cursor, newest first and a limit.
    for (const QVariantList& row :
         sql.rows("EXPLAIN QUERY PLAN SELECT id FROM images i WHERE i.shape IN ('4:3', '3:2', '16:9') AND i.id < 99 "
                  "ORDER BY i.id DESC LIMIT 100")) {
        // The last column of a query plan row is the text that names the table or index used.
        plan << row.back().toString();
    }
    EXPECT_TRUE(plan.join('\n').contains("images_by_shape")) << plan.join('\n').toStdString();
}

// A filter together with the name that is shown when its round fails.
struct RareFilterCase {
    const char* name;
    GalleryFilter filter;
};

// Which index drives a search depends on how many of the newest rows pass the filter and
// the words; either way a search finds the same rows, newest first, page after page.
TEST_F(GalleryDatabaseTest, SearchUnderAFilterFindsTheSameRowsWhicheverIndexDrives) {
    ASSERT_TRUE(open().usable());
    std::vector<GalleryRecord> records;
    for (int i = 0; i < 400; ++i) {
        // Nearly every prompt holds "harbour"; "lighthouse" is rare; one image in 25 is
        // a 3:2 image by DALL-E, one in 7 a 3:2 image at all.
        std::string prompt = i % 50 == 3 ? "a lighthouse at the harbour" : "a harbour at dusk";
        // Comes after the lighthouse line and would overwrite it, but the two never meet here: the
        // first number that fits both is 403, and the loop ends at 399. All eight lighthouse rows
        // remain.
        if (i % 13 == 0) prompt = "a quiet meadow";
        GalleryRecord r = sample_record(image_path(i), prompt);
        // The 16 multiples of 25 and the eight lighthouse rows go to dalle, 24 in all. The same
        // rows are made wide below, so this service and shape together are rare among 400 rows.
        r.service = i % 25 == 0 || i % 50 == 3 ? "dalle" : (i % 2 ? "pollinations" : "huggingface");
        const bool wide = i % 25 == 0 || i % 50 == 3 || i % 7 == 0;
        // 1216 by 832 is about 1.46, which is filed under 3:2; the other rows are square and count
        // as 1:1.
        r.width = wide ? 1216 : 1024;
        r.height = wide ? 832 : 1024;
        r.id = db_.add(r);
        records.push_back(r);
    }
    const RareFilterCase cases[] = {
        {"CommonWordsRareFilter", {"harbour", "dalle", "3:2"}},
        {"WordBeingTypedRareFilter", {"harb", "dalle", "3:2"}},
        {"RareWordRareFilter", {"lighthouse", "dalle", "3:2"}},
        {"CommonWordsShapeOnly", {"harbour at", "", "3:2"}},
        {"CommonWordsServiceOnly", {"harbour", "dalle", ""}},
        {"NoRowPassesBoth", {"meadow", "dalle", "3:2"}},
        {"FilterWithoutWords", {"", "dalle", "3:2"}},
    };
    for (const RareFilterCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::int64_t> expected;
        // Works out the answer from the records in memory, walking them backwards, so the expected
        // ids are newest first like the pages.
        for (auto r = records.rbegin(); r != records.rend(); ++r) {
            // A text starting with "harb" is checked as the word "harbour". This also suits
            // "harbour at", which is searched as two words and not as a phrase: "a lighthouse at
            // the harbour" has to be found by it.
            const bool words = c.filter.text.empty() ||
                               (c.filter.text.starts_with("harb") ? r->prompt.find("harbour") != std::string::npos
                                                                  : r->prompt.find(c.filter.text) != std::string::npos);
            const bool service = c.filter.service.empty() || r->service == c.filter.service;
            const bool shape = c.filter.shape.empty() || shape_key_for(r->width, r->height) == c.filter.shape;
            if (words && service && shape) expected.push_back(r->id);
        }
        std::vector<std::int64_t> found;
        std::optional<std::int64_t> before;
        // Stops after 100 pages, so a cursor that did not move on would fail the comparison
        // instead of running forever.
        for (int pages = 0; pages < 100; ++pages) {
            const auto page = db_.page(c.filter, before, 5);
            for (const auto& r : page) found.push_back(r.id);
            // A short page is the last one. When the matches are a multiple of five, one more page
            // is read, which is empty and ends the loop. With 24 rows the pages hold 5, 5, 5, 5
            // and 4.
            if (page.size() < 5) break;
            before = page.back().id;
        }
        EXPECT_EQ(found, expected);
    }
}

// Whether one record passes a filter is answered for that record alone, whatever the
// records around it are.
TEST_F(GalleryDatabaseTest, MatchesTellsWhetherOneRecordPasses) {
    ASSERT_TRUE(open().usable());
    // Differs from the second record in service, shape and the word "dusk", so an answer that came
    // from the wrong row would show up in the cases below.
    GalleryRecord older = sample_record(image_path(1), "a harbour at dusk");
    older.service = "dalle";
    older.id = db_.add(older);
    GalleryRecord wide = sample_record(image_path(2), "a quiet harbour");
    wide.service = "pollinations";
    wide.width = 1216;
    wide.height = 832;
    wide.id = db_.add(wide);
    // Each filter is asked about the wide record alone. "dusk" and "dalle" do fit the older
    // record, yet the answer has to be false. "%" is a plain sign here and does not match
    // everything.
    const struct {
        GalleryFilter filter;
        bool wide_passes;
    } cases[] = {
        {{"", "", ""}, true},
        {{"harbour", "", ""}, true},
        {{"harb", "", "3:2"}, true},
        {{"quiet harbour", "pollinations", "landscape"}, true},
        {{"dusk", "", ""}, false},
        {{"harbour", "dalle", ""}, false},
        {{"harbour", "", "1:1"}, false},
        {{"%", "", ""}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter.text + " | " + c.filter.service + " | " + c.filter.shape);
        EXPECT_EQ(db_.matches(c.filter, wide.id), c.wide_passes);
    }
    // Asks the other way round: the words and service that failed for the wide record pass for the
    // older one.
    EXPECT_TRUE(db_.matches({"dusk", "dalle", ""}, older.id));
    // An empty filter lets every record pass, but an id without a row still has to give false.
    EXPECT_FALSE(db_.matches({"", "", ""}, wide.id + 1));  // no such record
}

// A gallery of the schema before gets the index on both filters; a search under a service
// and a shape walks it newest first, without sorting.
TEST_F(GalleryDatabaseTest, MigratedGalleryGetsTheIndexOnBothFilters) {
    ASSERT_TRUE(open().usable());
    GalleryRecord kept = sample_record(image_path(1), "a harbour");
    kept.service = "dalle";
    kept.id = db_.add(kept);
    {
        PlainSql sql(database_file());
        // Takes the file back to schema 6, without the index under test, so the index found in the
        // plan below can only have been made by the second open.
        sql.rows("DROP INDEX images_by_filter");
        sql.rows("ALTER TABLE images DROP COLUMN details");
        sql.rows("PRAGMA user_version = 6");
    }
    ASSERT_EQ(open().state, GalleryOpenResult::State::Ready);
    EXPECT_EQ(db_.page({"harbour", "dalle", shape_key_for(kept.width, kept.height)}, std::nullopt, 10).size(), 1u);
    PlainSql sql(database_file());
    EXPECT_EQ(sql.value("PRAGMA user_version").toInt(), GalleryDatabase::kSchemaVersion);
    QStringList plan;
    // The statement has the form of a search under both filters: the word is checked row by row
    // through EXISTS, which leaves SQLite free to walk the images by service and shape.
    for (const QVariantList& row : sql.rows(
             "EXPLAIN QUERY PLAN SELECT id FROM images i WHERE EXISTS (SELECT 1 FROM images_text "
             "WHERE images_text MATCH 'harbour' AND rowid = i.id) AND i.id < 99 AND i.service = 'dalle' "
             "AND i.shape IN ('3:2') ORDER BY i.id DESC LIMIT 100")) {
        plan << row.back().toString();
    }
    const QString text = plan.join('\n');
    EXPECT_TRUE(text.contains("images_by_filter")) << text.toStdString();
    // SQLite names a temporary B-tree in the plan when it has to sort. Its absence means that the
    // index already gives the rows in id order, so the walk can stop once the limit is reached.
    EXPECT_FALSE(text.contains("TEMP B-TREE")) << text.toStdString();
}

}  // namespace
}  // namespace zorblax::test
