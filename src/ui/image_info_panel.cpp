#include "ui/image_info_panel.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace zorblax {
namespace {

const char* const kFacts[] = {"Prompt", "Negative prompt", "Service", "Model", "Seed", "Size", "Date", "File"};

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

    body_ = new QWidget(this);
    form_ = new QFormLayout(body_);
    form_->setContentsMargins(0, 0, 0, 0);
    for (const char* fact : kFacts) {
        auto* value = new QLabel(body_);
        value->setObjectName(QString::fromLatin1(fact));
        value->setWordWrap(true);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form_->addRow(tr(fact) + QLatin1Char(':'), value);
    }
    alt_text_ = new QLineEdit(body_);
    alt_text_->setPlaceholderText(tr("One sentence for readers who cannot see the image"));
    form_->addRow(tr("Alt text:"), alt_text_);
    caption_ = new QPlainTextEdit(body_);
    caption_->setPlaceholderText(tr("What a figure caption would say"));
    caption_->setTabChangesFocus(true);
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
    layout->addWidget(body_);

    connect(toggle_, &QToolButton::toggled, this, &ImageInfoPanel::set_expanded);
    connect(describe_, &QPushButton::clicked, this, &ImageInfoPanel::describe_requested);
    connect(save_, &QPushButton::clicked, this, &ImageInfoPanel::save_requested);
    connect(copy_, &QPushButton::clicked, this, &ImageInfoPanel::copy_with_alt_text_requested);
    connect(alt_text_, &QLineEdit::textChanged, this, &ImageInfoPanel::update_save_button);
    connect(caption_, &QPlainTextEdit::textChanged, this, &ImageInfoPanel::update_save_button);
    set_expanded(false);
    update_save_button();
}

void ImageInfoPanel::show_info(const ImageInfo& info) {
    const QString values[] = {info.prompt, info.negative_prompt, info.service, info.model,
                              info.seed,   info.size,            info.date,    info.file};
    for (int i = 0; i < int(std::size(kFacts)); ++i) {
        auto* label = body_->findChild<QLabel*>(QString::fromLatin1(kFacts[i]));
        label->setText(values[i].isEmpty() ? QStringLiteral("\u2014") : values[i]);
    }
}

QString ImageInfoPanel::value_text(const QString& label) const {
    const auto* value = body_->findChild<QLabel*>(label);
    return value ? value->text() : QString();
}

void ImageInfoPanel::set_description(const QString& alt_text, const QString& caption) {
    saved_alt_text_ = alt_text;
    saved_caption_ = caption;
    alt_text_->setText(alt_text);
    caption_->setPlainText(caption);
    update_save_button();
}

QString ImageInfoPanel::alt_text() const { return alt_text_->text().simplified(); }
QString ImageInfoPanel::caption() const { return caption_->toPlainText().trimmed(); }

bool ImageInfoPanel::edited() const { return alt_text() != saved_alt_text_ || caption() != saved_caption_; }

void ImageInfoPanel::set_describe_available(bool available, const QString& why_not) {
    describe_->setEnabled(available);
    describe_->setToolTip(available ? tr("Ask Gemini for an alt text and a caption") : why_not);
}

void ImageInfoPanel::set_can_save(bool can_save) {
    can_save_ = can_save;
    alt_text_->setEnabled(can_save);
    caption_->setEnabled(can_save);
    update_save_button();
}

void ImageInfoPanel::update_save_button() { save_->setEnabled(can_save_ && edited()); }

bool ImageInfoPanel::expanded() const { return body_->isVisibleTo(this); }

void ImageInfoPanel::set_expanded(bool expanded) {
    body_->setVisible(expanded);
    toggle_->setChecked(expanded);
    toggle_->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
}

}  // namespace zorblax
