/*
 * Decides whether a Gemini operation may start, telling the user why when it may not, and words
 * the failure of a task for display.
 */
#include "app/feature_context.h"

#include "app/busy_state.h"
#include "app/session.h"
#include "app/window_layout.h"
#include "services/engine_error.h"
#include "base/task_runner.h"
#include "ui/desktop.h"
#include "ui/help_texts.h"

#include <QMainWindow>

namespace zorblax {
namespace {

QString gemini_not_available_text(const QString& what) {
    return what + QStringLiteral(" requires Gemini API. Please configure GEMINI_API_KEY in your .env file and restart "
                                 "the application.\n\nYou can still enter prompts manually and use Pollinations for "
                                 "image generation.\n\n") +
           settings_instead_line();
}

}  // namespace

bool gemini_operation_may_start(const FeatureContext& context, const QString& what) {
    // Refused without a message and before the other checks, so asking again during a running
    // operation opens no warning.
    if (context.busy.operation_running()) return false;
    // Checked before the engine, so that when both are missing the user gets the longer text on
    // how to go on.
    if (!context.session.available(KeyedService::Gemini)) {
        context.desktop.warning(context.layout.root(), QStringLiteral("Gemini Not Available"),
                                gemini_not_available_text(what));
        return false;
    }
    if (!context.session.engine()) {
        context.desktop.warning(context.layout.root(), QStringLiteral("Warning"),
                                QStringLiteral("Generator not available."));
        return false;
    }
    return true;
}

QString failure_text(const TaskError& error, const QString& prefix) {
    const QString message = QString::fromStdString(error.message());
    // With the prefix "Failed: " and the message "timeout", an EngineError gives "timeout" and
    // another error "Failed: timeout".
    return error.as<EngineError>() ? message : prefix + message;
}

}  // namespace zorblax
