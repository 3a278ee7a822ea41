/*
 * Runs the Settings dialog and decides where each edited value is kept. Filling the dialog records
 * what it showed, and a save compares the fields with that record, offers the keys to the keyring
 * first and writes the settings file only once the keyring has answered. A check tries the typed
 * values on a worker without storing them. Answers from the keyring and the worker arrive later,
 * when the dialog may have been closed, so the code tests for it again each time. Both the
 * settings store and the key store may be null.
 */
#include "app/settings_controller.h"

#include "app/busy_state.h"
#include "app/session.h"
#include "app/window_layout.h"
#include "credentials/api_configuration.h"
#include "credentials/credential_registry.h"
#include "credentials/key_hosts.h"
#include "base/console_log.h"
#include "config/key_store.h"
#include "config/settings_file.h"
#include "config/settings_store.h"
#include "base/task_runner.h"
#include "services/image_generator.h"
#include "ui/desktop.h"
#include "ui/settings_dialog.h"

#include <QLineEdit>
#include <QMainWindow>

#include <filesystem>

namespace zorblax {
namespace {

// Only these two origins outrank what the dialog saves. For the others the text is empty, which
// also replaces a note that no longer applies.
QString override_note(SettingOrigin origin) {
    switch (origin) {
        case SettingOrigin::Environment:
            return QStringLiteral("Set in the environment, which wins over this dialog while it is set.");
        case SettingOrigin::WorkingDirectoryFile:
            return QStringLiteral("Set in .env in the working directory, which wins over this dialog.");
        default: return {};
    }
}

/** The outcome of one Check, carried back to the window. */
struct CheckOutcome {
    bool ok = false;
    QString text;  ///< the error, or a note or warning beside the tick
    // When empty, the dialog's present list of models is left alone.
    QStringList models;
    // Values by setting name; one is used only where the dialog's field is blank.
    std::map<std::string, std::string> proposed;
};

}  // namespace

// Each connection is made only if its store was given; the two slots test for an open dialog
// themselves.
SettingsController::SettingsController(FeatureContext context, SettingsStore* sources, KeyStore* keys,
                                       QObject* parent)
    : QObject(parent), context_(context), sources_(sources), keys_(keys) {
    if (keys_) connect(keys_, &KeyStore::state_changed, this, &SettingsController::show_key_storage);
    if (sources_) connect(sources_, &SettingsStore::changed, this, &SettingsController::show_override_notes);
}

// The engine's settings come first, since they are the ones in use. Before there is an engine the
// store's snapshot stands in, and without a store only the environment is left.
ServiceSettings SettingsController::current_settings() const {
    if (context_.session.engine()) return context_.session.engine()->settings();
    return sources_ ? sources_->snapshot() : ServiceSettings::from_environment();
}

// Called when the store changes and whenever the dialog is filled. Without a store each setting
// counts as unset and its note is emptied.
void SettingsController::show_override_notes() {
    if (!dialog_) return;
    for (const QString& name : SettingsDialog::setting_names()) {
        dialog_->set_override_note(name, override_note(sources_ ? sources_->origin(name.toStdString())
                                                                : SettingOrigin::Unset));
    }
}

SettingsController::~SettingsController() = default;

// Reads the keys from the keyring, then calls the continuation. That call comes at once when a
// store is missing, and after a failed read as well, so the caller's next step does not depend on
// a keyring. It is skipped only if this controller is gone by then.
void SettingsController::read_keyring(std::function<void()> then) {
    if (!keys_ || !sources_) {
        then();
        return;
    }
    // The store calls back only while it lives; this controller may go first.
    QPointer<SettingsController> alive(this);
    keys_->read(secret_setting_names(), [this, alive, then = std::move(then)](const KeyringOutcome& outcome) {
        if (!alive) return;
        // An absent keyring and one that answered with an error are logged differently: only the
        // first makes the settings file the place for keys.
        if (outcome.state == KeyringState::Absent) {
            log_line("No desktop keyring answered (" + outcome.error + "); keys are read from and saved to " +
                     sources_->user_file().string());
        } else if (!outcome.error.empty()) {
            log_line("The desktop keyring did not give the keys: " + outcome.error);
        }
        // Both the locked state and the values are in place before the continuation runs, so it
        // can rely on them.
        keyring_refused_ = outcome.locked;
        sources_->apply_keyring(outcome.values);
        then();
    });
}

QString SettingsController::keyring_refused_text() {
    return QStringLiteral("The desktop keyring is locked or its unlock was refused, so the saved keys were not read. "
                          "Unlock it, then choose Edit > Settings... and Save to read them again.");
}

// Having no key store counts as having no keyring. A locked keyring is not absent, so it brings no
// notice here: keys are not saved to the file in that case.
void SettingsController::show_key_storage() {
    if (!dialog_ || !sources_) return;
    const bool fallback = !keys_ || keys_->state() == KeyringState::Absent;
    dialog_->set_key_storage_notice(
        fallback ? QStringLiteral("No desktop keyring (Secret Service) answered, so keys are saved in %1, "
                                  "readable only by you.")
                       .arg(QString::fromStdString(sources_->user_file().string()))
                 : QString());
}

// There is one dialog at a time: if it is open, it is only brought to the front and keeps what was
// typed. Closing deletes it, so the next opening builds and fills a new one.
void SettingsController::open() {
    if (!dialog_) {
        dialog_ = new SettingsDialog(context_.layout.root());
        dialog_->setAttribute(Qt::WA_DeleteOnClose);
        connect(dialog_, &SettingsDialog::check_requested, this, &SettingsController::check);
        connect(dialog_, &SettingsDialog::save_requested, this, &SettingsController::save);
        fill_dialog();
        show_key_storage();
        // A dialog can be closed and opened again while the keyring is still being written; the
        // new one must then start in the saving state.
        dialog_->set_saving(saving_);
    }
    dialog_->show();
    dialog_->raise();
    dialog_->activateWindow();
}

// The file's value is shown even when another source outranks it. If the file says /a for a
// setting and the environment says /b, the field shows /a with the note that the environment wins.
// A setting the file lacks shows the store's value, wherever that came from.
void SettingsController::fill_dialog() {
    // The dialog shows the user file's values; where another source wins it says so.
    const auto saved = sources_ ? read_settings_file(sources_->user_file()) : std::map<std::string, std::string>{};
    QMap<QString, QString> values;
    for (const QString& name : SettingsDialog::setting_names()) {
        const std::string key = name.toStdString();
        const auto it = saved.find(key);
        values[name] = QString::fromStdString(it != saved.end() ? it->second
                                              : sources_ ? sources_->value(key) : std::string());
    }
    show_override_notes();
    dialog_->set_values(values);
    // Read back from the dialog instead of copied from the map, so that a value a field changes on
    // taking it in does not look like the user's edit to save().
    shown_ = dialog_->values();
    const ServiceSettings settings = current_settings();
    for (const CredentialEntry& credential : credentials()) {
        dialog_->set_service_host(credential.id, QString::fromStdString(non_public_hosts(settings, credential.id)));
    }
}

// Asks once about all the hosts that the store holds back from the .env file. Each line names the
// keys that are set now and would go to that host, so that the user can judge what a Yes gives
// away.
void SettingsController::confirm_folder_hosts() {
    if (!sources_ || sources_->held_hosts().empty()) return;
    QStringList lines;
    for (const auto& [name, value] : sources_->held_hosts()) {
        QStringList keys;
        // A name without an entry lists no keys and gets the "no key is set" wording.
        if (const SettingEntry* host = setting_entry(name)) {
            for (const char* key : host->receives) {
                if (!sources_->value(key).empty()) keys << QString::fromLatin1(key);
            }
        }
        lines << QStringLiteral("%1 = %2 (%3)")
                     .arg(QString::fromStdString(name), QString::fromStdString(value),
                          keys.isEmpty() ? QStringLiteral("no key is set for it now")
                                         : QStringLiteral("would receive ") + keys.join(QStringLiteral(", ")));
    }
    // The overload with an error code does not throw, so a path that cannot be resolved does not
    // stop the question.
    std::error_code ec;
    const auto file = std::filesystem::absolute(sources_->dotenv_file(), ec);
    const QString text =
        QStringLiteral("The file %1 points services at hosts other than the public ones:\n\n%2\n\n"
                       "Use these hosts for this folder? Say Yes only if you trust the folder.\n\n"
                       "Yes: the keys named above are sent to these hosts, and you are not asked again "
                       "until the file changes.\n\n"
                       "No: these hosts are not used this time; the hosts set in your environment or your "
                       "settings file, else the public ones, are used. No is not remembered: you are asked "
                       "again at the next start.")
            .arg(QString::fromStdString(file.string()), lines.join(QLatin1Char('\n')));
    // On No nothing is called, and the hosts stay held.
    if (context_.desktop.ask_yes_no(context_.layout.root(), QStringLiteral("Service Hosts in .env"), text)) {
        sources_->allow_held_hosts();
    }
}

// Tests one service with what the dialog holds now, saved or not. The typed values go into a copy
// of the settings, so the engine and the store keep theirs.
void SettingsController::check(KeyedService service) {
    if (!dialog_) return;
    const QMap<QString, QString> values = dialog_->values();
    ServiceSettings settings = current_settings();
    // Every credential's fields as typed stand in for the saved ones.
    std::map<std::string, std::string> typed;
    // A cleared field is passed on as an empty text rather than left out.
    for (const CredentialEntry& credential : credentials()) {
        for (const SettingsRow& row : credential.settings_rows) {
            typed[row.setting] = values.value(QString::fromLatin1(row.setting)).toStdString();
        }
    }
    settings.override_values(typed);
    dialog_->show_check_running(service);
    // The work takes copies of the settings and the service and no pointer to this controller or
    // the dialog, so it can go on after the dialog is closed. Widgets are touched only in the
    // second function, which gets the result.
    context_.runner.run_task(
        [settings, service](const TaskContext& task) {
            CheckOutcome outcome;
            APIConfiguration config(settings);
            const ServiceStatus status = config.validate_service(service, CheckPurpose::Settings, task.cancel_flag());
            outcome.ok = status.available;
            // A usable service shows its note if it has one; otherwise the error text is taken,
            // which beside a tick serves as a warning.
            outcome.text = QString::fromStdString(status.available && !status.note.empty() ? status.note : status.error);
            for (const auto& name : status.offered_models) outcome.models << QString::fromStdString(name);
            outcome.proposed = status.proposed;
            return outcome;
        },
        [this, service](const TaskOutcome<CheckOutcome>& result) {
            // With the dialog closed the result is dropped, and check_finished is not emitted.
            if (!dialog_) return;
            CheckOutcome outcome;
            if (result.ok()) {
                outcome = result.value();
            } else if (const TaskError* error = result.error()) {
                // A result with neither a value nor an error keeps the defaults: not ok, and no
                // text.
                outcome.text = QString::fromStdString(error->message());
            }
            if (!outcome.models.isEmpty()) dialog_->set_models(service, outcome.models);
            // What the check proposes fills an empty field, for the user to Save.
            for (const auto& [name, value] : outcome.proposed) {
                // Filling the field does not touch shown_, so save() sees the proposal as an edit
                // and stores it. Spaces alone count as empty.
                QLineEdit* field = dialog_->line_edit(QString::fromStdString(name));
                if (field && field->text().trimmed().isEmpty()) field->setText(QString::fromStdString(value));
            }
            dialog_->show_check_result(service, outcome.ok, outcome.text);
            emit check_finished(service);
        });
}

// Sorts the edits into plain settings and keys. Plain settings go to the file; keys go to the
// keyring first, and the rest of the save waits for its answer in keys_stored(). A second Save
// during that wait is ignored.
void SettingsController::save() {
    if (!dialog_ || saving_) return;
    if (!sources_) {
        dialog_->show_save_error(QStringLiteral("This window has no settings file to save to."));
        return;
    }
    if (context_.busy.operation_running()) {
        dialog_->show_save_error(QStringLiteral("Wait until the running operation has finished, then save."));
        return;
    }
    // Only what the user changed: the file keeps its own values, and a value shown
    // from the environment, .env or the keyring stays where it came from. Keys the
    // file still holds move to the keyring.
    const auto in_file = read_settings_file(sources_->user_file());
    // In both maps a name without a value means that the setting is to be removed, while a name
    // that is missing is left as it is.
    Changes file_changes;
    Changes key_changes;
    const QMap<QString, QString> values = dialog_->values();
    for (auto it = values.begin(); it != values.end(); ++it) {
        const std::string name = it.key().toStdString();
        // A name that was not recorded when the dialog was filled counts as edited.
        const bool typed = !shown_.contains(it.key()) || shown_.value(it.key()) != it.value();
        // Clearing a field is a removal: if "abc" was shown and the field is now empty, the change
        // is recorded without a value.
        const std::optional<std::string> value =
            it.value().isEmpty() ? std::nullopt : std::optional<std::string>(it.value().toStdString());
        if (!is_secret_setting(name)) {
            if (typed) file_changes[name] = value;
        } else if (typed) {
            key_changes[name] = value;
        } else if (auto kept = in_file.find(name); kept != in_file.end()) {
            // The user did not touch this key, but the file has it in plain text. It is sent along
            // with the file's value, and keys_stored() drops the file's copy once the keyring has
            // it.
            key_changes[name] = kept->second;
        }
    }
    // Without a key store the keys are written to the file with the rest. With no key to change,
    // the keyring is not called at all.
    if (!keys_ || key_changes.empty()) {
        for (const auto& [name, value] : key_changes) file_changes[name] = value;
        finish_save(file_changes);
        return;
    }
    // Set before the write, because keys_stored() clears it, however soon the answer comes.
    saving_ = true;
    dialog_->set_saving(true);
    dialog_->show_save_error(QString());
    QPointer<SettingsController> alive(this);
    // The changes are captured by value, since save() has returned by the time they are needed.
    keys_->write(key_changes, [this, alive, file_changes, key_changes](const KeyringOutcome& outcome) {
        if (alive) keys_stored(outcome, file_changes, key_changes);
    });
}

// Ends the wait in one of three ways: the keyring took the keys, there is no keyring and the file
// takes them, or the keyring refused and the save stops.
void SettingsController::keys_stored(const KeyringOutcome& outcome, Changes file_changes, const Changes& key_changes) {
    // Cleared whatever the outcome, so that the user can press Save again after a refusal.
    saving_ = false;
    if (dialog_) dialog_->set_saving(false);
    if (outcome.ok()) {
        // The keyring holds them now; the file keeps no copy.
        auto held = sources_->keyring_values();
        for (const auto& [name, value] : key_changes) {
            file_changes[name] = std::nullopt;
            if (value) held[name] = *value;
            else held.erase(name);
        }
        sources_->apply_keyring(held);
    } else if (outcome.state == KeyringState::Absent) {
        log_line("No desktop keyring answered (" + outcome.error + "); keys are saved to " +
                 sources_->user_file().string());
        // The same map as for the keyring, so a cleared key is removed from the file as well.
        for (const auto& [name, value] : key_changes) file_changes[name] = value;
    } else {
        // A keyring that is there but locked or refused: the keys stay out of the plain
        // file, and the dialog keeps what was typed.
        if (dialog_) {
            dialog_->show_save_error(QStringLiteral("The desktop keyring did not take the keys: %1. Nothing was saved.")
                                         .arg(QString::fromStdString(outcome.error)));
        }
        // Leaving before finish_save() holds back the plain settings too, which is what the
        // message tells the user.
        return;
    }
    finish_save(file_changes);
}

// Writes the file, has the store read it again and refreshes the dialog, in that order, since the
// dialog is filled from both. If writing fails, the fields keep what was typed and saved() is not
// emitted.
void SettingsController::finish_save(const Changes& file_changes) {
    std::string notice;
    try {
        notice = update_settings_file(sources_->user_file(), file_changes);
    } catch (const SettingsFileError& e) {
        if (dialog_) dialog_->show_save_error(QString::fromStdString(e.what()));
        return;
    }
    sources_->apply_user_file();
    if (dialog_) {
        // The notice of a successful write uses the same place as errors; an empty one clears an
        // older message.
        dialog_->show_save_error(QString::fromStdString(notice));
        // Also renews shown_, so the next save compares with what has just been stored.
        fill_dialog();
        show_key_storage();
    }
    // Emitted even if the dialog was closed in the meantime, since the values are stored all the
    // same.
    emit saved();
}

}  // namespace zorblax
