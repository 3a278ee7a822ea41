#pragma once

#include "credentials/validation_status.h"
#include "ui/settings_dialog.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace zorblax {

class ImageGeneratorGUI;
class SettingsSources;

/** Carries out Edit > Settings: opens the dialog with the values in effect, runs a
 *  service's start-up check on a worker with the typed values (nothing is saved for
 *  that), and on Save writes the user settings file, puts its values into effect and
 *  has the window run its start-up checks again, so locks, indicators and the Service
 *  list follow without a restart. */
class SettingsController : public QObject {
    Q_OBJECT
public:
    /** Without sources (tests that never save) Save reports that nothing can be saved. */
    SettingsController(ImageGeneratorGUI& gui, SettingsSources* sources);
    ~SettingsController() override;

    void open();
    SettingsDialog* dialog() const { return dialog_; }

signals:
    /** A Check has shown its result in the dialog. */
    void check_finished(zorblax::KeyedService service);
    /** Save wrote the file and the checks run again. */
    void saved();

private:
    void fill_dialog();
    void check(KeyedService service);
    void save();

    ImageGeneratorGUI& gui_;
    SettingsSources* sources_;
    QPointer<SettingsDialog> dialog_;
};

}  // namespace zorblax
