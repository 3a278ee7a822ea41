#pragma once

#include "app/feature_context.h"
#include "credentials/validation_status.h"
#include "ui/settings_dialog.h"

#include <QMap>
#include <QObject>
#include <QPointer>

#include <memory>

namespace zorblax {

class SettingsSources;

/** Carries out Edit > Settings: opens the dialog with the values in effect, runs a
 *  service's start-up check on a worker with the typed values (nothing is saved for
 *  that), and on Save writes the user settings file, puts its values into effect and
 *  says so (saved()), upon which the window runs its start-up checks again, so locks,
 *  indicators and the Service list follow without a restart. */
class SettingsController : public QObject {
    Q_OBJECT
public:
    /** Without sources (tests that never save) Save reports that nothing can be saved. */
    SettingsController(FeatureContext context, SettingsSources* sources, QObject* parent);
    ~SettingsController() override;

    void open();
    SettingsDialog* dialog() const { return dialog_; }
    /** At start, before any key is sent: when the folder's .env points services at
     *  other hosts, asks the user (once per version of the file) whether to use them. */
    void confirm_folder_hosts();

signals:
    /** A Check has shown its result in the dialog. */
    void check_finished(zorblax::KeyedService service);
    /** Save wrote the file and put it into effect; the checks are to run again. */
    void saved();

private:
    void fill_dialog();
    void check(KeyedService service);
    void save();

    FeatureContext context_;
    SettingsSources* sources_;
    QPointer<SettingsDialog> dialog_;
    /** What each field showed when the dialog was filled: Save writes only what the
     *  user changed, so a value from the environment or .env is never copied. */
    QMap<QString, QString> shown_;
};

}  // namespace zorblax
