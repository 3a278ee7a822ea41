/*
 * Checks the panel of service indicators: the text and colour each label takes from a validation
 * status, and the context menu with its token tools. Colours are judged from rendered pixels,
 * right clicks are sent as context menu events, and signals are counted with spies. The menu is
 * tested twice, once built directly and once opened through the panel, which has to drop it after
 * it closes. A table of cases at the end covers the wording of the menu's status entry, which
 * needs no panel.
 */
#include "ui/service_indicators.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace zorblax;

namespace {

/** The share of the label's pixels that have exactly this colour. */
double share_of(QLabel* label, const QColor& colour) {
    // The match is exact, so blended pixels at the edges of the text count for no colour. The
    // tests therefore ask for more than half of a label, not for all of it.
    const QImage image = label->grab().toImage();
    int matching = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) matching += QColor(image.pixel(x, y)) == colour ? 1 : 0;
    // The cast comes before the division; in whole numbers 3000 of 4000 pixels would give 0
    // instead of 0.75.
    return double(matching) / (image.width() * image.height());
}

// Separators become "---", so one list comparison covers the texts, their order and where the line
// is drawn.
QStringList entries(const QMenu* menu) {
    QStringList texts;
    for (const QAction* action : menu->actions()) texts << (action->isSeparator() ? QStringLiteral("---") : action->text());
    return texts;
}

// sendEvent delivers the event before it returns, so a spy can be read straight afterwards. The
// global position is worked out from the local one to keep the two consistent.
void right_click(QWidget* widget) {
    const QPoint local(5, 5);
    QContextMenuEvent event(QContextMenuEvent::Mouse, local, widget->mapToGlobal(local));
    QApplication::sendEvent(widget, &event);
}

class ServiceIndicatorsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Gives the labels their natural size before they are grabbed; the pixel shares depend on
        // it.
        panel.resize(panel.sizeHint());
        panel.show();
    }
    ServiceIndicators panel;
};

}  // namespace

TEST_F(ServiceIndicatorsTest, StartWithQuestionMarksInDefaultColours) {
    EXPECT_EQ(panel.gemini_status()->text(), "Gemini: ?");
    EXPECT_EQ(panel.dalle_status()->text(), "DALL-E: ?");
    EXPECT_EQ(panel.hf_status()->text(), "Stable Diffusion: ?");
    EXPECT_EQ(share_of(panel.hf_status(), QColor("#FFB6C1")), 0.0);
    EXPECT_EQ(share_of(panel.gemini_status(), QColor("#90EE90")), 0.0);
}

TEST_F(ServiceIndicatorsTest, ShowTheVerdictsInTheirColours) {
    ValidationStatus status;
    // The fields are the verdict, the model and the error text. The OpenAI entry drives the label
    // that reads "DALL-E".
    status[KeyedService::Gemini] = {true, "gemini-2.5-flash", ""};
    status[KeyedService::OpenAI] = {false, "dall-e-3", "OPENAI_API_KEY not found in .env file"};
    status[KeyedService::HuggingFace] = {false, "stable-diffusion-xl-base-1.0", "HUGGINGFACE_API_TOKEN not found in .env file"};
    panel.update_service_status_display(status);

    // The "gemini-" part is taken out of the model name, so "gemini-2.5-flash" shows as
    // "2.5-flash". The other two labels show no model.
    EXPECT_EQ(panel.gemini_status()->text(), "Gemini: \u2713 (2.5-flash)");
    EXPECT_EQ(panel.dalle_status()->text(), "DALL-E: \u2717");
    EXPECT_EQ(panel.hf_status()->text(), "StableDiff: \u2717");
    EXPECT_GT(share_of(panel.gemini_status(), QColor("#90EE90")), 0.5);
    EXPECT_GT(share_of(panel.dalle_status(), QColor("#FFB6C1")), 0.5);
    EXPECT_GT(share_of(panel.hf_status(), QColor("#FFB6C1")), 0.5);
    EXPECT_GT(share_of(panel.gemini_status(), QColor(Qt::black)), 0.0) << "black text";

    // The second update goes to the same panel, so a label must be able to turn from pink to
    // green, not just leave its start state.
    status[KeyedService::HuggingFace] = {true, "stable-diffusion-xl-base-1.0", ""};
    status[KeyedService::Gemini].model = "gemini-gemini-x";  // every occurrence goes
    panel.update_service_status_display(status);
    EXPECT_EQ(panel.hf_status()->text(), "StableDiff: \u2713");
    EXPECT_EQ(panel.gemini_status()->text(), "Gemini: \u2713 (x)");
    EXPECT_GT(share_of(panel.hf_status(), QColor("#90EE90")), 0.5);
}

TEST_F(ServiceIndicatorsTest, OnlyTheStableDiffusionIndicatorAsksForTheMenu) {
    QSignalSpy spy(&panel, &ServiceIndicators::hf_menu_requested);
    right_click(panel.gemini_status());
    right_click(panel.dalle_status());
    EXPECT_EQ(spy.count(), 0);
    right_click(panel.hf_status());
    ASSERT_EQ(spy.count(), 1);
    // The signal carries a global position, ready to be used as the place where the menu opens.
    EXPECT_EQ(spy.at(0).at(0).toPoint(), panel.hf_status()->mapToGlobal(QPoint(5, 5)));
}

TEST_F(ServiceIndicatorsTest, MenuHoldsTheToolsAndADisabledStatusEntry) {
    // The test owns this menu and deletes it at the end of the body, while the panel still exists.
    std::unique_ptr<QMenu> menu(panel.create_hf_menu(QStringLiteral("Status: Valid \u2713")));
    EXPECT_EQ(entries(menu.get()), (QStringList{"Refresh Token Status", "Debug Token Validation",
                                                "Test Token with Simple Generation", "---", "Status: Valid \u2713"}));
    EXPECT_FALSE(menu->isTearOffEnabled());
    EXPECT_FALSE(menu->actions().back()->isEnabled());

    QSignalSpy refresh(&panel, &ServiceIndicators::refresh_token_requested);
    QSignalSpy debug(&panel, &ServiceIndicators::debug_token_requested);
    QSignalSpy test(&panel, &ServiceIndicators::test_token_requested);
    menu->actions()[0]->trigger();
    menu->actions()[1]->trigger();
    menu->actions()[2]->trigger();
    // Counts cannot be negative, so a sum of 0 means that none of the three signals has fired yet.
    EXPECT_EQ(refresh.count() + debug.count() + test.count(), 0) << "a tool waits until the menu is done";
    // Triggering an action only posts a call to the panel. This delivers those calls without
    // running a whole event loop.
    QCoreApplication::sendPostedEvents(&panel, QEvent::MetaCall);
    EXPECT_EQ(refresh.count(), 1);
    EXPECT_EQ(debug.count(), 1);
    EXPECT_EQ(test.count(), 1);
}

TEST_F(ServiceIndicatorsTest, OpenMenuIsNewEachTimeAndGoneOnceClosed) {
    panel.show_hf_menu(panel.hf_status()->mapToGlobal(QPoint(5, 5)), QStringLiteral("Status: Valid \u2713"));
    // A QPointer turns null when its object is deleted, so it can tell a deleted menu from one
    // that is merely hidden.
    QPointer<QMenu> first = panel.open_hf_menu();
    ASSERT_TRUE(first);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(first));
    first->hide();
    // The deletion may come after hide() has returned, so the events have to run until it happens.
    EXPECT_TRUE(QTest::qWaitFor([&] { return first.isNull(); }));
    EXPECT_EQ(panel.open_hf_menu(), nullptr);

    panel.show_hf_menu(QPoint(10, 10), QStringLiteral("Status: Invalid - Unknown error..."));
    ASSERT_NE(panel.open_hf_menu(), nullptr);
    EXPECT_EQ(panel.open_hf_menu()->actions().back()->text(), "Status: Invalid - Unknown error...");
    panel.open_hf_menu()->hide();
}

namespace {

struct StatusEntryCase {
    const char* name;
    std::optional<ServiceStatus> huggingface;
    const char* expected;
};

// An invalid verdict shows at most thirty characters of the error and then "...", even if nothing
// was cut: "Authentication failed (401)" has 27 and still gets the dots. A valid verdict ignores
// its message. In the last case the first two characters take six bytes in UTF-8, so a cut by
// bytes would keep only 24 of the x's.
const StatusEntryCase kStatusEntries[] = {
    {"Valid", ServiceStatus{true, "", "Rate limited but token appears valid"}, "Status: Valid \u2713"},
    {"LongErrorCutAtThirty", ServiceStatus{false, "", "HUGGINGFACE_API_TOKEN not found in .env file"},
     "Status: Invalid - HUGGINGFACE_API_TOKEN not foun..."},
    {"ShortErrorWhole", ServiceStatus{false, "", "Authentication failed (401)"},
     "Status: Invalid - Authentication failed (401)..."},
    {"NoErrorText", ServiceStatus{false, "", ""}, "Status: Invalid - Unknown error..."},
    {"NoStatus", std::nullopt, "Status: Invalid - Unknown error..."},
    {"CutCountsCharactersNotBytes", ServiceStatus{false, "", "\U0001F511\u00e9" + std::string(40, 'x')},
     "Status: Invalid - \U0001F511\u00e9xxxxxxxxxxxxxxxxxxxxxxxxxxxx..."},
};

class StatusEntry : public ::testing::TestWithParam<StatusEntryCase> {};

}  // namespace

TEST_P(StatusEntry, ReadsTheStoredVerdict) {
    const auto& c = GetParam();
    // A null pointer stands for a service without a stored verdict; it reads the same as an
    // invalid one without an error text.
    const ServiceStatus* status = c.huggingface ? &*c.huggingface : nullptr;
    EXPECT_EQ(ServiceIndicators::hf_menu_status_text(status), QString::fromUtf8(c.expected));
}

// The case names become part of the test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, StatusEntry, ::testing::ValuesIn(kStatusEntries),
                         [](const auto& info) { return std::string(info.param.name); });
