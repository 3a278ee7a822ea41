/*
 * Runs one modal message dialog from request to outcome: it is registered under its type, sized
 * and placed, run in a nested event loop, then deleted. The registry is shared by all calls,
 * because that loop can bring in another request before the first has returned. The outcome is
 * read only after the dialog is gone, and a request to terminate is acted on here, not by the
 * caller.
 */
#include "ui/dialog_manager.h"

#include "base/resources.h"
#include "ui/desktop.h"
#include "ui/message_dialog.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace zorblax {

// Keyed by dialog type. The pointers turn null when their dialog is deleted, so an entry may
// outlive its dialog; readers must check for null.
QHash<QString, QPointer<QDialog>> DialogManager::active_dialogs_;

namespace {

// Caps the size asked for: an 800x600 screen allows 640x480, while 1920x1080 allows 1536x864 and
// leaves the default 800x600 as it is.
constexpr double kScreenShare = 0.8;

// Borrowed, never deleted here, so it must outlive the dialogs that use it.
Desktop* g_desktop = nullptr;

Desktop* link_desktop() {
    if (g_desktop) return g_desktop;
    static QtDesktop real_desktop;
    return &real_desktop;
}

void set_app_icon(QWidget* dialog) {
    const QIcon icon(QString::fromStdString(resource_path("images/icon.ico").string()));
    // An icon without sizes could not be loaded; the dialog then keeps the icon it would have
    // anyway.
    if (!icon.availableSizes().isEmpty()) dialog->setWindowIcon(icon);
}

struct Placement {
    QPoint origin;
    QSize size;
};

/** Where the parent sits on the screen, or a zero placement without one. */
Placement parent_placement(QWidget* parent) {
    if (!parent) return {};
    // Pending layout first, so that a window that was just built reports its real size.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // A child widget's pos() is relative to its own parent, so it has to be mapped to screen
    // coordinates.
    const QPoint origin = parent->isWindow() ? parent->pos() : parent->mapToGlobal(QPoint(0, 0));
    return {origin, parent->size()};
}

// For a parent at (100, 100) of 1000x800 and a dialog of 400x300, x is 100 + 500 - 200 = 400 and y
// is 100 + 400 - 150 = 350. A parent without a positive size means centring on the screen.
QPoint centred_position(const Placement& parent, const QRect& screen, const QSize& size) {
    // Centring on the parent is deliberately not clamped to the screen.
    if (parent.size.width() > 0 && parent.size.height() > 0)
        return {parent.origin.x() + parent.size.width() / 2 - size.width() / 2,
                parent.origin.y() + parent.size.height() / 2 - size.height() / 2};
    return {screen.x() + screen.width() / 2 - size.width() / 2,
            screen.y() + screen.height() / 2 - size.height() / 2};
}

[[noreturn]] void exit_at_once() {
    std::cout.flush();
    std::fflush(nullptr);
    std::exit(1);
}

}  // namespace

DialogOutcome DialogManager::show_dialog(const QString& title, const QString& message, const QString& dialog_type,
                                         int max_width, int max_height, QWidget* parent) {
    if (auto open = active_dialogs_.find(dialog_type); open != active_dialogs_.end()) {
        if (QDialog* dialog = open->data()) {
            dialog->raise();
            dialog->activateWindow();
            return DialogOutcome::None;
        }
        // The dialog is gone but its entry was left behind; it must not block a new one.
        active_dialogs_.erase(open);
    }

    DialogOutcome outcome = DialogOutcome::None;
    // The nested loop may destroy the parent and the dialog with it. The guarded pointer is then
    // null, and the delete below does nothing. The dialog writes to `outcome` on this stack frame,
    // so it must not outlive the call.
    QPointer<MessageDialog> dialog = new MessageDialog(parent, dialog_type, &outcome);
    active_dialogs_.insert(dialog_type, dialog.data());
    QObject::connect(dialog.data(), &MessageDialog::answered, [dialog_type] { forget_dialog(dialog_type); });
    set_app_icon(dialog);
    dialog->setWindowTitle(dialog_kind(dialog_type).title_prefix + title);

    const Placement placement = parent_placement(parent);
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    const QRect screen_rect = screen ? screen->geometry() : QRect();
    if (screen) {
        max_width = std::min(max_width, static_cast<int>(screen_rect.width() * kScreenShare));
        max_height = std::min(max_height, static_cast<int>(screen_rect.height() * kScreenShare));
    }

    const QSize size = dialog->build_body(message, max_width, max_height, link_desktop());
    dialog->setFixedSize(size);
    dialog->move(centred_position(placement, screen_rect, size));

    // exec() shows, raises and activates the dialog with the application's input
    // grab and waits in a nested loop, as callers expect.
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->exec();
    delete dialog.data();

    if (outcome == DialogOutcome::Terminate) {
        if (!parent) exit_at_once();
        // This only asks the event loop to stop, so the call still returns Terminate and the
        // caller runs on.
        QCoreApplication::exit(0);
    }
    return outcome;
}

void DialogManager::forget_dialog(const QString& dialog_type) { active_dialogs_.remove(dialog_type); }

// value() yields a null pointer for an unknown type and, unlike operator[], adds no entry.
QDialog* DialogManager::active_dialog(const QString& dialog_type) { return active_dialogs_.value(dialog_type).data(); }

void DialogManager::set_desktop(Desktop* desktop) { g_desktop = desktop; }

}  // namespace zorblax
