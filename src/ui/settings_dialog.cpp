/*
 * Builds the settings form from two tables, credentials() and settings_schema(), and carries
 * values between its widgets and maps keyed by setting name. The field builders return the widget
 * for a form row and also register its editor in edits_, boxes_ or lists_; set_values, values and
 * the accessors work from those maps. Registration also marks a setting as placed, so a group's
 * credential rows have to be added before its schema rows. Check and Save leave the dialog as
 * signals, and the answers come back through setters that find their label by setting name or
 * service key. Just before it is shown, the dialog lays out its contents again and fits itself to
 * the screen.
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
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace zorblax {
namespace {

/** A field with its override note below it. */
QWidget* with_note(QWidget* field, QLabel* note) {
    // The box has no parent yet. The form it is added to gives it one, and the field and note then
    // belong to the box.
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(field);
    // A hidden widget takes no room in a layout, so a row without an override is only as tall as
    // its field until set_override_note fills the label.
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
    // A name the schema does not hold gives an empty text, so the tooltip or placeholder built
    // from it is simply blank.
    const SettingEntry* entry = setting_entry(name.toStdString());
    return entry ? QString::fromUtf8(entry->help) : QString();
}

/** The scroll area asks for all of its contents, so the dialog is as tall as they are
 *  where the screen has room, and scrolls only where it has not. */
class ContentsScrollArea : public QScrollArea {
public:
    QSize sizeHint() const override {
        // QScrollArea's own hint is capped at a size derived from the font, which would make the
        // dialog scroll even on a tall screen. The scroll bar's width is added so the contents
        // keep their full width when the bar appears.
        const QSize contents = widget() ? widget()->sizeHint() : QSize();
        const int frame = 2 * frameWidth();
        return contents + QSize(frame + verticalScrollBar()->sizeHint().width(), frame);
    }
    // Wrapped notes need the height of all their lines at the width they get.
    bool hasHeightForWidth() const override { return widget() && widget()->hasHeightForWidth(); }
    int heightForWidth(int width) const override {
        // The same frame and scroll bar that sizeHint adds are taken off before the contents are
        // measured: with no frame and a bar of 14, a width of 560 measures them at 546. Only the
        // frame goes back onto the height. The widget is not tested here because hasHeightForWidth
        // says no without one.
        const int frame = 2 * frameWidth();
        return widget()->heightForWidth(width - frame - verticalScrollBar()->sizeHint().width()) + frame;
    }

protected:
    // A row shown or hidden inside changes what the area asks for; the dialog's layout
    // only hears of it when the area says so.
    bool eventFilter(QObject* watched, QEvent* event) override {
        // QScrollArea installs itself as event filter on the widget it is given, so no
        // installEventFilter call is needed. The event still goes on to the base class, which
        // resizes the contents on the same request.
        if (watched == widget() && event->type() == QEvent::LayoutRequest) updateGeometry();
        return QScrollArea::eventFilter(watched, event);
    }
};

/** Lays out every part from the innermost out, so that what the outer ones ask for
 *  counts the rows shown or hidden since the last layout. */
void lay_out_inside_out(QWidget* top) {
    QList<QWidget*> widgets = top->findChildren<QWidget*>();
    // Counts the parent steps up to top: a direct child is 1, a widget inside that child is 2.
    auto depth = [top](const QWidget* widget) {
        int steps = 0;
        for (; widget && widget != top; widget = widget->parentWidget()) ++steps;
        return steps;
    };
    // Deepest first, so that when a group's layout is activated the rows inside it already report
    // their new size. In the opposite order a group would be measured from the old hints of its
    // rows.
    std::stable_sort(widgets.begin(), widgets.end(),
                     [&](const QWidget* a, const QWidget* b) { return depth(a) > depth(b); });
    for (QWidget* widget : widgets) {
        if (widget->layout()) widget->layout()->activate();
    }
}

// Room for the window frame the desktop draws around the dialog, which is only known
// once it is on screen.
constexpr int kFrameAllowance = 48;

}  // namespace

// Every setting the dialog shows: the rows of the credentials' groups, then every
// setting of the schema that names its group. Read each time: a credential registered
// later adds its settings.
QStringList SettingsDialog::setting_names() {
    // The credentials' rows come first and in their own order; a schema setting already named by
    // one of them is not listed twice. A setting whose group is empty is left out, as it has no
    // row in the dialog either.
    QStringList names;
    for (const CredentialEntry& credential : credentials()) {
        for (const SettingsRow& row : credential.settings_rows) names << QString::fromLatin1(row.setting);
    }
    for (const SettingEntry& entry : settings_schema()) {
        const QString name = QString::fromLatin1(entry.name);
        if (*entry.group && !names.contains(name)) names << name;
    }
    return names;
}

SettingsDialog::SettingsDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Settings"));
    setMinimumWidth(560);
    auto* contents = new QWidget;
    auto* layout = new QVBoxLayout(contents);
    layout->setContentsMargins(0, 0, 0, 0);

    // One group for each credential: its fields, the schema's rows of that group, then
    // its Check.
    for (const CredentialEntry& credential : credentials()) {
        // A credential without rows gets neither a group nor a Check button. credential_titled
        // makes the same test, so a schema group with that credential's title is still built by
        // the second loop.
        if (credential.settings_rows.empty()) continue;
        const QString title = QString::fromUtf8(credential.settings_title);
        auto* group = new QGroupBox(title);
        auto* form = new QFormLayout(group);
        for (const SettingsRow& row : credential.settings_rows) {
            const QString name = QString::fromLatin1(row.setting);
            form->addRow(QString::fromUtf8(row.label), row.choices ? choice_field(credential.id, name) : field(name));
        }
        // Comes after the credential's own rows: add_schema_rows skips every setting that already
        // has an editor, which keeps a setting named in both tables from getting two rows.
        add_schema_rows(form, title);
        add_check_rows(form, credential.id);
        layout->addWidget(group);
    }
    // Then a group for each other title the schema names, in the schema's order.
    QStringList titles;
    for (const SettingEntry& entry : settings_schema()) {
        const QString title = QString::fromUtf8(entry.group);
        // Passes over settings without a group, titles that already have their box, and titles of
        // credential groups, whose schema rows were added in the loop above.
        if (title.isEmpty() || titles.contains(title) || credential_titled(title)) continue;
        titles << title;
        auto* group = new QGroupBox(title);
        auto* form = new QFormLayout(group);
        add_schema_rows(form, title);
        layout->addWidget(group);
    }
    // Takes up spare height, so the groups stay at the top at their natural size when the dialog
    // is taller than its contents.
    layout->addStretch(1);

    scroll_ = new ContentsScrollArea;
    scroll_->setWidget(contents);
    // The contents follow the width of the viewport, so wrapped notes break anew when the dialog
    // is resized and no horizontal bar is needed.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* outer = new QVBoxLayout(this);
    // Only the scroll area stretches. The two notices and the buttons are laid out below it,
    // outside the scrolled contents, so they stay in view wherever the user has scrolled.
    outer->addWidget(scroll_, 1);

    key_storage_notice_ = new QLabel;
    key_storage_notice_->setWordWrap(true);
    key_storage_notice_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    key_storage_notice_->setVisible(false);
    outer->addWidget(key_storage_notice_);

    save_error_ = new QLabel;
    save_error_->setWordWrap(true);
    save_error_->setStyleSheet(QStringLiteral("color: #b00020;"));
    save_error_->setVisible(false);
    outer->addWidget(save_error_);

    buttons_ = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Close);
    // Save is passed on as a signal and not connected to accept(), so pressing it does not close
    // the dialog and an error can still be shown in it.
    connect(buttons_, &QDialogButtonBox::accepted, this, &SettingsDialog::save_requested);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    outer->addWidget(buttons_);
}

bool SettingsDialog::credential_titled(const QString& title) {
    for (const CredentialEntry& credential : credentials()) {
        if (!credential.settings_rows.empty() && title == QString::fromUtf8(credential.settings_title)) return true;
    }
    return false;
}

// Adds the group's settings in schema order, leaving out those already registered in one of the
// three editor maps. The maps therefore serve as the record of what has been placed.
void SettingsDialog::add_schema_rows(QFormLayout* form, const QString& group) {
    for (const SettingEntry& entry : settings_schema()) {
        const QString name = QString::fromLatin1(entry.name);
        if (group != QString::fromUtf8(entry.group) || edits_.contains(name) || boxes_.contains(name) ||
            lists_.contains(name)) {
            continue;
        }
        const QString label = QString::fromUtf8(entry.label);
        if (entry.kind == SettingKind::Switch) {
            // A check box carries its own text, so the label column stays empty. Switches are
            // handled here because field() has no case for them and would give a line edit.
            form->addRow(QString(), switch_field(name, label));
        } else {
            form->addRow(label, field(name));
        }
    }
}

void SettingsDialog::showEvent(QShowEvent* event) {
    // Before QDialog places it: as large as its contents want, within the screen's free
    // area, so Save and Close stay in reach on a small or scaled screen.
    if (!event->spontaneous()) {
        // A spontaneous show comes from the window system, for instance when a minimised window is
        // restored; the size the user gave the dialog is then kept. The parent's screen is
        // preferred because the dialog itself has not been placed yet.
        const QScreen* on = parentWidget() ? parentWidget()->screen() : screen();
        if (on) {
            lay_out_inside_out(scroll_->widget());
            scroll_->updateGeometry();
            // Half the allowance comes off the width and all of it off the height: a free area of
            // 1920 by 1040 leaves 1896 by 992.
            const QSize room = on->availableGeometry().size() - QSize(kFrameAllowance / 2, kFrameAllowance);
            QSize wanted = sizeHint().expandedTo(minimumSize()).boundedTo(room);
            // The width has to be settled first, since the height of wrapped labels depends on it.
            // The new height may exceed the room again, which is why the size is bounded a second
            // time on resize.
            if (layout()->hasHeightForWidth()) wanted.setHeight(layout()->totalHeightForWidth(wanted.width()));
            resize(wanted.boundedTo(room));
        }
    }
    // Called last, because QDialog positions the window here and needs its final size to do so.
    QDialog::showEvent(event);
}

// The secret test comes before the kind is looked at, so a secret is masked whatever kind the
// schema gives it. A name the schema does not hold falls through to a plain line edit.
QWidget* SettingsDialog::field(const QString& name) {
    if (is_secret_setting(name.toStdString())) return masked_field(name);
    const SettingEntry* entry = setting_entry(name.toStdString());
    if (entry && entry->kind == SettingKind::Choice) return list_field(*entry);
    QWidget* plain = plain_field(name, help_of(name));
    if (entry && entry->kind == SettingKind::Number) {
        // plain_field has just registered the edit under this name, so this must follow it. The
        // validator restricts typing only; a text that set_values puts in with setText is not held
        // to the range.
        edits_[name]->setValidator(new QIntValidator(entry->minimum, entry->maximum, edits_[name]));
    }
    return plain;
}

QWidget* SettingsDialog::switch_field(const QString& name, const QString& text) {
    auto* box = new QCheckBox(text);
    box->setObjectName(name);
    box->setToolTip(help_of(name));
    boxes_[name] = box;
    override_labels_[name] = new QLabel;
    return with_note(box, override_labels_[name]);
}

QWidget* SettingsDialog::list_field(const SettingEntry& entry) {
    const QString name = QString::fromLatin1(entry.name);
    auto* box = new QComboBox;
    box->setObjectName(name);
    box->setToolTip(help_of(name));
    const QString fallback = QString::fromUtf8(entry.default_value);
    // The first entry carries an empty string as its data, so choosing it makes values() report
    // the setting as not set and does not pin today's default. A default of "auto" reads "Default
    // (auto)".
    box->addItem(fallback.isEmpty() ? QStringLiteral("Automatic") : QStringLiteral("Default (%1)").arg(fallback),
                 QString());
    for (const char* choice : entry.choices) box->addItem(QString::fromUtf8(choice), QString::fromUtf8(choice));
    lists_[name] = box;
    override_labels_[name] = new QLabel;
    return with_note(box, override_labels_[name]);
}

// The box is registered twice. Its line edit goes into edits_, so values are read and written as
// for any text field; the box itself goes into choices_ under the service's key, where set_models
// finds it. That gives each service one model list.
QWidget* SettingsDialog::choice_field(KeyedService service, const QString& name) {
    auto* box = new QComboBox;
    box->setEditable(true);
    // Pressing Enter on a typed name must not add it to the list, which holds only what set_models
    // offered.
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
    // The toggle changes only how the text is drawn. text() returns the real characters in either
    // echo mode, so values() does not depend on it.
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

void SettingsDialog::add_check_rows(QFormLayout* form, KeyedService service) {
    CheckRow check;
    // The note spans the form's width in a row of its own: the form gives such a row the
    // height of all its lines, which a wrapped label beside a label column or nested in
    // a field does not get.
    check.host = new QLabel;
    check.host->setWordWrap(true);
    check.host->setTextInteractionFlags(Qt::TextSelectableByMouse);
    check.host->setVisible(false);
    // Added while still hidden; set_service_host shows the row once there is an address to name.
    form->addRow(check.host);
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    check.button = new QPushButton(QStringLiteral("Check"));
    check.button->setToolTip(QStringLiteral("Ask the service whether these values work"));
    check.result = new QLabel;
    check.result->setWordWrap(true);
    check.result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(check.button);
    layout->addWidget(check.result, 1);
    form->addRow(QString(), row);
    // The service is captured by value, since the parameter is gone by the time the button is
    // clicked.
    connect(check.button, &QPushButton::clicked, this, [this, service] { emit check_requested(service); });
    // Stored only after all three pointers are filled in, because the map keeps a copy of the row.
    // The widgets themselves belong to the form.
    checks_[QString::fromUtf8(service.key())] = check;
}

void SettingsDialog::set_service_host(KeyedService service, const QString& host) {
    // For a service without a check row, value() returns a default CheckRow whose pointers are
    // null, and the call does nothing.
    QLabel* label = checks_.value(QString::fromUtf8(service.key())).host;
    if (!label) return;
    label->setText(host.isEmpty() ? QString() : QStringLiteral("Keys go to %1, not the public service.").arg(host));
    label->setVisible(!host.isEmpty());
}

// Overwrites every editor, not just those named in the map: a missing name empties its line edit,
// clears its box or selects the default entry of its list.
void SettingsDialog::set_values(const QMap<QString, QString>& values) {
    for (auto it = edits_.begin(); it != edits_.end(); ++it) it.value()->setText(values.value(it.key()));
    for (auto it = boxes_.begin(); it != boxes_.end(); ++it) {
        it.value()->setChecked(is_switch_on(values.value(it.key()).toStdString()));
    }
    for (auto it = lists_.begin(); it != lists_.end(); ++it) {
        const QString value = values.value(it.key()).trimmed();
        const SettingEntry* entry = setting_entry(it.key().toStdString());
        // When the schema recognises the value, the form parse_choice returns is looked up in
        // place of the text that was passed in.
        const auto known = entry ? parse_choice(*entry, value.toStdString()) : std::nullopt;
        const QString shown = known ? QString::fromStdString(*known) : value;
        int index = it.value()->findData(shown);
        // A value the schema does not offer is shown as it is, so Save keeps it.
        if (index < 0) {
            it.value()->addItem(shown, shown);
            // The entry just added is the last: a list of four entries grows to five and index 4
            // is selected.
            index = it.value()->count() - 1;
        }
        it.value()->setCurrentIndex(index);
    }
}

QMap<QString, QString> SettingsDialog::values() const {
    QMap<QString, QString> values;
    for (auto it = edits_.begin(); it != edits_.end(); ++it) values[it.key()] = it.value()->text().trimmed();
    for (auto it = boxes_.begin(); it != boxes_.end(); ++it) {
        // A box that is off gives an empty text, the same as a setting that is not set.
        values[it.key()] = it.value()->isChecked() ? QStringLiteral("1") : QString();
    }
    // Reads the entry's data and not its visible text, so the wording of the default entry never
    // ends up as a value.
    for (auto it = lists_.begin(); it != lists_.end(); ++it) values[it.key()] = it.value()->currentData().toString();
    return values;
}

void SettingsDialog::set_override_note(const QString& name, const QString& note) {
    QLabel* label = override_labels_.value(name);
    if (!label) return;
    label->setText(note);
    label->setVisible(!note.isEmpty());
}

void SettingsDialog::set_models(KeyedService service, const QStringList& models) {
    QComboBox* box = choices_.value(QString::fromUtf8(service.key()));
    if (!box) return;
    // Clearing an editable box empties its line edit, and filling it again selects the first
    // model. The typed text is therefore saved first and put back last; it need not be among the
    // models.
    const QString typed = box->currentText();
    box->clear();
    box->addItems(models);
    box->setEditText(typed);
}

void SettingsDialog::set_gemini_models(const QStringList& models) { set_models(KeyedService::Gemini, models); }

QComboBox* SettingsDialog::gemini_model_box() const { return choices_.value(QString::fromUtf8(KeyedService::Gemini.key())); }

void SettingsDialog::show_check_running(KeyedService service) {
    const CheckRow& check = checks_[QString::fromUtf8(service.key())];
    // The button stays disabled until show_check_result enables it, so each check that is shown as
    // running needs a result, also when it fails.
    check.button->setEnabled(false);
    // Drops the colour and weight left by the previous result.
    check.result->setStyleSheet(QString());
    check.result->setText(QStringLiteral("Checking..."));
}

void SettingsDialog::show_check_result(KeyedService service, bool ok, const QString& error) {
    const CheckRow& check = checks_[QString::fromUtf8(service.key())];
    check.button->setEnabled(true);
    // A check can pass with a warning (a token that works for a model that is not served).
    const QString colour = !ok ? QStringLiteral("#b00020") : error.isEmpty() ? QStringLiteral("#1b7f2a")
                                                                              : QStringLiteral("#8a5a00");
    // Three looks: a failure is red, a pass without text is a bold green tick, and a pass with a
    // warning is amber in normal weight with the text after the tick.
    check.result->setStyleSheet(QStringLiteral("color: %1; font-weight: %2;")
                                    .arg(colour, ok && error.isEmpty() ? QStringLiteral("bold") : QStringLiteral("normal")));
    check.result->setText(ok ? (error.isEmpty() ? QStringLiteral("\u2713") : QStringLiteral("\u2713 ") + error) : error);
}

void SettingsDialog::show_save_error(const QString& reason) {
    // An empty reason hides the line again, which is how an earlier error is taken away.
    save_error_->setText(reason);
    save_error_->setVisible(!reason.isEmpty());
}

void SettingsDialog::set_key_storage_notice(const QString& notice) {
    key_storage_notice_->setText(notice);
    key_storage_notice_->setVisible(!notice.isEmpty());
}

// Only Save is blocked; Close can still be pressed while a save is under way.
void SettingsDialog::set_saving(bool saving) { save_button()->setEnabled(!saving); }

QLineEdit* SettingsDialog::line_edit(const QString& name) const { return edits_.value(name); }
QWidget* SettingsDialog::editor(const QString& name) const {
    // A setting is registered in one of the three maps, so the order of the lookups does not
    // matter. An unknown name ends at lists_ and gives null.
    if (QWidget* edit = edits_.value(name)) return edit;
    if (QWidget* box = boxes_.value(name)) return box;
    return lists_.value(name);
}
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
QPushButton* SettingsDialog::close_button() const { return buttons_->button(QDialogButtonBox::Close); }

}  // namespace zorblax
