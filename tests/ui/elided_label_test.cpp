#include "ui/elided_label.h"

#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

namespace zorblax {
namespace {

QImage painted(QLabel& label) {
    label.setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label.resize(160, 24);
    return label.grab().toImage();
}

// Too long for its width, the text is drawn cut with "…", as a plain label holding
// the cut text would draw it; text() keeps the whole text. Short text draws as usual.
TEST(ElidedLabel, CutsLongTextWithAnEllipsis) {
    const QString long_text = QStringLiteral("Generator initialised - Pollinations ready, but Gemini-dependent features");
    for (const QString& text : {long_text, QStringLiteral("Ready")}) {
        ElidedLabel elided(text);
        QLabel plain;
        plain.setFrameStyle(QFrame::Panel | QFrame::Sunken);
        plain.resize(160, 24);
        // A framed label's text starts half an "x" in.
        const int room = plain.contentsRect().width() - plain.fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2;
        plain.setText(plain.fontMetrics().elidedText(text, Qt::ElideRight, room));
        EXPECT_EQ(painted(elided), painted(plain)) << text.toStdString();
        EXPECT_EQ(elided.text(), text);
    }
    ElidedLabel cut(long_text);
    QLabel clipped(long_text);
    EXPECT_NE(painted(cut), painted(clipped)) << "a plain label only clips";
}

}  // namespace
}  // namespace zorblax
