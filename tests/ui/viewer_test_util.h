#pragma once

#include <QImage>

#include <cstdint>

namespace zorblax::test {

/** A picture with gradients, hard edges and noise, so that any resampling slip shows. */
inline QImage pattern(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    std::uint32_t state = 99;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            const int edge = ((x / 7 + y / 5) % 2) * 120;
            image.setPixel(x, y, qRgb((x * 255) / width, edge + (state >> 28), (y * 255) / height));
        }
    }
    return image;
}

}  // namespace zorblax::test
