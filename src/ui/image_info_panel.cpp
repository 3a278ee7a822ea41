/*
 * Keeps an image's facts, alt text and caption as plain strings and builds the widgets that show
 * them only once they are needed. Setters store first and touch widgets only if the body exists;
 * build_body() later starts from those stored values. Opening the panel or asking for a button or
 * edit field triggers that build. From then on the edit fields hold the live words, and each
 * change to them is compared with the last words set to decide whether Save is enabled.
 */
#include "ui/image_info_panel.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <initializer_list>
#include <iterator>

namespace zorblax {
namespace {

// The order must match the values array in show_info(), since both are read by the same index.
// Each untranslated string is also its label's object name and the key for value_text(); only the
// row title goes through tr().
const char* const kFacts[] = {"Prompt", "Negative prompt", "Service", "Model", "Seed", "Size", "Date", "File"};

/** The most of a fact a label shows: a wrapped label lays out all it holds, and one
 *  unbroken word of a megabyte held the window for a minute. */
constexpr int kShownFactCharacters = 2000;
/** The most of a caption the box shows and edits (a caption is a sentence or two): a
 *  text box lays out its whole text too. */
constexpr int kShownCaptionCharacters = 4000;

// Counts whole code points, not UTF-16 units, so the cut cannot split a surrogate pair. With a
// limit of 2000, a text of 2000 points comes back unchanged and one of 2001 becomes 2000 points
// plus three dots.
QString shown_text(const QString& value, int limit) {
    const QList<uint> points = value.toUcs4();
    if (points.size() <= limit) return value;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), limit) + QStringLiteral("...");
}

QString shown_fact(const QString& value) { return shown_text(value, kShownFactCharacters); }

}  // namespace

ImageInfoPanel::ImageInfoPanel(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(2);
    toggle_ = new QToolButton(this);
    toggle_->setText(tr("Image Info"));
    toggle_->setCheckable(true);
    toggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle_->setAutoRaise(true);
    layout->addWidget(toggle_);
    // One empty entry per fact, so build_body() can index the list even if show_info() has not run
    // yet.
    for (std::size_t i = 0; i < std::size(kFacts); ++i) facts_ << QString();
    connect(toggle_, &QToolButton::toggled, this, &ImageInfoPanel::set_expanded);
    set_expanded(false);
}

// Later calls return at once, so the widgets and their connections are made a single time.
void ImageInfoPanel::build_body() {
    if (body_) return;
    body_ = new QWidget(this);
    form_ = new QFormLayout(body_);
    form_->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < int(std::size(kFacts)); ++i) {
        auto* value = new QLabel(shown_fact(facts_[i]), body_);
        value->setObjectName(QString::fromLatin1(kFacts[i]));
        value->setWordWrap(true);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form_->addRow(tr(kFacts[i]) + QLatin1Char(':'), value);
    }
    alt_text_ = new QLineEdit(saved_alt_text_, body_);
    alt_text_->setPlaceholderText(tr("One sentence for readers who cannot see the image"));
    form_->addRow(tr("Alt text:"), alt_text_);
    caption_ = new QPlainTextEdit(saved_caption_, body_);
    caption_->setPlaceholderText(tr("What a figure caption would say"));
    caption_->setTabChangesFocus(true);
    // A word too long for the box is broken where it must be, not laid out as one line.
    caption_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Room for three lines plus 12 pixels: a line spacing of 16 gives a height of 60.
    caption_->setFixedHeight(caption_->fontMetrics().lineSpacing() * 3 + 12);
    form_->addRow(tr("Caption:"), caption_);
    auto* buttons = new QHBoxLayout;
    describe_ = new QPushButton(tr("Describe"), body_);
    save_ = new QPushButton(tr("Save"), body_);
    save_->setToolTip(tr("Write the alt text and caption into the image file and the gallery"));
    copy_ = new QPushButton(tr("Copy with Alt Text"), body_);
    copy_->setToolTip(tr("Copy the image with its alt text, for pasting into slides and documents"));
    buttons->addWidget(describe_);
    buttons->addWidget(copy_);
    buttons->addStretch(1);
    buttons->addWidget(save_);
    form_->addRow(buttons);

    connect(describe_, &QPushButton::clicked, this, &ImageInfoPanel::describe_requested);
    connect(save_, &QPushButton::clicked, this, &ImageInfoPanel::save_requested);
    connect(copy_, &QPushButton::clicked, this, &ImageInfoPanel::copy_with_alt_text_requested);
    connect(alt_text_, &QLineEdit::textChanged, this, &ImageInfoPanel::update_save_button);
    connect(caption_, &QPlainTextEdit::textChanged, this, &ImageInfoPanel::update_save_button);
    // Calls made before the build only stored their values, so they are applied again here, once
    // all the widgets they touch exist.
    set_describe_available(describe_available_, describe_tooltip_);
    set_can_save(can_save_);

    // Tab visits the body right after the toggle, as if it had been there from the start.
    QWidget* previous = toggle_;
    for (QWidget* field : std::initializer_list<QWidget*>{alt_text_, caption_, describe_, save_, copy_}) {
        setTabOrder(previous, field);
        previous = field;
    }
    // A build started by an accessor while the panel is closed stays hidden.
    body_->setVisible(toggle_->isChecked());
    static_cast<QVBoxLayout*>(layout())->addWidget(body_);
}

void ImageInfoPanel::show_info(const ImageInfo& info) {
    const QString values[] = {info.prompt, info.negative_prompt, info.service, info.model,
                              info.seed,   info.size,            info.date,    info.file};
    for (int i = 0; i < int(std::size(kFacts)); ++i) {
        // The full value is kept and only the label is shortened, so value_text() returns the
        // whole text, or the dash for an empty fact.
        facts_[i] = values[i].isEmpty() ? QStringLiteral("\u2014") : values[i];
        if (body_) body_->findChild<QLabel*>(QString::fromLatin1(kFacts[i]))->setText(shown_fact(facts_[i]));
    }
}

QString ImageInfoPanel::value_text(const QString& label) const {
    for (int i = 0; i < int(std::size(kFacts)); ++i) {
        if (label == QLatin1String(kFacts[i])) return facts_[i];
    }
    return {};
}

// The saved words are replaced before the fields, because setting a field's text runs
// update_save_button(), which compares with them. The last call settles the button once both
// fields are new.
void ImageInfoPanel::set_description(const QString& alt_text, const QString& caption) {
    saved_alt_text_ = alt_text;
    saved_caption_ = shown_text(caption, kShownCaptionCharacters);
    if (body_) {
        alt_text_->setText(alt_text);
        caption_->setPlainText(saved_caption_);
    }
    update_save_button();
}

// Closed and never opened, the fields would hold the words last set.
QString ImageInfoPanel::alt_text() const { return (body_ ? alt_text_->text() : saved_alt_text_).simplified(); }
// Trimming keeps line breaks inside the caption, whereas the alt text is collapsed to one line: "a
// red\ncar" reads as "a red car".
QString ImageInfoPanel::caption() const { return (body_ ? caption_->toPlainText() : saved_caption_).trimmed(); }

bool ImageInfoPanel::edited() const { return alt_text() != saved_alt_text_ || caption() != saved_caption_; }

void ImageInfoPanel::set_describe_available(bool available, const QString& why_not) {
    describe_available_ = available;
    describe_tooltip_ = why_not;
    if (!body_) return;
    describe_->setEnabled(available);
    describe_->setToolTip(available ? tr("Ask Gemini for an alt text and a caption") : why_not);
}

// Without a place to save to, both fields are locked and Save stays off whatever they hold.
void ImageInfoPanel::set_can_save(bool can_save) {
    can_save_ = can_save;
    if (body_) {
        alt_text_->setEnabled(can_save);
        caption_->setEnabled(can_save);
    }
    update_save_button();
}

void ImageInfoPanel::update_save_button() {
    if (body_) save_->setEnabled(can_save_ && edited());
}

// Asks about visibility relative to the panel, so an open body counts as expanded even while the
// panel itself is hidden.
bool ImageInfoPanel::expanded() const { return body_ && body_->isVisibleTo(this); }

// Serves both the toggle's signal and direct calls. A direct call that changes the state re-enters
// through toggled, and stops there because setting the same checked state emits nothing.
void ImageInfoPanel::set_expanded(bool expanded) {
    if (expanded) build_body();
    if (body_) body_->setVisible(expanded);
    toggle_->setChecked(expanded);
    toggle_->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
}

QPushButton* ImageInfoPanel::describe_button() {
    build_body();
    return describe_;
}

QPushButton* ImageInfoPanel::save_button() {
    build_body();
    return save_;
}

QPushButton* ImageInfoPanel::copy_button() {
    build_body();
    return copy_;
}

QLineEdit* ImageInfoPanel::alt_text_edit() {
    build_body();
    return alt_text_;
}

QPlainTextEdit* ImageInfoPanel::caption_edit() {
    build_body();
    return caption_;
}

}  // namespace zorblax
