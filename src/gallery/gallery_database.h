#pragma once

#include "gallery/gallery_record.h"
#include "gallery/gallery_search.h"

#include <QSqlDatabase>
#include <QString>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zorblax {

/** A failed read or write of the gallery; the text is a finished sentence. */
class GalleryError : public std::runtime_error {
public:
    explicit GalleryError(const std::string& message, bool busy = false)
        : std::runtime_error(message), busy_(busy) {}
    /** The file was held by another connection (another program, or another copy of
     *  the app) for longer than the busy time-out: trying again later may work. */
    bool busy() const { return busy_; }

private:
    bool busy_;
};

/** How opening the gallery went. */
struct GalleryOpenResult {
    enum class State {
        Ready,        ///< open and up to date
        Recovered,    ///< the old file was damaged: moved aside, a new one made (message says where)
        ReadOnly,     ///< the file cannot be written: open for reading only (message says so)
        Unavailable,  ///< nothing can be kept; message says why
    };
    State state = State::Unavailable;
    std::string message;

    bool usable() const { return state != State::Unavailable; }
};

/** One connection to the gallery's SQLite file. A connection belongs to the thread that
 *  opened it; every thread that reads or writes opens its own (the recorder does).
 *  WAL mode and a busy time-out let several connections and several copies of the
 *  app use one file at once. Every value reaches SQL as a bound parameter. */
class GalleryDatabase {
public:
    static constexpr int kSchemaVersion = 9;

    GalleryDatabase();
    ~GalleryDatabase();
    GalleryDatabase(const GalleryDatabase&) = delete;
    GalleryDatabase& operator=(const GalleryDatabase&) = delete;

    /** Opens the file, making it and its folder when missing, and brings its schema
     *  up to date. With recover_damaged, a file that is not a database or is damaged
     *  is renamed aside with a time stamp and a new one made. A file that cannot be
     *  written (read-only for its owner, or for this user) is opened for reading. */
    GalleryOpenResult open(const std::filesystem::path& file, bool recover_damaged = true);
    /** How long a read or write waits for another connection to let go of the file
     *  before it fails as busy; takes effect at the next open(). */
    void set_busy_timeout(std::chrono::milliseconds timeout) { busy_timeout_ = timeout; }
    bool is_open() const { return open_; }
    bool read_only() const { return read_only_; }

    /** Adds an image and gives its id. A record for the same path replaces the older
     *  one (the file was overwritten). Throws GalleryError. */
    std::int64_t add(const GalleryRecord& record);
    /** The same inside a transaction the caller has begun on connection() (with
     *  BEGIN IMMEDIATE), so that the record commits together with the caller's own
     *  rows. Throws GalleryError; the caller rolls back. */
    std::int64_t add_in_transaction(const GalleryRecord& record);
    /** The connection, for tables of other parts kept in the same file (the job
     *  queue); used on the thread that opened it. */
    QSqlDatabase& connection() { return db_; }
    /** Merges the full-text index's small segments and copies what the write-ahead
     *  log has gathered into the database file, once enough has been written since
     *  the last time. Writes never do this
     *  themselves, so an image is recorded without waiting for it; whoever writes
     *  calls this after the write is done. Never throws: a busy file waits for
     *  the next call. */
    void checkpoint_if_due();
    /** Keeps the alt text and caption of the image at `path`; the number of records
     *  changed (0 when the gallery does not hold it). Throws GalleryError. */
    int set_description(const std::string& path, const std::string& alt_text, const std::string& caption);
    /** Forgets an image; the file stays. Throws GalleryError. */
    void remove(std::int64_t id);

    std::optional<GalleryRecord> find(std::int64_t id);
    /** Up to `limit` matching records, newest first, older than before_id when given.
     *  Throws GalleryError. */
    std::vector<GalleryRecord> page(const GalleryFilter& filter, std::optional<std::int64_t> before_id,
                                    int limit);
    /** Whether the record with this id passes the filter; reads that one row. Throws
     *  GalleryError. */
    bool matches(const GalleryFilter& filter, std::int64_t id);
    bool contains_path(const std::string& path);
    std::int64_t count();

private:
    GalleryOpenResult open_connection(const std::filesystem::path& file);
    void prepare_schema();
    std::int64_t insert_record(const GalleryRecord& record);
    /** page(), or with only_id the one record with that id when it passes the filter. */
    std::vector<GalleryRecord> select(const GalleryFilter& filter, std::optional<std::int64_t> before_id, int limit,
                                      std::optional<std::int64_t> only_id);
    /** Adds the words of the texts to the known words a search completes from. */
    void remember_words(std::initializer_list<const std::string*> texts);
    /** The known words the word being typed may become (as the index splits them);
     *  nothing when there are too many for one query. */
    std::optional<std::vector<Completion>> completions_of(const std::string& word);
    /** Whether, among the newest rows below before_id, fewer pass the service and
     *  shape (at most one) than the full-text query, by more than asking the full-text
     *  index row by row costs: then the filter's index drives the search. */
    bool filter_is_rarer(const std::string& match, const std::string& service, const std::vector<std::string>& shapes,
                         std::optional<std::int64_t> before_id);
    /** A read-only file must already have the schema this version reads. */
    void check_schema_readable();
    void close();

    QString connection_name_;
    QSqlDatabase db_;
    int writes_since_checkpoint_ = 0;
    bool open_ = false;
    bool read_only_ = false;
    std::chrono::milliseconds busy_timeout_{std::chrono::seconds(5)};
};

/** The listed ratio nearest to a size, as the gallery keeps it: "16:9", "1:1"; empty
 *  when the size is not known. */
std::string shape_key_for(int width, int height);

/** The ratios a shape filter takes in: the ratio itself, or for "landscape" and
 *  "portrait" every wider or taller one; none for an empty filter. */
std::vector<std::string> shape_keys_for_filter(const std::string& filter);

/** The folder that holds the gallery: ZORBLAX_DATA_DIR when set, else the per-user
 *  application data folder. */
std::filesystem::path gallery_data_dir();

/** gallery.db in gallery_data_dir(). */
std::filesystem::path gallery_database_path();

}  // namespace zorblax
