#include "ui/gallery_model.h"

#include "catalogue/selection.h"
#include "gallery/gallery_database.h"
#include "gallery/thumbnail_loader.h"
#include "base/ui_post.h"
#include "base/worker_queue.h"

#include <QApplication>
#include <QDateTime>
#include <QFont>
#include <QLocale>
#include <QPainter>
#include <QPalette>

#include <limits>

namespace zorblax {

namespace {

// Bounded by pixels: about 400 normal thumbnails, 100 large ones.
constexpr int kThumbnailCachePixels = 400 * 128 * 128;
constexpr int kTooltipCharacters = 600;
// What a screen reader says of a tile: enough of the prompt to tell tiles apart.
constexpr int kAccessibleCharacters = 80;

/** The prompt cut to at most `limit` characters (code points) with an ellipsis. */
QString shortened(const QString& text, int limit) {
    const QList<uint> points = text.toUcs4();
    if (points.size() <= limit) return text;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), limit).trimmed() + QChar(0x2026);
}

QString accessible_name_for(const GalleryRecord& r, bool missing) {
    // The alt text was written for exactly this reader.
    const QString prompt = QString::fromStdString(r.alt_text.empty() ? r.prompt : r.alt_text).simplified();
    QString name = prompt.isEmpty() ? QObject::tr("Image without a prompt") : shortened(prompt, kAccessibleCharacters);
    if (missing) name += QObject::tr(", missing");
    return name;
}

QString tooltip_for(const GalleryRecord& r, bool missing) {
    QString prompt = QString::fromStdString(r.prompt);
    if (prompt.isEmpty()) prompt = QObject::tr("(no prompt)");
    if (prompt.size() > kTooltipCharacters) prompt = prompt.left(kTooltipCharacters) + QChar(0x2026);
    QString html = QStringLiteral("<p style='white-space:pre-wrap'>%1</p>").arg(prompt.toHtmlEscaped());
    QStringList picks;
    if (is_picked(r.domain)) picks << QString::fromStdString(r.domain).toHtmlEscaped();
    if (is_picked(r.style)) picks << QString::fromStdString(r.style).toHtmlEscaped();
    if (!picks.isEmpty()) html += QStringLiteral("<p><i>%1</i></p>").arg(picks.join(QStringLiteral(" · ")));
    QStringList facts;
    if (!r.model.empty()) facts << QString::fromStdString(r.model).toHtmlEscaped();
    if (r.width > 0 && r.height > 0) facts << QStringLiteral("%1\u00d7%2").arg(r.width).arg(r.height);
    if (r.created_ms > 0) {
        facts << QLocale().toString(QDateTime::fromMSecsSinceEpoch(r.created_ms).toLocalTime(), QLocale::ShortFormat);
    }
    if (!facts.isEmpty()) html += QStringLiteral("<p>%1</p>").arg(facts.join(QStringLiteral(" · ")));
    if (!r.alt_text.empty()) {
        html += QStringLiteral("<p>%1 %2</p>")
                    .arg(QObject::tr("<b>Alt text:</b>"), QString::fromStdString(r.alt_text).toHtmlEscaped());
    }
    if (!r.caption.empty()) {
        html += QStringLiteral("<p>%1 %2</p>")
                    .arg(QObject::tr("<b>Caption:</b>"),
                         shortened(QString::fromStdString(r.caption), kTooltipCharacters).toHtmlEscaped());
    }
    if (missing) html += QStringLiteral("<p><b>%1</b></p>").arg(QObject::tr("The file is missing."));
    return html;
}

}  // namespace

GalleryModel::GalleryModel(GalleryDatabase* db, ThumbnailCache cache, ThumbnailSize size, QObject* parent)
    : QAbstractListModel(parent),
      db_(db),
      post_(std::make_shared<UiPost>(this)),
      edge_(static_cast<int>(size)),
      thumbnails_(kThumbnailCachePixels) {
    if (db_ && db_->is_open()) file_ = db_->connection().databaseName();
    loader_ = std::make_unique<ThumbnailLoader>(std::move(cache), size, this,
                                                [this](std::int64_t id, const ThumbnailCache::Result& result) {
                                                    thumbnail_ready(id, result);
                                                });
    // Only the newest search waits; an older one not yet begun is dropped.
    searches_ = std::make_unique<WorkerQueue>(
        WorkerQueue::Options{.threads = 1, .order = WorkerQueue::Order::NewestFirst, .max_waiting = 1});
    load_page(true);
    // The search's connection is ready before the first keystroke (a search asked for
    // before this has begun takes its place and opens it itself). A search of a short
    // and of a longer word reads the schema and the indexes' structure once, here.
    if (!file_.isEmpty()) {
        searches_->push([this, file = file_.toStdString()] {
            auto db = std::make_unique<GalleryDatabase>();
            if (!db->open(file, /*recover_damaged=*/false).usable()) return;
            try {
                db->page(GalleryFilter{.text = "a", .service = {}, .shape = {}}, std::nullopt, 1);
                db->page(GalleryFilter{.text = "abcd", .service = {}, .shape = {}}, std::nullopt, 1);
            } catch (const GalleryError&) {
                return;  // the first search opens a connection of its own
            }
            search_db_ = std::move(db);
        });
    }
}

GalleryModel::~GalleryModel() {
    post_->close();
    searches_->clear();
    // The search's connection closes on the thread that opened it.
    searches_->push([this] { search_db_.reset(); });
    searches_.reset();
}

int GalleryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

bool GalleryModel::canFetchMore(const QModelIndex& parent) const {
    // The rows shown while a search runs belong to the filter before.
    return !parent.isValid() && !at_end_ && !searching_ && !fetching_;
}

void GalleryModel::fetchMore(const QModelIndex& parent) {
    if (!canFetchMore(parent)) return;
    if (!db_ || !db_->is_open()) return load_page(false);
    fetch_next_page();
}

namespace {

/** The worker's connection to the gallery, opened on first use. */
GalleryDatabase& opened(std::unique_ptr<GalleryDatabase>& db, const std::string& file) {
    if (!db) {
        auto fresh = std::make_unique<GalleryDatabase>();
        const GalleryOpenResult result = fresh->open(file, /*recover_damaged=*/false);
        if (!result.usable()) throw GalleryError(result.message);
        db = std::move(fresh);
    }
    return *db;
}

}  // namespace

void GalleryModel::fetch_next_page() {
    fetching_ = true;
    const std::optional<std::int64_t> before = rows_.empty() ? std::nullopt : std::optional(rows_.back().id);
    searches_->push(
        [this, post = post_, generation = generation_, filter = filter_, before, file = file_.toStdString()] {
            std::vector<GalleryRecord> page;
            QString failure;
            try {
                page = opened(search_db_, file).page(filter, before, kPageSize);
            } catch (const GalleryError& e) {
                search_db_.reset();
                failure = QString::fromUtf8(e.what());
            }
            (*post)([this, generation, page = std::move(page), failure]() mutable {
                if (generation != generation_) return;  // a search or a reload came after
                fetching_ = false;
                // A row recorded or removed meanwhile is already in the grid or gone.
                const int read = static_cast<int>(page.size());
                std::erase_if(page, [this](const GalleryRecord& r) { return row_by_id_.contains(r.id); });
                show_page(std::move(page), false, 0, failure);
                at_end_ = read < kPageSize || !failure.isEmpty();
            });
        },
        [this, post = post_, generation = generation_] {
            // Dropped for a search that came after; the flag goes with it.
            (*post)([this, generation] {
                if (generation == generation_) fetching_ = false;
            });
        });
}

void GalleryModel::set_filter(const GalleryFilter& filter) {
    if (filter == filter_) return;
    filter_ = filter;
    start_search();
}

void GalleryModel::start_search() {
    if (!db_ || !db_->is_open()) {
        load_page(true);
        return;
    }
    const std::uint64_t generation = ++generation_;
    searching_ = true;
    fetching_ = false;  // a page being read for the filter before is dropped
    searches_->push([this, post = post_, generation, filter = filter_, file = file_.toStdString()] {
        std::vector<GalleryRecord> page;
        QString failure;
        try {
            page = opened(search_db_, file).page(filter, std::nullopt, kFirstPageSize);
        } catch (const GalleryError& e) {
            search_db_.reset();
            failure = QString::fromUtf8(e.what());
        }
        (*post)([this, generation, page = std::move(page), failure]() mutable {
            if (generation != generation_) return;  // a newer search, or a reload, came after
            searching_ = false;
            show_page(std::move(page), true, kFirstPageSize, failure);
            emit search_finished();
        });
    });
}

void GalleryModel::reload() { load_page(true); }

void GalleryModel::load_all() {
    if (!db_ || !db_->is_open() || (at_end_ && !searching_)) return;
    // What the workers read for this filter is older than this; a search still under
    // way is answered here.
    const bool was_searching = searching_;
    ++generation_;
    searching_ = false;
    fetching_ = false;
    const std::optional<std::int64_t> before =
        was_searching || rows_.empty() ? std::nullopt : std::optional(rows_.back().id);
    std::vector<GalleryRecord> page;
    QString failure;
    try {
        page = db_->page(filter_, before, std::numeric_limits<int>::max());
    } catch (const GalleryError& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!was_searching) {
        std::erase_if(page, [this](const GalleryRecord& r) { return row_by_id_.contains(r.id); });
    }
    show_page(std::move(page), was_searching, 0, failure);
    at_end_ = failure.isEmpty();
    if (was_searching) emit search_finished();
}

void GalleryModel::load_page(bool reset) {
    const bool was_searching = reset && searching_;
    if (reset) {
        ++generation_;  // what a running search answers is older than this
        searching_ = false;
        fetching_ = false;
    }
    const int limit = reset ? kFirstPageSize : kPageSize;
    std::vector<GalleryRecord> page;
    QString failure;
    if (db_ && db_->is_open()) {
        try {
            const std::optional<std::int64_t> before =
                reset || rows_.empty() ? std::nullopt : std::optional(rows_.back().id);
            page = db_->page(filter_, before, limit);
        } catch (const GalleryError& e) {
            failure = QString::fromUtf8(e.what());
        }
    }
    show_page(std::move(page), reset, limit, failure);
    if (was_searching) emit search_finished();
}

void GalleryModel::show_page(std::vector<GalleryRecord> page, bool reset, int limit, const QString& failure) {
    if (reset) {
        beginResetModel();
        rows_.clear();
        row_by_id_.clear();
        loader_->clear_pending();
    }
    if (!page.empty()) {
        const int first = static_cast<int>(rows_.size());
        if (!reset) beginInsertRows({}, first, first + static_cast<int>(page.size()) - 1);
        for (auto& record : page) {
            row_by_id_[record.id] = static_cast<int>(rows_.size());
            rows_.push_back(std::move(record));
        }
        if (!reset) endInsertRows();
    }
    at_end_ = static_cast<int>(page.size()) < limit;
    if (reset) endResetModel();
    if (!failure.isEmpty()) emit read_failed(failure);
}

void GalleryModel::add_recorded(const GalleryRecord& record) {
    if (row_by_id_.contains(record.id) || !db_ || !db_->is_open()) return;
    // A search under way may have looked before the record was written: ask again.
    if (searching_) return start_search();
    // Ask the database whether the new row matches the current search (one row,
    // looked up by its id in each index).
    try {
        if (!db_->matches(filter_, record.id)) return;
    } catch (const GalleryError&) {
        return;
    }
    // The same file saved again replaces its older row.
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].path == record.path) {
            forget(rows_[i].id);
            break;
        }
    }
    beginInsertRows({}, 0, 0);
    rows_.insert(rows_.begin(), record);
    row_by_id_.clear();
    for (std::size_t i = 0; i < rows_.size(); ++i) row_by_id_[rows_[i].id] = static_cast<int>(i);
    endInsertRows();
}

void GalleryModel::forget(std::int64_t id) {
    const auto row = row_of(id);
    if (!row) return;
    beginRemoveRows({}, *row, *row);
    rows_.erase(rows_.begin() + *row);
    row_by_id_.clear();
    for (std::size_t i = 0; i < rows_.size(); ++i) row_by_id_[rows_[i].id] = static_cast<int>(i);
    thumbnails_.remove(id);
    missing_.erase(id);
    endRemoveRows();
    if (searching_) start_search();  // it may have read the row before it went
}

const GalleryRecord* GalleryModel::record_at(int row) const {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return nullptr;
    return &rows_[static_cast<std::size_t>(row)];
}

std::optional<int> GalleryModel::row_of(std::int64_t id) const {
    const auto it = row_by_id_.find(id);
    if (it == row_by_id_.end()) return std::nullopt;
    return it->second;
}

bool GalleryModel::is_missing(std::int64_t id) const {
    const auto it = missing_.find(id);
    return it != missing_.end() && it->second;
}

QVariant GalleryModel::data(const QModelIndex& index, int role) const {
    const GalleryRecord* r = record_at(index.row());
    if (!r || index.parent().isValid()) return {};
    switch (role) {
    case Qt::DisplayRole:
        return is_missing(r->id) ? tr("Missing") : QVariant();
    case Qt::DecorationRole: {
        if (QPixmap* cached = thumbnails_.object(r->id)) return *cached;
        if (missing_.contains(r->id)) return placeholder(true);
        // Painting asks for what is on screen; only then is the thumbnail made.
        const_cast<ThumbnailLoader&>(*loader_).request(r->id, std::filesystem::path(r->path));
        return placeholder(false);
    }
    case Qt::ToolTipRole:
        return tooltip_for(*r, is_missing(r->id));
    case Qt::AccessibleTextRole:
        return accessible_name_for(*r, is_missing(r->id));
    case RecordIdRole:
        return QVariant::fromValue<qlonglong>(r->id);
    case PromptRole:
        return QString::fromStdString(r->prompt);
    case PathRole:
        return QString::fromStdString(r->path);
    case MissingRole:
        return is_missing(r->id);
    case SeedRole:
        return r->seed ? QVariant::fromValue<qlonglong>(*r->seed) : QVariant();
    default:
        return {};
    }
}

void GalleryModel::set_description(const std::string& path, const std::string& alt_text, const std::string& caption) {
    if (searching_) start_search();  // it may have read the words before
    for (std::size_t row = 0; row < rows_.size(); ++row) {
        GalleryRecord& r = rows_[row];
        if (r.path != path) continue;
        r.alt_text = alt_text;
        r.caption = caption;
        // The file has a new modification time: its thumbnail is checked again.
        thumbnails_.remove(r.id);
        const QModelIndex at = index(static_cast<int>(row));
        emit dataChanged(at, at, {Qt::DecorationRole, Qt::ToolTipRole});
    }
}

void GalleryModel::thumbnail_ready(std::int64_t id, const ThumbnailCache::Result& result) {
    const auto row = row_of(id);
    if (!row) return;
    if (result.image.isNull()) {
        missing_[id] = result.outcome == ThumbnailCache::Outcome::Missing;  // false: unreadable
    } else {
        missing_.erase(id);
        auto* pixmap = new QPixmap(QPixmap::fromImage(result.image));
        thumbnails_.insert(id, pixmap, std::max(1, pixmap->width() * pixmap->height()));
    }
    const QModelIndex at = index(*row);
    emit dataChanged(at, at, {Qt::DecorationRole, Qt::DisplayRole, Qt::ToolTipRole, Qt::AccessibleTextRole, MissingRole});
}

QPixmap GalleryModel::placeholder(bool missing) const {
    QPixmap& tile = missing ? missing_tile_ : loading_tile_;
    if (!tile.isNull()) return tile;
    tile = QPixmap(edge_, edge_);
    tile.fill(Qt::transparent);
    QPainter painter(&tile);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette palette = QApplication::palette();
    painter.setPen(QPen(palette.color(QPalette::Mid), 1, missing ? Qt::DashLine : Qt::SolidLine));
    painter.setBrush(palette.color(QPalette::AlternateBase));
    painter.drawRoundedRect(QRectF(2.5, 2.5, edge_ - 5, edge_ - 5), 8, 8);
    if (missing) {
        QFont font = painter.font();
        font.setPointSizeF(font.pointSizeF() * 2.2);
        painter.setFont(font);
        painter.setPen(palette.color(QPalette::PlaceholderText));
        painter.drawText(QRect(0, 0, edge_, edge_), Qt::AlignCenter, QStringLiteral("?"));
    }
    return tile;
}

}  // namespace zorblax
