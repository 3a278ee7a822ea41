#pragma once

#include "gallery/gallery_record.h"
#include "gallery/thumbnail_cache.h"

#include <QAbstractListModel>
#include <QCache>
#include <QPixmap>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace zorblax {

class GalleryDatabase;
class ThumbnailLoader;
class UiPost;
class WorkerQueue;

/** The gallery's records for the thumbnail grid, newest first. Rows are read from the
 *  database a page at a time as the view scrolls (fetchMore, on the search's worker: the
 *  page joins the grid when it has been read), and thumbnails are asked
 *  for only when the view paints them; they are made off this thread and kept in a
 *  bounded cache. A file that has gone shows a "missing" tile. A new filter is searched
 *  on a worker with a connection of its own, so typing never waits for the database;
 *  the last filter wins. */
class GalleryModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { RecordIdRole = Qt::UserRole + 1, PromptRole, PathRole, MissingRole, SeedRole };
    static constexpr int kPageSize = 200;
    /** The first page of a search: a maximized window's screen of tiles, so a search
     *  that few images match stops early. */
    static constexpr int kFirstPageSize = 96;

    /** db may be null or closed: the model stays empty. */
    GalleryModel(GalleryDatabase* db, ThumbnailCache cache, ThumbnailSize size, QObject* parent = nullptr);
    ~GalleryModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    /** Shows the records matching the filter from the top, once the search for them
     *  (on a worker) has answered; until then the grid keeps what it shows. A search
     *  overtaken by a newer filter is never shown. */
    void set_filter(const GalleryFilter& filter);
    /** True while the answer for the latest filter has not arrived. */
    bool searching() const { return searching_; }
    /** True while the next page is being read. */
    bool fetching() const { return fetching_; }
    const GalleryFilter& filter() const { return filter_; }
    /** Reads the database again (another process may have added to it). */
    void reload();
    /** Reads every record of the current filter not shown yet, so that a selection of
     *  all the rows covers every image that matches (Ctrl+A, then Export). */
    void load_all();

    /** A record the recorder has just written: shown at the top when it matches. */
    void add_recorded(const GalleryRecord& record);
    /** The image at `path` has new words (and its file a new modification time): its
     *  tooltip shows them, and its thumbnail is checked against the file again. */
    void set_description(const std::string& path, const std::string& alt_text, const std::string& caption);
    /** Takes the record out of the grid (it has been removed from the gallery). */
    void forget(std::int64_t id);

    const GalleryRecord* record_at(int row) const;
    std::optional<int> row_of(std::int64_t id) const;
    /** True once a thumbnail request found the file gone. */
    bool is_missing(std::int64_t id) const;
    /** True while the record's thumbnail is made and kept (not a placeholder). */
    bool has_thumbnail(std::int64_t id) const { return thumbnails_.contains(id); }

signals:
    /** A page was read from the database and failed; text says why. */
    void read_failed(const QString& message);
    /** The records of the latest filter are shown. */
    void search_finished();

private:
    void load_page(bool reset);
    /** Searches the current filter on the worker; the answer replaces the rows. */
    void start_search();
    /** Reads the next page of the current filter on the worker; it joins the rows
     *  unless a search or a reload came first. */
    void fetch_next_page();
    void show_page(std::vector<GalleryRecord> page, bool reset, int limit, const QString& failure);
    void thumbnail_ready(std::int64_t id, const ThumbnailCache::Result& result);
    QPixmap placeholder(bool missing) const;

    GalleryDatabase* db_;
    QString file_;  ///< the database's file, for the search's own connection
    std::shared_ptr<UiPost> post_;
    std::uint64_t generation_ = 0;  ///< of the latest search; older answers are dropped
    bool searching_ = false;
    bool fetching_ = false;  ///< the next page is being read on the worker
    std::unique_ptr<GalleryDatabase> search_db_;  ///< used on the search worker only
    std::unique_ptr<ThumbnailLoader> loader_;
    int edge_;
    GalleryFilter filter_;
    std::vector<GalleryRecord> rows_;
    std::unordered_map<std::int64_t, int> row_by_id_;
    bool at_end_ = true;
    mutable QCache<std::int64_t, QPixmap> thumbnails_;
    std::unordered_map<std::int64_t, bool> missing_;  ///< ids whose file was found gone (true) or unreadable
    mutable QPixmap loading_tile_;
    mutable QPixmap missing_tile_;
    std::unique_ptr<WorkerQueue> searches_;  ///< last: its thread ends before the members above go
};

}  // namespace zorblax
