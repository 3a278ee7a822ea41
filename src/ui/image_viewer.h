#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <memory>

class QLabel;
class QMimeData;
class QPushButton;
class QScrollBar;

namespace zorblax {

class CurrentImage;
class ImageCanvas;
class LanczosImage;

/** The "Current Image" tab: the zoom row, the canvas with its scroll bars and
 *  the Save Image and Copy Prompt buttons. It shows what it is given and emits
 *  intent; saving and copying are the controller's.
 *
 *  The zoom factor 1.0 means "fitted to the canvas", any other value a scale
 *  of the image's own size; it is compared with 1.0 exactly, so a walk of "+"
 *  and "−" steps that lands a hair off 1.0 shows the image at 100 %, not
 *  fitted. Each view is resampled from the original image, never from an
 *  earlier view.
 *
 *  While on "Fit" the view refits when the canvas changes size; a photo smaller
 *  than the canvas is centred. The image can be copied (Ctrl+C), dragged out as
 *  its saved file, and its folder shown; the viewer asks for the last two
 *  through signals. In the window it shows the CurrentImage it watches, and knows
 *  the file only from there. */
class ImageViewer : public QWidget {
    Q_OBJECT
public:
    static constexpr double kZoomStep = 1.25;
    static constexpr double kMinZoom = 0.1;
    static constexpr double kMaxZoom = 5.0;

    explicit ImageViewer(QWidget* parent = nullptr);
    ~ImageViewer() override;

    /** From now on shows what `current` holds, each time it changes; a drag and the
     *  context menu take its file. `current` outlives the viewer. */
    void watch(const CurrentImage* current);
    /** Shows a new image fitted to the canvas ("Fit"), whatever the zoom was.
     *  `prepared`, when it was built from this very image, spares laying it out
     *  for resampling here (see CurrentImage::set). */
    void display_image(const QImage& image, std::shared_ptr<const LanczosImage> prepared = nullptr);
    /** Sets all five buttons; nothing in the viewer disables them again. */
    void enable_image_controls(bool enabled);
    /** The unscaled image shown, or a null image. */
    const QImage& original_image() const { return original_image_; }
    /** The file the watched image is saved in (absolute), or empty. */
    QString image_file() const;
    /** What a drag out of the viewer carries: the saved file as an address (with
     *  its path as text) and the image itself. The caller owns it. */
    QMimeData* drag_mime_data() const;

    /** The zoom steps; each does nothing until an image has been shown. */
    void zoom_in();
    void zoom_out();
    void zoom_fit();
    double zoom_factor() const { return zoom_factor_; }
    /** Writes the zoom label: "Fit" at exactly 1.0, else the truncated percentage. */
    void update_zoom_display();

    QLabel* zoom_label() const { return zoom_label_; }
    QPushButton* zoom_out_button() const { return zoom_out_btn_; }
    QPushButton* zoom_fit_button() const { return zoom_fit_btn_; }
    QPushButton* zoom_in_button() const { return zoom_in_btn_; }
    QPushButton* save_button() const { return save_btn_; }
    QPushButton* copy_prompt_button() const { return copy_prompt_btn_; }
    ImageCanvas* image_canvas() const { return image_canvas_; }

signals:
    void save_requested();
    void copy_prompt_requested();
    /** Ctrl+C or "Copy Image": the image (and its file) to the clipboard. */
    void copy_image_requested();
    void show_in_folder_requested();

private:
    void on_canvas_resized();
    void start_drag_out();
    void show_context_menu(QPoint global);
    /** Where a photo of this size goes: centred in each direction where it is smaller than the canvas. */
    QPoint photo_position(QSize canvas, QSize photo) const;
    /** Draws the original image at the present factor. The view keeps the image
     *  point under `anchor` (canvas widget coordinates) where it was. */
    void display_image_with_zoom(QPoint anchor);
    void zoom_to(double factor, QPoint anchor);
    void zoom_by_wheel(int steps, QPoint anchor);
    QPoint canvas_centre() const;

    const CurrentImage* current_ = nullptr;
    QImage original_image_;
    std::shared_ptr<const LanczosImage> source_;
    double zoom_factor_ = 1.0;

    QLabel* zoom_label_;
    QPushButton* zoom_out_btn_;
    QPushButton* zoom_fit_btn_;
    QPushButton* zoom_in_btn_;
    ImageCanvas* image_canvas_;
    QScrollBar* vertical_bar_;
    QScrollBar* horizontal_bar_;
    QPushButton* save_btn_;
    QPushButton* copy_prompt_btn_;
};

}  // namespace zorblax
