#pragma once

#include <QProcess>
#include <QTemporaryDir>

#include <memory>
#include <string>

namespace zorblax::test {

/** The Secret Service a test process sees. The Secret Service library keeps the first
 *  session bus it reaches for the life of the process, so one process lives in one of
 *  these, chosen before any test runs; no test ever reaches the user's own bus. */
enum class KeyringWorld {
    NoBus,                 ///< the session bus address names a socket that does not exist
    BusWithoutService,     ///< a private session bus on which nothing owns the Secret Service
    GnomeKeyring,          ///< a private bus with gnome-keyring-daemon and an unlocked keyring
};

/** A test program whose tests need a world other than NoBus asks for it from a static
 *  initializer; ZORBLAX_TEST_KEYRING ("no-service", "gnome-keyring") overrides it. */
bool request_keyring_world(KeyringWorld world);
KeyringWorld requested_keyring_world();

/** The private session bus (dbus-daemon with a configuration that starts no service on
 *  demand) and gnome-keyring-daemon, their files in a temporary folder, both stopped
 *  when this goes. Points this process's DBUS_SESSION_BUS_ADDRESS at the bus. */
class PrivateSecretService {
public:
    explicit PrivateSecretService(KeyringWorld world);
    ~PrivateSecretService();
    PrivateSecretService(const PrivateSecretService&) = delete;
    PrivateSecretService& operator=(const PrivateSecretService&) = delete;

    /** Empty once the world is up; else what failed. */
    const std::string& problem() const { return problem_; }
    KeyringWorld world() const { return world_; }
    /** Where the keyring keeps its files (XDG_DATA_HOME of the daemon). */
    QString data_home() const { return folder_.filePath(QStringLiteral("data")); }
    /** The private bus's address (a socket that does not exist in the NoBus world). */
    QString bus_address() const { return QString::fromStdString(address_); }
    /** Locks the keyring, as the desktop does after a while, or unlocks it again with
     *  its password (no prompt: the tests' bus has no one to answer one). */
    bool lock() const;
    bool unlock() const;

private:
    bool start_bus();
    bool start_keyring();

    KeyringWorld world_;
    QTemporaryDir folder_;
    QProcess bus_;
    QProcess keyring_;
    std::string address_;
    std::string problem_;
};

/** For test mains: enters the requested world before any test runs (only the no-bus
 *  one when the program merely lists its tests). */
std::unique_ptr<PrivateSecretService> enter_keyring_world(int argc, char** argv);
/** The world this process lives in, once entered. */
const PrivateSecretService* keyring_world();

}  // namespace zorblax::test
