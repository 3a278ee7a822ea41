#pragma once

#include <QWidget>

#include <cstdint>
#include <optional>

class QLabel;
class QPushButton;
class QTableView;

namespace zorblax {

class JobQueue;
class QueueModel;

/** The Queue tab: the jobs in a table and what can be done to them. Acts on the
 *  selected job (Cancel, Retry, Remove, Move Up/Down) and on the whole queue
 *  (Import Prompts..., Pause/Resume, Clear Finished); emits what the user asks for. */
class QueuePanel : public QWidget {
    Q_OBJECT
public:
    explicit QueuePanel(JobQueue& queue, QWidget* parent = nullptr);

    /** A line above the table (the limits that apply), or nothing when empty. */
    void set_note(const QString& note);
    QString note() const;
    QTableView* table() const { return table_; }
    QueueModel* model() const { return model_; }
    /** The selected job's id. */
    std::optional<std::int64_t> selected_job() const;

signals:
    void import_requested();
    void cancel_requested(std::int64_t id);
    void retry_requested(std::int64_t id);
    void remove_requested(std::int64_t id);
    void move_requested(std::int64_t id, int step);
    void pause_requested(bool paused);
    void clear_finished_requested();
    /** A done job was double-clicked: its first image. */
    void show_image_requested(const QString& path);

private:
    void update_buttons();

    JobQueue& queue_;
    QueueModel* model_;
    QTableView* table_;
    QLabel* note_;
    QPushButton* cancel_;
    QPushButton* retry_;
    QPushButton* remove_;
    QPushButton* up_;
    QPushButton* down_;
    QPushButton* pause_;
};

}  // namespace zorblax
