#pragma once

#include "ui/desktop.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace zorblax::test {

/** A desktop that records every message box and answers questions as told. */
class RecordingDesktop : public Desktop {
public:
    struct Entry {
        QString kind;  ///< "info", "warning", "error" or "question"
        QString title;
        QString text;
    };

    void info(QWidget*, const QString& title, const QString& text) override { record({"info", title, text}); }
    void warning(QWidget*, const QString& title, const QString& text) override { record({"warning", title, text}); }
    void error(QWidget*, const QString& title, const QString& text) override { record({"error", title, text}); }
    bool ask_yes_no(QWidget*, const QString& title, const QString& text) override {
        record({"question", title, text});
        return answer_yes;
    }
    QString save_file_name(QWidget*, const QString&, const QString& suggested_name, const QString& filters) override {
        last_suggested_name = suggested_name;
        last_filters = filters;
        return save_answer;
    }
    void set_clipboard_text(const QString& text) override { clipboard = text; }
    bool open_url(const QString& url) override {
        opened_urls.append(url);
        return true;
    }

    std::vector<Entry> messages;
    /** Called for each box while it is "open", to look at the window at that moment. */
    std::function<void(const Entry&)> on_message;
    bool answer_yes = true;
    QString save_answer;
    QString last_suggested_name;
    QString last_filters;
    QString clipboard;
    QStringList opened_urls;

private:
    void record(Entry entry) {
        messages.push_back(entry);
        if (on_message) on_message(entry);
    }
};

}  // namespace zorblax::test
