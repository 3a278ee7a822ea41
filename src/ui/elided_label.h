#pragma once

#include <QLabel>

namespace zorblax {

/** A one-line label that, when its text is wider than the label, draws it cut with
 *  "…" at the end. text() stays the whole text, and the tooltip shows it. */
class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace zorblax
