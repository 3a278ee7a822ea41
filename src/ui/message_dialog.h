#pragma once

#include "ui/dialog_outcome.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QTextBrowser>

#include <utility>

class QVBoxLayout;

namespace zorblax {

class Desktop;

/** A web address found in a message: where it starts, and its exact text. */
struct MessageLink {
    qsizetype start = 0;
    QString url;
};

/** Every "http://" or "https://" address in the text, case-sensitive, each running
 *  up to the next white space (trailing punctuation included). */
QList<MessageLink> find_message_links(const QString& text);

/** What a dialog type looks like and how its keys answer. */
struct DialogKind {
    QString title_prefix;
    QList<std::pair<QString, DialogOutcome>> buttons;  // left to right
    DialogOutcome on_return;
    DialogOutcome on_escape;
};

/** The kind of a dialog type; an unknown type behaves as "info". */
DialogKind dialog_kind(const QString& dialog_type);

/** The window of one DialogManager dialog: the message in one of three layouts, the
 *  button row of its type, and the Return/Escape keys. A button or key writes its
 *  outcome, emits `answered` and closes the dialog; closing it through the title bar
 *  leaves the outcome as it was (None) and emits nothing. */
class MessageDialog : public QDialog {
    Q_OBJECT
public:
    enum class Layout { Links, Long, Short };

    /** outcome: where the dialog writes how it ended; it must outlive the dialog. */
    MessageDialog(QWidget* parent, const QString& dialog_type, DialogOutcome* outcome);

    /** Builds the message area within the size limits and returns the dialog's final size.
     *  Links open through the desktop. */
    QSize build_body(const QString& message, int max_width, int max_height, Desktop* desktop);

    Layout body_layout() const { return layout_; }
    const QString& message() const { return message_; }
    /** The text box of the link and long layouts, or nullptr in the short layout. */
    QTextBrowser* text_box() const { return text_box_; }

signals:
    /** A button or key answered the dialog; it closes right after. */
    void answered(zorblax::DialogOutcome outcome);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void add_buttons();
    void take_action(DialogOutcome outcome);
    QTextBrowser* make_text_box();
    void fill_links(const QString& message, const QList<MessageLink>& links, Desktop* desktop);

    QString dialog_type_;
    QString message_;
    DialogKind kind_;
    DialogOutcome* outcome_;
    Layout layout_ = Layout::Short;
    QTextBrowser* text_box_ = nullptr;
    QVBoxLayout* frame_layout_ = nullptr;
};

}  // namespace zorblax
