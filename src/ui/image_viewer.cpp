/*
 * Shows an image on a canvas at a chosen zoom and turns buttons, wheel steps, resizes and menu
 * choices into a new view or a signal. display_image() sets original_image_ and source_ together
 * and returns the factor to 1.0; source_ is null while there is no image, and the zoom, resize and
 * drag handlers do nothing then. Later zoom changes pass through zoom_to(), which updates the
 * label and calls display_image_with_zoom() to work out photo size, position and scroll offset.
 * watch() feeds display_image() from a CurrentImage whenever that changes.
 */
#include "ui/image_viewer.h"

#include "render/lanczos.h"
#include "ui/current_image.h"
#include "ui/image_canvas.h"
#include "ui/tool_tip.h"

#include <QDrag>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace zorblax {

namespace {

/** Assumed canvas size while the canvas has not been laid out. */
constexpr QSize kUnlaidCanvas(800, 600);
/** The fitted photo keeps this much free space across and down the canvas. */
constexpr int kFitMargin = 20;

/** The largest size of the image's aspect that fits in `box`, never larger than
 *  the image: each side is the floor or ceiling of the exact value, whichever
 *  keeps the aspect closer, and at least 1. */
QSize fitted_size(QSize image, QSize box) {
    // An image that fits is shown at its own size, so "Fit" does not enlarge small images.
    if (box.width() >= image.width() && box.height() >= image.height()) return image;
    const double aspect = static_cast<double>(image.width()) / image.height();
    auto closest = [](double exact, auto error) {
        const int low = static_cast<int>(std::floor(exact));
        const int high = static_cast<int>(std::ceil(exact));
        // A tie goes to the floor, and the result is raised to 1 so a very thin image keeps a
        // visible side.
        return std::max(error(high) < error(low) ? high : low, 1);
    };
    int x = box.width();
    int y = box.height();
    // The side of the box that limits the image is kept and the other one is computed. For 1000 x
    // 667 in 780 x 580 the width stays 780 and the exact height is 520.26; 780/520 is nearer the
    // aspect than 780/521, so the result is 780 x 520.
    if (static_cast<double>(x) / y >= aspect) {
        x = closest(y * aspect, [&](int n) { return std::abs(aspect - static_cast<double>(n) / y); });
    } else {
        // An exact height below 1 has 0 as its floor; giving 0 an error of 0.0 avoids a division
        // by zero, and closest() then raises it to 1.
        y = closest(x / aspect, [&](int n) { return n == 0 ? 0.0 : std::abs(aspect - static_cast<double>(x) / n); });
    }
    return {x, y};
}

/** A zoom button as wide as `room` in its font, so the row stays compact
 *  ("−" and "+" get three characters' room, "Fit" just its own text). */
QPushButton* zoom_button(const QString& text, const QString& room, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFixedWidth(button->fontMetrics().horizontalAdvance(room) + 16);
    return button;
}

}  // namespace

ImageViewer::ImageViewer(QWidget* parent)
    : QWidget(parent),
      zoom_label_(new QLabel(QStringLiteral("100%"), this)),
      zoom_out_btn_(zoom_button(QString(QChar(0x2212)), QStringLiteral("000"), this)),
      zoom_fit_btn_(zoom_button(QStringLiteral("Fit"), QStringLiteral("Fit"), this)),
      zoom_in_btn_(zoom_button(QStringLiteral("+"), QStringLiteral("000"), this)),
      image_canvas_(new ImageCanvas(this)),
      vertical_bar_(new QScrollBar(Qt::Vertical, this)),
      horizontal_bar_(new QScrollBar(Qt::Horizontal, this)),
      save_btn_(new QPushButton(QStringLiteral("Save Image"), this)),
      copy_prompt_btn_(new QPushButton(QStringLiteral("Copy Prompt"), this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* zoom_row = new QHBoxLayout;
    zoom_row->setContentsMargins(5, 5, 5, 0);
    zoom_row->setSpacing(0);
    zoom_row->addWidget(new QLabel(QStringLiteral("Zoom:"), this));
    zoom_row->addSpacing(5);
    for (QPushButton* button : {zoom_out_btn_, zoom_fit_btn_, zoom_in_btn_}) {
        zoom_row->addSpacing(2);
        zoom_row->addWidget(button);
        zoom_row->addSpacing(2);
    }
    zoom_row->addSpacing(10);
    zoom_row->addWidget(zoom_label_);
    zoom_row->addStretch(1);
    layout->addLayout(zoom_row);

    auto* image_area = new QHBoxLayout;
    image_area->setContentsMargins(5, 5, 5, 5);
    image_area->setSpacing(0);
    image_area->addWidget(image_canvas_, 1);
    image_area->addWidget(vertical_bar_);
    layout->addLayout(image_area, 1);

    auto* button_row = new QHBoxLayout;
    button_row->setContentsMargins(5, 5, 5, 5);
    button_row->setSpacing(0);
    for (QPushButton* button : {save_btn_, copy_prompt_btn_}) {
        button_row->addSpacing(5);
        button_row->addWidget(button);
        button_row->addSpacing(5);
    }
    button_row->addStretch(1);
    layout->addLayout(button_row);
    // The horizontal bar goes at the very bottom, under the button row, while the vertical one
    // stands beside the canvas; the canvas is given both next.
    layout->addWidget(horizontal_bar_);

    image_canvas_->attach_scroll_bars(horizontal_bar_, vertical_bar_);

    new ToolTip(zoom_out_btn_, QStringLiteral("Zoom out the image (Ctrl + Mouse Wheel)"));
    new ToolTip(zoom_fit_btn_, QStringLiteral("Fit image to panel size"));
    new ToolTip(zoom_in_btn_, QStringLiteral("Zoom in the image (Ctrl + Mouse Wheel)"));
    new ToolTip(save_btn_, QStringLiteral("Save the generated image to a file (Ctrl+S)"));
    new ToolTip(copy_prompt_btn_, QStringLiteral("Copy the current prompt to clipboard"));

    connect(zoom_out_btn_, &QPushButton::clicked, this, &ImageViewer::zoom_out);
    connect(zoom_fit_btn_, &QPushButton::clicked, this, &ImageViewer::zoom_fit);
    connect(zoom_in_btn_, &QPushButton::clicked, this, &ImageViewer::zoom_in);
    connect(save_btn_, &QPushButton::clicked, this, &ImageViewer::save_requested);
    connect(copy_prompt_btn_, &QPushButton::clicked, this, &ImageViewer::copy_prompt_requested);
    connect(image_canvas_, &ImageCanvas::wheel_zoom_requested, this, &ImageViewer::zoom_by_wheel);
    connect(image_canvas_, &ImageCanvas::resized, this, &ImageViewer::on_canvas_resized);
    connect(image_canvas_, &ImageCanvas::copy_requested, this, [this] {
        if (source_) emit copy_image_requested();
    });
    connect(image_canvas_, &ImageCanvas::drag_out_requested, this, &ImageViewer::start_drag_out);
    connect(image_canvas_, &ImageCanvas::context_menu_requested, this, &ImageViewer::show_context_menu);
    // display_image() does not turn the buttons on, so whoever supplies the image must also call
    // enable_image_controls(true).
    enable_image_controls(false);
}

ImageViewer::~ImageViewer() = default;

void ImageViewer::display_image(const QImage& image, std::shared_ptr<const LanczosImage> prepared) {
    // Clearing first leaves no earlier photo to anchor the new view to, and leaves the canvas
    // empty when the new image is null, since display_image_with_zoom() then returns at once.
    image_canvas_->clear();
    // Shared, not copied: a QImage detaches before anyone changes it.
    original_image_ = image;
    if (original_image_.isNull()) {
        source_ = nullptr;
    } else if (prepared && prepared->original().cacheKey() == original_image_.cacheKey()) {
        // Equal cache keys mean both images share the same pixel data, so a `prepared` left over
        // from another image is ignored rather than shown.
        source_ = std::move(prepared);
    } else {
        // Built here on the calling thread when nothing suitable was handed in.
        source_ = std::make_shared<const LanczosImage>(original_image_);
    }
    zoom_factor_ = 1.0;
    update_zoom_display();
    image_canvas_->set_scroll_offset(QPoint(0, 0));
    display_image_with_zoom(QPoint(0, 0));  // nothing shown before, so the view starts at the top left
}

void ImageViewer::enable_image_controls(bool enabled) {
    for (QPushButton* button : {save_btn_, copy_prompt_btn_, zoom_in_btn_, zoom_out_btn_, zoom_fit_btn_}) {
        button->setEnabled(enabled);
    }
}

void ImageViewer::zoom_in() {
    // The cap can shift the series of steps: from 1.0 the eighth step would be 5.96 and becomes
    // 5.0. Going back down then gives 4.0, 3.2 and so on to 1.048576 and 0.838..., which passes
    // 1.0 by, so only zoom_fit() or a new image returns to "Fit".
    if (source_) zoom_to(std::min(zoom_factor_ * kZoomStep, kMaxZoom), canvas_centre());
}

void ImageViewer::zoom_out() {
    if (source_) zoom_to(std::max(zoom_factor_ / kZoomStep, kMinZoom), canvas_centre());
}

void ImageViewer::zoom_fit() {
    if (source_) zoom_to(1.0, canvas_centre());
}

// Applies every step with its limit first and draws once at the end, so a fast wheel turn costs
// one view. Three steps up from 1.0 give 1.953125, labelled "195%".
void ImageViewer::zoom_by_wheel(int steps, QPoint anchor) {
    if (!source_) return;
    double factor = zoom_factor_;
    for (; steps > 0; --steps) factor = std::min(factor * kZoomStep, kMaxZoom);
    for (; steps < 0; ++steps) factor = std::max(factor / kZoomStep, kMinZoom);
    zoom_to(factor, anchor);
}

void ImageViewer::zoom_to(double factor, QPoint anchor) {
    zoom_factor_ = factor;
    update_zoom_display();
    display_image_with_zoom(anchor);
}

void ImageViewer::update_zoom_display() {
    if (zoom_factor_ == 1.0) {
        zoom_label_->setText(QStringLiteral("Fit"));
    } else {
        zoom_label_->setText(QString::number(static_cast<int>(zoom_factor_ * 100)) + QLatin1Char('%'));
    }
}

QPoint ImageViewer::canvas_centre() const {
    return QPoint(image_canvas_->width() / 2, image_canvas_->height() / 2);
}

QPoint ImageViewer::photo_position(QSize canvas, QSize photo) const {
    // Canvas 800 and photo 600 give a margin of 100; a photo of 1000 would give -100, so it starts
    // at 0 and is reached by scrolling.
    return QPoint(std::max(0, (canvas.width() - photo.width()) / 2), std::max(0, (canvas.height() - photo.height()) / 2));
}

void ImageViewer::on_canvas_resized() {
    if (!source_) return;
    if (zoom_factor_ == 1.0) {
        display_image_with_zoom(canvas_centre());  // "Fit" follows the canvas
        return;
    }
    // At any other factor the photo's size does not depend on the canvas, so it only needs a new
    // position.
    const QRect photo = image_canvas_->photo_rect();
    if (!photo.isEmpty()) image_canvas_->move_photo(photo_position(image_canvas_->size(), photo.size()));
}

void ImageViewer::watch(const CurrentImage* current) {
    // Drops every connection from the old source to this viewer, the two lambdas below included,
    // as they were connected with `this` as context. Null is accepted and ends the watching; the
    // image on show stays.
    if (current_) disconnect(current_, nullptr, this, nullptr);
    current_ = current;
    if (!current_) return;
    // Nothing is shown at the time of the call, only at the next change.
    connect(current_, &CurrentImage::changed, this, [this] { display_image(current_->image(), current_->prepared()); });
    // Keeps image_file() from reading through a dangling pointer if the source goes first.
    connect(current_, &QObject::destroyed, this, [this] { current_ = nullptr; });
}

QString ImageViewer::image_file() const { return current_ ? current_->file() : QString(); }

QMimeData* ImageViewer::drag_mime_data() const {
    auto* data = new QMimeData;
    // Without a saved file the drag still carries the image data alone.
    if (const QString file = image_file(); !file.isEmpty()) {
        data->setUrls({QUrl::fromLocalFile(file)});
        data->setText(file);
    }
    if (!original_image_.isNull()) data->setImageData(original_image_);
    return data;
}

void ImageViewer::start_drag_out() {
    if (!source_) return;
    auto* drag = new QDrag(this);
    // The drag takes ownership of the mime data.
    drag->setMimeData(drag_mime_data());
    drag->setPixmap(QPixmap::fromImage(
        original_image_.scaled(96, 96, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    // Only copying is offered, so a drop target cannot ask to move the saved file away.
    drag->exec(Qt::CopyAction);
}

void ImageViewer::show_context_menu(QPoint global) {
    QMenu menu(this);
    QAction* copy = menu.addAction(QStringLiteral("Copy Image"));
    // Puts the key beside the entry; the action lasts only as long as this menu, and the key press
    // itself arrives through the canvas's copy_requested.
    copy->setShortcut(QKeySequence::Copy);
    QAction* show = menu.addAction(QStringLiteral("Show in Folder"));
    show->setEnabled(!image_file().isEmpty());
    // Acted on once the menu has closed: whatever the choice opens cannot run under the menu.
    QAction* chosen = menu.exec(global);
    // A menu closed without a choice returns null, which matches neither action.
    if (chosen == copy) emit copy_image_requested();
    else if (chosen == show) emit show_in_folder_requested();
}

void ImageViewer::display_image_with_zoom(QPoint anchor) {
    if (!source_) return;
    // The image point under the anchor, as a fraction of the photo, stays put.
    const QRect before = image_canvas_->photo_rect();
    const QPoint offset = image_canvas_->scroll_offset();
    // With the photo at x 90, 600 wide, unscrolled, and the anchor at 390, fx is (390 + 0 - 90) /
    // 600 = 0.5. An anchor beside the photo gives a fraction outside 0 to 1, which works the same
    // way.
    const double fx =
        before.isEmpty() ? 0.0 : (anchor.x() + offset.x() - before.x()) / static_cast<double>(before.width());
    const double fy =
        before.isEmpty() ? 0.0 : (anchor.y() + offset.y() - before.y()) / static_cast<double>(before.height());

    QSize canvas = image_canvas_->present_size();
    if (canvas.width() <= 1) canvas = kUnlaidCanvas;
    const QSize image = original_image_.size();
    if (zoom_factor_ == 1.0) {
        // The assumed 800 x 600 canvas gives a box of 780 x 580.
        const QSize box(canvas.width() - kFitMargin, canvas.height() - kFitMargin);
        // Also keeps a zero or negative side out of fitted_size(), which divides by the box
        // height.
        if (box.isEmpty()) {
            image_canvas_->clear();  // a canvas squeezed to almost nothing shows nothing
            return;
        }
        const QSize photo = fitted_size(image, box);
        image_canvas_->show_photo(source_, photo, photo_position(canvas, photo));
    } else {
        // Scales the image's own size, not the fitted one: a 1000 x 600 image fitted at 780 x 468
        // becomes 1250 x 750 on the first step up.
        const QSize photo(static_cast<int>(image.width() * zoom_factor_),
                          static_cast<int>(image.height() * zoom_factor_));
        image_canvas_->show_photo(source_, photo, photo_position(canvas, photo));
    }

    const QRect after = image_canvas_->photo_rect();
    if (!before.isEmpty() && !after.isEmpty()) {
        // Continuing the example above, a photo now 1200 wide at x 0 has the same point at 600, so
        // the offset is 600 - 390 = 210 and the point is again under the anchor. With no earlier
        // photo the offset is left alone.
        image_canvas_->set_scroll_offset(QPoint(static_cast<int>(std::lround(after.x() + fx * after.width())) - anchor.x(),
                                                static_cast<int>(std::lround(after.y() + fy * after.height())) - anchor.y()));
    }
}

}  // namespace zorblax
