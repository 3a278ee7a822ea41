#pragma once

#include <QString>

class QWidget;

namespace zorblax {

class Desktop;

/** How a dialog of DialogManager ended. */
enum class DialogOutcome {
    None,       ///< cancelled, closed through the title bar, or refused (one of its type was open)
    Yes,        ///< OK or Yes
    No,
    Terminate,  ///< "Terminate Application"
};

/** The app's own modal message dialogs for long texts: addresses become links,
 *  long texts scroll, and at most one dialog of each type is open at a time.
 *  Class-level only; links open through the Desktop seam. */
class DialogManager {
public:
    DialogManager() = delete;

    static DialogOutcome show_dialog(const QString& title, const QString& message,
                                     const QString& dialog_type = QStringLiteral("info"), int max_width = 800,
                                     int max_height = 600, QWidget* parent = nullptr);
    static void _cleanup_dialog(const QString& dialog_type);

    /** The desktop that opens links; the app sets it once at start. */
    static void set_desktop(Desktop* desktop);
};

}  // namespace zorblax
