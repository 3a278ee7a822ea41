#pragma once

#include "ui/dialog_outcome.h"

#include <QHash>
#include <QPointer>
#include <QString>

class QDialog;
class QWidget;

namespace zorblax {

class Desktop;

/** The app's own modal message dialogs for long texts: addresses become links,
 *  long texts scroll, and at most one dialog of each type is open at a time.
 *  Class-level only; links open through the Desktop seam.
 *
 *  show_dialog waits in a nested event loop, so timers and posted calls (including
 *  further dialog requests) keep running while a dialog is open; only input to the
 *  app's other windows is held back. */
class DialogManager {
public:
    DialogManager() = delete;

    /** Shows the dialog and returns once it has closed. A request for a type whose
     *  dialog is still open only raises that dialog and returns None. A "terminate"
     *  outcome ends the app: with a parent it stops the event loop, without one the
     *  process exits at once with status 1. */
    static DialogOutcome show_dialog(const QString& title, const QString& message,
                                     const QString& dialog_type = QStringLiteral("info"), int max_width = 800,
                                     int max_height = 600, QWidget* parent = nullptr);
    /** Forgets the registered dialog of the type, if any. */
    static void forget_dialog(const QString& dialog_type);

    /** The open dialog of the type, or nullptr. */
    static QDialog* active_dialog(const QString& dialog_type);

    /** The desktop that opens links; the app sets it once at start. Until then
     *  links open through the real desktop. */
    static void set_desktop(Desktop* desktop);

private:
    static QHash<QString, QPointer<QDialog>> active_dialogs_;
};

}  // namespace zorblax
