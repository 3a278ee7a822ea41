/*
 * Keeps the window's controls in step with the task runner. set_loading_state() is the centre:
 * begin_operation() and cancel_operation() both go through it, and it recomputes buttons, progress
 * and status together. Start-up checks are a second reason for the generation panel to be busy, so
 * whichever of the two ends first leaves the panel locked for the other.
 */
#include "app/busy_state.h"

#include "base/task_runner.h"
#include "app/session.h"
#include "app/window_layout.h"
#include "base/console_log.h"
#include "ui/domain_selector.h"
#include "ui/generation_panel.h"
#include "ui/prompt_panel.h"
#include "ui/style_selector.h"

#include <QPushButton>

namespace zorblax {

BusyState::BusyState(TaskRunner& runner, Session& session, const WindowLayout& layout, QObject* parent)
    : QObject(parent), runner_(runner), session_(session), layout_(layout) {
    connect(&runner_, &TaskRunner::tick, this, &BusyState::show_elapsed);
}

bool BusyState::operation_running() const { return runner_.busy(); }

void BusyState::set_domain_frame_state(bool enabled) {
    layout_.domain_selector()->set_frame_state(enabled);
    layout_.style_selector()->set_frame_state(enabled);
}

void BusyState::set_loading_state(bool loading, const QString& message) {
    if (loading) {
        runner_.begin();
    } else {
        runner_.end();
    }
    // Drops the previous operation's text, which show_elapsed() would otherwise go on counting
    // with.
    progress_text_ = QStringLiteral("Working...");
    layout_.cancel_button()->setEnabled(loading);
    const bool gemini_usable = !loading && session_.available(KeyedService::Gemini);
    layout_.generation_panel()->set_busy(loading || startup_checks_);
    layout_.generation_panel()->set_zorblax_available(session_.available(KeyedService::Gemini));
    layout_.prompt_panel()->set_gemini_buttons_enabled(gemini_usable);
    set_domain_frame_state(gemini_usable);
    if (loading) {
        layout_.show_progress(QStringLiteral("Working..."), true);
    } else {
        // With start-up checks still running, their progress text comes back instead of the bar
        // going away.
        layout_.show_progress(startup_checks_ ? startup_progress_ : QString(), startup_checks_);
    }
    layout_.set_status(message.isEmpty() ? QStringLiteral("Ready") : message);
    emit loading_changed(loading);
}

void BusyState::begin_operation(const QString& name, const QString& progress, const QString& status) {
    // Goes first because it resets the progress text to "Working..."; the operation's own text is
    // set over it below.
    set_loading_state(true, status);
    status_text_ = status;
    runner_.begin(name);
    progress_text_ = progress;
    layout_.show_progress(progress, true);
}

void BusyState::begin_startup_checks(const QString& progress) {
    startup_checks_ = true;
    startup_progress_ = progress;
    layout_.generation_panel()->set_busy(true);
    // A running operation's progress text has priority; set_loading_state(false) shows the stored
    // start-up text later.
    if (!runner_.busy()) layout_.show_progress(progress, true);
}

void BusyState::end_startup_checks() {
    startup_checks_ = false;
    if (runner_.busy()) return;  // the operation keeps its busy look; its end unlocks
    layout_.show_progress(QString(), false);
    layout_.generation_panel()->set_busy(false);
}

void BusyState::show_elapsed(std::chrono::seconds elapsed) {
    // "Describing image..." after 12 seconds reads "Describing image... 12 s".
    layout_.show_progress(QStringLiteral("%1 %2 s").arg(progress_text_).arg(elapsed.count()), true);
}

void BusyState::show_service_wait(const QString& text) {
    if (!runner_.busy()) return;
    layout_.set_status(text.isEmpty() ? status_text_ : text);
}

void BusyState::cancel_operation() {
    if (!runner_.busy()) return;
    // Name and time are read while the operation is still the running one, before the cancel ends
    // it.
    const QString name = runner_.name();
    const QString taken = seconds_text(runner_.elapsed());
    runner_.cancel();  // its later results are dropped; requests stop at the flag
    log_line(name.toStdString() + " cancelled after " + taken.toStdString() + " s");
    set_loading_state(false, name + QStringLiteral(" cancelled"));
}

}  // namespace zorblax
