#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

class QListWidget;
class QPushButton;

namespace zorblax {

/** The "Prompt History" tab: the distinct prompts of this run, oldest first, at
 *  most 50. Each row reads "{n}. {first 100 characters}...", where n is the
 *  number of entries just after the prompt came in; rows are never renumbered,
 *  so once the list is full every new row reads "50. ". The list lives in
 *  memory only. A left double-click asks for the selected row's full prompt. */
class PromptHistory : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxEntries = 50;
    static constexpr int kHeadLength = 100;

    explicit PromptHistory(QWidget* parent = nullptr);

    /** Appends a prompt; an empty one or one already listed is ignored. */
    void add_to_history(const QString& prompt);
    /** Empties the list; the next prompt is numbered 1 again. */
    void clear_history();
    /** Emits prompt_chosen with the full prompt of the first selected row, if any. */
    void load_from_history();

    const QStringList& prompts() const { return prompts_; }
    QListWidget* history_listbox() const { return list_; }
    QPushButton* clear_button() const { return clear_button_; }

signals:
    /** The user chose a row; carries the full prompt, not the row text. */
    void prompt_chosen(const QString& prompt);
    /** The list was emptied by clear_history. */
    void history_cleared();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QStringList prompts_;
    QPushButton* clear_button_;
    QListWidget* list_;
};

}  // namespace zorblax
