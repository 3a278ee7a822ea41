/*
 * Shows the job queue as a table and turns clicks into signals that carry a job id; the panel
 * reads the queue but leaves changing it to the listeners. The current table row decides which job
 * a button means, through selected_job. update_buttons works out afresh which buttons apply, and
 * runs when the current row, the model's data or the paused state changes. The queue is held by
 * reference and must outlive the panel.
 */
#include "ui/queue_panel.h"

#include "jobs/job_queue.h"
#include "ui/queue_model.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace zorblax {

QueuePanel::QueuePanel(JobQueue& queue, QWidget* parent)
    : QWidget(parent),
      queue_(queue),
      model_(new QueueModel(queue, this)),
      table_(new QTableView(this)),
      note_(new QLabel(this)),
      cancel_(new QPushButton(QStringLiteral("Cancel"), this)),
      retry_(new QPushButton(QStringLiteral("Retry"), this)),
      remove_(new QPushButton(QStringLiteral("Remove"), this)),
      up_(new QPushButton(QStringLiteral("Move Up"), this)),
      down_(new QPushButton(QStringLiteral("Move Down"), this)),
      pause_(new QPushButton(QStringLiteral("Pause"), this)) {
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* import = new QPushButton(QStringLiteral("Import Prompts..."), this);
    auto* clear = new QPushButton(QStringLiteral("Clear Finished"), this);
    top->addWidget(import);
    top->addWidget(pause_);
    top->addWidget(clear);
    top->addStretch(1);
    layout->addLayout(top);
    note_->setWordWrap(true);
    // Hidden until set_note gets some text, so an unused note takes no space in the layout.
    note_->hide();
    layout->addWidget(note_);

    table_->setAccessibleName(QStringLiteral("Queued jobs"));
    table_->setModel(model_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // With one selectable row, the current index that selected_job reads stands for the
    // highlighted job.
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setWordWrap(false);
    table_->verticalHeader()->hide();
    // Fixed row heights keep a queue of thousands as quick as one of ten.
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // A 48 pixel thumbnail plus 4 pixels to spare.
    table_->verticalHeader()->setDefaultSectionSize(52);
    table_->setIconSize(QSize(48, 48));
    // Settings for single columns need those columns to exist, so they have to come after
    // setModel.
    table_->horizontalHeader()->setSectionResizeMode(QueueModel::PromptColumn, QHeaderView::Stretch);
    table_->horizontalHeader()->setSectionResizeMode(QueueModel::StateColumn, QHeaderView::Interactive);
    table_->setColumnWidth(QueueModel::StateColumn, 260);
    layout->addWidget(table_, 1);

    auto* per_job = new QHBoxLayout;
    for (QPushButton* button : {cancel_, retry_, remove_, up_, down_}) per_job->addWidget(button);
    per_job->addStretch(1);
    layout->addLayout(per_job);

    // Wraps an action so that the id is looked up at the moment of the click, not when the button
    // is connected. With no job selected the click does nothing.
    const auto with_job = [this](auto emit_for) {
        return [this, emit_for] {
            if (const auto id = selected_job()) emit_for(*id);
        };
    };
    connect(import, &QPushButton::clicked, this, &QueuePanel::import_requested);
    connect(clear, &QPushButton::clicked, this, &QueuePanel::clear_finished_requested);
    connect(pause_, &QPushButton::clicked, this, [this] {
        // Sends the state that is wanted, not the present one: a running queue emits true, a
        // paused one false.
        emit pause_requested(!queue_.paused());
        update_buttons();
    });
    connect(cancel_, &QPushButton::clicked, this, with_job([this](std::int64_t id) { emit cancel_requested(id); }));
    connect(retry_, &QPushButton::clicked, this, with_job([this](std::int64_t id) { emit retry_requested(id); }));
    connect(remove_, &QPushButton::clicked, this, with_job([this](std::int64_t id) { emit remove_requested(id); }));
    const auto move = [this](int step) {
        return [this, step](std::int64_t id) {
            // The signal comes first and the row is looked up afterwards, so a directly connected
            // listener has already moved the job: one at row 3 with step -1 is then found at row
            // 2. A job that is gone gives no row and the selection is left alone.
            emit move_requested(id, step);
            // The selection goes with the job.
            if (const int row = queue_.row_of(id); row >= 0) table_->setCurrentIndex(model_->index(row, 0));
            // Called explicitly because setCurrentIndex signals no row change when that row is
            // already current, while the job's neighbours may have changed.
            update_buttons();
        };
    };
    connect(up_, &QPushButton::clicked, this, with_job(move(-1)));
    connect(down_, &QPushButton::clicked, this, with_job(move(1)));
    connect(table_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        const auto& jobs = queue_.jobs();
        if (!index.isValid() || index.row() >= static_cast<int>(jobs.size())) return;
        const Job& job = jobs[static_cast<std::size_t>(index.row())];
        // The check for an empty list must stay ahead of front(), which is undefined on an empty
        // container.
        if (job.state == JobState::Done && !job.image_paths.empty())
            emit show_image_requested(QString::fromStdString(job.image_paths.front()));
    });
    // The selection model is created by setModel, so this connection has to follow it; setting
    // another model later would leave it attached to the old one.
    connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &QueuePanel::update_buttons);
    connect(model_, &QAbstractItemModel::dataChanged, this, &QueuePanel::update_buttons);
    connect(model_, &QAbstractItemModel::modelReset, this, &QueuePanel::update_buttons);
    connect(&queue_, &JobQueue::paused_changed, this, &QueuePanel::update_buttons);
    // Sets the starting state, since none of the signals above has fired yet.
    update_buttons();
}

void QueuePanel::set_note(const QString& note) {
    note_->setText(note);
    note_->setVisible(!note.isEmpty());
}

QString QueuePanel::note() const { return note_->text(); }

// Returns the id and not the row, because rows shift when jobs are moved or removed while the id
// stays with its job. The id is read from the first column of the current row, whichever cell was
// clicked.
std::optional<std::int64_t> QueuePanel::selected_job() const {
    const QModelIndex current = table_->selectionModel()->currentIndex();
    if (!current.isValid()) return std::nullopt;
    return model_->data(model_->index(current.row(), 0), QueueModel::kJobIdRole).toLongLong();
}

// Without a selected job, or with one the queue no longer has, job is null and all five job
// buttons go off. The pointer leads into the queue's own list, so it is used only within this call
// and not kept.
void QueuePanel::update_buttons() {
    pause_->setText(queue_.paused() ? QStringLiteral("Resume") : QStringLiteral("Pause"));
    const auto id = selected_job();
    const int row = id ? queue_.row_of(*id) : -1;
    const Job* job = row >= 0 ? &queue_.jobs()[static_cast<std::size_t>(row)] : nullptr;
    const bool finished = job && job_finished(job->state);
    cancel_->setEnabled(job && !finished);
    // Narrower than finished: a job that is Done cannot be retried.
    retry_->setEnabled(job && (job->state == JobState::Failed || job->state == JobState::Cancelled));
    remove_->setEnabled(job != nullptr);
    up_->setEnabled(job && row > 0);
    // The last row has nothing below it: with 3 jobs, row 2 gives 2 + 1 < 3, which is false, just
    // as row 0 turns Move Up off.
    down_->setEnabled(job && row + 1 < static_cast<int>(queue_.jobs().size()));
}

}  // namespace zorblax
