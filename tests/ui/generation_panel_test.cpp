#include "ui/generation_panel.h"

#include "services/dalle_source.h"
#include "services/pollinations_source.h"
#include "services/stable_diffusion_source.h"

#include <QAbstractButton>
#include <QLabel>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorblax {
namespace {

/** The panel alone in a shown, active window. */
class GenerationPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        panel_ = new GenerationPanel(&window_);
        window_.resize(700, 400);
        window_.show();
        window_.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
    }

    /** The section's fields are built (they are not until it is first opened). */
    bool more_built() const { return panel_->findChild<QWidget*>(QStringLiteral("more_options")) != nullptr; }

    QAbstractButton* button(const QString& text) const {
        for (auto* b : panel_->findChildren<QAbstractButton*>()) {
            if (b->text() == text) return b;
        }
        return nullptr;
    }

    /** The widgets Tab visits from More Options on, by name, until it leaves the panel. */
    std::vector<std::string> tab_order() {
        const std::vector<std::pair<const QWidget*, std::string>> names{
            {panel_->more_button(), "More Options"},
            {panel_->seed_edit(), "Seed"},
            {button(QStringLiteral("Random")), "Random"},
            {panel_->seed_from_image_button(), "From Image"},
            {panel_->width_spin(), "Width"},
            {panel_->height_spin(), "Height"},
            {panel_->negative_edit(), "Negative"},
            {panel_->quality_combo(), "Quality"},
            {panel_->transparent_check(), "Transparent"},
            {button(QStringLiteral("Generate Image")), "Generate Image"},
            {button(QStringLiteral("Add to Queue")), "Add to Queue"},
            {button(QStringLiteral("Zorblax Me!")), "Zorblax Me!"},
        };
        const auto name_of = [&](const QWidget* focused) -> std::string {
            for (const QWidget* w = focused; w; w = w->parentWidget()) {
                for (const auto& [widget, name] : names) {
                    if (widget == w) return name;
                }
            }
            return {};
        };
        panel_->more_button()->setFocus(Qt::TabFocusReason);
        std::vector<std::string> visited;
        for (int i = 0; i < 20; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            const std::string name = name_of(QApplication::focusWidget());
            if (name.empty() || name == "More Options") break;
            visited.push_back(name);
        }
        return visited;
    }

    QWidget window_;
    GenerationPanel* panel_ = nullptr;
};

// Opened for the first time, the section's fields take their places in the Tab order
// right after More Options, as if they had been there from the start.
TEST_F(GenerationPanelTest, TabVisitsTheOpenedSectionInItsPlace) {
    panel_->size_combo()->setCurrentIndex(panel_->size_combo()->findText(QStringLiteral("Custom")));
    panel_->more_button()->click();
    EXPECT_EQ(tab_order(), (std::vector<std::string>{"Seed", "Random", "From Image", "Width", "Height", "Negative",
                                                     "Generate Image", "Add to Queue", "Zorblax Me!"}));

    // A model with qualities and a transparent background, and no seed.
    panel_->set_service_model(DalleSource::kId, "gpt-image-1");
    ASSERT_TRUE(panel_->select_service(DalleSource::kId));
    EXPECT_EQ(tab_order(), (std::vector<std::string>{"Width", "Height", "Quality", "Transparent", "Generate Image",
                                                     "Add to Queue", "Zorblax Me!"}));
}

// Choices set while the section was never opened are the panel's choices and reach
// what it asks for; opened afterwards, its fields show them and take edits.
TEST_F(GenerationPanelTest, ChoicesHoldBeforeTheSectionIsFirstOpened) {
    ASSERT_TRUE(panel_->select_service(PollinationsSource::kId));
    ImageOptions wanted;
    wanted.shape = ImageShape::Custom;
    wanted.custom_width = 640;
    wanted.custom_height = 480;
    wanted.seed = 4000000000u;
    wanted.negative_prompt = "fog";
    wanted.count = 3;
    panel_->set_choices(wanted);
    EXPECT_FALSE(more_built());
    EXPECT_EQ(panel_->choices(), wanted);
    const ImageOptions asked = panel_->image_options();
    EXPECT_EQ(asked.seed, wanted.seed);
    EXPECT_EQ(asked.negative_prompt, "fog");
    EXPECT_EQ(asked.custom_width, 640);
    EXPECT_EQ(panel_->size_label()->text(), "640 x 480");
    EXPECT_TRUE(panel_->options_problem().isEmpty()) << panel_->options_problem().toStdString();

    panel_->more_button()->click();
    ASSERT_TRUE(more_built());
    EXPECT_TRUE(panel_->seed_edit()->isVisible());
    EXPECT_EQ(panel_->seed_edit()->text(), "4000000000");
    EXPECT_EQ(panel_->width_spin()->value(), 640);
    EXPECT_EQ(panel_->height_spin()->value(), 480);
    EXPECT_TRUE(panel_->width_spin()->isVisible());
    EXPECT_EQ(panel_->negative_edit()->text(), "fog");
    EXPECT_FALSE(panel_->quality_combo()->isEnabled());

    panel_->seed_edit()->setText("12");
    panel_->height_spin()->setValue(512);
    EXPECT_EQ(panel_->choices().seed, 12u);
    EXPECT_EQ(panel_->size_label()->text(), "640 x 512");
    panel_->more_button()->click();
    EXPECT_FALSE(panel_->seed_edit()->isVisible());
    EXPECT_EQ(panel_->choices().custom_height, 512) << "closing keeps the choices";
}

// What an image names is taken the same whether or not the section was ever opened;
// a quality the chosen service does not offer falls back to its default.
TEST_F(GenerationPanelTest, RestoredOptionsShowWhenTheSectionOpens) {
    ASSERT_TRUE(panel_->select_service(DalleSource::kId));
    EXPECT_EQ(panel_->restore_options("1792x1024", 9, "rain", "hd"),
              (QStringList{"size", "quality"}));  // DALL-E 3 takes no seed and no negative prompt
    EXPECT_EQ(panel_->choices().quality, "hd");
    EXPECT_EQ(panel_->image_options().quality, "hd");
    EXPECT_FALSE(panel_->choices().seed);
    EXPECT_FALSE(more_built());
    panel_->more_button()->click();
    EXPECT_EQ(panel_->quality_combo()->currentText(), "hd");
    EXPECT_FALSE(panel_->seed_edit()->isEnabled());

    ASSERT_TRUE(panel_->select_service(PollinationsSource::kId));
    EXPECT_EQ(panel_->choices().quality, "") << "Pollinations offers no quality";
    EXPECT_EQ(panel_->restore_options("1000x700", 9, "rain", "hd"),
              (QStringList{"size", "seed", "negative prompt"}));
    EXPECT_EQ(panel_->seed_edit()->text(), "9");
    EXPECT_EQ(panel_->negative_edit()->text(), "rain");
    EXPECT_EQ(panel_->size_combo()->currentText(), "Custom");
    EXPECT_EQ(panel_->width_spin()->value(), 1000);
}

// With a size other than Custom, "More Options" shows no "Custom:" row; with Custom it does.
TEST_F(GenerationPanelTest, CustomRowOnlyForACustomSize) {
    panel_->more_button()->click();
    const auto custom_label_shown = [&] {
        for (const QLabel* label : panel_->findChildren<QLabel*>()) {
            if (label->text() == QStringLiteral("Custom:")) return label->isVisible();
        }
        return false;
    };
    EXPECT_FALSE(custom_label_shown());
    EXPECT_FALSE(panel_->width_spin()->isVisible());
    panel_->size_combo()->setCurrentIndex(panel_->size_combo()->findText(QStringLiteral("Custom")));
    EXPECT_TRUE(custom_label_shown());
    EXPECT_TRUE(panel_->width_spin()->isVisible());
    panel_->size_combo()->setCurrentIndex(0);
    EXPECT_FALSE(custom_label_shown());
}

struct SummaryCase {
    const char* name;
    ServiceId service;
    ImageOptions choices;
    const char* expected;  ///< empty: no line
};

ImageOptions with(void (*change)(ImageOptions&)) {
    ImageOptions options;
    change(options);
    return options;
}

const SummaryCase kSummaries[] = {
    {"Defaults", PollinationsSource::kId, {}, ""},
    {"Count", PollinationsSource::kId, with([](ImageOptions& o) { o.count = 3; }), "A click makes 3 images."},
    {"Shape", PollinationsSource::kId, with([](ImageOptions& o) { o.shape = ImageShape::Landscape16x9; }),
     "A click makes 1 image of 1344 x 768."},
    {"CustomSize", PollinationsSource::kId, with([](ImageOptions& o) {
         o.shape = ImageShape::Custom;
         o.custom_width = 640;
         o.custom_height = 480;
     }),
     "A click makes 1 image of 640 x 480."},
    {"Seed", PollinationsSource::kId, with([](ImageOptions& o) { o.seed = 42u; }),
     "A click makes 1 image with seed 42."},
    {"SeedsCountUpAndWrap", PollinationsSource::kId, with([](ImageOptions& o) {
         o.seed = 4294967295u;
         o.count = 2;
     }),
     "A click makes 2 images with seeds 4294967295 to 0."},
    {"SeedTheServiceDoesNotTake", DalleSource::kId, with([](ImageOptions& o) { o.seed = 42u; }), ""},
    {"Everything", PollinationsSource::kId, with([](ImageOptions& o) {
         o.count = 4;
         o.shape = ImageShape::Portrait9x16;
         o.seed = 7u;
     }),
     "A click makes 4 images of 768 x 1344 with seeds 7 to 10."},
};

class ClickSummary : public GenerationPanelTest, public ::testing::WithParamInterface<SummaryCase> {};

// Under the buttons, a line says what a click makes whenever the count, size or seed
// that is sent is not the default, as after choices kept from an earlier run.
TEST_P(ClickSummary, SaysWhatAClickMakes) {
    ASSERT_TRUE(panel_->select_service(GetParam().service));
    panel_->set_choices(GetParam().choices);
    const std::string expected = GetParam().expected;
    EXPECT_EQ(panel_->summary_label()->text().toStdString(), expected);
    EXPECT_EQ(panel_->summary_label()->isVisible(), !expected.empty());
}

INSTANTIATE_TEST_SUITE_P(Choices, ClickSummary, ::testing::ValuesIn(kSummaries),
                         [](const auto& info) { return std::string(info.param.name); });

// The line follows the choices as they are made in the fields.
TEST_F(GenerationPanelTest, ClickSummaryFollowsTheFields) {
    ASSERT_TRUE(panel_->select_service(PollinationsSource::kId));
    EXPECT_FALSE(panel_->summary_label()->isVisible());
    panel_->more_button()->click();
    QTest::keyClicks(panel_->seed_edit(), QStringLiteral("12"));
    EXPECT_EQ(panel_->summary_label()->text(), QStringLiteral("A click makes 1 image with seed 12."));
    panel_->count_spin()->setValue(2);
    EXPECT_EQ(panel_->summary_label()->text(), QStringLiteral("A click makes 2 images with seeds 12 to 13."));
    panel_->seed_edit()->clear();
    panel_->count_spin()->setValue(1);
    EXPECT_FALSE(panel_->summary_label()->isVisible());
}

}  // namespace
}  // namespace zorblax
