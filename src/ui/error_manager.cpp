/*
 * Collects errors as they arise and hands them to DialogManager in one batch. Adding an error only
 * stores and logs it; show_pending_errors empties the list, so a second call with nothing new does
 * nothing.
 */
#include "ui/error_manager.h"

#include "base/console_log.h"
#include "ui/dialog_manager.h"

#include <QMetaObject>
#include <QWidget>

namespace zorblax {
namespace {
constexpr int kMaxWidth = 800;
constexpr int kMaxHeight = 600;
}  // namespace

ErrorManager::ErrorManager(QWidget* main_window) : main_window_(main_window) {}

void ErrorManager::add_error(const std::string& title, const std::string& message, const std::string& error_type) {
    pending_errors_.push_back({title, message, error_type});
    log_line("Pending " + error_type + " added: " + title);
}

void ErrorManager::show_pending_errors() {
    if (pending_errors_.empty()) return;
    log_line("Showing " + std::to_string(pending_errors_.size()) + " pending errors");
    // Taken out first: an error added while a dialog waits belongs to the next round.
    const auto errors = std::move(pending_errors_);
    pending_errors_.clear();
    for (const auto& e : errors) {
        const QString title = QString::fromStdString(e.title);
        const QString message = QString::fromStdString(e.message);
        const QString type = QString::fromStdString(e.error_type);
        // The QPointer turns null once the window is destroyed, so the errors then take the branch
        // without a parent.
        if (QWidget* window = main_window_.data()) {
            // The window is also the context object: if it is destroyed first, Qt drops the queued
            // call and the captured raw pointer is not used.
            QMetaObject::invokeMethod(
                window,
                [title, message, type, window] {
                    DialogManager::show_dialog(title, message, type, kMaxWidth, kMaxHeight, window);
                },
                Qt::QueuedConnection);
        } else {
            DialogManager::show_dialog(title, message, type, kMaxWidth, kMaxHeight, nullptr);
        }
    }
}

}  // namespace zorblax
