#include "ui/image_viewer.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zorblax {

ImageViewer::ImageViewer(QWidget* parent)
    : QWidget(parent),
      canvas_(new QLabel(this)),
      save_button_(new QPushButton(QStringLiteral("Save Image"), this)),
      copy_button_(new QPushButton(QStringLiteral("Copy Prompt"), this)) {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(canvas_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(save_button_);
    buttons->addWidget(copy_button_);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    connect(save_button_, &QPushButton::clicked, this, &ImageViewer::save_requested);
    connect(copy_button_, &QPushButton::clicked, this, &ImageViewer::copy_prompt_requested);
    enable_image_controls(false);
}

void ImageViewer::display_image(const QImage& image) {
    original_image_ = image;
    auto* label = static_cast<QLabel*>(canvas_);
    label->setPixmap(QPixmap::fromImage(image.scaled(800, 600, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void ImageViewer::enable_image_controls(bool enabled) {
    save_button_->setEnabled(enabled);
    copy_button_->setEnabled(enabled);
}

}  // namespace zorblax
