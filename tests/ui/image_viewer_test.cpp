#include "ui/image_viewer.h"

#include "render/lanczos.h"
#include "ui/image_canvas.h"
#include "ui/tool_tip.h"
#include "ui/viewer_test_util.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>

#include <string>
#include <vector>

using namespace zorblax;
using zorblax::test::pattern;

namespace {

std::string label_of(const ImageViewer& viewer) {
    return viewer.zoom_label()->text().toStdString();
}

void press(ImageViewer& viewer, char step) {
    QPushButton* button = step == '+'   ? viewer.zoom_in_button()
                          : step == '-' ? viewer.zoom_out_button()
                                        : viewer.zoom_fit_button();
    QTest::mouseClick(button, Qt::LeftButton);
}

/** What the canvas shows, as the user sees it. */
QImage on_screen(const ImageViewer& viewer) {
    return viewer.image_canvas()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

class ImageViewerTest : public ::testing::Test {
protected:
    /** A laid-out viewer showing an image, its buttons usable. */
    void show_with(const QImage& image, QSize window = {640, 520}) {
        viewer.resize(window);
        viewer.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
        viewer.display_image(image);
        viewer.enable_image_controls(true);
    }

    QSize canvas_size() const { return viewer.image_canvas()->size(); }

    ImageViewer viewer;
};

struct ZoomWalk {
    const char* name;
    const char* presses;  // '+' zoom in, '-' zoom out, 'f' fit
    std::vector<std::string> labels;  // the label after each press
};

const ZoomWalk kWalks[] = {
    {"InFromFitUpToTheLimit", "+++++++++",
     {"125%", "156%", "195%", "244%", "305%", "381%", "476%", "500%", "500%"}},
    {"OutFromFitDownToTheLimit", "-----------",
     {"80%", "64%", "51%", "40%", "32%", "26%", "20%", "16%", "13%", "10%", "10%"}},
    {"DownFromTheUpperLimitNeverLandsOnFit", "++++++++---------",
     {"125%", "156%", "195%", "244%", "305%", "381%", "476%", "500%", "400%", "320%", "256%", "204%", "163%",
      "131%", "104%", "83%", "67%"}},
    {"FitAfterZoomingIn", "+++f", {"125%", "156%", "195%", "Fit"}},
};

class ImageViewerZoomWalk : public ImageViewerTest, public ::testing::WithParamInterface<ZoomWalk> {};

// Each press of a zoom button shows the factor's label: truncated percent, held at the limits.
TEST_P(ImageViewerZoomWalk, LabelsFollowTheSteps) {
    show_with(pattern(64, 48));
    std::vector<std::string> seen;
    for (const char* p = GetParam().presses; *p; ++p) {
        press(viewer, *p);
        seen.push_back(label_of(viewer));
    }
    EXPECT_EQ(seen, GetParam().labels);
}

INSTANTIATE_TEST_SUITE_P(Walks, ImageViewerZoomWalk, ::testing::ValuesIn(kWalks),
                         [](const auto& info) { return std::string(info.param.name); });

// n presses one way and n back return exactly to 1.0 for small n only; a hair off
// 1.0 reads "100%" and shows the image at its own size, not fitted.
TEST_F(ImageViewerTest, RoundTripsEndAtFitOrAtFullSize) {
    const QImage image = pattern(480, 400);  // larger than the canvas, so fitted and 100% differ
    show_with(image, {420, 360});
    const QRect fitted = viewer.image_canvas()->photo_rect();
    ASSERT_LT(fitted.width(), 480);
    // Called directly rather than clicked: no event loop runs, so no view in between is painted.
    auto walk = [&](void (ImageViewer::*there)(), void (ImageViewer::*back)(), int n) {
        viewer.display_image(image);
        for (int i = 0; i < n; ++i) (viewer.*there)();
        for (int i = 0; i < n; ++i) (viewer.*back)();
    };
    for (int n = 1; n <= 7; ++n) {
        walk(&ImageViewer::zoom_in, &ImageViewer::zoom_out, n);
        EXPECT_EQ(label_of(viewer), "Fit") << n << " in and out";
        EXPECT_EQ(viewer.image_canvas()->photo_rect(), fitted) << n;
    }
    for (int n = 1; n <= 10; ++n) {
        walk(&ImageViewer::zoom_out, &ImageViewer::zoom_in, n);
        const bool fit = n <= 5;
        EXPECT_EQ(label_of(viewer), fit ? "Fit" : "100%") << n << " out and in";
        EXPECT_EQ(viewer.image_canvas()->photo_rect().size(), fit ? fitted.size() : QSize(480, 400)) << n;
    }
}

TEST_F(ImageViewerTest, NewImageReturnsToFit) {
    show_with(pattern(300, 200));
    press(viewer, '+');
    press(viewer, '+');
    viewer.display_image(pattern(120, 80));
    EXPECT_EQ(label_of(viewer), "Fit");
    EXPECT_EQ(viewer.zoom_factor(), 1.0);
    EXPECT_EQ(viewer.image_canvas()->photo_rect().size(), QSize(120, 80));
    EXPECT_EQ(viewer.original_image().size(), QSize(120, 80));
}

// A small image is drawn at its own size, centred; the fitted view never enlarges.
TEST_F(ImageViewerTest, FittedViewNeverEnlarges) {
    show_with(pattern(100, 50));
    const QSize canvas = canvas_size();
    EXPECT_EQ(viewer.image_canvas()->photo_rect(),
              QRect(QPoint((canvas.width() - 100) / 2, (canvas.height() - 50) / 2), QSize(100, 50)));
    EXPECT_EQ(label_of(viewer), "Fit");
}

TEST_F(ImageViewerTest, FittedViewFillsTheCanvasLessTheMargin) {
    show_with(pattern(2000, 500));
    const QSize canvas = canvas_size();
    const QRect photo = viewer.image_canvas()->photo_rect();
    EXPECT_EQ(photo.width(), canvas.width() - 20);
    EXPECT_EQ(photo.x(), 10);
}

struct UnlaidCase {
    const char* name;
    QSize image;
    QRect photo;  // sizes as a thumbnail into 780x580 gets them, centred in 800x600
};

const UnlaidCase kUnlaid[] = {
    {"Square", {1024, 1024}, {110, 10, 580, 580}},
    {"Wide", {1792, 1024}, {10, 77, 780, 446}},
    {"Tall", {1024, 1792}, {234, 10, 331, 580}},
    {"RoundsToTheCloserAspect", {781, 100}, {10, 250, 780, 100}},
    {"NeverThinnerThanOnePixel", {2000, 3}, {10, 299, 780, 1}},
};

class ImageViewerUnlaid : public ::testing::TestWithParam<UnlaidCase> {};

// Before the canvas is laid out it is taken as 800 x 600: fit box 780 x 580, centred in 800 x 600.
TEST_P(ImageViewerUnlaid, FitsAsIfTheCanvasWere800By600) {
    ImageViewer viewer;
    viewer.display_image(QImage(GetParam().image, QImage::Format_RGB32));
    EXPECT_EQ(viewer.image_canvas()->photo_rect(), GetParam().photo);
}

INSTANTIATE_TEST_SUITE_P(Images, ImageViewerUnlaid, ::testing::ValuesIn(kUnlaid),
                         [](const auto& info) { return std::string(info.param.name); });

// What the canvas shows is the same part of a full resample at that factor, also after scrolling.
TEST_F(ImageViewerTest, VisiblePartEqualsTheSameRegionOfAWholeResample) {
    const QImage image = pattern(300, 240);
    show_with(image);
    for (int i = 0; i < 4; ++i) press(viewer, '+');
    ASSERT_EQ(label_of(viewer), "244%");
    const QSize view(static_cast<int>(300 * viewer.zoom_factor()), static_cast<int>(240 * viewer.zoom_factor()));
    ASSERT_EQ(viewer.image_canvas()->photo_rect(), QRect(QPoint(0, 0), view));
    const QImage whole = lanczos_resize(image, view);

    for (const QPoint offset : {QPoint(0, 0), QPoint(137, 91), QPoint(10000, 10000)}) {
        viewer.image_canvas()->set_scroll_offset(offset);
        const QPoint shown = viewer.image_canvas()->scroll_offset();
        const QImage expected = whole.copy(QRect(shown, canvas_size())).convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(on_screen(viewer), expected) << shown.x() << "," << shown.y();
    }
}

// At the 5.0 limit only the tiles on screen are resampled, not the whole enlarged image.
TEST_F(ImageViewerTest, ResamplesOnlyTheTilesOnScreen) {
    show_with(pattern(400, 400));
    for (int i = 0; i < 8; ++i) press(viewer, '+');
    ASSERT_EQ(label_of(viewer), "500%");
    on_screen(viewer);
    const int tile = ZoomTiles::kTileSize;
    const int across = canvas_size().width() / tile + 2;
    const int down = canvas_size().height() / tile + 2;
    const ZoomTiles* tiles = viewer.image_canvas()->tiles();
    ASSERT_NE(tiles, nullptr);
    EXPECT_GT(tiles->tiles_resampled(), 0);
    EXPECT_LE(tiles->tiles_resampled(), across * down);
    EXPECT_LT(tiles->tiles_resampled(), (2000 / tile + 1) * (2000 / tile + 1));
}

TEST_F(ImageViewerTest, ControlWheelZoomsOneStepPerNotch) {
    show_with(pattern(64, 48));
    QWidget* canvas = viewer.image_canvas();
    auto wheel = [&](int delta, Qt::KeyboardModifiers modifiers) {
        const QPointF at(canvas->width() / 2.0, canvas->height() / 2.0);
        QWheelEvent event(at, canvas->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(canvas, &event);
    };
    wheel(120, Qt::ControlModifier);
    EXPECT_EQ(label_of(viewer), "125%");
    wheel(-240, Qt::ControlModifier);
    EXPECT_EQ(label_of(viewer), "80%");
    wheel(60, Qt::ControlModifier);  // half a notch: nothing yet
    EXPECT_EQ(label_of(viewer), "80%");
    wheel(60, Qt::ControlModifier);
    EXPECT_EQ(label_of(viewer), "Fit");
    wheel(120, Qt::NoModifier);
    EXPECT_EQ(label_of(viewer), "Fit");
}

TEST(ImageViewerControls, StartDisabledWithLabel100AndTooltips) {
    ImageViewer viewer;
    const std::vector<std::pair<QPushButton*, QString>> buttons = {
        {viewer.zoom_out_button(), "Zoom out the image (Ctrl + Mouse Wheel)"},
        {viewer.zoom_fit_button(), "Fit image to panel size"},
        {viewer.zoom_in_button(), "Zoom in the image (Ctrl + Mouse Wheel)"},
        {viewer.save_button(), "Save the generated image to a file (Ctrl+S)"},
        {viewer.copy_prompt_button(), "Copy the current prompt to clipboard"},
    };
    EXPECT_EQ(viewer.zoom_out_button()->text(), QString(QChar(0x2212)));
    EXPECT_EQ(viewer.zoom_label()->text(), "100%");
    for (const auto& [button, tip] : buttons) {
        EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
        const auto* tooltip = button->findChild<ToolTip*>();
        ASSERT_NE(tooltip, nullptr) << button->text().toStdString();
        EXPECT_EQ(tooltip->text(), tip);
    }
    viewer.enable_image_controls(true);
    for (const auto& [button, tip] : buttons) EXPECT_TRUE(button->isEnabled()) << button->text().toStdString();
}

TEST(ImageViewerControls, ZoomStepsWithoutAnImageDoNothing) {
    ImageViewer viewer;
    viewer.zoom_in();
    viewer.zoom_out();
    viewer.zoom_fit();
    EXPECT_EQ(viewer.zoom_factor(), 1.0);
    EXPECT_EQ(viewer.zoom_label()->text(), "100%");
    EXPECT_TRUE(viewer.image_canvas()->photo_rect().isEmpty());
}

TEST(ImageViewerControls, ButtonsAskForSaveAndCopy) {
    ImageViewer viewer;
    viewer.enable_image_controls(true);
    int saves = 0;
    int copies = 0;
    QObject::connect(&viewer, &ImageViewer::save_requested, [&] { ++saves; });
    QObject::connect(&viewer, &ImageViewer::copy_prompt_requested, [&] { ++copies; });
    QTest::mouseClick(viewer.save_button(), Qt::LeftButton);
    QTest::mouseClick(viewer.copy_prompt_button(), Qt::LeftButton);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(copies, 1);
}

// A canvas squeezed to no height, a 1x1 image and a tiny image at 10% draw nothing
// or a single pixel, and never fail.
TEST_F(ImageViewerTest, DegenerateSizesDrawWithoutFailing) {
    show_with(pattern(1, 1));
    EXPECT_EQ(viewer.image_canvas()->photo_rect().size(), QSize(1, 1));
    press(viewer, '+');
    EXPECT_EQ(viewer.image_canvas()->photo_rect().size(), QSize(1, 1));  // int(1 * 1.25) is 1
    for (int i = 0; i < 12; ++i) press(viewer, '-');
    EXPECT_EQ(label_of(viewer), "10%");
    EXPECT_TRUE(viewer.image_canvas()->photo_rect().isEmpty());
    on_screen(viewer);

    viewer.display_image(pattern(5, 7));
    for (int i = 0; i < 12; ++i) press(viewer, '-');
    EXPECT_TRUE(viewer.image_canvas()->photo_rect().isEmpty());  // 0 x 0 at 10%
    on_screen(viewer);

    viewer.image_canvas()->resize(300, 15);  // lower than the fit margin: nothing fits
    viewer.display_image(pattern(50, 50));
    EXPECT_TRUE(viewer.image_canvas()->photo_rect().isEmpty());
    press(viewer, '+');
    EXPECT_EQ(viewer.image_canvas()->photo_rect().size(), QSize(62, 62));
    on_screen(viewer);

    viewer.image_canvas()->resize(0, 0);  // no width at all: taken as 800 x 600
    viewer.display_image(pattern(50, 50));
    EXPECT_EQ(viewer.image_canvas()->photo_rect(), QRect(375, 275, 50, 50));
    on_screen(viewer);

    viewer.display_image(QImage());
    EXPECT_TRUE(viewer.image_canvas()->photo_rect().isEmpty());
    on_screen(viewer);
}

}  // namespace
