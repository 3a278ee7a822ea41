#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

class QListWidget;

namespace zorblax {

/** The "Prompt History" tab: the prompts of this session, numbered, at most 50. */
class PromptHistory : public QWidget {
    Q_OBJECT
public:
    explicit PromptHistory(QWidget* parent = nullptr);

    void add_to_history(const QString& prompt);
    void clear_history();
    const QStringList& prompts() const { return prompts_; }
    QListWidget* history_listbox() const { return list_; }

signals:
    /** The user chose a row; carries the full prompt, not the row text. */
    void prompt_chosen(const QString& prompt);

private:
    QStringList prompts_;
    QListWidget* list_;
};

}  // namespace zorblax
