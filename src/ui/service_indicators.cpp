#include "ui/service_indicators.h"

#include "credentials/credential_registry.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>

namespace zorblax {
namespace {

QLabel* make_label(const QString& text, QWidget* parent, bool sunken) {
    auto* label = new QLabel(text, parent);
    label->setFixedWidth(QFontMetrics(label->font()).horizontalAdvance(QLatin1Char('0')) * 20 + 8);
    if (sunken) label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    return label;
}

// Colours go through the palette, not a style sheet, so the sunken border stays drawn.
void show_state(QLabel* label, const QString& text, bool available) {
    label->setText(text);
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, QColor(available ? QStringLiteral("#90EE90") : QStringLiteral("#FFB6C1")));
    palette.setColor(QPalette::WindowText, QColor(Qt::black));
    label->setPalette(palette);
    label->setAutoFillBackground(true);
}

/** The first `count` characters, counted in code points so no character is split. */
QString first_code_points(const QString& text, int count) {
    const QList<uint> points = text.toUcs4();
    if (points.size() <= count) return text;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), count);
}

}  // namespace

ServiceIndicators::ServiceIndicators(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(1, 0, 1, 0);  // 1 px beside each label
    layout->setSpacing(2);
    auto* caption = make_label(QStringLiteral("API Key Status: "), this, false);
    caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(caption);
    for (const CredentialEntry& credential : credentials()) {
        if (!credential.indicator) continue;
        QLabel* label = make_label(QString::fromStdString(credential.indicator(nullptr)), this, true);
        layout->addWidget(label);
        indicators_.emplace_back(credential.id, label);
    }
    if (QLabel* hf = hf_status()) hf->installEventFilter(this);
}

QLabel* ServiceIndicators::indicator(KeyedService service) const {
    for (const auto& [id, label] : indicators_) {
        if (id == service) return label;
    }
    return nullptr;
}

void ServiceIndicators::update_service_status_display(const ValidationStatus& status) {
    for (const auto& [id, label] : indicators_) {
        const CredentialEntry* credential = find_credential(id);
        const ServiceStatus& verdict = status.at(id);
        show_state(label, QString::fromStdString(credential->indicator(&verdict)), verdict.available);
    }
}

QString ServiceIndicators::hf_menu_status_text(const ServiceStatus* huggingface) {
    if (huggingface && huggingface->available) return QStringLiteral("Status: Valid \u2713");
    QString error = huggingface ? QString::fromStdString(huggingface->error) : QString();
    if (error.isEmpty()) error = QStringLiteral("Unknown error");
    return QStringLiteral("Status: Invalid - ") + first_code_points(error, 30) + QStringLiteral("...");
}

QMenu* ServiceIndicators::create_hf_menu(const QString& status_entry) {
    auto* menu = new QMenu(this);
    menu->setTearOffEnabled(false);
    // Every tool may open a modal box with an event loop of its own. Run from the
    // action itself, that loop would also run the menu's deferred delete while the
    // menu is still inside its mouse-release handling, which then writes into freed
    // memory. Queued, a tool runs only after the menu has finished with the click.
    menu->addAction(QStringLiteral("Refresh Token Status"), this, &ServiceIndicators::refresh_token_requested,
                    Qt::QueuedConnection);
    menu->addAction(QStringLiteral("Debug Token Validation"), this, &ServiceIndicators::debug_token_requested,
                    Qt::QueuedConnection);
    menu->addAction(QStringLiteral("Test Token with Simple Generation"), this,
                    &ServiceIndicators::test_token_requested, Qt::QueuedConnection);
    menu->addSeparator();
    menu->addAction(status_entry)->setEnabled(false);
    return menu;
}

void ServiceIndicators::show_hf_menu(const QPoint& global_position, const QString& status_entry) {
    if (open_menu_) open_menu_->deleteLater();
    QMenu* menu = create_hf_menu(status_entry);
    // Built anew for every right click and gone once closed; the chosen tool is
    // queued (see create_hf_menu), so it never runs inside the menu's own handling.
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    open_menu_ = menu;
    menu->popup(global_position);
}

bool ServiceIndicators::eventFilter(QObject* watched, QEvent* event) {
    if (watched == hf_status() && event->type() == QEvent::ContextMenu) {
        emit hf_menu_requested(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace zorblax
