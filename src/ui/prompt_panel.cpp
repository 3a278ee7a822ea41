/*
 * Builds the prompt section and turns its buttons and Ctrl+Enter into signals; nothing here
 * generates, enhances or clears a prompt by itself. The text lives only in the text box, and
 * prompt and the word counter read it from there. Typing and set_prompt both end in the box's
 * textChanged, which refreshes the counter. The box's key presses pass through eventFilter first,
 * so that Ctrl+Tab can move the focus instead of reaching the text.
 */
#include "ui/prompt_panel.h"

#include "ui/tool_tip.h"

#include <QButtonGroup>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

namespace zorblax {

// The children are created in the order the header declares the members, and Qt takes creation
// order as the default Tab order: the two radios, the box, then Random, Enhance and Clear.
// Reordering the members changes how the keyboard walks the panel.
PromptPanel::PromptPanel(QWidget* parent)
    : QGroupBox(QStringLiteral("Prompt"), parent),
      positive_radio_(new QRadioButton(QStringLiteral("Positive Only (uplifting, wonder-evoking)"), this)),
      unrestricted_radio_(new QRadioButton(QStringLiteral("Unrestricted (any theme or mood)"), this)),
      prompt_text_(new QTextEdit(this)),
      word_count_label_(new QLabel(this)),
      random_prompt_btn_(new QPushButton(QStringLiteral("Random Prompt"), this)),
      generate_prompt_btn_(new QPushButton(QStringLiteral("Enhance Prompt"), this)),
      clear_btn_(new QPushButton(QStringLiteral("Clear"), this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);

    auto* mood_row = new QHBoxLayout;
    mood_row->addWidget(new QLabel(QStringLiteral("Prompt Type:"), this));
    mood_row->addSpacing(10);
    mood_row->addWidget(positive_radio_);
    mood_row->addSpacing(15);
    mood_row->addWidget(unrestricted_radio_);
    mood_row->addStretch(1);
    layout->addLayout(mood_row);
    // A button group is exclusive by default, so checking one radio unchecks the other. That is
    // why positive_prompts_only can look at a single radio.
    auto* mood = new QButtonGroup(this);
    mood->addButton(positive_radio_);
    mood->addButton(unrestricted_radio_);
    positive_radio_->setChecked(true);
    new ToolTip(positive_radio_, QStringLiteral("Generate only positive, mood-lifting prompts"));
    new ToolTip(unrestricted_radio_, QStringLiteral("Generate prompts without mood restrictions"));

    // Pasted text loses its formatting, so what the user sees matches what toPlainText returns.
    prompt_text_->setAcceptRichText(false);
    // Tab and Ctrl+Tab move on to the next control, Shift+Tab back: a prompt has no use
    // for tab characters, and a box that keeps the key traps keyboard users.
    prompt_text_->setTabChangesFocus(true);
    prompt_text_->installEventFilter(this);
    prompt_text_->setLineWrapMode(QTextEdit::WidgetWidth);
    // A word longer than the line, such as a pasted address, is broken anywhere instead of running
    // out of view.
    prompt_text_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    prompt_text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    const int line = QFontMetrics(prompt_text_->font()).lineSpacing();
    // Room for five lines plus the frame and 8 spare pixels: with a line spacing of 16 and a frame
    // of 1 that is 80 + 2 + 8 = 90. The font is measured once, here, so a later font change does
    // not resize the box.
    prompt_text_->setFixedHeight(line * 5 + 2 * prompt_text_->frameWidth() + 8);
    layout->addWidget(prompt_text_);

    QFont counter_font(QStringLiteral("Arial"), 8);
    word_count_label_->setFont(counter_font);
    // Grey text by its palette: a style sheet would make the window build a style of
    // its own for this one label.
    QPalette counter_palette = word_count_label_->palette();
    counter_palette.setColor(QPalette::WindowText, QColor(QStringLiteral("grey")));
    word_count_label_->setPalette(counter_palette);
    layout->addWidget(word_count_label_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(5);
    buttons->addWidget(random_prompt_btn_);
    buttons->addWidget(generate_prompt_btn_);
    buttons->addWidget(clear_btn_);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    new ToolTip(random_prompt_btn_,
                QStringLiteral("Generate a completely new random prompt using selected domain and style"));
    new ToolTip(generate_prompt_btn_,
                QStringLiteral("Enhance the current prompt text using selected domain and style"));
    new ToolTip(clear_btn_, QStringLiteral("Clear all text from the prompt field"));

    connect(prompt_text_, &QTextEdit::textChanged, this, &PromptPanel::update_word_count);
    connect(random_prompt_btn_, &QPushButton::clicked, this, &PromptPanel::random_prompt_requested);
    connect(generate_prompt_btn_, &QPushButton::clicked, this, &PromptPanel::enhance_prompt_requested);
    connect(clear_btn_, &QPushButton::clicked, this, &PromptPanel::clear_requested);
    // Qt::Key_Enter is the keypad's key, Qt::Key_Return the main one: both generate.
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(keys, prompt_text_);
        // The shortcut fires only while the box itself has the focus, not from elsewhere in the
        // window.
        shortcut->setContext(Qt::WidgetShortcut);
        connect(shortcut, &QShortcut::activated, this, &PromptPanel::generate_requested);
    }
    // No textChanged has fired yet, so without this call the label would stay blank until the
    // first edit.
    update_word_count();
}

// Counts a word at its first non-space character, so a run of spaces separates words just once. "
// a red  fox " is trimmed to "a red  fox" and gives "Words: 3 | Characters: 10"; empty or blank
// text gives 0 and 0.
QString PromptPanel::word_count_text(const QString& text) {
    const QString trimmed = text.trimmed();
    qsizetype words = 0;
    bool in_word = false;
    for (QChar c : trimmed) {
        const bool space = c.isSpace();
        if (!space && !in_word) ++words;
        in_word = !space;
    }
    // Counted as code points: an emoji stored as two UTF-16 units adds 1, where size() would add
    // 2.
    const qsizetype characters = trimmed.toUcs4().size();
    return QStringLiteral("Words: %1 | Characters: %2").arg(words).arg(characters);
}

void PromptPanel::update_word_count() {
    word_count_label_->setText(word_count_text(prompt_text_->toPlainText()));
}

bool PromptPanel::positive_prompts_only() const { return positive_radio_->isChecked(); }

std::string PromptPanel::prompt_type() const { return positive_prompts_only() ? "positive" : "unrestricted"; }

// An unknown type leaves the current choice untouched.
bool PromptPanel::set_prompt_type(const std::string& type) {
    if (type == "positive") positive_radio_->setChecked(true);
    else if (type == "unrestricted") unrestricted_radio_->setChecked(true);
    else return false;
    return true;
}

QString PromptPanel::prompt() const { return prompt_text_->toPlainText(); }

void PromptPanel::set_prompt(const QString& text) {
    // One edit on the box's undo stack (setPlainText would empty it), so Ctrl+Z brings
    // back what was there before a written prompt or a restored one replaced it.
    QTextCursor cursor(prompt_text_->document());
    // The block joins the removal of the old text and the insertion of the new one into a single
    // undo step.
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.insertText(text);
    cursor.endEditBlock();
    // Hands the box the edited cursor, which leaves the caret after the last inserted character.
    prompt_text_->setTextCursor(cursor);
}

bool PromptPanel::eventFilter(QObject* watched, QEvent* event) {
    // Tab alone is the box's own (tabChangesFocus); Ctrl+Tab would still type a tab.
    if (watched == prompt_text_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        if (tab && (key->modifiers() & Qt::ControlModifier)) {
            // Shift+Tab usually arrives as Key_Backtab, but a Key_Tab with Shift held counts as
            // backwards too.
            const bool back = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
            focusNextPrevChild(!back);
            // Returning true ends the event here, so the box never sees the key.
            return true;
        }
    }
    return QGroupBox::eventFilter(watched, event);
}

// Clear and the Ctrl+Enter shortcuts are not affected and keep working while these two are off.
void PromptPanel::set_gemini_buttons_enabled(bool enabled) {
    random_prompt_btn_->setEnabled(enabled);
    generate_prompt_btn_->setEnabled(enabled);
}

}  // namespace zorblax
