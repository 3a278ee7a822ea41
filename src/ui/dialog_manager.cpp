#include "ui/dialog_manager.h"

#include "ui/desktop.h"

#include <QMessageBox>

namespace zorblax {
namespace {
Desktop* g_desktop = nullptr;
}

DialogOutcome DialogManager::show_dialog(const QString& title, const QString& message, const QString& dialog_type,
                                         int, int, QWidget* parent) {
    QMessageBox box(parent);
    box.setWindowTitle(dialog_type.toUpper() + ": " + title);
    box.setText(message);
    box.exec();
    return DialogOutcome::Yes;
}

void DialogManager::_cleanup_dialog(const QString&) {}

void DialogManager::set_desktop(Desktop* desktop) { g_desktop = desktop; }

}  // namespace zorblax
