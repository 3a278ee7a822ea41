#include "ui/generation_panel.h"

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
    set_service_availability(true, true);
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

void GenerationPanel::set_service_availability(bool dalle_available, bool hf_available) {
    struct Item {
        QString label;
        ServiceEntry entry;
    };
    using namespace service_labels;
    const Item items[] = {
        {kPollinations, {ServiceId::Pollinations, true}},
        {dalle_available ? kDalle : kDalleUnavailable, {ServiceId::Dalle, dalle_available}},
        {hf_available ? kStableDiffusion : kStableDiffusionUnavailable, {ServiceId::StableDiffusion, hf_available}},
    };
    const ServiceEntry current = selected_service();
    service_combo_->clear();
    int keep = 0;
    for (const Item& item : items) {
        if (item.entry == current) keep = service_combo_->count();
        service_combo_->addItem(item.label);
        service_combo_->setItemData(service_combo_->count() - 1, static_cast<int>(item.entry.id), kServiceRole);
        service_combo_->setItemData(service_combo_->count() - 1, item.entry.available, kAvailableRole);
    }
    service_combo_->setCurrentIndex(keep);
}

ServiceEntry GenerationPanel::selected_service() const {
    const int index = service_combo_->currentIndex();
    if (index < 0) return {};
    return {static_cast<ServiceId>(service_combo_->itemData(index, kServiceRole).toInt()),
            service_combo_->itemData(index, kAvailableRole).toBool()};
}

bool GenerationPanel::select_service(ServiceId id) {
    for (int i = 0; i < service_combo_->count(); ++i) {
        if (service_combo_->itemData(i, kServiceRole).toInt() == static_cast<int>(id) &&
            service_combo_->itemData(i, kAvailableRole).toBool()) {
            service_combo_->setCurrentIndex(i);
            return true;
        }
    }
    return false;
}

std::string GenerationPanel::file_format() const { return format_combo_->currentData().toString().toStdString(); }

}  // namespace zorblax
