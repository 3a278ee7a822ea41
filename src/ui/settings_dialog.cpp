#include "ui/settings_dialog.h"

#include "config/settings_schema.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace zorblax {
namespace {

const QString kGeminiKey = QStringLiteral("GEMINI_API_KEY");
const QString kGeminiModel = QStringLiteral("GEMINI_MODEL");
const QString kOpenAiKey = QStringLiteral("OPENAI_API_KEY");
const QString kOpenAiModel = QStringLiteral("OPENAI_IMAGE_MODEL");
const QString kHfToken = QStringLiteral("HUGGINGFACE_API_TOKEN");
const QString kHfModel = QStringLiteral("HF_IMAGE_MODEL");
const QString kImagesDir = QStringLiteral("ZORBLAX_IMAGES_DIR");
const QString kDescribeNew = QStringLiteral("ZORBLAX_DESCRIBE_NEW_IMAGES");
const QString kRequestsPerService = QStringLiteral("ZORBLAX_REQUESTS_PER_SERVICE");

bool is_on(const QString& value) {
    const QString v = value.trimmed().toLower();
    return v == QLatin1String("1") || v == QLatin1String("true") || v == QLatin1String("yes") || v == QLatin1String("on");
}

/** A field with its override note below it. */
QWidget* with_note(QWidget* field, QLabel* note) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(field);
    note->setVisible(false);
    note->setWordWrap(true);
    QFont font = note->font();
    font.setItalic(true);
    note->setFont(font);
    layout->addWidget(note);
    return box;
}

/** The help line of a setting in the schema. */
QString help_of(const QString& name) {
    const SettingEntry* entry = setting_entry(name.toStdString());
    return entry ? QString::fromUtf8(entry->help) : QString();
}

}  // namespace

// Every setting of the schema but the service addresses, which are set outside the app.
const QStringList& SettingsDialog::setting_names() {
    static const QStringList names = [] {
        QStringList list;
        for (const auto& entry : settings_schema()) {
            if (entry.kind != SettingKind::Address) list << QString::fromLatin1(entry.name);
        }
        return list;
    }();
    return names;
}

SettingsDialog::SettingsDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Settings"));
    setMinimumWidth(560);
    auto* layout = new QVBoxLayout(this);

    auto* gemini = new QGroupBox(QStringLiteral("Google Gemini (writes and improves prompts)"));
    auto* gemini_form = new QFormLayout(gemini);
    gemini_form->addRow(QStringLiteral("API key:"), field(kGeminiKey));
    gemini_model_ = new QComboBox;
    gemini_model_->setEditable(true);
    gemini_model_->setInsertPolicy(QComboBox::NoInsert);
    gemini_model_->lineEdit()->setPlaceholderText(help_of(kGeminiModel));
    edits_[kGeminiModel] = gemini_model_->lineEdit();
    override_labels_[kGeminiModel] = new QLabel;
    gemini_form->addRow(QStringLiteral("Model:"), with_note(gemini_model_, override_labels_[kGeminiModel]));
    gemini_form->addRow(QString(), check_row(KeyedService::Gemini));
    layout->addWidget(gemini);

    auto* openai = new QGroupBox(QStringLiteral("OpenAI (the DALL-E 3 entry)"));
    auto* openai_form = new QFormLayout(openai);
    openai_form->addRow(QStringLiteral("API key:"), field(kOpenAiKey));
    openai_form->addRow(QStringLiteral("Image model:"), field(kOpenAiModel));
    openai_form->addRow(QString(), check_row(KeyedService::OpenAI));
    layout->addWidget(openai);

    auto* hf = new QGroupBox(QStringLiteral("Hugging Face (the Stable Diffusion entry)"));
    auto* hf_form = new QFormLayout(hf);
    hf_form->addRow(QStringLiteral("Access token:"), field(kHfToken));
    hf_form->addRow(QStringLiteral("Image model:"), field(kHfModel));
    hf_form->addRow(QString(), check_row(KeyedService::HuggingFace));
    layout->addWidget(hf);

    auto* images = new QGroupBox(QStringLiteral("Images"));
    auto* images_form = new QFormLayout(images);
    images_form->addRow(QStringLiteral("Save images to:"), field(kImagesDir));
    auto* describe_new = new QCheckBox(QStringLiteral("Describe every new image"));
    describe_new->setObjectName(kDescribeNew);
    describe_new->setToolTip(help_of(kDescribeNew));
    boxes_[kDescribeNew] = describe_new;
    override_labels_[kDescribeNew] = new QLabel;
    images_form->addRow(QString(), with_note(describe_new, override_labels_[kDescribeNew]));
    images_form->addRow(QStringLiteral("Images at once per service:"), field(kRequestsPerService));
    layout->addWidget(images);

    key_storage_notice_ = new QLabel;
    key_storage_notice_->setWordWrap(true);
    key_storage_notice_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    key_storage_notice_->setVisible(false);
    layout->addWidget(key_storage_notice_);

    save_error_ = new QLabel;
    save_error_->setWordWrap(true);
    save_error_->setStyleSheet(QStringLiteral("color: #b00020;"));
    save_error_->setVisible(false);
    layout->addWidget(save_error_);

    buttons_ = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Close);
    connect(buttons_, &QDialogButtonBox::accepted, this, &SettingsDialog::save_requested);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons_);
}

QWidget* SettingsDialog::field(const QString& name) {
    if (is_secret_setting(name.toStdString())) return masked_field(name);
    return plain_field(name, help_of(name));
}

QWidget* SettingsDialog::masked_field(const QString& name) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* edit = new QLineEdit;
    edit->setEchoMode(QLineEdit::Password);
    edit->setObjectName(name);
    auto* toggle = new QToolButton;
    toggle->setText(QStringLiteral("Show"));
    toggle->setCheckable(true);
    toggle->setToolTip(QStringLiteral("Show or hide the key"));
    connect(toggle, &QToolButton::toggled, this, [edit, toggle](bool shown) {
        edit->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        toggle->setText(shown ? QStringLiteral("Hide") : QStringLiteral("Show"));
    });
    layout->addWidget(edit, 1);
    layout->addWidget(toggle);
    edits_[name] = edit;
    toggles_[name] = toggle;
    override_labels_[name] = new QLabel;
    return with_note(row, override_labels_[name]);
}

QWidget* SettingsDialog::plain_field(const QString& name, const QString& placeholder) {
    auto* edit = new QLineEdit;
    edit->setObjectName(name);
    edit->setPlaceholderText(placeholder);
    edits_[name] = edit;
    override_labels_[name] = new QLabel;
    return with_note(edit, override_labels_[name]);
}

QWidget* SettingsDialog::check_row(KeyedService service) {
    auto* box = new QWidget;
    auto* rows = new QVBoxLayout(box);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(2);
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    CheckRow check;
    check.host = new QLabel;
    check.host->setWordWrap(true);
    check.host->setTextInteractionFlags(Qt::TextSelectableByMouse);
    check.host->setVisible(false);
    rows->addWidget(check.host);
    rows->addWidget(row);
    check.button = new QPushButton(QStringLiteral("Check"));
    check.button->setToolTip(QStringLiteral("Ask the service whether these values work"));
    check.result = new QLabel;
    check.result->setWordWrap(true);
    check.result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(check.button);
    layout->addWidget(check.result, 1);
    connect(check.button, &QPushButton::clicked, this, [this, service] { emit check_requested(service); });
    checks_[static_cast<int>(service)] = check;
    return box;
}

void SettingsDialog::set_service_host(KeyedService service, const QString& host) {
    QLabel* label = checks_.value(static_cast<int>(service)).host;
    if (!label) return;
    label->setText(host.isEmpty() ? QString() : QStringLiteral("Keys go to %1, not the public service.").arg(host));
    label->setVisible(!host.isEmpty());
}

void SettingsDialog::set_values(const QMap<QString, QString>& values) {
    for (auto it = edits_.begin(); it != edits_.end(); ++it) it.value()->setText(values.value(it.key()));
    for (auto it = boxes_.begin(); it != boxes_.end(); ++it) it.value()->setChecked(is_on(values.value(it.key())));
}

QMap<QString, QString> SettingsDialog::values() const {
    QMap<QString, QString> values;
    for (auto it = edits_.begin(); it != edits_.end(); ++it) values[it.key()] = it.value()->text().trimmed();
    for (auto it = boxes_.begin(); it != boxes_.end(); ++it) {
        values[it.key()] = it.value()->isChecked() ? QStringLiteral("1") : QString();
    }
    return values;
}

void SettingsDialog::set_override_note(const QString& name, const QString& note) {
    QLabel* label = override_labels_.value(name);
    if (!label) return;
    label->setText(note);
    label->setVisible(!note.isEmpty());
}

void SettingsDialog::set_gemini_models(const QStringList& models) {
    const QString typed = gemini_model_->currentText();
    gemini_model_->clear();
    gemini_model_->addItems(models);
    gemini_model_->setEditText(typed);
}

void SettingsDialog::show_check_running(KeyedService service) {
    const CheckRow& check = checks_[static_cast<int>(service)];
    check.button->setEnabled(false);
    check.result->setStyleSheet(QString());
    check.result->setText(QStringLiteral("Checking..."));
}

void SettingsDialog::show_check_result(KeyedService service, bool ok, const QString& error) {
    const CheckRow& check = checks_[static_cast<int>(service)];
    check.button->setEnabled(true);
    // A check can pass with a warning (a token that works for a model that is not served).
    const QString colour = !ok ? QStringLiteral("#b00020") : error.isEmpty() ? QStringLiteral("#1b7f2a")
                                                                              : QStringLiteral("#8a5a00");
    check.result->setStyleSheet(QStringLiteral("color: %1; font-weight: %2;")
                                    .arg(colour, ok && error.isEmpty() ? QStringLiteral("bold") : QStringLiteral("normal")));
    check.result->setText(ok ? (error.isEmpty() ? QStringLiteral("\u2713") : QStringLiteral("\u2713 ") + error) : error);
}

void SettingsDialog::show_save_error(const QString& reason) {
    save_error_->setText(reason);
    save_error_->setVisible(!reason.isEmpty());
}

void SettingsDialog::set_key_storage_notice(const QString& notice) {
    key_storage_notice_->setText(notice);
    key_storage_notice_->setVisible(!notice.isEmpty());
}

void SettingsDialog::set_saving(bool saving) { save_button()->setEnabled(!saving); }

QLineEdit* SettingsDialog::line_edit(const QString& name) const { return edits_.value(name); }
QToolButton* SettingsDialog::show_toggle(const QString& name) const { return toggles_.value(name); }
QPushButton* SettingsDialog::check_button(KeyedService service) const {
    return checks_.value(static_cast<int>(service)).button;
}
QLabel* SettingsDialog::check_result(KeyedService service) const {
    return checks_.value(static_cast<int>(service)).result;
}
QLabel* SettingsDialog::override_label(const QString& name) const { return override_labels_.value(name); }
QLabel* SettingsDialog::service_host(KeyedService service) const {
    return checks_.value(static_cast<int>(service)).host;
}
QPushButton* SettingsDialog::save_button() const { return buttons_->button(QDialogButtonBox::Save); }

}  // namespace zorblax
