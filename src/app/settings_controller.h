#pragma once

#include "credentials/validation_status.h"
#include "ui/settings_dialog.h"

#include <QMap>
#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace zorblax {

class ImageGeneratorGUI;
class KeyStore;
struct KeyringOutcome;
class SettingsSources;
class UiPost;

/** Carries out Edit > Settings: opens the dialog with the values in effect, runs a
 *  service's start-up check on a worker with the typed values (nothing is saved for
 *  that), and on Save writes the user settings file, puts its values into effect and
 *  has the window run its start-up checks again, so locks, indicators and the Service
 *  list follow without a restart.
 *
 *  Keys go to the desktop's keyring when one answers: Save stores there the keys the
 *  user typed and those the settings file still holds, and only once the keyring has
 *  taken them removes them from the file. When no keyring answers, keys go to the
 *  private settings file and the dialog says so. */
class SettingsController : public QObject {
    Q_OBJECT
public:
    /** Without sources (tests that never save) Save reports that nothing can be saved. */
    SettingsController(ImageGeneratorGUI& gui, SettingsSources* sources, KeyStore* keys = nullptr);
    ~SettingsController() override;

    /** At start: the keys the keyring holds take effect (below the environment, `.env`
     *  and the settings file), then `then` runs; at once without a keyring. */
    void read_keyring(std::function<void()> then);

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
    void keys_stored(const KeyringOutcome& outcome, std::map<std::string, std::optional<std::string>> file_changes,
                     const std::map<std::string, std::optional<std::string>>& key_changes);
    void finish_save(const std::map<std::string, std::optional<std::string>>& file_changes);
    void show_key_storage();

    ImageGeneratorGUI& gui_;
    SettingsSources* sources_;
    KeyStore* keys_;
    /** What the dialog was filled with: a value left as it was is not the user's typing. */
    QMap<QString, QString> filled_;
    bool saving_ = false;
    std::shared_ptr<UiPost> post_;
    QPointer<SettingsDialog> dialog_;
};

}  // namespace zorblax
