/*
 * Lays out a message above a row of answer buttons and reports the answer as a DialogOutcome. The
 * constructor turns the type string into a DialogKind, which fixes the buttons and what Return and
 * Escape mean. build_body() must follow: it picks a layout for links, long text or short text,
 * adds the buttons and returns the size it wants without applying it. Buttons, Return and Escape
 * all end in take_action(), which stores the outcome, emits answered and closes the dialog.
 */
#include "ui/message_dialog.h"

#include "ui/desktop.h"

#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextCursor>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace zorblax {
namespace {

constexpr int kFramePadding = 20;
constexpr int kButtonRowGap = 20;
constexpr int kButtonSideGap = 5;
// Link and long messages take this size, or the caller's limit where that is smaller.
constexpr int kScrollingMaxWidth = 750;
constexpr int kScrollingMaxHeight = 400;
// Short messages are sized from their measured text plus the extra width and height below, but not
// under this minimum.
constexpr int kShortMinWidth = 400;
constexpr int kShortMinHeight = 200;
constexpr int kWrapAllowance = 50;
constexpr int kExtraWidth = 100;
constexpr int kExtraHeight = 150;

// Used both to measure the message and to show it; a different font in either place would make the
// measured size wrong.
QFont message_font() { return QFont(QStringLiteral("Arial"), 10); }

}  // namespace

QList<MessageLink> find_message_links(const QString& text) {
    // A link runs to the next whitespace, so punctuation written directly after an address belongs
    // to it. The pattern is compiled once and kept.
    static const QRegularExpression link_pattern(QStringLiteral("https?://[^\\s]+"),
                                                 QRegularExpression::UseUnicodePropertiesOption);
    QList<MessageLink> links;
    for (auto it = link_pattern.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        // Matches come in text order and do not overlap, which fill_links() relies on when it cuts
        // the message between them.
        links.append({match.capturedStart(), match.captured()});
    }
    return links;
}

// Type names match exactly, case included; an unknown one falls through to the information dialog
// at the end.
DialogKind dialog_kind(const QString& dialog_type) {
    const QString ok = QStringLiteral("OK");
    const QString information = QStringLiteral("INFORMATION: ");
    // Warning and error are the types with None among their outcomes, the one take_action() closes
    // as Rejected.
    if (dialog_type == QLatin1String("warning"))
        return {QStringLiteral("WARNING: "), {{ok, DialogOutcome::Yes}}, DialogOutcome::Yes, DialogOutcome::None};
    if (dialog_type == QLatin1String("error"))
        return {QStringLiteral("ERROR: "), {{ok, DialogOutcome::Yes}}, DialogOutcome::Yes, DialogOutcome::None};
    if (dialog_type == QLatin1String("question"))
        return {QStringLiteral("QUESTION: "),
                {{QStringLiteral("Yes"), DialogOutcome::Yes}, {QStringLiteral("No"), DialogOutcome::No}},
                DialogOutcome::Yes,
                DialogOutcome::No};
    if (dialog_type == QLatin1String("success"))
        return {QStringLiteral("SUCCESS: "), {{ok, DialogOutcome::Yes}}, DialogOutcome::Yes, DialogOutcome::Yes};
    // The button and both keys all give Terminate, so none of them leaves this dialog with a
    // different answer.
    if (dialog_type == QLatin1String("terminate"))
        return {information,
                {{QStringLiteral("Terminate Application"), DialogOutcome::Terminate}},
                DialogOutcome::Terminate,
                DialogOutcome::Terminate};
    return {information, {{ok, DialogOutcome::Yes}}, DialogOutcome::Yes, DialogOutcome::Yes};
}

// `outcome` must point to a variable that lives until the dialog is answered, as take_action()
// writes through it.
MessageDialog::MessageDialog(QWidget* parent, const QString& dialog_type, DialogOutcome* outcome)
    : QDialog(parent), dialog_type_(dialog_type), kind_(dialog_kind(dialog_type)), outcome_(outcome) {
    setObjectName(QStringLiteral("message_dialog"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* frame = new QFrame(this);
    outer->addWidget(frame);
    frame_layout_ = new QVBoxLayout(frame);
    frame_layout_->setContentsMargins(kFramePadding, kFramePadding, kFramePadding, kFramePadding);
    frame_layout_->setSpacing(kButtonRowGap);
}

QSize MessageDialog::build_body(const QString& message, int max_width, int max_height, Desktop* desktop) {
    message_ = message;
    QSize final_size;
    const auto links = find_message_links(message);
    // Links are looked for before any measuring, so even a short message with one gets the text
    // box, where links can be clicked.
    if (!links.isEmpty()) {
        layout_ = Layout::Links;
        text_box_ = make_text_box();
        fill_links(message, links, desktop);
        final_size = {std::min(max_width, kScrollingMaxWidth), std::min(max_height, kScrollingMaxHeight)};
    } else {
        // Kept at 1 or more so that a very small max_width still gives a valid rectangle to
        // measure in. The rectangle is made extremely tall, so only the width limits the text.
        const int wrap = std::max(1, max_width - kWrapAllowance);
        const QRect measured = QFontMetrics(message_font())
                                   .boundingRect(QRect(0, 0, wrap, 1 << 24),
                                                 Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, message);
        const int wanted_width = measured.width() + kExtraWidth;
        const int wanted_height = measured.height() + kExtraHeight;
        // Exceeding either limit is enough to need the scrolling box.
        if (wanted_height > max_height || wanted_width > max_width) {
            layout_ = Layout::Long;
            text_box_ = make_text_box();
            text_box_->setPlainText(message);
            final_size = {std::min(max_width, kScrollingMaxWidth), std::min(max_height, kScrollingMaxHeight)};
        } else {
            layout_ = Layout::Short;
            auto* label = new QLabel(this);
            label->setObjectName(QStringLiteral("message_label"));
            // Keeps a message that contains tags from being rendered as rich text.
            label->setTextFormat(Qt::PlainText);
            label->setText(message);
            label->setFont(message_font());
            label->setWordWrap(true);
            // The same width as in the measurement, so the lines break where they were measured
            // to.
            label->setMaximumWidth(wrap);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
            frame_layout_->addWidget(label, 1);
            // With limits of 800 x 600, text measuring 300 x 40 wants 400 x 190, and the minimum
            // height makes it 400 x 200.
            final_size = {std::max(kShortMinWidth, std::min(max_width, wanted_width)),
                          std::max(kShortMinHeight, std::min(max_height, wanted_height))};
        }
    }
    // Last, because the button row is appended to the same layout and must come under the body.
    add_buttons();
    return final_size;
}

QTextBrowser* MessageDialog::make_text_box() {
    auto* box = new QTextBrowser(this);
    box->setObjectName(QStringLiteral("message_text"));
    box->setFont(message_font());
    box->setFrameShape(QFrame::NoFrame);
    box->setLineWrapMode(QTextEdit::WidgetWidth);
    // The horizontal bar is off, so a long address without spaces has to break anywhere or its end
    // could not be read.
    box->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette palette = box->palette();
    // The box takes the window's colour and has no frame, so it looks like part of the dialog.
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    box->setPalette(palette);
    box->setReadOnly(true);
    // A link opens through the desktop only, never inside the box; keys stay the dialog's.
    box->setOpenLinks(false);
    box->setOpenExternalLinks(false);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    box->viewport()->setCursor(Qt::ArrowCursor);
    frame_layout_->addWidget(box, 1);
    return box;
}

void MessageDialog::fill_links(const QString& message, const QList<MessageLink>& links, Desktop* desktop) {
    QTextCursor cursor(text_box_->document());
    QTextCharFormat link_format;
    link_format.setAnchor(true);
    link_format.setForeground(QColor(QStringLiteral("blue")));
    link_format.setFontUnderline(true);
    qsizetype piece_start = 0;
    for (const auto& link : links) {
        // The text between links gets an empty format explicitly, so it does not take on the style
        // of the link before it.
        cursor.insertText(message.mid(piece_start, link.start - piece_start), QTextCharFormat());
        link_format.setAnchorHref(link.url);
        cursor.insertText(link.url, link_format);
        // A link at 4 that is 10 long makes the next piece start at 14.
        piece_start = link.start + link.url.size();
    }
    cursor.insertText(message.mid(piece_start), QTextCharFormat());
    // Shows the message from its top.
    text_box_->moveCursor(QTextCursor::Start);
    // Emitted only when press and release fall on the same link, so a selection
    // dragged onto a link does not start the browser.
    // The address opens exactly as the message wrote it, not as QUrl rewrites it.
    connect(text_box_, &QTextBrowser::anchorClicked, this, [desktop, links](const QUrl& clicked) {
        // The lambda has its own copy of the links, since a click comes long after this call has
        // returned. `desktop` is held as a plain pointer and must outlive the dialog; if null, a
        // click does nothing.
        for (const auto& link : links) {
            if (QUrl(link.url) == clicked) {
                if (desktop) desktop->open_url(link.url);
                return;
            }
        }
    });
}

void MessageDialog::add_buttons() {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2 * kButtonSideGap);
    row->addStretch(1);
    QPushButton* first = nullptr;
    for (const auto& [text, outcome] : kind_.buttons) {
        auto* button = new QPushButton(text, this);
        button->setAutoDefault(false);
        button->setMinimumWidth(90);
        // The init-capture is needed because `outcome` is a structured binding, which a lambda
        // cannot capture directly before C++20.
        connect(button, &QPushButton::clicked, this, [this, outcome = outcome] { take_action(outcome); });
        row->addWidget(button);
        if (!first) first = button;
    }
    row->addSpacing(kButtonSideGap);
    frame_layout_->addLayout(row);
    // The first button listed in the kind starts with the focus, "Yes" for a question.
    if (first) first->setFocus();
}

void MessageDialog::keyPressEvent(QKeyEvent* event) {
    // Buttons leave Return and Escape alone (no auto-default), so the keys reach the
    // dialog and answer as its type says, whichever widget has the focus.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        take_action(kind_.on_return);
        break;
    case Qt::Key_Escape:
        take_action(kind_.on_escape);
        break;
    default:
        QDialog::keyPressEvent(event);
    }
}

void MessageDialog::take_action(DialogOutcome outcome) {
    *outcome_ = outcome;
    emit answered(outcome);
    // The dialog result tells only None from the rest: "No" also closes as Accepted, so callers
    // must read the outcome. It is stored and announced before the dialog closes, so it is in
    // place when exec() returns.
    done(outcome == DialogOutcome::None ? QDialog::Rejected : QDialog::Accepted);
}

}  // namespace zorblax
