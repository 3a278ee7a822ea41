#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

class QAbstractButton;
class QButtonGroup;
class QHBoxLayout;

namespace zorblax {

/** Under the viewer: a row of small pictures of the images one click made, one button
 *  each; pressing one asks for that image to be shown (`chosen`). Hidden while it holds
 *  fewer than two images, since one image needs no choice. */
class ImageStrip : public QWidget {
    Q_OBJECT
public:
    /** The side of the box a small picture fits in, in pixels. */
    static constexpr int kThumbnailSide = 64;

    explicit ImageStrip(QWidget* parent = nullptr);

    /** The small picture for the strip, made on any thread (a worker's, so that the
     *  window does not scale full images). */
    static QImage thumbnail(const QImage& image);

    /** Removes every picture. */
    void clear();
    /** Adds a picture at the end (`thumbnail` made by thumbnail()); its index. */
    int add(const QImage& thumbnail, const QString& tooltip);
    int count() const;
    /** Marks the picture of the image on show; -1 marks none. */
    void set_current(int index);
    /** The marked picture, or -1. */
    int current() const;
    QAbstractButton* button(int index) const;

signals:
    /** The picture at `index` was pressed. */
    void chosen(int index);

private:
    QButtonGroup* group_;
    QHBoxLayout* row_;
};

}  // namespace zorblax
