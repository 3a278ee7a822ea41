#pragma once

#include <QObject>
#include <QString>

#include <chrono>

namespace zorblax {

class TaskRunner;
class Session;
class WindowLayout;

/** The window's busy state around the runner's operations: while one runs, Cancel is
 *  enabled, the panels are told they are busy, and the progress text counts the
 *  seconds; when it ends the Gemini controls follow what the session allows again.
 *  Every feature begins and ends its operations here. */
class BusyState : public QObject {
    Q_OBJECT
public:
    BusyState(TaskRunner& runner, Session& session, const WindowLayout& layout, QObject* parent);

    /** Whether an operation of any kind runs (a generation, a prompt request, a token
     *  tool, an export...). */
    bool operation_running() const;
    void set_loading_state(bool loading, const QString& message = QString());
    /** The busy state for a named operation: its name is what a cancel reports, its
     *  progress text gets the running seconds ("Generating image... 12 s"). */
    void begin_operation(const QString& name, const QString& progress, const QString& status);
    /** While the operation waits for its service, the status says so ("Waiting for
     *  Pollinations: 12 s (queue full)"); an empty text puts the operation's own status
     *  back. Nothing when idle. */
    void show_service_wait(const QString& text);
    /** Cancel and Esc: stops the running operation; nothing when idle. */
    void cancel_operation();
    /** The first start-up checks run: Generate Image stays locked and their progress
     *  text on show until they end, also when an operation ends meanwhile. */
    void begin_startup_checks(const QString& progress);
    /** They have ended: unless an operation runs, Generate Image unlocks and the
     *  progress text goes. */
    void end_startup_checks();
    /** The domain and style frames (and the style search) on or off. */
    void set_domain_frame_state(bool enabled);

signals:
    /** After every change of the busy state (the Gemini controls follow it). */
    void loading_changed(bool loading);

private:
    void show_elapsed(std::chrono::seconds elapsed);

    TaskRunner& runner_;
    Session& session_;
    const WindowLayout& layout_;
    QString progress_text_;
    QString status_text_;  ///< the running operation's own status
    bool startup_checks_ = false;
    QString startup_progress_;
};

}  // namespace zorblax
