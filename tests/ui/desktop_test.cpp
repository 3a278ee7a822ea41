/*
 * Checks on a QMessageBox that set_message_box_text shows short text as it is and long text cut,
 * with the whole kept in the details, and that both are treated as plain text.
 */
#include "ui/desktop.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>

#include <gtest/gtest.h>

namespace zorblax {
namespace {

QString huge_html() {
    QString page = QStringLiteral("<html><body><h1>502 Bad Gateway</h1>");
    while (page.size() < 44 * 1024) page += QStringLiteral("<p>The upstream service is not answering.</p>\n");
    return page + QStringLiteral("</body></html>");
}

/** The box's message label: the one showing its main text. */
const QLabel* message_label(const QMessageBox& box) {
    return box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
}

TEST(MessageBoxText, HugeTextStaysWithinTheScreenAndIsKeptWholeInTheDetails) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), QString(), QMessageBox::Ok);
    const QString text = huge_html();
    set_message_box_text(box, text);
    box.adjustSize();
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE(box.sizeHint().height(), available.height());
    EXPECT_LE(box.height(), available.height());
    EXPECT_EQ(box.textFormat(), Qt::PlainText);
    // The shown text must stay under 2000 characters although huge_html() returns at least 44 *
    // 1024 = 45056, and the details must still hold all of it.
    EXPECT_LT(box.text().size(), 2000);
    EXPECT_EQ(box.detailedText(), text);
}

TEST(MessageBoxText, ShortTextIsShownExactlyAndNeverAsHtml) {
    QMessageBox box;
    const QString text = QStringLiteral("Error code: 404 - <html><b>gone</b></html>");
    set_message_box_text(box, text);
    EXPECT_EQ(box.text(), text);
    EXPECT_EQ(box.textFormat(), Qt::PlainText);
    EXPECT_TRUE(box.detailedText().isEmpty());
    // The label draws the text, so its own format is checked as well as the box's: as rich text it
    // would turn the tags into bold type.
    const QLabel* label = message_label(box);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
}

}  // namespace
}  // namespace zorblax
