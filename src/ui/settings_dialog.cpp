/*
 * Builds the settings form from the credential table and the settings schema, and carries text
 * between its widgets and a map keyed by setting name. The field builders enter each widget in a
 * member map as they create it, and set_values, values and the note setters work through those
 * maps, so a widget that is not entered is neither filled nor read back. Check rows and model
 * lists are keyed by the service's key instead. Saving and checking are only requested by signal;
 * the outcome comes back through the show_ and set_ methods.
 */
#include "ui/settings_dialog.h"

#include "config/settings_schema.h"
#include "credentials/credential_registry.h"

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

// These names serve as map keys, object names and schema lookups at once, so they have to match
// the schema's spelling.
const QString kImagesDir = QStringLiteral("ZORBLAX_IMAGES_DIR");
const QString kDescribeNew = QStringLiteral("ZORBLAX_DESCRIBE_NEW_IMAGES");
const QString kRequestsPerService = QStringLiteral("ZORBLAX_REQUESTS_PER_SERVICE");

// Case and outer spaces do not matter: " Yes " is on. Anything else, such as "2", "off" or an
// empty value, is off.
bool is_on(const QString& value) {
    const QString v = value.trimmed().toLower();
    return v == QLatin1String("1") || v == QLatin1String("true") || v == QLatin1String("yes") || v == QLatin1String("on");
}

/** A field with its override note below it. */
QWidget* with_note(QWidget* field, QLabel* note) {
    // The box is created without a parent; the form it is added to takes it over, and the field
    // and the note with it. The note stays hidden until set_override_note gives it text.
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
    // A name the schema does not know gives an empty help line, not an error.
    const SettingEntry* entry = setting_entry(name.toStdString());
    return entry ? QString::fromUtf8(entry->help) : QString();
}

}  // namespace

// Every setting of the schema but the service addresses, which are set outside the app.
// Read each time: a credential registered later adds its settings.
QStringList SettingsDialog::setting_names() {
    QStringList names;
    for (const auto& entry : settings_schema()) {
        if (entry.kind != SettingKind::Address) names << QString::fromLatin1(entry.name);
    }
    return names;
}

SettingsDialog::SettingsDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Settings"));
    setMinimumWidth(560);
    auto* layout = new QVBoxLayout(this);

    // One group for each credential: its fields, then its Check.
    for (const CredentialEntry& credential : credentials()) {
        // A credential without rows gets no group and so no Check row either; later lookups by its
        // service find nothing.
        if (credential.settings_rows.empty()) continue;
        auto* group = new QGroupBox(QString::fromUtf8(credential.settings_title));
        auto* form = new QFormLayout(group);
        for (const SettingsRow& row : credential.settings_rows) {
            const QString name = QString::fromLatin1(row.setting);
            // The choices flag is looked at first, so a row with choices becomes an open combo box
            // and never a masked field. Otherwise field() decides by whether the setting is
            // secret.
            form->addRow(QString::fromUtf8(row.label), row.choices ? choice_field(credential.id, name) : field(name));
        }
        form->addRow(QString(), check_row(credential.id));
        layout->addWidget(group);
    }

    auto* images = new QGroupBox(QStringLiteral("Images"));
    auto* images_form = new QFormLayout(images);
    images_form->addRow(QStringLiteral("Save images to:"), field(kImagesDir));
    auto* describe_new = new QCheckBox(QStringLiteral("Describe every new image"));
    describe_new->setObjectName(kDescribeNew);
    describe_new->setToolTip(help_of(kDescribeNew));
    // The check box is entered by hand, as the builders do for text fields. It goes into boxes_
    // rather than edits_ because its value has to be turned from and into text.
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
    // Save only emits the request and does not accept the dialog, so the window stays open and a
    // failed save can be shown in it.
    connect(buttons_, &QDialogButtonBox::accepted, this, &SettingsDialog::save_requested);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons_);
}

QWidget* SettingsDialog::field(const QString& name) {
    if (is_secret_setting(name.toStdString())) return masked_field(name);
    return plain_field(name, help_of(name));
}

// The box is entered twice: its line edit by setting name, so that it loads and saves like any
// text field, and the box itself by service key, so that set_models can refill the list. This
// allows one choice field per service; a second would replace the first in choices_.
QWidget* SettingsDialog::choice_field(KeyedService service, const QString& name) {
    auto* box = new QComboBox;
    box->setEditable(true);
    // Typed text is kept as the value but is not added to the list when Enter is pressed.
    box->setInsertPolicy(QComboBox::NoInsert);
    box->lineEdit()->setPlaceholderText(help_of(name));
    edits_[name] = box->lineEdit();
    choices_[QString::fromUtf8(service.key())] = box;
    override_labels_[name] = new QLabel;
    return with_note(box, override_labels_[name]);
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
    // The button's text names what the next click does, so it changes together with the echo mode.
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

// Stacks a host line, hidden until set_service_host fills it, above the Check button and its
// result.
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
    // The map stores a copy of the three pointers, so this has to come after all of them are set.
    checks_[QString::fromUtf8(service.key())] = check;
    return box;
}

void SettingsDialog::set_service_host(KeyedService service, const QString& host) {
    // value() returns an empty row for an unknown service without adding one to the map, so such a
    // call does nothing.
    QLabel* label = checks_.value(QString::fromUtf8(service.key())).host;
    if (!label) return;
    label->setText(host.isEmpty() ? QString() : QStringLiteral("Keys go to %1, not the public service.").arg(host));
    label->setVisible(!host.isEmpty());
}

// Every field is overwritten: a name that is absent from the map clears its text field or unticks
// its box, so pass the full set. Names without a widget here are ignored.
void SettingsDialog::set_values(const QMap<QString, QString>& values) {
    for (auto it = edits_.begin(); it != edits_.end(); ++it) it.value()->setText(values.value(it.key()));
    for (auto it = boxes_.begin(); it != boxes_.end(); ++it) it.value()->setChecked(is_on(values.value(it.key())));
}

// The result has an entry for each field, even an empty one. A ticked box gives "1" and an
// unticked one an empty string, so a setting loaded as "yes" comes back as "1".
QMap<QString, QString> SettingsDialog::values() const {
    QMap<QString, QString> values;
    for (auto it = edits_.begin(); it != edits_.end(); ++it) values[it.key()] = it.value()->text().trimmed();
    for (auto it = boxes_.begin(); it != boxes_.end(); ++it) {
        values[it.key()] = it.value()->isChecked() ? QStringLiteral("1") : QString();
    }
    return values;
}

void SettingsDialog::set_override_note(const QString& name, const QString& note) {
    // Names without a field here are passed over, so a caller may offer notes for settings the
    // dialog does not show.
    QLabel* label = override_labels_.value(name);
    if (!label) return;
    label->setText(note);
    label->setVisible(!note.isEmpty());
}

void SettingsDialog::set_models(KeyedService service, const QStringList& models) {
    QComboBox* box = choices_.value(QString::fromUtf8(service.key()));
    if (!box) return;
    // Clearing the list also clears the edit text, and filling it again selects the first entry.
    // Without saving and restoring the text, a typed "my-model" would turn into the first model of
    // the new list.
    const QString typed = box->currentText();
    box->clear();
    box->addItems(models);
    box->setEditText(typed);
}

void SettingsDialog::set_gemini_models(const QStringList& models) { set_models(KeyedService::Gemini, models); }

QComboBox* SettingsDialog::gemini_model_box() const { return choices_.value(QString::fromUtf8(KeyedService::Gemini.key())); }

// Call this only for a service that has a Check row, since its widgets are used without a null
// test. The button stays disabled, which prevents a second check meanwhile, until
// show_check_result enables it again.
void SettingsDialog::show_check_running(KeyedService service) {
    const CheckRow& check = checks_[QString::fromUtf8(service.key())];
    check.button->setEnabled(false);
    // Drops the colour and weight left by the previous result, which would otherwise apply to the
    // progress text.
    check.result->setStyleSheet(QString());
    check.result->setText(QStringLiteral("Checking..."));
}

// There are three outcomes. A failure shows the error text alone; a pass with no text shows a bold
// tick; a pass with text shows the tick followed by that text in normal weight, each in its own
// colour. Like show_check_running, it needs a service with a Check row.
void SettingsDialog::show_check_result(KeyedService service, bool ok, const QString& error) {
    const CheckRow& check = checks_[QString::fromUtf8(service.key())];
    check.button->setEnabled(true);
    // A check can pass with a warning (a token that works for a model that is not served).
    const QString colour = !ok ? QStringLiteral("#b00020") : error.isEmpty() ? QStringLiteral("#1b7f2a")
                                                                              : QStringLiteral("#8a5a00");
    check.result->setStyleSheet(QStringLiteral("color: %1; font-weight: %2;")
                                    .arg(colour, ok && error.isEmpty() ? QStringLiteral("bold") : QStringLiteral("normal")));
    check.result->setText(ok ? (error.isEmpty() ? QStringLiteral("\u2713") : QStringLiteral("\u2713 ") + error) : error);
}

// An empty reason hides the line, which is also how an earlier error is taken away.
void SettingsDialog::show_save_error(const QString& reason) {
    save_error_->setText(reason);
    save_error_->setVisible(!reason.isEmpty());
}

void SettingsDialog::set_key_storage_notice(const QString& notice) {
    key_storage_notice_->setText(notice);
    key_storage_notice_->setVisible(!notice.isEmpty());
}

// Only Save is disabled; Close still works during a save. The caller has to pass false afterwards,
// whether or not the save succeeded.
void SettingsDialog::set_saving(bool saving) { save_button()->setEnabled(!saving); }

// These lookups give null for a name or service that was never entered. A check box setting has no
// line edit, and only masked fields have a toggle.
QLineEdit* SettingsDialog::line_edit(const QString& name) const { return edits_.value(name); }
QToolButton* SettingsDialog::show_toggle(const QString& name) const { return toggles_.value(name); }
QPushButton* SettingsDialog::check_button(KeyedService service) const {
    return checks_.value(QString::fromUtf8(service.key())).button;
}
QLabel* SettingsDialog::check_result(KeyedService service) const {
    return checks_.value(QString::fromUtf8(service.key())).result;
}
QLabel* SettingsDialog::override_label(const QString& name) const { return override_labels_.value(name); }
QLabel* SettingsDialog::service_host(KeyedService service) const {
    return checks_.value(QString::fromUtf8(service.key())).host;
}
QPushButton* SettingsDialog::save_button() const { return buttons_->button(QDialogButtonBox::Save); }

}  // namespace zorblax
