/*
 * Checks the Hugging Face token in three ways from the window: a fresh read and validation, a text
 * report, and a real image request. Every tool first passes the busy and engine guards, then
 * begins the busy state, hands its requests to the task runner and deals with the outcome in a
 * second callback. The session holds the shared verdict: the refresh and a successful test
 * generation write it, while the report only reads it. Each path out, refusals included, must emit
 * tool_finished() exactly once, and one that began the busy state must end it before that.
 */
#include "app/token_tools.h"

#include "credentials/credential_registry.h"
#include "app/busy_state.h"
#include "base/task_runner.h"
#include "app/session.h"
#include "app/window_layout.h"
#include "config/settings_store.h"
#include "services/image_generator.h"
#include "ui/desktop.h"

#include <QMainWindow>
#include <QStringList>

namespace zorblax {
namespace {

// Starts in lower case because it is appended to a prefix such as "Failed to refresh token status:
// ".
const QString kNoEngine = QStringLiteral("the image generator is not available; please restart the application");
const QString kNoToken = QStringLiteral("No Hugging Face token found in .env file");
constexpr const char* kTestPrompt = "a simple red circle on white background";

QString text(const std::string& s) { return QString::fromStdString(s); }

/** "...***" for short tokens, else "..." and the last four characters. */
QString masked_token(const QString& token) {
    // Counted in code points, not UTF-16 units, so a character outside the basic plane is neither
    // counted twice nor cut in half.
    const QList<uint> points = token.toUcs4();
    if (points.size() <= 14) return QStringLiteral("...***");
    // At least 15 points remain here, so stepping back four stays inside the list. A 20-point
    // token starts at index 16 and shows points 16 to 19. The cast comes before the arithmetic, so
    // the offset moves in whole code points.
    return QStringLiteral("...") +
           QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()) + points.size() - 4, 4);
}

// The heading brings its own trailing ": " and the mark follows directly. The error and user lines
// appear only when they have text, so one check adds one to three lines; an engaged but empty user
// name counts as none.
void add_check(QStringList& lines, const QString& heading, const TokenCheckResult& result) {
    lines << heading + (result.available ? QStringLiteral("\u2713") : QStringLiteral("\u2717"));
    if (!result.error.empty()) lines << QStringLiteral("   Error: ") + text(result.error);
    if (result.user_info && !result.user_info->empty()) lines << QStringLiteral("   User: ") + text(*result.user_info);
}

/** The three checks' part of the debug report; they run one by one and none of them
 *  changes the stored verdict. */
QStringList check_report(const APIConfiguration& config, const std::string& token) {
    // Built on the worker, so it touches no widget and hands back plain lines for the window's
    // callback to show.
    QStringList lines;
    lines << QStringLiteral("Token: ") + masked_token(text(token));
    // Measured in the same unit as the masking, so a length of 14 or less here goes with a fully
    // masked token above.
    lines << QStringLiteral("Token length: %1").arg(text(token).toUcs4().size());
    lines << QStringLiteral("Starts with 'hf_': ") +
                 (token.starts_with("hf_") ? QStringLiteral("True") : QStringLiteral("False"));
    lines << QString() << QStringLiteral("=== Validation Method Results ===");
    add_check(lines, QStringLiteral("1. Direct API: "), config.validate_hf_token_direct_api(token));
    add_check(lines, QStringLiteral("2. Hub Library: "), config.validate_hf_token_hub_library(token));
    add_check(lines, QStringLiteral("3. Model Access: "), config.validate_hf_token_model_access(token));
    return lines;
}

}  // namespace

TokenTools::TokenTools(FeatureContext context, SettingsStore* store, QObject* parent)
    : QObject(parent), context_(context), store_(store) {}

bool TokenTools::refuse_while_busy() {
    // A tool would otherwise clear the busy state of a running operation.
    if (!context_.busy.operation_running()) return false;
    context_.desktop.warning(context_.layout.root(), QStringLiteral("Operation in Progress"),
                           QStringLiteral("An operation is in progress. Please wait until it has finished, then try "
                                          "again."));
    // The refusal itself ends the tool, so callers just return and must not emit again.
    emit tool_finished();
    return true;
}

// Leaves the busy state alone: it serves the guards that run before begin_operation(), and
// show_failure(), which has already ended that state.
void TokenTools::show_error(const QString& title, const QString& message) {
    context_.desktop.error(context_.layout.root(), title, message);
    emit tool_finished();
}

template <class T>
void TokenTools::show_failure(const TaskOutcome<T>& outcome, const QString& title, const QString& prefix) {
    context_.busy.set_loading_state(false);
    // Returning here matters because show_error() emits the signal itself; falling through would
    // emit it twice.
    if (const TaskError* error = outcome.error()) return show_error(title, prefix + QString::fromStdString(error->message()));
    emit tool_finished();
}

void TokenTools::refresh_hf_token_status() {
    if (refuse_while_busy()) return;
    if (!context_.session.engine()) return show_error(QStringLiteral("Error"), QStringLiteral("Failed to refresh token status: ") + kNoEngine);
    // Read again here, on the window's thread, in the settings' own order: the
    // environment, then .env, then the user file, then the keyring.
    std::string token;
    // An empty token is not stopped in this tool, unlike in the other two; it goes on to the
    // validation, whose result decides what is shown.
    if (store_) {
        store_->load();
        token = store_->value(credential_setting(KeyedService::HuggingFace));
    } else {
        // This store lives only for the block, so the value is copied out into the outer string
        // before it is destroyed.
        SettingsStore files(context_.session.engine()->settings().dotenv_path, {});
        files.load();
        token = files.value(credential_setting(KeyedService::HuggingFace));
    }
    context_.busy.begin_operation(QStringLiteral("Token check"), QStringLiteral("Checking token..."),
                         QStringLiteral("Checking the Hugging Face token..."));
    // The worker's lambda holds its own shared pointer to the engine and its own copy of the
    // token, so both outlive this function even if the session takes another engine meanwhile.
    context_.runner.run_operation(
        [engine = context_.session.engine(), token](const TaskContext&) {
            return engine->api_config().revalidate_hf_token(token);
        },
        [this](const TaskOutcome<TokenCheckResult>& outcome) {
            // Two kinds of failure are kept apart: an outcome that is not ok means the check did
            // not finish, and the stored verdict stays as it was; a finished check with available
            // false is a real answer and is stored below.
            if (!outcome.ok()) {
                return show_failure(outcome, QStringLiteral("Error"), QStringLiteral("Failed to refresh token status: "));
            }
            const TokenCheckResult& result = outcome.value();
            // Stored before the box opens, for valid and invalid tokens alike, so the session
            // already agrees with what the user reads.
            context_.session.set_hf_verdict(result);
            QWidget* root = context_.layout.root();
            if (result.available) {
                context_.desktop.info(root, QStringLiteral("Token Status"),
                                    QStringLiteral("Hugging Face token is valid and ready to use!"));
            } else {
                const QString error = result.error.empty() ? QStringLiteral("Token validation failed") : text(result.error);
                context_.desktop.error(root, QStringLiteral("Token Status"),
                                     QStringLiteral("Hugging Face token validation failed:\n\n") + error);
            }
            // The busy state ends before the signal, so slots connected to it find this tool's
            // operation over.
            context_.busy.set_loading_state(false);
            emit tool_finished();
        });
}

void TokenTools::debug_hf_token_validation() {
    if (refuse_while_busy()) return;
    if (!context_.session.engine()) return show_error(QStringLiteral("Debug Error"), QStringLiteral("Failed to debug token validation: ") + kNoEngine);
    // Takes the token the engine's configuration holds rather than reloading the settings as the
    // refresh does.
    const std::string token = context_.session.engine()->api_config().hf_token();
    if (token.empty()) return show_error(QStringLiteral("Debug Info"), kNoToken);
    context_.busy.begin_operation(QStringLiteral("Token check"), QStringLiteral("Checking token..."),
                         QStringLiteral("Checking the Hugging Face token..."));
    context_.runner.run_operation(
        [engine = context_.session.engine(), token](const TaskContext&) {
            return check_report(engine->api_config(), token);
        },
        [this](const TaskOutcome<QStringList>& outcome) {
            if (!outcome.ok()) {
                return show_failure(outcome, QStringLiteral("Debug Error"),
                                    QStringLiteral("Failed to debug token validation: "));
            }
            QStringList lines = outcome.value();
            const auto& status = context_.session.validation();
            // The stored verdict may be older than the three checks above and differ from them.
            // With no validation yet, or no entry for this service, the pointer is null and the
            // report reads "Available: False" with "Error: None", so that pair alone does not show
            // that the token was rejected.
            const ServiceStatus* stored = status ? status->find(KeyedService::HuggingFace) : nullptr;
            lines << QString() << QStringLiteral("=== Current Status ===");
            lines << QStringLiteral("Available: ") +
                         (stored && stored->available ? QStringLiteral("True") : QStringLiteral("False"));
            lines << QStringLiteral("Error: ") +
                         (stored && !stored->error.empty() ? text(stored->error) : QStringLiteral("None"));
            // A model the endpoint does not serve fails every request whatever the token.
            const ModelServingResult serving = context_.session.engine()->api_config().hf_model_serving();
            // The section is left out when the model is served, and also when there is no message
            // to explain why it is not.
            if (serving.serving != ModelServing::Served && !serving.message.empty()) {
                lines << QString() << QStringLiteral("=== Image Model ===");
                lines << QStringLiteral("HF_IMAGE_MODEL: ") +
                             QString::fromStdString(context_.session.engine()->settings().in_effect("HF_IMAGE_MODEL"));
                lines << QString::fromStdString(serving.message);
            }
            context_.desktop.info(context_.layout.root(), QStringLiteral("Hugging Face Token Debug Info"),
                                lines.join(QLatin1Char('\n')));
            context_.busy.set_loading_state(false);
            emit tool_finished();
        });
}

void TokenTools::test_hf_token_with_generation() {
    if (refuse_while_busy()) return;
    if (!context_.session.engine()) return show_error(QStringLiteral("Test Error"), QStringLiteral("Failed to test token: ") + kNoEngine);
    if (context_.session.engine()->hf_token().empty()) return show_error(QStringLiteral("Test Failed"), kNoToken);
    const bool go = context_.desktop.ask_yes_no(
        context_.layout.root(), QStringLiteral("Test Token with Generation"),
        QStringLiteral("This will attempt to generate a simple test image using your Hugging Face token.\n\n"
                       "This will use some of your quota but will definitively test if your token works.\n\n"
                       "Continue with the test?"));
    // Nothing has begun the busy state yet, so declining needs only the signal.
    if (!go) {
        emit tool_finished();
        return;
    }
    context_.busy.begin_operation(QStringLiteral("Token test"), QStringLiteral("Testing token..."),
                         QStringLiteral("Testing token with simple generation..."));
    // This work returns no value, so success is simply the absence of an error. The cancel flag is
    // passed on to let the generation be stopped while it runs.
    context_.runner.run_operation(
        [engine = context_.session.engine()](const TaskContext& back) {
            // The image is only proof; it is dropped.
            engine->generate_image_with_huggingface(kTestPrompt, back.cancel_flag());
        },
        [this](const TaskOutcome<std::monostate>& outcome) {
            // Must come before the error handling: a cancelled run has no error to read and would
            // otherwise be taken for a success, marking the token valid. The empty title and
            // prefix are not shown.
            if (outcome.cancelled()) return show_failure(outcome, {}, {});
            TestOutcome shown;
            if (const TaskError* error = outcome.error()) {
                // The cast gives null for an error that is not the engine's own; it is then
                // treated as Other, so its message is still shown.
                const EngineError* engine_error = error->as<EngineError>();
                shown = {true, QString::fromStdString(error->message()),
                         engine_error ? engine_error->reason() : EngineError::Reason::Other};
            }
            show_test_outcome(shown);
        });
}

void TokenTools::show_test_outcome(const TestOutcome& outcome) {
    QWidget* root = context_.layout.root();
    Desktop& desktop = context_.desktop;
    if (!outcome.failed) {
        // A generated image counts as proof, so the verdict becomes available with no error and no
        // user name.
        context_.session.set_hf_verdict(TokenCheckResult{true, {}, std::nullopt});
        desktop.info(root, QStringLiteral("Token Test Successful"),
                     QStringLiteral("Your Hugging Face token is working correctly!\n\n"
                                    "The status indicator has been updated to show it as valid."));
    } else {
        // There is no default case: a reason added to the enum shows no box until it gets a case
        // here, though the busy state would still end below.
        switch (outcome.reason) {
            case EngineError::Reason::Authentication:
                desktop.error(root, QStringLiteral("Token Test Failed"),
                              QStringLiteral("Authentication failed - your token is invalid or expired"));
                break;
            case EngineError::Reason::Quota:
                desktop.warning(root, QStringLiteral("Token Test - Quota Issue"),
                                QStringLiteral("Your token is valid but you have no remaining quota.\n\n"
                                               "This means your token works but you need to wait for quota reset or "
                                               "upgrade your plan."));
                break;
            // Only these reasons show the engine's message; the two above use fixed texts.
            case EngineError::Reason::Other:
            case EngineError::Reason::NotWritten:
                desktop.error(root, QStringLiteral("Token Test Failed"),
                              QStringLiteral("Generation failed: ") + outcome.failure);
                break;
        }
    }
    context_.busy.set_loading_state(false);
    emit tool_finished();
}

}  // namespace zorblax
