#pragma once

#include "config/settings_schema.h"
#include "credentials/validation_status.h"

#include <QDialog>
#include <QMap>
#include <QString>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace zorblax {

/** Edit > Settings: the keys, the models, the images folder and whether new images
 *  are described. Each credential of the table has its group, and every setting of the
 *  schema that names a group is a row there, edited as its kind says: a secret masked
 *  with a show toggle, a switch as a box, a number within its range, a choice from its
 *  list. The dialog only shows and collects values: "Check" and "Save" are requests
 *  the controller carries out (a check runs on a worker, Save writes the settings
 *  file) and answers through show_check_result / show_save_error. Values are keyed by
 *  their setting name. Taller than the screen, it scrolls above Save and Close. */
class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    /** The settings the dialog shows. */
    static QStringList setting_names();

    explicit SettingsDialog(QWidget* parent = nullptr);

    void set_values(const QMap<QString, QString>& values);
    /** Every setting the dialog holds, trimmed; an empty value means "not set". */
    QMap<QString, QString> values() const;
    /** Marks a setting whose value another source sets, so a saved value will not take
     *  effect while it does; an empty text removes the mark. */
    void set_override_note(const QString& name, const QString& note);
    /** The models the checked key can use, offered in the credential's editable model
     *  list; the typed model stays. */
    void set_models(KeyedService service, const QStringList& models);
    void set_gemini_models(const QStringList& models);

    /** The address the service's keys go to, shown when it is not the public one;
     *  an empty text hides it. */
    void set_service_host(KeyedService service, const QString& host);

    /** "Checking..." for the service; its Check button waits. */
    void show_check_running(KeyedService service);
    /** A tick, or the check's error text; a passed check may carry a warning. */
    void show_check_result(KeyedService service, bool ok, const QString& error);
    /** Why the settings could not be saved; the dialog stays open. */
    void show_save_error(const QString& reason);
    /** Where keys are kept when no keyring answers; an empty text hides the line. */
    void set_key_storage_notice(const QString& notice);
    /** While Save waits for the keyring, Save cannot be pressed again. */
    void set_saving(bool saving);

    // For tests and the controller.
    QLineEdit* line_edit(const QString& name) const;
    QComboBox* gemini_model_box() const;
    QToolButton* show_toggle(const QString& name) const;
    QPushButton* check_button(KeyedService service) const;
    QLabel* check_result(KeyedService service) const;
    QLabel* override_label(const QString& name) const;
    QLabel* service_host(KeyedService service) const;
    QPushButton* save_button() const;
    QPushButton* close_button() const;
    QLabel* save_error_label() const { return save_error_; }
    QLabel* key_storage_notice() const { return key_storage_notice_; }
    /** The widget that edits a setting (a line edit, box or list), by its name. */
    QWidget* editor(const QString& name) const;
    QScrollArea* scroll_area() const { return scroll_; }

protected:
    void showEvent(QShowEvent* event) override;

signals:
    void check_requested(zorblax::KeyedService service);
    void save_requested();

private:
    struct CheckRow {
        QPushButton* button = nullptr;
        QLabel* result = nullptr;
        QLabel* host = nullptr;
    };
    /** The field of a setting as the schema describes it: a secret masked with a
     *  Show button, anything else plain with its help as the placeholder. */
    QWidget* field(const QString& name);
    QWidget* masked_field(const QString& name);
    QWidget* plain_field(const QString& name, const QString& placeholder);
    QWidget* switch_field(const QString& name, const QString& text);
    QWidget* list_field(const SettingEntry& entry);
    QWidget* choice_field(KeyedService service, const QString& name);
    /** The rows of the schema's settings that name this group, not yet in the dialog. */
    void add_schema_rows(QFormLayout* form, const QString& group);
    /** The note on where the keys go, then the Check button with its result. */
    void add_check_rows(QFormLayout* form, KeyedService service);
    static bool credential_titled(const QString& title);

    QMap<QString, QLineEdit*> edits_;
    QMap<QString, QCheckBox*> boxes_;
    QMap<QString, QComboBox*> lists_;     ///< choice settings, by name
    QMap<QString, QToolButton*> toggles_;
    QMap<QString, QLabel*> override_labels_;
    QMap<QString, QComboBox*> choices_;   ///< by credential
    QMap<QString, CheckRow> checks_;      ///< by credential
    QScrollArea* scroll_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
    QLabel* save_error_ = nullptr;
    QLabel* key_storage_notice_ = nullptr;
};

}  // namespace zorblax
