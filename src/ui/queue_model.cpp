/*
 * Presents the job queue as a flat table for a view, one row per job. The jobs stay in the queue
 * and are read afresh on each call to data; the model itself keeps only a limited store of small
 * pictures. The queue's signals become model resets or row changes, and a one-second timer
 * refreshes the state cells whose text depends on the clock. Pictures are loaded on demand: data
 * asks the loader for a missing one and returns nothing, and when the picture arrives the loader's
 * callback stores it and announces the cell, so that the view asks again.
 */
#include "ui/queue_model.h"

#include "jobs/job_queue.h"
#include "services/image_sources.h"

#include <QFileInfo>

#include <chrono>

namespace zorblax {
namespace {

constexpr int kThumbnailEdge = 48;
constexpr int kThumbnailsKept = 200;

// Wall-clock time since the epoch; state_text sets it against the jobs' started_ms and until_ms,
// so it has to stay on the same clock as those.
std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A service without a description is shown by its key. The key's length is passed along, so it
// need not end in a null character.
QString service_name(ServiceId id) {
    const ServiceDescription* service = find_service(id);
    return service ? QString::fromUtf8(service->name) : QString::fromUtf8(id.key().data(), qsizetype(id.key().size()));
}

// Minutes and two-digit seconds, rounded up so that 0:00 appears only once the time has run out:
// 61500 ms gives 62 seconds, "1:02", and 1 ms gives "0:01". A moment already past is held at
// "0:00".
QString countdown(std::int64_t ms) {
    const std::int64_t seconds = (std::max<std::int64_t>(0, ms) + 999) / 1000;
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

QueueModel::QueueModel(JobQueue& queue, QObject* parent)
    : QAbstractTableModel(parent), queue_(queue), thumbnails_(kThumbnailsKept) {
    loader_ = std::make_unique<ThumbnailLoader>(
        ThumbnailCache(ThumbnailCache::default_root()), ThumbnailSize::Normal, this,
        [this](std::int64_t id, const ThumbnailCache::Result& result) {
            // A failed load announces nothing. A dataChanged here would make the view ask again,
            // and data would request the same picture once more.
            if (result.image.isNull()) return;
            thumbnails_.insert(id, new QPixmap(QPixmap::fromImage(
                                       result.image.scaled(kThumbnailEdge, kThumbnailEdge, Qt::KeepAspectRatio,
                                                           Qt::SmoothTransformation))));
            // The row is looked up by job id only now, as the queue may have changed while the
            // picture was loading; a negative row means the job is no longer listed.
            if (const int row = queue_.row_of(id); row >= 0) {
                const QModelIndex cell = index(row, StateColumn);
                emit dataChanged(cell, cell, {Qt::DecorationRole});
            }
        },
        1);
    connect(&queue_, &JobQueue::jobs_reset, this, [this] {
        // A reset makes views drop their selection and read everything again; the stored pictures
        // stay, since they are keyed by job id and not by row.
        beginResetModel();
        endResetModel();
    });
    connect(&queue_, &JobQueue::job_changed, this, [this](int row) {
        // Only a Done job keeps its picture. One that leaves that state loses it, so finishing
        // again loads the new first image instead of showing the old one.
        if (const auto* job = row < rowCount() ? &queue_.jobs()[static_cast<std::size_t>(row)] : nullptr)
            if (job->state != JobState::Done) thumbnails_.remove(job->id);
        emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
    });
    ticker_.setInterval(std::chrono::seconds(1));
    connect(&ticker_, &QTimer::timeout, this, &QueueModel::tick);
    ticker_.start();
}

QueueModel::~QueueModel() = default;

int QueueModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells have no children; the table has rows only at the top
    // level.
    return parent.isValid() ? 0 : static_cast<int>(queue_.jobs().size());
}

int QueueModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QString QueueModel::state_text(const Job& job, std::int64_t now) {
    switch (job.state) {
    case JobState::Waiting:
        return QStringLiteral("Waiting");
    case JobState::Running:
        // Whole seconds, rounded down: 2999 ms reads "2 s". The floor of 0 covers a system clock
        // set back after the job started.
        return QStringLiteral("Running (%1 s)").arg(std::max<std::int64_t>(0, (now - job.started_ms) / 1000));
    case JobState::WaitingForService: {
        // A wait for a free place has no known end: no countdown then.
        QString text = job.until_ms == 0
                           ? QStringLiteral("Waiting for %1").arg(service_name(job.service))
                           : QStringLiteral("Waiting for %1: %2").arg(service_name(job.service), countdown(job.until_ms - now));
        if (!job.reason.empty()) text += QStringLiteral(" (%1)").arg(QString::fromStdString(job.reason));
        return text;
    }
    case JobState::Done:
        // The count appears for anything but a single image, so a job that ended with none reads
        // "Done (0 images)".
        return job.image_paths.size() == 1 ? QStringLiteral("Done")
                                           : QStringLiteral("Done (%1 images)").arg(job.image_paths.size());
    case JobState::Failed:
        return QStringLiteral("Failed: %1").arg(QString::fromStdString(job.reason));
    case JobState::Cancelled:
        return QStringLiteral("Cancelled");
    }
    return {};
}

QVariant QueueModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Job& job = queue_.jobs()[static_cast<std::size_t>(index.row())];
    // Answered for every column, so a caller can get the job's id from whichever cell it holds.
    if (role == kJobIdRole) return QVariant::fromValue<qlonglong>(job.id);
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        switch (index.column()) {
        case PromptColumn: {
            const QString prompt = QString::fromStdString(job.prompt);
            // The cell shows the prompt on one line with its white space collapsed; the tooltip
            // keeps the line breaks and spacing.
            return role == Qt::DisplayRole ? prompt.simplified() : prompt;
        }
        case ServiceColumn:
            return service_name(job.service);
        case SizeColumn:
            return QString::fromStdString(job_size_text(job.options));
        case StateColumn:
            return state_text(job, now_ms());
        default:
            return {};
        }
    }
    if (role == Qt::DecorationRole && index.column() == StateColumn && job.state == JobState::Done &&
        !job.image_paths.empty()) {
        // The first image stands for the whole job. If its picture is not in the store, because it
        // was never loaded or has been dropped to make room, it is requested and the cell stays
        // without one until the callback reports it.
        if (const QPixmap* pixmap = thumbnails_.object(job.id)) return *pixmap;
        loader_->request(job.id, std::filesystem::path(job.image_paths.front()));
    }
    return {};
}

QVariant QueueModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
    case PromptColumn:
        return QStringLiteral("Prompt");
    case ServiceColumn:
        return QStringLiteral("Service");
    case SizeColumn:
        return QStringLiteral("Size");
    case StateColumn:
        return QStringLiteral("State");
    default:
        return {};
    }
}

void QueueModel::tick() {
    // Only the rows whose text counts.
    const auto& jobs = queue_.jobs();
    for (std::size_t row = 0; row < jobs.size(); ++row) {
        // The other states have text that does not depend on the time, so repainting them each
        // second would be wasted work; job_changed covers them.
        if (jobs[row].state != JobState::Running && jobs[row].state != JobState::WaitingForService) continue;
        const QModelIndex cell = index(static_cast<int>(row), StateColumn);
        emit dataChanged(cell, cell, {Qt::DisplayRole});
    }
}

}  // namespace zorblax
