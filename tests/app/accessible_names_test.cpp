/*
 * Checks the names that controls of the built window give to assistive technology, read through
 * Qt's accessibility interface. The fixture opens the window and its optional parts before each
 * test. One test then compares chosen controls with exact names from a table, while the other
 * walks the window's widgets and collects those that Tab can reach but that have no name.
 */
#include "app/gallery_controller.h"
#include "app/image_generator_gui.h"
#include "app/queue_controller.h"
#include "app/window_layout.h"
#include "ui/gallery_panel.h"
#include "ui/generation_panel.h"
#include "ui/image_canvas.h"
#include "ui/image_info_panel.h"
#include "ui/image_viewer.h"

#include "support/ui/app_harness.h"

#include <QAccessible>
#include <QLineEdit>
#include <QMainWindow>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace zorblax;

namespace {

QString accessible_name(QWidget* widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    // A widget without an interface and a name of blanks alone both give an empty string, so
    // callers need just one test for "no name".
    return face ? face->text(QAccessible::Name).trimmed() : QString();
}

/** The whole window with "More Options" open and the Gallery tab built. */
class AccessibleNames : public test::WindowTest {
protected:
    void SetUp() override {
        start_window();
        // A failed ASSERT inside a helper ends only that helper, so this stops the lines below
        // from using a window that did not start.
        if (HasFatalFailure()) return;
        gui->layout().generation_panel()->more_button()->setChecked(true);
        gallery = gui->gallery().panel();
        gui->queue().panel();
        gui->layout().image_info_panel()->toggle_button()->setChecked(true);
    }

    GalleryPanel* gallery = nullptr;
};

struct NamedControl {
    const char* name;
    // Looked up when the test runs, because the table is built before any window exists.
    std::function<QWidget*(ImageGeneratorGUI&, GalleryPanel&)> control;
    const char* expected;
};

// The first tool button found at any depth below the edit, or nullptr when there is none, which
// the test reports as a failure.
QToolButton* clear_button_of(QLineEdit* edit) {
    const QList<QToolButton*> buttons = edit->findChildren<QToolButton*>();
    return buttons.isEmpty() ? nullptr : buttons.front();
}

const NamedControl kControls[] = {
    {"SeedField", [](ImageGeneratorGUI& g, GalleryPanel&) { return g.layout().generation_panel()->seed_edit(); },
     "Seed"},
    {"CustomWidth", [](ImageGeneratorGUI& g, GalleryPanel&) { return g.layout().generation_panel()->width_spin(); },
     "Custom width"},
    {"CustomHeight",
     [](ImageGeneratorGUI& g, GalleryPanel&) { return g.layout().generation_panel()->height_spin(); },
     "Custom height"},
    {"GallerySearch", [](ImageGeneratorGUI&, GalleryPanel& p) { return p.search_box(); }, "Search the gallery"},
    {"GallerySearchClear", [](ImageGeneratorGUI&, GalleryPanel& p) { return clear_button_of(p.search_box()); },
     "Clear the search"},
    {"ImageCanvas", [](ImageGeneratorGUI& g, GalleryPanel&) { return g.layout().image_viewer()->image_canvas(); },
     "Image"},
};

class NamedControls : public AccessibleNames, public ::testing::WithParamInterface<NamedControl> {};

// Each of these controls tells a screen reader what it is.
TEST_P(NamedControls, SaysWhatItIs) {
    ASSERT_NE(gallery, nullptr);
    QWidget* control = GetParam().control(*gui, *gallery);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(accessible_name(control).toStdString(), GetParam().expected);
}

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Controls, NamedControls, ::testing::ValuesIn(kControls),
                         [](const auto& info) { return std::string(info.param.name); });

// Every control the keyboard reaches, in the window and in the Gallery tab, has a name.
TEST_F(AccessibleNames, EveryFocusableControlHasAName) {
    QStringList nameless;
    for (QWidget* widget : app->window.findChildren<QWidget*>()) {
        // Qt::StrongFocus contains the TabFocus bit and is checked; Qt::ClickFocus (2 & 1 = 0) is
        // skipped. A widget with a focus proxy hands the focus on.
        if (!(widget->focusPolicy() & Qt::TabFocus) || widget->focusProxy()) continue;
        // Direct children of a tab widget, such as its tab bar, are exempt.
        if (qobject_cast<QTabWidget*>(widget->parentWidget()) == nullptr && accessible_name(widget).isEmpty()) {
            nameless << QStringLiteral("%1 (%2)").arg(QString::fromLatin1(widget->metaObject()->className()),
                                                      widget->objectName());
        }
    }
    EXPECT_TRUE(nameless.isEmpty()) << nameless.join(QStringLiteral(", ")).toStdString();
}

}  // namespace
