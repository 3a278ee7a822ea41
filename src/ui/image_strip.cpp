/*
 * Keeps a centred row of checkable thumbnail buttons in an exclusive group, where a button's group
 * id is its position in the row. add() takes the next id from count(), and clear() empties the
 * group, so numbering starts at 0 again. A click passes the id on through chosen; set_current()
 * marks a button without emitting it.
 */
#include "ui/image_strip.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QIcon>
#include <QPixmap>
#include <QToolButton>

namespace zorblax {

ImageStrip::ImageStrip(QWidget* parent) : QWidget(parent), group_(new QButtonGroup(this)), row_(new QHBoxLayout) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    row_->setSpacing(4);
    layout->addStretch(1);
    layout->addLayout(row_);
    layout->addStretch(1);
    group_->setExclusive(true);
    connect(group_, &QButtonGroup::idClicked, this, &ImageStrip::chosen);
    setVisible(false);
}

QImage ImageStrip::thumbnail(const QImage& image) {
    if (image.isNull()) return {};
    // The longer side becomes 64: 1600 x 800 gives 64 x 32, and smaller images are enlarged.
    return image.scaled(kThumbnailSide, kThumbnailSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

void ImageStrip::clear() {
    // buttons() returns a list of its own, so removing from the group inside the loop is fine.
    for (QAbstractButton* button : group_->buttons()) {
        group_->removeButton(button);
        delete button;
    }
    setVisible(false);
}

int ImageStrip::add(const QImage& thumbnail, const QString& tooltip) {
    // Read before the button joins the group, so the first gets 0.
    const int index = count();
    auto* button = new QToolButton(this);
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setIconSize(QSize(kThumbnailSide, kThumbnailSide));
    button->setIcon(QIcon(QPixmap::fromImage(thumbnail)));
    button->setToolTip(tooltip);
    button->setAccessibleName(QStringLiteral("Image %1").arg(index + 1));
    group_->addButton(button, index);
    row_->addWidget(button);
    setVisible(count() > 1);
    return index;
}

int ImageStrip::count() const { return static_cast<int>(group_->buttons().size()); }

void ImageStrip::set_current(int index) {
    if (QAbstractButton* marked = button(index)) {
        marked->setChecked(true);
        return;
    }
    // An exclusive group keeps one button checked: it lets go only while it is not exclusive.
    group_->setExclusive(false);
    for (QAbstractButton* each : group_->buttons()) each->setChecked(false);
    group_->setExclusive(true);
}

int ImageStrip::current() const { return group_->checkedId(); }

// A negative index gives null, which sends set_current(-1) on to unmarking.
QAbstractButton* ImageStrip::button(int index) const { return index < 0 ? nullptr : group_->button(index); }

}  // namespace zorblax
