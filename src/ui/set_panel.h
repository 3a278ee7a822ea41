#pragma once

#include "gallery/figure_set_store.h"
#include "gallery/set_export.h"

#include <QWidget>

#include <cstdint>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QPlainTextEdit;
class QPushButton;

namespace zorblax {

class SetFigureModel;

/** The Sets tab: one set at a time, its style text, its anchor and its figures as a
 *  grid in slide order. A figure is dragged to another place; its alt text and caption
 *  are edited under the grid; Redo, Edit, Lock and Describe act on the chosen figure.
 *  The panel shows what it is given and emits intent; the controller keeps the set. */
class SetPanel : public QWidget {
    Q_OBJECT
public:
    explicit SetPanel(QWidget* parent = nullptr);

    /** The sets to choose from, newest first; the chosen one stays chosen when it is still there. */
    void set_sets(const std::vector<FigureSetSummary>& sets);
    /** Shows the set; its figures come into the grid. */
    void show_set(const FigureSet& set);
    /** A line over the grid (what this service can hold alike, what an export did). */
    void show_notice(const QString& text);
    /** The anchor's picture, or a null image for none yet. */
    void show_anchor(const QImage& picture);
    void set_busy(bool busy);

    std::int64_t shown_set() const { return shown_; }
    /** The row of the chosen figure, or -1. */
    int current_row() const;
    SetFigureModel* model() const { return model_; }
    QListView* view() const { return view_; }
    QComboBox* set_list() const { return sets_; }
    QPlainTextEdit* style_text() const { return style_; }
    QLineEdit* alt_text() const { return alt_text_; }
    QPlainTextEdit* caption() const { return caption_; }
    QLabel* notice() const { return notice_; }

signals:
    void set_chosen(std::int64_t id);
    void new_set_requested();
    void style_text_edited(const QString& text);
    void make_anchor_requested();
    void make_figures_requested();
    void figure_moved(int from, int to);
    void figure_edited(int row, const SetFigure& figure);
    void redo_requested(int row);
    void edit_requested(int row);
    void lock_requested(int row, bool locked);
    void describe_requested(int row);
    void export_requested(DeckFormat format);

private:
    void show_current();
    void take_texts();

    std::int64_t shown_ = 0;
    SetFigureModel* model_;
    QComboBox* sets_;
    QLabel* notice_;
    QPlainTextEdit* style_;
    QLabel* anchor_;
    QPushButton* make_anchor_;
    QPushButton* make_figures_;
    QPushButton* export_;
    QListView* view_;
    QLineEdit* alt_text_;
    QPlainTextEdit* caption_;
    QPushButton* redo_;
    QPushButton* edit_;
    QPushButton* lock_;
    QPushButton* describe_;
};

}  // namespace zorblax
