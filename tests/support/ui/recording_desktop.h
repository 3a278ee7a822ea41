#pragma once

#include "ui/desktop.h"

#include <QImage>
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
 *  suggested file name, save_filters the filter string), "open" (text holds
 *  the filters) and "folder". */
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
    QString save_filter_answer;  ///< the filter the save dialog reports as chosen
    QString open_answer;         ///< path the open dialog returns; empty means cancelled
    QString clipboard;
    QImage clipboard_image;
    QString clipboard_file;
    QString clipboard_html;
    QString folder_answer;       ///< folder the folder dialog returns; empty means cancelled
    QStringList opened_urls;
    QStringList shown_in_folder;
    bool open_url_succeeds = true;

    void info(QWidget* parent, const QString& title, const QString& text) override;
    void warning(QWidget* parent, const QString& title, const QString& text) override;
    void error(QWidget* parent, const QString& title, const QString& text) override;
    bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) override;
    QString save_file_name(QWidget* parent, const QString& title, const QString& suggested_name,
                           const QString& filters, QString* selected_filter = nullptr) override;
    QString open_file_name(QWidget* parent, const QString& title, const QString& filters) override;
    void set_clipboard_text(const QString& text) override;
    void set_clipboard_image(const QImage& image, const QString& file_path = QString()) override;
    void set_clipboard_figure(const QImage& image, const QString& html, const QString& alt_text) override;
    QString existing_folder(QWidget* parent, const QString& title) override;
    bool open_url(const QString& url) override;
    bool show_in_folder(const QString& file_path) override;

    /** The kinds of the recorded entries, in order. */
    QStringList kinds() const;

private:
    void record(Entry entry);
};

}  // namespace zorblax::test
