#include "gallery/gallery_database.h"

#include "gallery/gallery_search.h"
#include "config/settings.h"
#include "services/image_options.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QStandardPaths>
#include <QVariant>

#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <set>
#include <system_error>
#include <thread>

namespace zorblax {

namespace {

/** SQL giving the ratio (shape_key_for) of the row's width and height: the listed ratios
 *  in order, each taking the sizes up to the midway point (in proportion) to the next. */
std::string shape_case_sql() {
    std::vector<std::pair<double, std::string>> ratios;
    for (const ShapeChoice& choice : image_shapes()) {
        if (choice.across != 0) ratios.emplace_back(double(choice.across) / choice.down, shape_ratio(choice.shape));
    }
    std::sort(ratios.begin(), ratios.end());
    std::string sql = "CASE WHEN width <= 0 OR height <= 0 THEN ''";
    for (std::size_t i = 0; i + 1 < ratios.size(); ++i) {
        char bound[64];
        std::snprintf(bound, sizeof bound, "%.17g", std::sqrt(ratios[i].first * ratios[i + 1].first));
        sql += std::string(" WHEN width < ") + bound + " * height THEN '" + ratios[i].second + "'";
    }
    return sql + " ELSE '" + ratios.back().second + "' END";
}

using Migration = std::vector<std::string>;

// Longer words are known by their start, and complete a search as a prefix.
constexpr int kKnownWordLength = 32;

// Each schema version is reached from the one before by its statements, run in one
// transaction; PRAGMA user_version holds the version a file has reached.
const std::vector<Migration> kMigrations = {
    {
        R"(CREATE TABLE images (
            id INTEGER PRIMARY KEY AUTOINCREMENT,
            created_ms INTEGER NOT NULL,
            prompt TEXT NOT NULL DEFAULT '',
            service TEXT NOT NULL DEFAULT '',
            model TEXT NOT NULL DEFAULT '',
            seed INTEGER,
            width INTEGER NOT NULL DEFAULT 0,
            height INTEGER NOT NULL DEFAULT 0,
            format TEXT NOT NULL DEFAULT '',
            domain TEXT NOT NULL DEFAULT '',
            style TEXT NOT NULL DEFAULT '',
            prompt_type TEXT NOT NULL DEFAULT '',
            zorblax_run INTEGER NOT NULL DEFAULT 0,
            service_time_ms INTEGER NOT NULL DEFAULT 0,
            path TEXT NOT NULL UNIQUE,
            revised_prompt TEXT NOT NULL DEFAULT ''))",
        "CREATE INDEX images_by_service ON images(service, id)",
        // The tokenizer keeps symbols (emoji) and marks in words; the prefix indexes
        // keep the first keystrokes of a search fast.
        R"(CREATE VIRTUAL TABLE images_text USING fts5(
            prompt, domain, style, content='images', content_rowid='id',
            tokenize="unicode61 remove_diacritics 2 categories 'L* N* Co M* So'",
            prefix='1 2 3'))",
        R"(CREATE TRIGGER images_text_insert AFTER INSERT ON images BEGIN
            INSERT INTO images_text(rowid, prompt, domain, style)
            VALUES (new.id, new.prompt, new.domain, new.style); END)",
        R"(CREATE TRIGGER images_text_delete AFTER DELETE ON images BEGIN
            INSERT INTO images_text(images_text, rowid, prompt, domain, style)
            VALUES ('delete', old.id, old.prompt, old.domain, old.style); END)",
        R"(CREATE TRIGGER images_text_update AFTER UPDATE ON images BEGIN
            INSERT INTO images_text(images_text, rowid, prompt, domain, style)
            VALUES ('delete', old.id, old.prompt, old.domain, old.style);
            INSERT INTO images_text(rowid, prompt, domain, style)
            VALUES (new.id, new.prompt, new.domain, new.style); END)",
    },
    {
        // The full-text index merges its segments when the writer asks (after an
        // image is recorded, see checkpoint_if_due), never inside the write of an image.
        "INSERT INTO images_text(images_text, rank) VALUES ('automerge', 0)",
        "INSERT INTO images_text(images_text, rank) VALUES ('crisismerge', 200)",
    },
    {
        // The alt text and caption of a figure: kept, and searched like the prompt.
        // Rows from before have none (empty).
        "ALTER TABLE images ADD COLUMN alt_text TEXT NOT NULL DEFAULT ''",
        "ALTER TABLE images ADD COLUMN caption TEXT NOT NULL DEFAULT ''",
        "DROP TRIGGER IF EXISTS images_text_insert",
        "DROP TRIGGER IF EXISTS images_text_delete",
        "DROP TRIGGER IF EXISTS images_text_update",
        "DROP TABLE IF EXISTS images_text",
        R"(CREATE VIRTUAL TABLE images_text USING fts5(
            prompt, domain, style, alt_text, caption, content='images', content_rowid='id',
            tokenize="unicode61 remove_diacritics 2 categories 'L* N* Co M* So'",
            prefix='1 2 3'))",
        R"(CREATE TRIGGER images_text_insert AFTER INSERT ON images BEGIN
            INSERT INTO images_text(rowid, prompt, domain, style, alt_text, caption)
            VALUES (new.id, new.prompt, new.domain, new.style, new.alt_text, new.caption); END)",
        R"(CREATE TRIGGER images_text_delete AFTER DELETE ON images BEGIN
            INSERT INTO images_text(images_text, rowid, prompt, domain, style, alt_text, caption)
            VALUES ('delete', old.id, old.prompt, old.domain, old.style, old.alt_text, old.caption); END)",
        R"(CREATE TRIGGER images_text_update AFTER UPDATE ON images BEGIN
            INSERT INTO images_text(images_text, rowid, prompt, domain, style, alt_text, caption)
            VALUES ('delete', old.id, old.prompt, old.domain, old.style, old.alt_text, old.caption);
            INSERT INTO images_text(rowid, prompt, domain, style, alt_text, caption)
            VALUES (new.id, new.prompt, new.domain, new.style, new.alt_text, new.caption); END)",
        "INSERT INTO images_text(images_text) VALUES ('rebuild')",
        "INSERT INTO images_text(images_text, rank) VALUES ('automerge', 0)",
        "INSERT INTO images_text(images_text, rank) VALUES ('crisismerge', 200)",
    },
    {
        // The negative prompt and quality an image was asked with, and the listed ratio
        // nearest to its size, which the gallery filters by. Rows from before have
        // none of the first two; their ratio comes from the size they hold.
        "ALTER TABLE images ADD COLUMN negative_prompt TEXT NOT NULL DEFAULT ''",
        "ALTER TABLE images ADD COLUMN quality TEXT NOT NULL DEFAULT ''",
        "ALTER TABLE images ADD COLUMN shape TEXT NOT NULL DEFAULT ''",
        "UPDATE images SET shape = " + shape_case_sql(),
        "CREATE INDEX images_by_shape ON images(shape, id)",
    },
    {
        // The queue of prompts: each job with its options (JSON), its state and the
        // images it has made (a JSON list of paths), in the queue's order.
        R"(CREATE TABLE jobs (
            id INTEGER PRIMARY KEY AUTOINCREMENT,
            position INTEGER NOT NULL,
            prompt TEXT NOT NULL,
            service TEXT NOT NULL,
            options TEXT NOT NULL DEFAULT '{}',
            domain TEXT NOT NULL DEFAULT '',
            style TEXT NOT NULL DEFAULT '',
            format TEXT NOT NULL DEFAULT 'png',
            state TEXT NOT NULL DEFAULT 'waiting',
            attempts INTEGER NOT NULL DEFAULT 0,
            started_ms INTEGER NOT NULL DEFAULT 0,
            until_ms INTEGER NOT NULL DEFAULT 0,
            reason TEXT NOT NULL DEFAULT '',
            images TEXT NOT NULL DEFAULT '[]'))",
        "CREATE INDEX jobs_by_position ON jobs(position)",
    },
    {
        // The words the gallery's texts hold (longer than three letters), each once,
        // with a full-text index of their own: a search completes the word being typed
        // from them in a moment instead of letting the main index gather every row of
        // every word that starts so. The app adds the words of each image it records;
        // the words of the rows already kept come from the main index's terms.
        "CREATE TABLE search_words (id INTEGER PRIMARY KEY, word TEXT NOT NULL UNIQUE)",
        R"(CREATE VIRTUAL TABLE search_words_text USING fts5(
            word, content='search_words', content_rowid='id',
            tokenize="unicode61 remove_diacritics 2 categories 'L* N* Co M* So'"))",
        R"(CREATE TRIGGER search_words_insert AFTER INSERT ON search_words BEGIN
            INSERT INTO search_words_text(rowid, word) VALUES (new.id, new.word); END)",
        "INSERT INTO search_words_text(search_words_text, rank) VALUES ('automerge', 0)",
        "INSERT INTO search_words_text(search_words_text, rank) VALUES ('crisismerge', 200)",
        "CREATE VIRTUAL TABLE temp.images_terms USING fts5vocab(main, images_text, row)",
        "INSERT OR IGNORE INTO search_words(word) SELECT substr(term, 1, " + std::to_string(kKnownWordLength) +
            ") FROM temp.images_terms WHERE length(term) > 3",
        "DROP TABLE temp.images_terms",
    },
    {
        // Both filters at once, newest first: a search under a service and a shape that
        // few images have walks only the images that pass them.
        "CREATE INDEX IF NOT EXISTS images_by_filter ON images(service, shape, id)",
    },
    {
        // Sets of figures: one style for all, the figures in slide order, each figure
        // the gallery image made for it (one image may be a figure of several sets).
        R"(CREATE TABLE IF NOT EXISTS figure_sets (
            id INTEGER PRIMARY KEY AUTOINCREMENT,
            uid TEXT NOT NULL UNIQUE,
            created_ms INTEGER NOT NULL,
            title TEXT NOT NULL DEFAULT '',
            domain TEXT NOT NULL DEFAULT '',
            style TEXT NOT NULL DEFAULT '',
            service TEXT NOT NULL DEFAULT '',
            model TEXT NOT NULL DEFAULT '',
            options TEXT NOT NULL DEFAULT '{}',
            style_text TEXT NOT NULL DEFAULT '',
            anchor_image INTEGER,
            previous_as_reference INTEGER NOT NULL DEFAULT 0))",
        R"(CREATE TABLE IF NOT EXISTS set_figures (
            id INTEGER PRIMARY KEY AUTOINCREMENT,
            set_id INTEGER NOT NULL,
            position INTEGER NOT NULL,
            title TEXT NOT NULL DEFAULT '',
            details TEXT NOT NULL DEFAULT '',
            prompt TEXT NOT NULL DEFAULT '',
            alt_text TEXT NOT NULL DEFAULT '',
            caption TEXT NOT NULL DEFAULT '',
            image_id INTEGER,
            state TEXT NOT NULL DEFAULT 'draft',
            reason TEXT NOT NULL DEFAULT '',
            locked INTEGER NOT NULL DEFAULT 0))",
        "CREATE INDEX IF NOT EXISTS set_figures_by_set ON set_figures(set_id, position)",
    },
    {
        // The rest of an image's story, which nothing searches or filters by: the
        // background and batch it was asked with, the app that made it, another tool's
        // pairs and the service's own data, as one JSON object. Rows from before have
        // none ('').
        "ALTER TABLE images ADD COLUMN details TEXT NOT NULL DEFAULT ''",
    },
};

// How much more a row costs when a search walks the filter's index and asks the full-
// text index about each row than when the full-text index drives and the row is read
// for its service and shape (measured on a gallery of a million images).
constexpr int kFilterWalkCost = 12;
// The newest rows whose share of matches decides which of the two drives a search.
constexpr int kSampledRows = 4096;

// A word being typed that starts more known words than this is left to the index.
constexpr int kMaxCompletions = 100;

const char* const kColumns =
    "i.id, i.created_ms, i.prompt, i.service, i.model, i.seed, i.width, i.height, i.format, i.domain, "
    "i.style, i.prompt_type, i.zorblax_run, i.service_time_ms, i.path, i.revised_prompt, i.alt_text, i.caption, "
    "i.negative_prompt, i.quality, i.details";

std::atomic<int> g_connection_counter{0};

QString q(const std::string& text) { return QString::fromStdString(text); }
std::string s(const QVariant& value) { return value.toString().toStdString(); }

/** A path as the file system gives it: text when it is UTF-8 (as nearly every path
 *  is, and readable in the file), else its bytes, which text would turn into U+FFFD. */
QVariant path_value(const std::string& path) {
    const QByteArray bytes = QByteArray::fromStdString(path);
    if (QString::fromUtf8(bytes).toUtf8() == bytes) return QString::fromUtf8(bytes);
    return bytes;
}

std::string path_from(const QVariant& value) {
    if (value.typeId() == QMetaType::QByteArray) return value.toByteArray().toStdString();
    return s(value);
}

// SQLITE_CORRUPT and SQLITE_NOTADB: the file is not a usable database.
bool is_damage(const QSqlError& error) {
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok && ((code & 0xff) == 11 || (code & 0xff) == 26);
}

std::string describe(const QSqlError& error) {
    const QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    return text.toStdString();
}

/** The story's facts without a column of their own, as the details column keeps them:
 *  a JSON object, empty when there are none. */
std::string details_of(const GalleryRecord& r) {
    nlohmann::ordered_json details = nlohmann::ordered_json::object();
    if (!r.background.empty()) details["background"] = r.background;
    if (!r.batch.empty()) details["batch"] = r.batch;
    if (!r.generator.empty()) details["generator"] = r.generator;
    if (!r.extra.empty()) details["extra"] = r.extra;
    if (!r.service_data.empty()) {
        nlohmann::ordered_json data = nlohmann::ordered_json::parse(r.service_data, nullptr, false);
        if (!data.is_discarded()) details["service_data"] = std::move(data);
    }
    if (details.empty()) return {};
    return details.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

/** A damaged details text leaves those facts unknown; the row is still read. */
void read_details(GalleryRecord& r, const std::string& text) {
    if (text.empty()) return;
    const nlohmann::ordered_json details = nlohmann::ordered_json::parse(text, nullptr, false);
    if (!details.is_object()) return;
    const auto text_of = [&details](const char* name) {
        const auto found = details.find(name);
        return found != details.end() && found->is_string() ? found->get<std::string>() : std::string();
    };
    r.background = text_of("background");
    r.batch = text_of("batch");
    r.generator = text_of("generator");
    if (const auto extra = details.find("extra"); extra != details.end() && extra->is_array()) {
        for (const auto& pair : *extra) {
            if (pair.is_array() && pair.size() == 2 && pair[0].is_string() && pair[1].is_string()) {
                r.extra.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
            }
        }
    }
    if (const auto data = details.find("service_data"); data != details.end()) r.service_data = data->dump();
}

GalleryRecord record_from(const QSqlQuery& query) {
    GalleryRecord r;
    r.id = query.value(0).toLongLong();
    r.created_ms = query.value(1).toLongLong();
    r.prompt = s(query.value(2));
    r.service = s(query.value(3));
    r.model = s(query.value(4));
    if (!query.value(5).isNull()) r.seed = query.value(5).toLongLong();
    r.width = query.value(6).toInt();
    r.height = query.value(7).toInt();
    r.format = s(query.value(8));
    r.domain = s(query.value(9));
    r.style = s(query.value(10));
    r.prompt_type = s(query.value(11));
    r.zorblax_run = query.value(12).toInt() != 0;
    r.service_time_ms = query.value(13).toLongLong();
    r.path = path_from(query.value(14));
    r.revised_prompt = s(query.value(15));
    r.alt_text = s(query.value(16));
    r.caption = s(query.value(17));
    r.negative_prompt = s(query.value(18));
    r.quality = s(query.value(19));
    read_details(r, s(query.value(20)));
    return r;
}

class Statement {
public:
    explicit Statement(const QSqlDatabase& db, const QString& sql) : query_(db) {
        query_.setForwardOnly(true);
        if (!query_.prepare(sql)) throw GalleryError("The gallery could not be read: " + describe(query_.lastError()));
    }
    Statement& bind(const QVariant& value) {
        query_.addBindValue(value);
        return *this;
    }
    QSqlQuery& run() {
        if (!query_.exec()) throw GalleryError("The gallery could not be read: " + describe(query_.lastError()));
        return query_;
    }

private:
    QSqlQuery query_;
};

void exec_or_throw(const QSqlDatabase& db, const QString& sql) {
    QSqlQuery query(db);
    if (!query.exec(sql)) throw GalleryError(describe(query.lastError()));
}

void move_aside(const std::filesystem::path& file, const std::filesystem::path& target) {
    std::error_code ec;
    std::filesystem::rename(file, target, ec);
    if (ec) throw GalleryError("it could not be moved aside: " + ec.message());
    for (const char* suffix : {"-wal", "-shm"}) {
        std::filesystem::path side = file;
        side += suffix;
        std::filesystem::path side_target = target;
        side_target += suffix;
        std::filesystem::rename(side, side_target, ec);  // absent side files are fine
    }
}

/** A file the user made read-only (no write permission for its owner: even an
 *  administrator, who could write it, leaves it alone) or that this user cannot write. */
bool cannot_be_written(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return false;  // made new
    return (info.st_mode & S_IWUSR) == 0 || ::access(file.c_str(), W_OK) != 0;
}

}  // namespace

GalleryDatabase::GalleryDatabase()
    : connection_name_(QStringLiteral("zorblax-gallery-%1").arg(g_connection_counter.fetch_add(1))) {}

GalleryDatabase::~GalleryDatabase() { close(); }

void GalleryDatabase::close() {
    read_only_ = false;
    if (!db_.isValid()) return;
    db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(connection_name_);
    open_ = false;
}

GalleryOpenResult GalleryDatabase::open(const std::filesystem::path& file, bool recover_damaged) {
    using State = GalleryOpenResult::State;
    close();
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) {
        return {State::Unavailable, "The gallery cannot be kept: the folder " + file.parent_path().string() +
                                        " cannot be made (" + ec.message() + ")."};
    }
    GalleryOpenResult result = open_connection(file);
    // Another connection (the queue's, another copy of the app) setting up the same new
    // file can hold it in a way SQLite's busy wait does not cover: try again shortly.
    for (int tries = 0; result.state == State::Unavailable &&
                        result.message.find("database is locked") != std::string::npos && tries < 20;
         ++tries) {
        close();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        result = open_connection(file);
    }
    if (result.state != State::Recovered) return result;
    // open_connection reports damage as Recovered with the database's words; the
    // file is moved aside here, with the connection closed.
    close();
    if (!recover_damaged) return {State::Unavailable, "The gallery database is damaged: " + result.message};
    const std::string stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")).toStdString();
    std::filesystem::path aside = file;
    aside += ".damaged-" + stamp;
    for (int n = 2; std::filesystem::exists(aside); ++n) {
        aside = file;
        aside += ".damaged-" + stamp + "-" + std::to_string(n);
    }
    try {
        move_aside(file, aside);
    } catch (const GalleryError& e) {
        return {State::Unavailable, "The gallery database " + file.string() + " is damaged and " + e.what() + "."};
    }
    GalleryOpenResult fresh = open_connection(file);
    if (fresh.state != State::Ready) return {State::Unavailable, fresh.message};
    return {State::Recovered, "The gallery database was damaged (" + result.message + "). It was moved aside to " +
                                  aside.string() + " and a new, empty gallery was started."};
}

GalleryOpenResult GalleryDatabase::open_connection(const std::filesystem::path& file) {
    using State = GalleryOpenResult::State;
    db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_name_);
    if (!db_.isValid()) {
        return {State::Unavailable, "The gallery cannot be kept: the SQLite driver for Qt is not installed "
                                    "(package libqt6sql6-sqlite)."};
    }
    db_.setDatabaseName(QString::fromStdString(file.string()));
    read_only_ = cannot_be_written(file);
    const QString busy = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busy_timeout_.count());
    db_.setConnectOptions(read_only_ ? busy + QStringLiteral(";QSQLITE_OPEN_READONLY") : busy);
    if (!db_.open()) {
        return {State::Unavailable,
                "The gallery cannot be kept in " + file.string() + ": " + describe(db_.lastError()) + "."};
    }
    try {
        // Reading the schema is the first touch of the file: a file that is not a
        // database, or a damaged one, fails here.
        QSqlQuery check(db_);
        if (!check.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) || !check.next()) {
            if (is_damage(check.lastError())) return {State::Recovered, describe(check.lastError())};
            throw GalleryError(describe(check.lastError()));
        }
        check.finish();
        if (read_only_) {
            check_schema_readable();
        } else {
            prepare_schema();
        }
    } catch (const GalleryError& e) {
        return {State::Unavailable, "The gallery cannot be kept in " + file.string() + ": " + e.what() + "."};
    }
    open_ = true;
    if (read_only_) {
        return {State::ReadOnly, "The gallery database " + file.string() +
                                     " is read-only: the gallery shows what it holds, but new images are not added to it."};
    }
    return {State::Ready, {}};
}

void GalleryDatabase::check_schema_readable() {
    QSqlQuery query(db_);
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next()) throw GalleryError(describe(query.lastError()));
    const int current = query.value(0).toInt();
    if (current != static_cast<int>(kMigrations.size())) {
        throw GalleryError("it is read-only and was made by " +
                           std::string(current > static_cast<int>(kMigrations.size()) ? "a newer" : "an older") +
                           " version of the app, so it cannot be brought up to date");
    }
}

void GalleryDatabase::prepare_schema() {
    {
        QSqlQuery mode(db_);
        if (!mode.exec(QStringLiteral("PRAGMA journal_mode=WAL"))) throw GalleryError(describe(mode.lastError()));
    }
    // In WAL mode NORMAL keeps the file consistent after a crash and spares a sync per image.
    exec_or_throw(db_, QStringLiteral("PRAGMA synchronous=NORMAL"));
    // SQLite would otherwise copy the log into the file inside whichever commit
    // crosses 1000 pages, syncing the disk while an image waits to be recorded.
    exec_or_throw(db_, QStringLiteral("PRAGMA wal_autocheckpoint=0"));
    auto version = [this] {
        QSqlQuery query(db_);
        if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next()) {
            throw GalleryError(describe(query.lastError()));
        }
        return query.value(0).toInt();
    };
    const int known = static_cast<int>(kMigrations.size());
    if (version() == known) return;
    // Another copy of the app may be migrating at the same moment: take the write
    // lock first, then look at the version again.
    exec_or_throw(db_, QStringLiteral("BEGIN IMMEDIATE"));
    try {
        const int current = version();
        if (current > known) {
            throw GalleryError("it was made by a newer version of the app (schema " + std::to_string(current) + ")");
        }
        for (int v = current; v < known; ++v) {
            for (const std::string& sql : kMigrations[static_cast<std::size_t>(v)]) {
                exec_or_throw(db_, QString::fromStdString(sql));
            }
        }
        exec_or_throw(db_, QStringLiteral("PRAGMA user_version=%1").arg(known));
        exec_or_throw(db_, QStringLiteral("COMMIT"));
    } catch (...) {
        QSqlQuery(db_).exec(QStringLiteral("ROLLBACK"));
        throw;
    }
}

std::int64_t GalleryDatabase::add(const GalleryRecord& r) {
    if (!open_) throw GalleryError("The gallery is not open.");
    try {
        exec_or_throw(db_, QStringLiteral("BEGIN IMMEDIATE"));
    } catch (const GalleryError& e) {
        throw GalleryError(std::string("The image could not be added to the gallery: ") + e.what());
    }
    try {
        const std::int64_t id = insert_record(r);
        exec_or_throw(db_, QStringLiteral("COMMIT"));
        ++writes_since_checkpoint_;
        return id;
    } catch (const GalleryError& e) {
        QSqlQuery(db_).exec(QStringLiteral("ROLLBACK"));
        throw GalleryError(std::string("The image could not be added to the gallery: ") + e.what());
    }
}

std::int64_t GalleryDatabase::insert_record(const GalleryRecord& r) {
    Statement(db_, QStringLiteral("DELETE FROM images WHERE path = ?")).bind(path_value(r.path)).run();
    Statement insert(db_, QStringLiteral(
        "INSERT INTO images (created_ms, prompt, service, model, seed, width, height, format, domain, style, "
        "prompt_type, zorblax_run, service_time_ms, path, revised_prompt, alt_text, caption, negative_prompt, "
        "quality, shape, details) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    insert.bind(QVariant::fromValue<qlonglong>(r.created_ms)).bind(q(r.prompt)).bind(q(r.service)).bind(q(r.model));
    insert.bind(r.seed ? QVariant::fromValue<qlonglong>(*r.seed) : QVariant(QMetaType(QMetaType::LongLong)));
    insert.bind(r.width).bind(r.height).bind(q(r.format)).bind(q(r.domain)).bind(q(r.style));
    insert.bind(q(r.prompt_type)).bind(r.zorblax_run ? 1 : 0);
    insert.bind(QVariant::fromValue<qlonglong>(r.service_time_ms)).bind(path_value(r.path)).bind(q(r.revised_prompt));
    insert.bind(q(r.alt_text)).bind(q(r.caption)).bind(q(r.negative_prompt)).bind(q(r.quality));
    insert.bind(q(shape_key_for(r.width, r.height))).bind(q(details_of(r)));
    const std::int64_t id = insert.run().lastInsertId().toLongLong();
    remember_words({&r.prompt, &r.domain, &r.style, &r.alt_text, &r.caption});
    return id;
}

void GalleryDatabase::remember_words(std::initializer_list<const std::string*> texts) {
    std::set<std::string> words;
    for (const std::string* text : texts) {
        for (const std::string& word : search_words(*text)) {
            const QList<uint> points = QString::fromStdString(word).toUcs4();
            if (points.size() <= 3) continue;
            words.insert(QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()),
                                           std::min<qsizetype>(points.size(), kKnownWordLength))
                             .toStdString());
        }
    }
    if (words.empty()) return;
    QStringList marks;
    for (std::size_t i = 0; i < words.size(); ++i) marks << QStringLiteral("(?)");
    Statement statement(db_, QStringLiteral("INSERT OR IGNORE INTO search_words(word) VALUES %1").arg(marks.join(',')));
    for (const std::string& word : words) statement.bind(q(word));
    statement.run();
}

std::optional<std::vector<Completion>> GalleryDatabase::completions_of(const std::string& word) {
    // The known words the index would match while this one is typed; highlight marks
    // the part of each that matched, as the index splits it. A word kept by its start
    // stands for every word that starts so. A word typed that long starts so few that
    // the index finds them itself.
    if (QString::fromStdString(word).toUcs4().size() >= kKnownWordLength) return std::nullopt;
    Statement statement(db_, QStringLiteral("SELECT highlight(search_words_text, 0, char(1), char(2)) "
                                            "FROM search_words_text WHERE search_words_text MATCH ? LIMIT ?"));
    QSqlQuery& query = statement.bind(q(fts_query_for(word))).bind(4 * kMaxCompletions + 1).run();
    std::set<std::string> completions;
    int rows = 0;
    while (query.next()) {
        ++rows;
        const std::string marked = s(query.value(0));
        for (std::size_t start = marked.find('\1'); start != std::string::npos; start = marked.find('\1', start)) {
            const std::size_t end = marked.find('\2', start);
            if (end == std::string::npos) break;
            completions.insert(marked.substr(start + 1, end - start - 1));
            start = end;
        }
    }
    if (rows > 4 * kMaxCompletions || completions.size() > std::size_t(kMaxCompletions)) return std::nullopt;
    std::vector<Completion> out;
    for (const std::string& word : completions) {
        out.push_back({word, QString::fromStdString(word).toUcs4().size() >= kKnownWordLength});
    }
    return out;
}

std::int64_t GalleryDatabase::add_in_transaction(const GalleryRecord& record) {
    if (!open_) throw GalleryError("The gallery is not open.");
    const std::int64_t id = insert_record(record);
    ++writes_since_checkpoint_;
    return id;
}

void GalleryDatabase::checkpoint_if_due() {
    // About 60 images fill the log to the 1000 pages SQLite would checkpoint at.
    constexpr int kWritesPerCheckpoint = 64;
    if (!open_ || writes_since_checkpoint_ < kWritesPerCheckpoint) return;
    // The full-text index's small segments are merged here too (a bounded amount of
    // work); a busy file leaves them for next time.
    QSqlQuery merge(db_);
    merge.exec(QStringLiteral("INSERT INTO images_text(images_text, rank) VALUES ('merge', 256)"));
    merge.exec(QStringLiteral("INSERT INTO search_words_text(search_words_text, rank) VALUES ('merge', 64)"));
    // PASSIVE never waits for readers or writers; what it cannot copy now is copied next time.
    QSqlQuery query(db_);
    if (query.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"))) writes_since_checkpoint_ = 0;
}

void GalleryDatabase::remove(std::int64_t id) {
    if (!open_) throw GalleryError("The gallery is not open.");
    Statement(db_, QStringLiteral("DELETE FROM images WHERE id = ?")).bind(QVariant::fromValue<qlonglong>(id)).run();
}

std::optional<GalleryRecord> GalleryDatabase::find(std::int64_t id) {
    if (!open_) return std::nullopt;
    Statement statement(db_, QStringLiteral("SELECT %1 FROM images i WHERE i.id = ?").arg(QLatin1String(kColumns)));
    QSqlQuery& query = statement.bind(QVariant::fromValue<qlonglong>(id)).run();
    if (!query.next()) return std::nullopt;
    return record_from(query);
}

std::vector<GalleryRecord> GalleryDatabase::page(const GalleryFilter& filter, std::optional<std::int64_t> before_id,
                                                 int limit) {
    return select(filter, before_id, limit, std::nullopt);
}

bool GalleryDatabase::matches(const GalleryFilter& filter, std::int64_t id) {
    return !select(filter, std::nullopt, 1, id).empty();
}

std::vector<GalleryRecord> GalleryDatabase::select(const GalleryFilter& filter, std::optional<std::int64_t> before_id,
                                                   int limit, std::optional<std::int64_t> only_id) {
    std::vector<GalleryRecord> records;
    if (!open_) return records;
    std::string match = fts_query_for(filter.text);
    if (const SearchTerms terms = search_terms(filter.text);
        terms.last_open && completed_from_known_words(terms.words.back())) {
        if (const auto completions = completions_of(terms.words.back())) {
            if (completions->empty()) return records;  // no kept text has a word that starts so
            match = fts_query_for(terms, *completions);
        }
    }
    const bool by_words = !match.empty();
    const std::vector<std::string> shapes = shape_keys_for_filter(filter.shape);
    const bool filter_drives = by_words && !only_id && shapes.size() <= 1 && (!filter.service.empty() || !shapes.empty()) &&
                               filter_is_rarer(match, filter.service, shapes, before_id);
    // Text without any word (only punctuation) is looked for as it stands.
    const bool by_pattern = !by_words && !search_words(filter.text).size() &&
                            filter.text.find_first_not_of(" \t\r\n") != std::string::npos;
    QString sql;
    if (filter_drives) {
        // The filter's index drives, newest first, and the full-text index is asked
        // about each row that passes the filter.
        sql = QStringLiteral("SELECT %1 FROM images i WHERE EXISTS (SELECT 1 FROM images_text "
                             "WHERE images_text MATCH ? AND rowid = i.id)")
                  .arg(QLatin1String(kColumns));
        if (before_id) sql += QStringLiteral(" AND i.id < ?");
    } else if (by_words) {
        // The full-text index drives, newest first, so LIMIT stops it early.
        sql = QStringLiteral("SELECT %1 FROM images_text t JOIN images i ON i.id = t.rowid "
                             "WHERE images_text MATCH ?")
                  .arg(QLatin1String(kColumns));
        if (before_id) sql += QStringLiteral(" AND t.rowid < ?");
        if (only_id) sql += QStringLiteral(" AND t.rowid = ?");
    } else {
        sql = QStringLiteral("SELECT %1 FROM images i WHERE 1").arg(QLatin1String(kColumns));
        if (by_pattern) sql += QStringLiteral(" AND (i.prompt LIKE ? ESCAPE '\\' OR i.domain LIKE ? ESCAPE '\\' "
                                              "OR i.style LIKE ? ESCAPE '\\' OR i.alt_text LIKE ? ESCAPE '\\' "
                                              "OR i.caption LIKE ? ESCAPE '\\')");
        if (before_id) sql += QStringLiteral(" AND i.id < ?");
        if (only_id) sql += QStringLiteral(" AND i.id = ?");
    }
    if (!filter.service.empty()) sql += QStringLiteral(" AND i.service = ?");
    if (!shapes.empty()) {
        QStringList marks;
        for (std::size_t i = 0; i < shapes.size(); ++i) marks << QStringLiteral("?");
        sql += QStringLiteral(" AND i.shape IN (%1)").arg(marks.join(QLatin1Char(',')));
    }
    sql += by_words && !filter_drives ? QStringLiteral(" ORDER BY t.rowid DESC LIMIT ?")
                                      : QStringLiteral(" ORDER BY i.id DESC LIMIT ?");

    Statement statement(db_, sql);
    if (by_words) statement.bind(q(match));
    if (by_pattern) {
        const QString pattern = q(like_pattern_for(filter.text.substr(filter.text.find_first_not_of(" \t\r\n"))));
        statement.bind(pattern).bind(pattern).bind(pattern).bind(pattern).bind(pattern);
    }
    if (before_id) statement.bind(QVariant::fromValue<qlonglong>(*before_id));
    if (only_id) statement.bind(QVariant::fromValue<qlonglong>(*only_id));
    if (!filter.service.empty()) statement.bind(q(filter.service));
    for (const std::string& shape : shapes) statement.bind(q(shape));
    statement.bind(limit);
    QSqlQuery& query = statement.run();
    while (query.next()) records.push_back(record_from(query));
    return records;
}

bool GalleryDatabase::filter_is_rarer(const std::string& match, const std::string& service,
                                      const std::vector<std::string>& shapes, std::optional<std::int64_t> before_id) {
    // The share of the newest rows (below before_id) that pass each: the page is read
    // from there, and the side that passes fewer of them drives.
    std::int64_t top = 0;
    if (before_id) {
        top = *before_id - 1;
    } else {
        Statement newest(db_, QStringLiteral("SELECT max(id) FROM images"));
        QSqlQuery& query = newest.run();
        if (!query.next() || query.value(0).isNull()) return false;
        top = query.value(0).toLongLong();
    }
    const auto low = QVariant::fromValue<qlonglong>(top - kSampledRows);
    const auto high = QVariant::fromValue<qlonglong>(top);
    QString filter_sql = QStringLiteral("SELECT count(*) FROM images WHERE id > ? AND id <= ?");
    if (!service.empty()) filter_sql += QStringLiteral(" AND service = ?");
    if (!shapes.empty()) filter_sql += QStringLiteral(" AND shape = ?");
    Statement passing(db_, filter_sql);
    passing.bind(low).bind(high);
    if (!service.empty()) passing.bind(q(service));
    if (!shapes.empty()) passing.bind(q(shapes.front()));
    QSqlQuery& by_filter = passing.run();
    const std::int64_t filter_rows = by_filter.next() ? by_filter.value(0).toLongLong() : 0;
    Statement matching(db_, QStringLiteral("SELECT count(*) FROM images_text WHERE images_text MATCH ? "
                                           "AND rowid > ? AND rowid <= ?"));
    QSqlQuery& by_text = matching.bind(q(match)).bind(low).bind(high).run();
    const std::int64_t text_rows = by_text.next() ? by_text.value(0).toLongLong() : 0;
    return filter_rows * kFilterWalkCost < text_rows;
}

int GalleryDatabase::set_description(const std::string& path, const std::string& alt_text, const std::string& caption) {
    if (!open_) throw GalleryError("The gallery is not open.");
    if (read_only_) throw GalleryError("The gallery database is read-only: the alt text and caption were not kept in it.");
    Statement statement(db_, QStringLiteral("UPDATE images SET alt_text = ?, caption = ? WHERE path = ?"));
    QSqlQuery& query = statement.bind(q(alt_text)).bind(q(caption)).bind(path_value(path)).run();
    const int changed = query.numRowsAffected();
    ++writes_since_checkpoint_;
    if (changed > 0) remember_words({&alt_text, &caption});
    return changed;
}

bool GalleryDatabase::contains_path(const std::string& path) {
    if (!open_) return false;
    Statement statement(db_, QStringLiteral("SELECT 1 FROM images WHERE path = ?"));
    return statement.bind(path_value(path)).run().next();
}

std::int64_t GalleryDatabase::count() {
    if (!open_) return 0;
    Statement statement(db_, QStringLiteral("SELECT count(*) FROM images"));
    QSqlQuery& query = statement.run();
    return query.next() ? query.value(0).toLongLong() : 0;
}

std::string shape_key_for(int width, int height) {
    const std::optional<ImageShape> shape = nearest_shape(width, height);
    return shape ? shape_ratio(*shape) : std::string();
}

std::vector<std::string> shape_keys_for_filter(const std::string& filter) {
    if (filter.empty()) return {};
    if (filter != "landscape" && filter != "portrait") return {filter};
    std::vector<std::string> keys;
    for (const ShapeChoice& choice : image_shapes()) {
        if (choice.across == 0 || choice.across == choice.down) continue;
        if ((choice.across > choice.down) == (filter == "landscape")) keys.push_back(shape_ratio(choice.shape));
    }
    return keys;
}

std::filesystem::path gallery_data_dir() {
    const std::string configured = env_value("ZORBLAX_DATA_DIR");
    if (!configured.empty()) return std::filesystem::path(configured);
    return std::filesystem::path(
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).toStdString());
}

std::filesystem::path gallery_database_path() { return gallery_data_dir() / "gallery.db"; }

}  // namespace zorblax
