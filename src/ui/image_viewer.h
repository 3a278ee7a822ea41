#pragma once

#include <QImage>
#include <QWidget>

class QPushButton;

namespace zorblax {

/** The "Current Image" tab: zoom row, the zoomable canvas and the image buttons.
 *  It shows what it is given and emits intent; saving and copying are the
 *  controller's. */
class ImageViewer : public QWidget {
    Q_OBJECT
public:
    explicit ImageViewer(QWidget* parent = nullptr);

    /** Shows a new image fitted to the canvas ("Fit"). */
    void display_image(const QImage& image);
    void enable_image_controls(bool enabled);
    /** The unscaled image shown, or a null image. */
    const QImage& original_image() const { return original_image_; }

signals:
    void save_requested();
    void copy_prompt_requested();

private:
    QImage original_image_;
    QWidget* canvas_;
    QPushButton* save_button_;
    QPushButton* copy_button_;
};

}  // namespace zorblax
