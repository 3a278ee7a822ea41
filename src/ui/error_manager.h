#pragma once

#include <QPointer>
#include <QString>

#include <string>
#include <vector>

class QWidget;

namespace zorblax {

/** Errors that arise before the window can show them, kept in arrival order and
 *  shown later through DialogManager. Used on the UI thread only.
 *
 *  With a main window the dialogs are posted to the event queue and open one after
 *  another once the current event has finished; as only one dialog of a type may be
 *  open, a second queued error of the same type posted while the first is still open
 *  is refused. Without a main window each dialog is shown at once, in turn. */
class ErrorManager {
public:
    struct PendingError {
        std::string title;
        std::string message;
        std::string error_type;
    };

    /** main_window: the window that owns the dialogs, or nullptr. */
    explicit ErrorManager(QWidget* main_window = nullptr);

    void add_error(const std::string& title, const std::string& message,
                   const std::string& error_type = "error");
    void show_pending_errors();
    const std::vector<PendingError>& pending_errors() const { return pending_errors_; }

private:
    QPointer<QWidget> main_window_;
    std::vector<PendingError> pending_errors_;
};

}  // namespace zorblax
