#pragma once

#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace QKeychain {
class Job;
}

namespace zorblax {

/** Whether the desktop's Secret Service answered the last request. */
enum class KeyringState {
    Unknown,  ///< nothing asked yet
    Answers,  ///< a Secret Service (GNOME Keyring, KWallet, ...) answered
    Absent,   ///< none answered: no session bus, no service on it, or it failed
};

/** How a request to the keyring ended. */
struct KeyringOutcome {
    /** The names a read found; a name the keyring does not hold is missing here. */
    std::map<std::string, std::string> values;
    KeyringState state = KeyringState::Unknown;
    /** Empty when every step worked; else why not, in the service's words (never a
     *  value). A locked keyring whose owner declined to unlock it answers, with an error. */
    std::string error;
    /** The keyring is there but locked: its owner dismissed the unlock prompt (or it was
     *  not answered), so a read found nothing. The keys are unread, not absent. */
    bool locked = false;
    bool ok() const { return state == KeyringState::Answers && error.empty(); }
};

/** Whether a session bus is there to ask for the keyring: DBUS_SESSION_BUS_ADDRESS is
 *  set, or $XDG_RUNTIME_DIR/bus exists. Without one a request would only start a bus of
 *  its own (D-Bus autolaunch), slowly, with no keyring on it. */
bool session_bus_present();

/** The keys typed in Settings, kept in the desktop's Secret Service through QtKeychain,
 *  one item per setting name under the given service name.
 *
 *  Nothing here blocks: QtKeychain's jobs answer through the event loop of the thread
 *  the store lives in (the window's). Requests run one after another in the order they
 *  were made, each job after the previous one, so a read after a write sees it. The
 *  callback runs on that thread when the request has ended, and never once the store is
 *  gone. A job that is under way when the store goes finishes on its own: QtKeychain's
 *  Secret Service calls hold the job, so it must not be deleted before it ends.
 *  Once a job finds no service, the rest of its request is not tried. */
class KeyStore : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(const KeyringOutcome&)>;

    explicit KeyStore(QString service = QStringLiteral("Zorblax Me"), QObject* parent = nullptr);
    ~KeyStore() override;

    /** Reads the names; the outcome holds the values the keyring has. When some are
     *  missing, the outcome also says whether the keyring is locked. */
    void read(const std::vector<std::string>& names, Done done);
    /** Stores each name that has a value and removes each name given as nullopt
     *  (removing a name the keyring does not hold is no error). */
    void write(const std::map<std::string, std::optional<std::string>>& changes, Done done);
    void remove(const std::vector<std::string>& names, Done done);

    /** What the last finished job found out; Unknown before the first. */
    KeyringState state() const { return state_; }
    const QString& service() const { return service_; }

signals:
    /** The state after a job that changed it. */
    void state_changed(zorblax::KeyringState state);

private:
    struct Step {
        std::string name;
        enum class Kind { Read, Write, Remove } kind = Kind::Read;
        std::string value;
    };
    struct Request {
        std::vector<Step> steps;
        std::size_t next = 0;
        KeyringOutcome outcome;
        Done done;
    };

    void enqueue(Request request);
    void start_next_step();
    void step_finished(QKeychain::Job* job, const Step& step);
    void note_state(KeyringState state);
    /** Asks the default collection whether it is locked, then hands on the outcome. */
    void ask_whether_locked(KeyringOutcome outcome, Done done);

    QString service_;
    KeyringState state_ = KeyringState::Unknown;
    std::deque<Request> requests_;
    bool running_ = false;
};

}  // namespace zorblax
