#include "ui/error_manager.h"

#include "platform/console_log.h"
#include "ui/dialog_manager.h"

namespace zorblax {

ErrorManager::ErrorManager(QWidget* main_window) : main_window_(main_window) {}

void ErrorManager::add_error(const std::string& title, const std::string& message, const std::string& error_type) {
    pending_errors_.push_back({title, message, error_type});
    log_line("Pending " + error_type + " added: " + title);
}

void ErrorManager::show_pending_errors() {
    auto errors = std::move(pending_errors_);
    pending_errors_.clear();
    for (const auto& e : errors) {
        DialogManager::show_dialog(QString::fromStdString(e.title), QString::fromStdString(e.message),
                                   QString::fromStdString(e.error_type), 800, 600, main_window_);
    }
}

}  // namespace zorblax
