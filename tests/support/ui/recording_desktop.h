#pragma once

#include "ui/desktop.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace zorblax::test {

/** A Desktop that shows nothing: it records every message box as (kind, title, text),
 *  answers questions and the save dialog as configured, and keeps the clipboard
 *  text and the opened addresses.
 *
 *  kinds: "info", "warning", "error", "question", "save" (text holds the
 *  suggested file name, save_filters the filter string) and "folder". */
class RecordingDesktop : public Desktop {
public:
    struct Entry {
        QString kind;
        QString title;
        QString text;
    };

    std::vector<Entry> messages;
    /** Called with each message box as it is shown, to look at the window at that moment. */
    std::function<void(const Entry&)> on_message;
    bool answer_yes = true;      ///< answer to every yes/no question
    QString save_answer;         ///< path the save dialog returns; empty means cancelled
    QString save_filters;        ///< filters of the last save dialog
    QString clipboard;
    QImage clipboard_image;
    QString folder_answer;       ///< folder the folder dialog returns; empty means cancelled
    QStringList opened_urls;
    bool open_url_succeeds = true;

    void info(QWidget* parent, const QString& title, const QString& text) override;
    void warning(QWidget* parent, const QString& title, const QString& text) override;
    void error(QWidget* parent, const QString& title, const QString& text) override;
    bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) override;
    QString save_file_name(QWidget* parent, const QString& title, const QString& suggested_name,
                           const QString& filters) override;
    void set_clipboard_text(const QString& text) override;
    void set_clipboard_image(const QImage& image) override;
    QString existing_folder(QWidget* parent, const QString& title) override;
    bool open_url(const QString& url) override;

    /** The kinds of the recorded entries, in order. */
    QStringList kinds() const;

private:
    void record(Entry entry);
};

}  // namespace zorblax::test
