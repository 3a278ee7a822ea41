#include "ui/image_info_panel.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorblax {
namespace {

/** The panel between two buttons in a shown, active window. */
class ImageInfoPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto* layout = new QVBoxLayout(&window_);
        layout->addWidget(new QPushButton(QStringLiteral("Before"), &window_));
        panel_ = new ImageInfoPanel(&window_);
        layout->addWidget(panel_);
        after_ = new QPushButton(QStringLiteral("After"), &window_);
        layout->addWidget(after_);
        window_.resize(600, 500);
        window_.show();
        window_.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
    }

    /** The body with the facts and the words is built (it is not until first opened). */
    bool body_built() const { return panel_->findChild<QLineEdit*>() != nullptr; }

    QWidget window_;
    ImageInfoPanel* panel_ = nullptr;
    QPushButton* after_ = nullptr;
};

// What the panel is given while closed is what it holds and shows when it first opens.
TEST_F(ImageInfoPanelTest, WhatIsGivenWhileClosedShowsWhenOpened) {
    EXPECT_FALSE(panel_->expanded());
    ImageInfo info;
    info.prompt = QStringLiteral("a heron");
    info.seed = QStringLiteral("42");
    panel_->show_info(info);
    panel_->set_description(QStringLiteral("A heron  in reeds"), QStringLiteral("Figure 1.\n"));
    panel_->set_describe_available(false, QStringLiteral("Describe needs Gemini."));
    panel_->set_can_save(true);
    EXPECT_FALSE(body_built());
    EXPECT_EQ(panel_->value_text(QStringLiteral("Prompt")), "a heron");
    EXPECT_EQ(panel_->value_text(QStringLiteral("Model")), QStringLiteral("\u2014"));
    EXPECT_EQ(panel_->alt_text(), "A heron in reeds");
    EXPECT_EQ(panel_->caption(), "Figure 1.");
    const bool edited_closed = panel_->edited();

    panel_->toggle_button()->click();
    ASSERT_TRUE(panel_->expanded());
    EXPECT_TRUE(panel_->alt_text_edit()->isVisible());
    EXPECT_EQ(panel_->alt_text_edit()->text(), "A heron  in reeds");
    EXPECT_EQ(panel_->caption_edit()->toPlainText(), "Figure 1.\n");
    EXPECT_TRUE(panel_->alt_text_edit()->isEnabled());
    EXPECT_EQ(panel_->edited(), edited_closed);
    EXPECT_FALSE(panel_->describe_button()->isEnabled());
    EXPECT_EQ(panel_->describe_button()->toolTip(), "Describe needs Gemini.");
    EXPECT_EQ(panel_->value_text(QStringLiteral("Seed")), "42");

    panel_->set_description(QStringLiteral("A heron"), QString());
    EXPECT_FALSE(panel_->save_button()->isEnabled());
    QTest::keyClicks(panel_->alt_text_edit(), QStringLiteral(" at dawn"));
    EXPECT_TRUE(panel_->edited());
    EXPECT_TRUE(panel_->save_button()->isEnabled());
    panel_->toggle_button()->click();
    EXPECT_FALSE(panel_->expanded());
    EXPECT_EQ(panel_->alt_text(), "A heron at dawn") << "closing keeps the edit";
}

// Opened for the first time, the body's fields take their places in the Tab order
// right after the panel's toggle, as if they had been there from the start.
// A prompt or caption of one unbroken megabyte (a file from elsewhere) shows at once:
// each shows its start, and the caption box may break a word anywhere.
TEST_F(ImageInfoPanelTest, AMegabyteWordIsShownWithoutHoldingTheWindow) {
    const QString word(1 << 20, QLatin1Char('w'));
    panel_->set_expanded(true);
    ImageInfo info;
    info.prompt = word;
    panel_->show_info(info);
    panel_->set_description(QStringLiteral("Alt"), word);
    window_.repaint();
    QApplication::processEvents();
    const auto* prompt = panel_->findChild<QLabel*>(QStringLiteral("Prompt"));
    ASSERT_TRUE(prompt);
    EXPECT_LT(prompt->text().size(), 5000);
    EXPECT_TRUE(prompt->text().endsWith(QStringLiteral("...")));
    EXPECT_EQ(panel_->value_text(QStringLiteral("Prompt")), word) << "the whole value is kept";
    EXPECT_EQ(panel_->caption_edit()->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    EXPECT_LT(panel_->caption().size(), 5000);
    EXPECT_TRUE(panel_->caption().endsWith(QStringLiteral("...")));
    EXPECT_FALSE(panel_->edited()) << "showing less is no edit";
}

TEST_F(ImageInfoPanelTest, TabVisitsTheOpenedBodyInItsPlace) {
    panel_->set_can_save(true);
    panel_->set_describe_available(true, QString());
    panel_->set_description(QStringLiteral("old"), QStringLiteral("old"));
    panel_->set_expanded(true);
    QTest::keyClicks(panel_->alt_text_edit(), QStringLiteral("er"));  // Save can be pressed
    const std::vector<std::pair<const QWidget*, std::string>> names{
        {panel_->alt_text_edit(), "Alt text"}, {panel_->caption_edit(), "Caption"},
        {panel_->describe_button(), "Describe"}, {panel_->save_button(), "Save"},
        {panel_->copy_button(), "Copy"},       {after_, "After"},
    };
    panel_->toggle_button()->setFocus(Qt::TabFocusReason);
    std::vector<std::string> visited;
    for (std::size_t i = 0; i < names.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        std::string name = "?";
        for (const auto& [widget, known] : names) {
            if (widget == QApplication::focusWidget()) name = known;
        }
        visited.push_back(name);
    }
    EXPECT_EQ(visited, (std::vector<std::string>{"Alt text", "Caption", "Describe", "Save", "Copy", "After"}));
}

}  // namespace
}  // namespace zorblax
