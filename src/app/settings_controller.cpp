#include "app/settings_controller.h"

#include "app/busy_state.h"
#include "app/session.h"
#include "app/window_layout.h"
#include "credentials/api_configuration.h"
#include "credentials/key_hosts.h"
#include "platform/service_hosts.h"
#include "platform/settings_file.h"
#include "platform/settings_sources.h"
#include "platform/task_runner.h"
#include "services/image_generator.h"
#include "ui/desktop.h"
#include "ui/settings_dialog.h"

#include <QMainWindow>

#include <filesystem>

namespace zorblax {
namespace {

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
    QString text;  ///< the error, or a warning beside the tick
    QStringList gemini_models;
};

}  // namespace

SettingsController::SettingsController(FeatureContext context, SettingsSources* sources, QObject* parent)
    : QObject(parent), context_(context), sources_(sources) {}

SettingsController::~SettingsController() = default;

void SettingsController::open() {
    if (!dialog_) {
        dialog_ = new SettingsDialog(context_.layout.root());
        dialog_->setAttribute(Qt::WA_DeleteOnClose);
        connect(dialog_, &SettingsDialog::check_requested, this, &SettingsController::check);
        connect(dialog_, &SettingsDialog::save_requested, this, &SettingsController::save);
        fill_dialog();
    }
    dialog_->show();
    dialog_->raise();
    dialog_->activateWindow();
}

void SettingsController::fill_dialog() {
    // The dialog shows the user file's values; where another source wins it says so.
    const auto saved = sources_ ? read_settings_file(sources_->user_file()) : std::map<std::string, std::string>{};
    QMap<QString, QString> values;
    for (const QString& name : SettingsDialog::setting_names()) {
        const std::string key = name.toStdString();
        const auto it = saved.find(key);
        const SettingOrigin origin = sources_ ? sources_->origin(key) : SettingOrigin::Unset;
        values[name] = QString::fromStdString(it != saved.end() ? it->second
                                              : origin == SettingOrigin::Unset ? std::string() : env_value(key.c_str()));
        dialog_->set_override_note(name, override_note(origin));
    }
    dialog_->set_values(values);
    shown_ = dialog_->values();
    const ServiceSettings settings = context_.session.engine() ? context_.session.engine()->settings() : ServiceSettings::from_environment();
    for (KeyedService service : {KeyedService::Gemini, KeyedService::OpenAI, KeyedService::HuggingFace}) {
        dialog_->set_service_host(service, QString::fromStdString(non_public_hosts(settings, service)));
    }
}

void SettingsController::confirm_folder_hosts() {
    if (!sources_ || sources_->held_hosts().empty()) return;
    QStringList lines;
    for (const auto& [name, value] : sources_->held_hosts()) {
        QStringList keys;
        for (const auto& host : service_host_settings()) {
            if (name != host.name) continue;
            for (const char* key : host.keys) {
                if (!env_value(key).empty()) keys << QString::fromLatin1(key);
            }
        }
        lines << QStringLiteral("%1 = %2 (%3)")
                     .arg(QString::fromStdString(name), QString::fromStdString(value),
                          keys.isEmpty() ? QStringLiteral("no key is set for it now")
                                         : QStringLiteral("would receive ") + keys.join(QStringLiteral(", ")));
    }
    std::error_code ec;
    const auto file = std::filesystem::absolute(sources_->dotenv_file(), ec);
    const QString text =
        QStringLiteral("The file %1 points services at hosts other than the public ones:\n\n%2\n\n"
                       "Use these hosts for this folder? Say Yes only if you trust the folder: the keys named "
                       "above are sent there. No uses the public services; you are asked again when the "
                       "file changes.")
            .arg(QString::fromStdString(file.string()), lines.join(QLatin1Char('\n')));
    if (context_.desktop.ask_yes_no(context_.layout.root(), QStringLiteral("Service Hosts in .env"), text)) {
        sources_->allow_held_hosts();
    }
}

void SettingsController::check(KeyedService service) {
    if (!dialog_) return;
    const QMap<QString, QString> values = dialog_->values();
    ServiceSettings settings = context_.session.engine() ? context_.session.engine()->settings() : ServiceSettings::from_environment();
    for (const char* name : {"GEMINI_API_KEY", "GEMINI_MODEL", "OPENAI_API_KEY", "HUGGINGFACE_API_TOKEN"}) {
        settings.key_overrides[name] = values.value(QString::fromLatin1(name)).toStdString();
    }
    settings.openai_image_model = values.value(QStringLiteral("OPENAI_IMAGE_MODEL")).toStdString();
    if (const QString model = values.value(QStringLiteral("HF_IMAGE_MODEL")); !model.isEmpty()) {
        settings.hf_image_model = model.toStdString();
    }
    dialog_->show_check_running(service);
    context_.runner.run_task(
        [settings, service](const TaskContext&) {
            CheckOutcome outcome;
            APIConfiguration config(settings);
            const ServiceStatus status = config.validate_service(service);
            outcome.ok = status.available;
            outcome.text = QString::fromStdString(status.error);
            if (service == KeyedService::Gemini) {  // a wrong model still lists the right ones
                for (const auto& name : config.get_available_models()) outcome.gemini_models << QString::fromStdString(name);
            }
            if (service == KeyedService::OpenAI && status.available) {
                outcome.text = QStringLiteral("image model: ") + QString::fromStdString(config.openai_image_model());
            }
            if (service == KeyedService::HuggingFace && status.available) {
                const ModelServingResult serving = config.hf_model_serving();
                if (serving.serving == ModelServing::NotServed) outcome.text = QString::fromStdString(serving.message);
            }
            return outcome;
        },
        [this, service](const TaskOutcome<CheckOutcome>& result) {
            if (!dialog_) return;
            CheckOutcome outcome;
            if (result.ok()) {
                outcome = result.value();
            } else if (const TaskError* error = result.error()) {
                outcome.text = QString::fromStdString(error->message());
            }
            if (!outcome.gemini_models.isEmpty()) dialog_->set_gemini_models(outcome.gemini_models);
            dialog_->show_check_result(service, outcome.ok, outcome.text);
            emit check_finished(service);
        });
}

void SettingsController::save() {
    if (!dialog_) return;
    if (!sources_) {
        dialog_->show_save_error(QStringLiteral("This window has no settings file to save to."));
        return;
    }
    if (context_.busy.is_generating()) {
        dialog_->show_save_error(QStringLiteral("Wait until the running operation has finished, then save."));
        return;
    }
    // Only what the user changed: the file keeps its own values, and a value shown
    // from the environment or .env stays where it came from.
    std::map<std::string, std::optional<std::string>> changes;
    const QMap<QString, QString> values = dialog_->values();
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (shown_.contains(it.key()) && shown_.value(it.key()) == it.value()) continue;
        changes[it.key().toStdString()] =
            it.value().isEmpty() ? std::nullopt : std::optional<std::string>(it.value().toStdString());
    }
    std::string notice;
    try {
        notice = update_settings_file(sources_->user_file(), changes);
    } catch (const SettingsFileError& e) {
        dialog_->show_save_error(QString::fromStdString(e.what()));
        return;
    }
    dialog_->show_save_error(QString::fromStdString(notice));
    sources_->apply_user_file();
    fill_dialog();
    emit saved();
}

}  // namespace zorblax
