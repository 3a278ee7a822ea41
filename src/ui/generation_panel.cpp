#include "ui/generation_panel.h"

#include "services/image_sources.h"
#include "ui/tool_tip.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zorblax {
namespace {

constexpr int kServiceRole = Qt::UserRole;
constexpr int kAvailableRole = Qt::UserRole + 1;

QVariant key_data(ServiceId id) { return QString::fromUtf8(id.key().data(), qsizetype(id.key().size())); }

}  // namespace

GenerationPanel::GenerationPanel(QWidget* parent)
    : QWidget(parent),
      service_combo_(new QComboBox(this)),
      format_combo_(new QComboBox(this)),
      generate_btn_(new QPushButton(QStringLiteral("Generate Image"), this)),
      zorblax_btn_(new QPushButton(QStringLiteral("Zorblax Me!"), this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* options = new QGroupBox(QStringLiteral("Generation Options"), this);
    auto* grid = new QGridLayout(options);
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setHorizontalSpacing(5);
    grid->addWidget(new QLabel(QStringLiteral("Service:"), options), 0, 0);
    grid->addWidget(service_combo_, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Format:"), options), 1, 0);
    grid->addWidget(format_combo_, 1, 1, Qt::AlignLeft);
    grid->setColumnStretch(1, 1);
    service_combo_->setEditable(false);
    set_service_availability([](std::string_view) { return true; });
    format_combo_->setEditable(false);
    format_combo_->addItem(QStringLiteral("PNG"), QStringLiteral("png"));
    format_combo_->addItem(QStringLiteral("JPG"), QStringLiteral("jpg"));
    layout->addWidget(options);

    auto* generation = new QGroupBox(QStringLiteral("Generation"), this);
    auto* buttons = new QVBoxLayout(generation);
    buttons->setContentsMargins(10, 10, 10, 10);
    buttons->setSpacing(10);
    buttons->addWidget(generate_btn_);
    buttons->addWidget(zorblax_btn_);
    new ToolTip(generate_btn_, QStringLiteral("Generate an image using the current prompt and selected service"));
    new ToolTip(zorblax_btn_,
                QStringLiteral("Clear prompt and generate a random image with random domain and style"));
    layout->addWidget(generation);
    connect(generate_btn_, &QPushButton::clicked, this, &GenerationPanel::generate_requested);
    connect(zorblax_btn_, &QPushButton::clicked, this, &GenerationPanel::zorblax_requested);
}

void GenerationPanel::set_service_availability(const std::function<bool(std::string_view setting)>& usable) {
    const ServiceEntry current = selected_service();
    service_combo_->clear();
    int keep = 0;
    for (const ServiceDescription& service : registered_services()) {
        const bool available = *service.needs == '\0' || usable(service.needs);
        const ServiceEntry entry{service.id, available};
        if (entry == current) keep = service_combo_->count();
        service_combo_->addItem(QString::fromUtf8(available ? service.label : service.locked_label));
        const int row = service_combo_->count() - 1;
        service_combo_->setItemData(row, key_data(service.id), kServiceRole);
        service_combo_->setItemData(row, available, kAvailableRole);
    }
    service_combo_->setCurrentIndex(keep);
}

void GenerationPanel::set_service_tooltip(ServiceId id, const QString& text) {
    const int row = service_combo_->findData(key_data(id), kServiceRole);
    if (row >= 0) service_combo_->setItemData(row, text.isEmpty() ? QVariant() : QVariant(text), Qt::ToolTipRole);
}

ServiceEntry GenerationPanel::selected_service() const {
    const int index = service_combo_->currentIndex();
    if (index < 0) return {};
    const std::string key = service_combo_->itemData(index, kServiceRole).toString().toStdString();
    return {service_from_key(key).value_or(ServiceId()), service_combo_->itemData(index, kAvailableRole).toBool()};
}

bool GenerationPanel::select_service(ServiceId id) {
    for (int i = 0; i < service_combo_->count(); ++i) {
        if (service_combo_->itemData(i, kServiceRole) == key_data(id) &&
            service_combo_->itemData(i, kAvailableRole).toBool()) {
            service_combo_->setCurrentIndex(i);
            return true;
        }
    }
    return false;
}

ImageFileFormat GenerationPanel::file_format() const {
    return image_format_for(format_combo_->currentData().toString().toStdString());
}

}  // namespace zorblax
