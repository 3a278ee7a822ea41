#pragma once

#include <QString>

namespace zorblax {

class BusyState;
class Desktop;
class Session;
class TaskError;
class TaskRunner;
class WindowLayout;

/** What every feature controller works with: the session (engine and key checks),
 *  the runner with the busy state around its operations, the native desktop and the
 *  window's layout. Controllers never see the window's controller itself. */
struct FeatureContext {
    Session& session;
    TaskRunner& runner;
    BusyState& busy;
    Desktop& desktop;
    const WindowLayout& layout;
};

/** The start checks the Gemini operations share: nothing while busy, a warning when
 *  Gemini is not available or there is no engine. False when refused. */
bool gemini_operation_may_start(const FeatureContext& context, const QString& unavailable_first_line);

/** A failed task's text: an EngineError's as it stands (a finished sentence), any
 *  other after `prefix`. */
QString failure_text(const TaskError& error, const QString& prefix);

}  // namespace zorblax
