#pragma once

#include "gallery/thumbnail_loader.h"
#include "jobs/job.h"

#include <QAbstractTableModel>
#include <QCache>
#include <QPixmap>
#include <QTimer>

#include <cstdint>
#include <memory>

namespace zorblax {

class JobQueue;

/** The Queue tab's table: one row a job, with its prompt, service, size and state;
 *  a done job's first image as a thumbnail. Running and waiting jobs count their
 *  seconds once a second. */
class QueueModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { PromptColumn, ServiceColumn, SizeColumn, StateColumn, ColumnCount };
    static constexpr int kJobIdRole = Qt::UserRole + 1;

    explicit QueueModel(JobQueue& queue, QObject* parent = nullptr);
    ~QueueModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    /** "Waiting", "Running (12 s)", "Waiting for the service: 0:42 (reason)", "Done",
     *  "Failed: reason", "Cancelled"; `now_ms` is the time to count from. */
    static QString state_text(const Job& job, std::int64_t now_ms);

private:
    void tick();

    JobQueue& queue_;
    std::unique_ptr<ThumbnailLoader> loader_;
    mutable QCache<std::int64_t, QPixmap> thumbnails_;
    QTimer ticker_;
};

}  // namespace zorblax
