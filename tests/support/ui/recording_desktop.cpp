/*
 * Turns each desktop call into stored data and a preset answer, so nothing waits for a user.
 * Message boxes and questions go through record(), which also runs on_message; the file and folder
 * dialogs append to messages directly, so on_message stays silent for them. Clipboard, address and
 * show-in-folder calls fill their own fields and leave messages alone.
 */
#include "support/ui/recording_desktop.h"

namespace zorblax::test {

void RecordingDesktop::info(QWidget*, const QString& title, const QString& text) {
    record({QStringLiteral("info"), title, text});
}

void RecordingDesktop::warning(QWidget*, const QString& title, const QString& text) {
    record({QStringLiteral("warning"), title, text});
}

void RecordingDesktop::error(QWidget*, const QString& title, const QString& text) {
    record({QStringLiteral("error"), title, text});
}

bool RecordingDesktop::ask_yes_no(QWidget*, const QString& title, const QString& text) {
    record({QStringLiteral("question"), title, text});
    return answer_yes;
}

QString RecordingDesktop::save_file_name(QWidget*, const QString& title, const QString& suggested_name,
                                         const QString& filters, QString* selected_filter) {
    messages.push_back({QStringLiteral("save"), title, suggested_name});
    save_filters = filters;
    // Callers that don't care which filter was chosen pass null, the default.
    if (selected_filter) *selected_filter = save_filter_answer;
    return save_answer;
}

QString RecordingDesktop::open_file_name(QWidget*, const QString& title, const QString& filters) {
    messages.push_back({QStringLiteral("open"), title, filters});
    return open_answer;
}

void RecordingDesktop::set_clipboard_text(const QString& text) { clipboard = text; }

void RecordingDesktop::set_clipboard_image(const QImage& image, const QString& file_path) {
    clipboard_image = image;
    clipboard_file = file_path;
}

// Leaves clipboard_file as it was, so a path from an earlier set_clipboard_image stays there.
void RecordingDesktop::set_clipboard_figure(const QImage& image, const QString& html, const QString& alt_text) {
    clipboard_image = image;
    clipboard_html = html;
    clipboard = alt_text;
}

QString RecordingDesktop::existing_folder(QWidget*, const QString& title) {
    messages.push_back({QStringLiteral("folder"), title, {}});
    return folder_answer;
}

bool RecordingDesktop::open_url(const QString& url) {
    opened_urls.append(url);
    return open_url_succeeds;
}

bool RecordingDesktop::show_in_folder(const QString& file_path) {
    shown_in_folder.append(file_path);
    return true;
}

void RecordingDesktop::record(Entry entry) {
    // Stored before the callback, so on_message finds the entry at the back of messages. For a
    // question the callback also runs before answer_yes is read, so it can still change the
    // answer.
    messages.push_back(entry);
    if (on_message) on_message(entry);
}

QStringList RecordingDesktop::kinds() const {
    QStringList result;
    for (const auto& entry : messages) result.append(entry.kind);
    return result;
}

}  // namespace zorblax::test
