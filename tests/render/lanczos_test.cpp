/*
 * Checks the Lanczos resize in three ways: against reference pictures made by Pillow, against
 * itself when only a rectangle is computed, and against itself when the result is written into an
 * image the caller supplies. Only the Pillow comparison has a tolerance; the other two demand
 * equal pixels, because the different paths must be interchangeable. Tables of named cases drive
 * these parameterised tests, with inputs read from fixture files or made by a repeatable noise
 * generator. Separate tests cover empty input, unchanged size, output formats and the reuse of
 * memory.
 */
#include "render/lanczos.h"

#include <gtest/gtest.h>

#include <QColor>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace zorblax;

namespace {

// Made by data/make_lanczos_fixtures.py with Pillow's Image.LANCZOS.
const std::filesystem::path kData = std::filesystem::path(ZORBLAX_TESTS_DIR) / "render" / "data" / "lanczos";

// A missing file is recorded as a failure, but the test goes on with a null image, so callers need
// a size check before they compare pixels.
QImage load_fixture(const std::string& name) {
    QImage image(QString::fromStdString((kData / name).string()));
    EXPECT_FALSE(image.isNull()) << name;
    return image;
}

/** The largest difference of any channel, alpha included, over two images of one size. */
int max_channel_difference(const QImage& a, const QImage& b) {
    // Both sides go to ARGB32 first, so that images stored in different formats are compared by
    // the same unpremultiplied channels.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    int worst = 0;
    // The bounds come from the first image alone. Two null images skip the loops and give 0, which
    // would look like a perfect match.
    for (int row = 0; row < x.height(); ++row) {
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row);
            const QRgb q = y.pixel(col, row);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    }
    return worst;
}

// `source` and the size together name the reference file: "rgb" with 20 and 17 is read from
// rgb_20x17.png.
struct FixtureCase {
    const char* name;
    const char* source;
    int width;
    int height;
};

const FixtureCase kFixtures[] = {
    {"ShrinkToAboutHalf", "rgb", 20, 17},  {"ShrinkByFour", "rgb", 13, 9},
    {"SlightShrink", "rgb", 45, 38},       {"ZoomStep125", "rgb", 60, 50},
    {"Zoom244", "rgb", 117, 97},           {"Zoom500", "rgb", 240, 200},
    {"WiderAndLower", "rgb", 70, 23},      {"WidthOnly", "rgb", 30, 40},
    {"HeightOnly", "rgb", 48, 100},        {"OnePixel", "rgb", 1, 1},
    {"AlphaShrink", "rgba", 16, 12},       {"AlphaEnlarge", "rgba", 40, 30},
    {"AlphaEnlargeOdd", "rgba", 80, 61},   {"TwoPixelsEnlarged", "dot", 7, 3},
};

class LanczosMatchesPillow : public ::testing::TestWithParam<FixtureCase> {};

// Every channel of our resize is within 2 levels of Pillow's for the same size.
TEST_P(LanczosMatchesPillow, WithinTwoLevels) {
    const auto& c = GetParam();
    const QImage source = load_fixture(std::string(c.source) + ".png");
    const QImage expected = load_fixture(std::string(c.source) + "_" + std::to_string(c.width) + "x" +
                                         std::to_string(c.height) + ".png");
    const QImage ours = lanczos_resize(source, QSize(c.width, c.height));
    // Has to stop the test on a mismatch, because the comparison below reads both images at the
    // same coordinates.
    ASSERT_EQ(ours.size(), expected.size());
    EXPECT_LE(max_channel_difference(ours, expected), 2);
}

// The case name becomes part of the test name, so it must be unique in its table and made of
// letters, digits and underscores; GoogleTest rejects others.
INSTANTIATE_TEST_SUITE_P(Fixtures, LanczosMatchesPillow, ::testing::ValuesIn(kFixtures),
                         [](const auto& info) { return std::string(info.param.name); });

// `size` is that of the whole resized picture and `region` is a rectangle in its coordinates,
// which may reach beyond it.
struct RegionCase {
    const char* name;
    const char* source;
    QSize size;
    QRect region;
};

// The cases sit where a partial computation can go wrong: at corners, on the last column (x 116 of
// a width of 117), and with one axis resized alone.
const RegionCase kRegions[] = {
    {"EnlargeInterior", "rgb", {240, 200}, {37, 51, 90, 60}},
    {"EnlargeBottomRightCorner", "rgb", {240, 200}, {200, 170, 40, 30}},
    {"EnlargeSinglePixel", "rgb", {117, 97}, {116, 0, 1, 1}},
    {"ShrinkInterior", "rgb", {20, 17}, {3, 4, 9, 8}},
    {"WidthOnlyStrip", "rgb", {30, 40}, {0, 10, 30, 5}},
    {"HeightOnlyStrip", "rgb", {48, 100}, {12, 0, 7, 100}},
    {"ReachesPastTheEdge", "rgb", {60, 50}, {50, 40, 100, 100}},
    {"AlphaInterior", "rgba", {80, 61}, {11, 7, 33, 40}},
};

class LanczosRegion : public ::testing::TestWithParam<RegionCase> {};

// A rectangle computed alone is the same rectangle of the whole resize, pixel for pixel.
TEST_P(LanczosRegion, EqualsSameRectangleOfWholeResize) {
    const auto& c = GetParam();
    const LanczosImage source(load_fixture(std::string(c.source) + ".png"));
    // For ReachesPastTheEdge, the region 50,40 of 100x100 in a 60x50 picture leaves 50,40 of
    // 10x10. Without the clipping, QImage::copy would pad the area outside the picture and the
    // sizes would differ.
    const QRect clipped = c.region & QRect(QPoint(0, 0), c.size);
    const QImage whole = source.resize(c.size).copy(clipped);
    const QImage part = source.resize_region(c.size, c.region);
    ASSERT_EQ(part.size(), clipped.size());
    // QImage equality also requires the same format, so the two paths must agree on that as well.
    EXPECT_EQ(part, whole);
}

INSTANTIATE_TEST_SUITE_P(Regions, LanczosRegion, ::testing::ValuesIn(kRegions),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LanczosEdges, EmptyInputsGiveNullImages) {
    EXPECT_TRUE(lanczos_resize(QImage(), QSize(10, 10)).isNull());
    const LanczosImage source(load_fixture("rgb.png"));
    EXPECT_TRUE(source.resize(QSize(0, 10)).isNull());
    EXPECT_TRUE(source.resize(QSize(10, 0)).isNull());
    // The rectangle starts at 20,20, wholly outside the 10x10 result, so nothing is left after
    // clipping.
    EXPECT_TRUE(source.resize_region(QSize(10, 10), QRect(20, 20, 5, 5)).isNull());
}

// With one source pixel to draw on, its weight must come to exactly one everywhere; weights not
// normalised at the borders would darken or brighten the colour.
TEST(LanczosEdges, SinglePixelSpreadsItsColour) {
    QImage dot(1, 1, QImage::Format_RGB32);
    dot.fill(QColor(12, 200, 99));
    const QImage big = lanczos_resize(dot, QSize(5, 4));
    ASSERT_EQ(big.size(), QSize(5, 4));
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 5; ++x) EXPECT_EQ(big.pixel(x, y), qRgb(12, 200, 99));
    }
}

TEST(LanczosEdges, SameSizeGivesTheImageUnchanged) {
    const QImage source = load_fixture("rgba.png");
    // No tolerance here: a resize to the same size may not alter a channel, not even the alpha.
    EXPECT_EQ(max_channel_difference(lanczos_resize(source, source.size()), source), 0);
}

TEST(LanczosEdges, GreyImagesComeOutAsRgb) {
    QImage grey(8, 8, QImage::Format_Grayscale8);
    grey.fill(128);
    const QImage out = lanczos_resize(grey, QSize(3, 3));
    EXPECT_EQ(out.format(), QImage::Format_RGB32);
    EXPECT_EQ(out.pixel(1, 1), qRgb(128, 128, 128));
}

/** A noisy picture of the given size and format; `transparent` varies the alpha. */
QImage noise(QSize size, QImage::Format format, bool transparent) {
    // Drawn in ARGB32 and converted at the end, because setPixel takes a palette index, not a
    // colour, in an indexed format.
    QImage image(size, QImage::Format_ARGB32);
    std::uint32_t state = 7;
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            // Unsigned arithmetic wraps modulo 2^32, which is well defined, and the fixed start
            // value gives the same pixels on each run.
            state = state * 1664525u + 1013904223u;
            // Yields 0, 85, 170 or 255, so fully clear and fully opaque pixels both occur. The
            // first state is 1025555898, whose top byte is 61; 61 % 4 is 1, so the first alpha is
            // 85.
            const int alpha = transparent ? static_cast<int>((state >> 24) % 4) * 85 : 255;
            image.setPixel(x, y, qRgba(static_cast<int>(state & 0xff), static_cast<int>((state >> 8) & 0xff),
                                       static_cast<int>((state >> 16) & 0xff), alpha));
        }
    }
    return image.convertToFormat(format);
}

struct WholeCase {
    const char* name;
    QSize source;
    QImage::Format format;
    bool transparent;
    QSize size;
};

const WholeCase kWholeCases[] = {
    {"EnlargeRgb32", {97, 61}, QImage::Format_RGB32, false, {240, 151}},
    {"ShrinkRgb32", {97, 61}, QImage::Format_RGB32, false, {30, 19}},
    {"EnlargeRgb888", {64, 48}, QImage::Format_RGB888, false, {100, 75}},
    {"WidthOnly", {64, 48}, QImage::Format_RGB32, false, {90, 48}},
    {"HeightOnly", {64, 48}, QImage::Format_RGB32, false, {64, 70}},
    {"ManyBandsEnlarged", {300, 410}, QImage::Format_RGB32, false, {317, 433}},
    {"ManyBandsShrunk", {300, 410}, QImage::Format_RGB32, false, {111, 150}},
    {"OnePixelTall", {40, 1}, QImage::Format_RGB32, false, {70, 3}},
    {"Grey", {33, 21}, QImage::Format_Grayscale8, false, {50, 40}},
    {"Palette", {33, 21}, QImage::Format_Indexed8, false, {20, 12}},
    {"AlphaEnlarge", {50, 40}, QImage::Format_ARGB32, true, {80, 61}},
    {"AlphaShrinkManyBands", {200, 300}, QImage::Format_ARGB32, true, {90, 140}},
    {"AlphaHeightOnly", {50, 40}, QImage::Format_ARGB32, true, {50, 77}},
    {"AlphaRgba8888", {50, 40}, QImage::Format_RGBA8888, true, {71, 33}},
    {"AlphaPremultiplied", {50, 40}, QImage::Format_ARGB32_Premultiplied, true, {64, 52}},
};

class LanczosWholeImage : public ::testing::TestWithParam<WholeCase> {};

// The whole-image path gives the very pixels of LanczosImage::resize, in the
// format an encoder wants.
TEST_P(LanczosWholeImage, EqualsTheViewersResize) {
    const auto& c = GetParam();
    const QImage source = noise(c.source, c.format, c.transparent);
    const QImage expected = LanczosImage(source).resize(c.size);
    QImage out;
    lanczos_resize_into(source, c.size, out);
    ASSERT_EQ(out.size(), c.size);
    // The output format depends only on whether the source has alpha: RGBA8888 and premultiplied
    // sources both end as ARGB32, grey and palette ones as RGB888.
    EXPECT_EQ(out.format(), source.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB888);
    // Converted on both sides, since images of different formats never compare equal.
    EXPECT_EQ(out.convertToFormat(QImage::Format_ARGB32), expected.convertToFormat(QImage::Format_ARGB32));
}

INSTANTIATE_TEST_SUITE_P(Cases, LanczosWholeImage, ::testing::ValuesIn(kWholeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Image after image the output's memory is reused, but never under a copy someone keeps.
TEST(LanczosWholeImageMemory, ReusedOnlyWhenNothingElseHoldsIt) {
    const QImage first = noise({60, 40}, QImage::Format_RGB32, false);
    // Made at 40x60 and then scaled, because the generator always starts from the same state: a
    // second 60x40 call would return the same picture as `first`, and a call that wrote nothing
    // would go unnoticed.
    const QImage second = noise({40, 60}, QImage::Format_RGB32, false).scaled(60, 40);
    QImage out;
    lanczos_resize_into(first, {90, 60}, out);
    // constBits does not detach, whereas bits could move the pixels and spoil the comparison of
    // addresses.
    const uchar* memory = out.constBits();
    lanczos_resize_into(second, {90, 60}, out);
    EXPECT_EQ(out.constBits(), memory);
    EXPECT_EQ(out, LanczosImage(second).resize({90, 60}).convertToFormat(QImage::Format_RGB888));

    // The copy shares its pixels with `out`, so the next call has to write to other memory;
    // otherwise `kept` would change to the first picture.
    const QImage kept = out;
    lanczos_resize_into(first, {90, 60}, out);
    EXPECT_EQ(kept, LanczosImage(second).resize({90, 60}).convertToFormat(QImage::Format_RGB888));
    EXPECT_EQ(out, LanczosImage(first).resize({90, 60}).convertToFormat(QImage::Format_RGB888));
}

TEST(LanczosWholeImageMemory, EmptyInputsAndSameSize) {
    // Starts with a picture in it, to show that empty input clears an old result instead of
    // leaving it there.
    QImage out = noise({5, 5}, QImage::Format_RGB32, false);
    lanczos_resize_into(QImage(), {10, 10}, out);
    EXPECT_TRUE(out.isNull());
    const QImage source = noise({12, 9}, QImage::Format_ARGB32, true);
    lanczos_resize_into(source, {0, 9}, out);
    EXPECT_TRUE(out.isNull());
    lanczos_resize_into(source, source.size(), out);
    // Equality covers the raw ARGB32 values, so even the colour of fully transparent pixels has to
    // survive.
    EXPECT_EQ(out, source);
}

}  // namespace
