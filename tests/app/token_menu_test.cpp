// The token tools chosen with the mouse from the indicator's menu, the way a user
// does, while a box with its own event loop is open as the real message boxes have.


#include "token_tools_fixture.h"

#include <QAccessible>
#include <QEventLoop>
#include <QPointer>
#include <QTextEdit>
#include <QTimer>

using namespace zorblax;
using test::FakeHfHub;
using test::HfReply;

namespace {

/** Reads every node of the window's accessible tree, as a screen reader does. */
int walk_accessible_tree(QAccessibleInterface* node, int depth = 0) {
    if (!node || !node->isValid() || depth > 64) return 0;
    int count = 1;
    (void)node->text(QAccessible::Name);
    (void)node->role();
    (void)node->state();
    (void)node->rect();
    for (int i = 0; i < node->childCount(); ++i) count += walk_accessible_tree(node->child(i), depth + 1);
    return count;
}

struct MenuToolCase {
    const char* name;
    const char* entry;
    bool busy;
    const char* kind;  ///< of the first box the tool opens
};

const MenuToolCase kMenuTools[] = {
    {"RefreshIdle", "Refresh Token Status", false, "info"},
    {"DebugIdle", "Debug Token Validation", false, "info"},
    {"TestIdle", "Test Token with Simple Generation", false, "question"},
    {"RefreshBusy", "Refresh Token Status", true, "warning"},
    {"DebugBusy", "Debug Token Validation", true, "warning"},
    {"TestBusy", "Test Token with Simple Generation", true, "warning"},
};

class TokenMenu : public test::TokenToolsFixture, public ::testing::WithParamInterface<MenuToolCase> {};

}  // namespace

TEST_P(TokenMenu, ToolRunsOnlyAfterTheMenuHasFinishedWithTheClick) {
    const auto& c = GetParam();
    start(FakeHfHub::kToken);
    app->window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app->window));
    if (c.busy) {
        HfReply hang;
        hang.hang = true;
        inference.set_reply(hang);
        gui->layout().generation_panel()->service_combo()->setCurrentText(service_labels::kStableDiffusion);
        gui->layout().prompt_panel()->prompt_text()->setPlainText("a lighthouse");
        gui->generation().generate_image_threaded();
        ASSERT_TRUE(gui->busy().operation_running());
    }
    app->desktop.answer_yes = false;

    // Each box runs a loop of its own while it is open, as QDialog::exec does; that
    // loop also carries out deferred deletes.
    bool inside_click = false;
    bool box_opened_inside_click = false;
    QPointer<QMenu> menu_seen;
    app->desktop.on_message = [&](const test::Message&) {
        box_opened_inside_click = box_opened_inside_click || inside_click;
        QEventLoop box_loop;
        QTimer::singleShot(0, &box_loop, &QEventLoop::quit);
        box_loop.exec();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };

    QMenu* menu = open_menu();
    ASSERT_NE(menu, nullptr);
    menu_seen = menu;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    QAction* chosen = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->text() == c.entry) chosen = action;
    }
    ASSERT_NE(chosen, nullptr);
    const QPoint at = menu->actionGeometry(chosen).center();
    QTest::mouseMove(menu, at);
    inside_click = true;
    QTest::mouseClick(menu, Qt::LeftButton, {}, at);
    inside_click = false;

    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages().empty(); }, 10000));
    EXPECT_FALSE(box_opened_inside_click) << "the box opened while the menu still handled the click";
    EXPECT_EQ(messages()[0].kind, c.kind);
    EXPECT_TRUE(QTest::qWaitFor([&] { return menu_seen.isNull(); }, 5000)) << "the closed menu is deleted";

    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&app->window);
    ASSERT_NE(root, nullptr);
    EXPECT_GT(walk_accessible_tree(root), 10);
    EXPECT_EQ(gui->busy().operation_running(), c.busy);
}

INSTANTIATE_TEST_SUITE_P(Cases, TokenMenu, ::testing::ValuesIn(kMenuTools),
                         [](const auto& info) { return std::string(info.param.name); });
