#pragma once

#include "app/feature_context.h"
#include "services/engine_error.h"
#include "base/task_runner.h"

#include <QObject>
#include <QString>


namespace zorblax {

class SettingsStore;

/** The three tools of the Stable Diffusion indicator's menu: refresh the token from
 *  the settings (read again, in their order), a report of every token check, and a test generation. Each
 *  runs its requests on a worker under the window's busy state and shows its outcome
 *  in a box; none starts while another operation runs. A new verdict on the token
 *  goes to the session. */
class TokenTools : public QObject {
    Q_OBJECT
public:
    /** The refresh reloads `store`; without one (tests), the environment and the
     *  engine's settings file. */
    TokenTools(FeatureContext context, SettingsStore* store, QObject* parent);

    void refresh_hf_token_status();
    void debug_hf_token_validation();
    void test_hf_token_with_generation();

signals:
    /** A tool has ended: refused, declined, or its outcome shown. */
    void tool_finished();

private:
    /** Warns and returns true while an operation runs. */
    bool refuse_while_busy();
    void show_error(const QString& title, const QString& text);
    /** Ends the busy state of a tool whose work did not finish: its error box (the
     *  error's text after `prefix`) when it failed, nothing more when it was cancelled. */
    template <class T>
    void show_failure(const TaskOutcome<T>& outcome, const QString& title, const QString& prefix);
    /** How the test generation ended. */
    struct TestOutcome {
        bool failed = false;
        QString failure;  ///< the engine's message
        EngineError::Reason reason = EngineError::Reason::Other;
    };
    /** The test generation's box: success, bad token, no quota, or the failure. */
    void show_test_outcome(const TestOutcome& outcome);

    FeatureContext context_;
    SettingsStore* store_;
};

}  // namespace zorblax
