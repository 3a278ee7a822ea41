#include "ui/generation_panel.h"

#include "ui/tool_tip.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zorblax {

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
    service_combo_->addItems({QStringLiteral("Pollinations: free, no api-key required"),
                              QStringLiteral("DALL-E 3: paid service, api-key required"),
                              QStringLiteral("Stable Diffusion XL: limited free credits, api-key required")});
    format_combo_->setEditable(false);
    format_combo_->addItems({QStringLiteral("PNG"), QStringLiteral("JPG")});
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
}

}  // namespace zorblax
