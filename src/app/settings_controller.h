#pragma once

#include "app/feature_context.h"
#include "credentials/validation_status.h"
#include "config/settings.h"
#include "ui/settings_dialog.h"

#include <QMap>
#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace zorblax {

class KeyStore;
struct KeyringOutcome;
class SettingsStore;

/** Carries out Edit > Settings: opens the dialog with the values in effect, runs a
 *  service's start-up check on a worker with the typed values (nothing is saved for
 *  that), and on Save writes the user settings file, puts its values into effect and
 *  says so (saved()), upon which the window runs its start-up checks again, so locks,
 *  indicators and the Service list follow without a restart.
 *
 *  Keys go to the desktop's keyring when one answers: Save stores there the keys the
 *  user typed and those the settings file still holds, and only once the keyring has
 *  taken them removes them from the file. When no keyring answers, keys go to the
 *  private settings file and the dialog says so. */
class SettingsController : public QObject {
    Q_OBJECT
public:
    /** Without sources (tests that never save) Save reports that nothing can be saved;
     *  without a keyring store, keys go to the settings file. */
    SettingsController(FeatureContext context, SettingsStore* sources, KeyStore* keys, QObject* parent);
    ~SettingsController() override;

    /** At start: the keys the keyring holds take effect (below the environment, `.env`
     *  and the settings file), then `then` runs; at once without a keyring. Nothing
     *  waits here: the keyring answers through the event loop. */
    void read_keyring(std::function<void()> then);
    /** The last read found a keyring that answered but gave no keys: it is locked, or
     *  the user dismissed its unlock prompt. The keys are unread, not invalid. */
    bool keyring_refused() const { return keyring_refused_; }
    /** What the window says about a refused keyring, with how to try again. */
    static QString keyring_refused_text();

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
    using Changes = std::map<std::string, std::optional<std::string>>;
    void keys_stored(const KeyringOutcome& outcome, Changes file_changes, const Changes& key_changes);
    void finish_save(const Changes& file_changes);
    void show_key_storage();
    /** The dialog's notes on where each shown value comes from. */
    void show_override_notes();
    /** The settings a Check starts from: the engine's, else the store's. */
    ServiceSettings current_settings() const;

    FeatureContext context_;
    SettingsStore* sources_;
    KeyStore* keys_;
    bool keyring_refused_ = false;
    /** Save waits for the keyring; another Save meanwhile is refused. */
    bool saving_ = false;
    QPointer<SettingsDialog> dialog_;
    /** What each field showed when the dialog was filled: Save writes only what the
     *  user changed, so a value from the environment or .env is never copied. */
    QMap<QString, QString> shown_;
};

}  // namespace zorblax
