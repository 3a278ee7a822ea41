#include "render/lanczos.h"
#include "ui/current_image.h"
#include "ui/image_canvas.h"
#include "ui/image_viewer.h"
#include "ui/viewer_test_util.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <QWheelEvent>

#include <memory>

using namespace zorblax;
using zorblax::test::pattern;

namespace {

class ImageViewerInteraction : public ::testing::Test {
protected:
    void show_with(const QImage& image, QSize window = {640, 520}) {
        viewer.resize(window);
        viewer.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
        viewer.display_image(image);
        viewer.enable_image_controls(true);
    }
    ImageCanvas* canvas() const { return viewer.image_canvas(); }
    QRect photo() const { return canvas()->photo_rect(); }
    std::string label() const { return viewer.zoom_label()->text().toStdString(); }

    void mouse(QEvent::Type type, QPoint at, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = {}) {
        QMouseEvent event(type, QPointF(at), canvas()->mapToGlobal(QPointF(at)),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, modifiers);
        QApplication::sendEvent(canvas(), &event);
    }
    void wheel(QPoint delta, Qt::KeyboardModifiers modifiers) {
        const QPointF at(canvas()->width() / 2.0, canvas()->height() / 2.0);
        QWheelEvent event(at, canvas()->mapToGlobal(at), QPoint(), delta, Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(canvas(), &event);
    }

    ImageViewer viewer;
};

// On "Fit" a larger window refits the image and the label stays "Fit"; a zoomed view keeps its size.
TEST_F(ImageViewerInteraction, RefitsOnResizeOnlyWhileOnFit) {
    show_with(pattern(1600, 1200), {640, 520});
    const QRect small = photo();
    viewer.resize(1000, 800);
    QApplication::processEvents();
    EXPECT_EQ(label(), "Fit");
    EXPECT_GT(photo().width(), small.width());
    EXPECT_TRUE(photo().width() == canvas()->width() - 20 || photo().height() == canvas()->height() - 20);

    viewer.zoom_in();
    const QSize zoomed = photo().size();
    viewer.resize(700, 600);
    QApplication::processEvents();
    EXPECT_EQ(label(), "125%");
    EXPECT_EQ(photo().size(), zoomed);
}

// Any photo smaller than the canvas is centred, at every factor and after a resize.
TEST_F(ImageViewerInteraction, SmallPhotoIsCentredAtAnyFactor) {
    show_with(pattern(64, 48));
    viewer.zoom_in();
    ASSERT_EQ(photo().size(), QSize(80, 60));
    EXPECT_EQ(photo().topLeft(), QPoint((canvas()->width() - 80) / 2, (canvas()->height() - 60) / 2));
    viewer.resize(800, 600);
    QApplication::processEvents();
    EXPECT_EQ(photo().topLeft(), QPoint((canvas()->width() - 80) / 2, (canvas()->height() - 60) / 2));
}

// A left drag pans the view under a hand cursor; the view moves with the pointer.
TEST_F(ImageViewerInteraction, LeftDragPansWithAHandCursor) {
    show_with(pattern(400, 300));
    for (int i = 0; i < 4; ++i) viewer.zoom_in();
    ASSERT_TRUE(canvas()->can_pan());
    canvas()->set_scroll_offset({100, 100});
    EXPECT_EQ(canvas()->cursor().shape(), Qt::OpenHandCursor);
    QSignalSpy drag_out(canvas(), &ImageCanvas::drag_out_requested);

    mouse(QEvent::MouseButtonPress, {200, 200}, Qt::LeftButton);
    EXPECT_EQ(canvas()->cursor().shape(), Qt::ClosedHandCursor);
    mouse(QEvent::MouseMove, {150, 170}, Qt::LeftButton);
    EXPECT_EQ(canvas()->scroll_offset(), QPoint(150, 130));
    mouse(QEvent::MouseMove, {260, 230}, Qt::LeftButton);
    EXPECT_EQ(canvas()->scroll_offset(), QPoint(40, 70));
    mouse(QEvent::MouseButtonRelease, {260, 230}, Qt::NoButton);
    EXPECT_EQ(canvas()->cursor().shape(), Qt::OpenHandCursor);
    EXPECT_EQ(drag_out.count(), 0);
}

// The plain wheel scrolls down, Shift+wheel sideways, the arrow keys by a step; Ctrl+wheel still zooms.
TEST_F(ImageViewerInteraction, WheelAndArrowKeysScroll) {
    show_with(pattern(400, 300));
    for (int i = 0; i < 4; ++i) viewer.zoom_in();
    canvas()->set_scroll_offset({0, 0});
    wheel({0, -120}, Qt::NoModifier);
    EXPECT_EQ(canvas()->scroll_offset(), QPoint(0, 60));
    wheel({0, -120}, Qt::ShiftModifier);
    EXPECT_EQ(canvas()->scroll_offset(), QPoint(60, 60));
    wheel({0, 120}, Qt::NoModifier);
    EXPECT_EQ(canvas()->scroll_offset(), QPoint(60, 0));

    canvas()->setFocus();
    QTest::keyClick(canvas(), Qt::Key_Down);
    QTest::keyClick(canvas(), Qt::Key_Right);
    EXPECT_EQ(canvas()->scroll_offset(), QPoint(80, 20));
    QTest::keyClick(canvas(), Qt::Key_Up);
    QTest::keyClick(canvas(), Qt::Key_Left);
    EXPECT_EQ(canvas()->scroll_offset(), QPoint(60, 0));
    EXPECT_EQ(label(), "244%");
    wheel({0, -120}, Qt::ControlModifier);
    EXPECT_EQ(label(), "195%");
}

// Ctrl+C on the canvas asks to copy the image; nothing is asked before there is an image.
TEST_F(ImageViewerInteraction, ControlCAsksToCopyTheImage) {
    viewer.show();
    QSignalSpy copies(&viewer, &ImageViewer::copy_image_requested);
    canvas()->setFocus();
    QTest::keyClick(canvas(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(copies.count(), 0);
    show_with(pattern(64, 48));
    canvas()->setFocus();
    QTest::keyClick(canvas(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(copies.count(), 1);
}

// With nothing to pan, a left drag takes the image out; the drag carries the saved file and the image.
TEST_F(ImageViewerInteraction, DragOutCarriesTheSavedFile) {
    const QImage image = pattern(64, 48);
    show_with(image);
    CurrentImage current;
    viewer.watch(&current);
    current.set(image, QStringLiteral("/tmp/pictures/image-generator-custom@20250101_101010.png"), std::nullopt,
                std::nullopt);
    ASSERT_FALSE(canvas()->can_pan());
    QSignalSpy drag_out(canvas(), &ImageCanvas::drag_out_requested);
    mouse(QEvent::MouseButtonPress, photo().center(), Qt::LeftButton);
    mouse(QEvent::MouseMove, photo().center() + QPoint(30, 0), Qt::LeftButton);
    EXPECT_EQ(drag_out.count(), 1);
    mouse(QEvent::MouseButtonRelease, photo().center() + QPoint(30, 0), Qt::NoButton);

    std::unique_ptr<QMimeData> data(viewer.drag_mime_data());
    ASSERT_EQ(data->urls().size(), 1);
    EXPECT_EQ(data->urls().front(),
              QUrl(QStringLiteral("file:///tmp/pictures/image-generator-custom@20250101_101010.png")));
    EXPECT_EQ(data->imageData().value<QImage>(), image);

    current.set(image, QString(), std::nullopt, std::nullopt);  // pixels in no file
    EXPECT_TRUE(viewer.image_file().isEmpty());
    std::unique_ptr<QMimeData> unsaved(viewer.drag_mime_data());
    EXPECT_FALSE(unsaved->hasUrls());
}

// An image that comes with its layout for resampling (made where it was decoded) is
// drawn from that layout; a layout made from some other image is never used for it.
TEST_F(ImageViewerInteraction, UsesAPreparedLayoutOnlyForItsOwnImage) {
    const QImage first = pattern(90, 60);
    const QImage second = pattern(60, 90);
    show_with(second);
    const QImage second_on_screen = canvas()->grab().toImage();
    CurrentImage current;
    viewer.watch(&current);

    auto first_layout = std::make_shared<const LanczosImage>(first);
    current.set(first, QString(), std::nullopt, std::nullopt, first_layout);
    EXPECT_EQ(canvas()->source(), first_layout.get());
    EXPECT_EQ(viewer.original_image(), first);

    // The strip or a caller mixing up its images: the second image with the first's layout.
    current.set(second, QString(), std::nullopt, std::nullopt, first_layout);
    ASSERT_NE(canvas()->source(), nullptr);
    EXPECT_NE(canvas()->source(), first_layout.get());
    EXPECT_EQ(canvas()->source()->size(), second.size());
    EXPECT_EQ(canvas()->grab().toImage(), second_on_screen);

    // A copy of the same picture that has been changed since the layout was made.
    QImage changed = first;
    changed.setPixel(0, 0, qRgb(1, 2, 3));
    current.set(changed, QString(), std::nullopt, std::nullopt, first_layout);
    EXPECT_NE(canvas()->source(), first_layout.get());
}

// At device pixel ratio 2 (run with QT_SCALE_FACTOR=2) the photo is resampled to twice its
// logical size, and the canvas shows those device pixels, not an enlarged copy.
TEST_F(ImageViewerInteraction, HighDensityShowsDevicePixels) {
    show_with(pattern(200, 150));
    if (canvas()->devicePixelRatioF() < 2.0) GTEST_SKIP() << "needs QT_SCALE_FACTOR=2";
    ASSERT_EQ(photo().size(), QSize(200, 150));
    ASSERT_NE(canvas()->tiles(), nullptr);
    EXPECT_EQ(canvas()->tiles()->size(), QSize(400, 300));

    const QImage shown = canvas()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), canvas()->size() * 2);
    const QImage expected =
        lanczos_resize(pattern(200, 150), QSize(400, 300)).convertToFormat(QImage::Format_RGB32);
    const QImage part = shown.copy(QRect(photo().topLeft() * 2, QSize(400, 300)));
    int worst = 0;
    for (int y = 0; y < 300; ++y) {
        for (int x = 0; x < 400; ++x) {
            const QRgb a = part.pixel(x, y), b = expected.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b))});
        }
    }
    EXPECT_LE(worst, 1);
}

}  // namespace
