#include "ui/service_indicators.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>

namespace zorblax {
namespace {

QLabel* make_label(const QString& text, QWidget* parent, bool sunken) {
    auto* label = new QLabel(text, parent);
    label->setFixedWidth(QFontMetrics(label->font()).horizontalAdvance(QLatin1Char('0')) * 20 + 8);
    if (sunken) label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    return label;
}

void show_state(QLabel* label, const QString& text, bool available) {
    label->setText(text);
    label->setAutoFillBackground(true);
    label->setStyleSheet(QStringLiteral("QLabel { background-color: %1; color: black; }")
                             .arg(available ? QStringLiteral("#90EE90") : QStringLiteral("#FFB6C1")));
}

}  // namespace

ServiceIndicators::ServiceIndicators(QWidget* parent)
    : QWidget(parent),
      gemini_status_(make_label(QStringLiteral("Gemini: ?"), this, true)),
      dalle_status_(make_label(QStringLiteral("DALL-E: ?"), this, true)),
      hf_status_(make_label(QStringLiteral("Stable Diffusion: ?"), this, true)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto* caption = make_label(QStringLiteral("API Key Status: "), this, false);
    caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(caption);
    layout->addWidget(gemini_status_);
    layout->addWidget(dalle_status_);
    layout->addWidget(hf_status_);
    hf_status_->installEventFilter(this);
}

void ServiceIndicators::update_service_status_display(const ValidationStatus& status) {
    QString model = QString::fromStdString(status.gemini.model);
    model.replace(QStringLiteral("gemini-"), QString());
    show_state(gemini_status_,
               status.gemini.available ? QStringLiteral("Gemini: \u2713 (%1)").arg(model) : QStringLiteral("Gemini: \u2717"),
               status.gemini.available);
    show_state(dalle_status_, status.openai.available ? QStringLiteral("DALL-E: \u2713") : QStringLiteral("DALL-E: \u2717"),
               status.openai.available);
    show_state(hf_status_,
               status.huggingface.available ? QStringLiteral("StableDiff: \u2713") : QStringLiteral("StableDiff: \u2717"),
               status.huggingface.available);
}

bool ServiceIndicators::eventFilter(QObject* watched, QEvent* event) {
    if (watched == hf_status_ && event->type() == QEvent::ContextMenu) {
        emit hf_menu_requested(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace zorblax
