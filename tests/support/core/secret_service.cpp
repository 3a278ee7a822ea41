/*
 * Builds the keyring surroundings a test process lives in: a dead bus address, a private D-Bus
 * session bus, or that bus with gnome-keyring-daemon on it. A wish recorded by
 * request_keyring_world is settled against the environment in enter_keyring_world, which builds
 * the service object and leaves a pointer to it for keyring_world. The constructor starts the bus
 * before the keyring, because the daemon needs the bus address, and a start that fails leaves its
 * reason in problem_. Later, lock and unlock talk to the running daemon over short-lived
 * connections of their own.
 */
#include "support/core/secret_service.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QFile>

#include <sys/prctl.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace zorblax::test {
namespace {

using namespace std::chrono_literals;

// Only the longest wait for a daemon to come up on a loaded machine; ready is sooner.
constexpr int kStartMs = 10000;
// Limits each blocking D-Bus call in lock and unlock; a call that runs out of time comes back as
// an error message, so the method returns false.
constexpr int kCallMs = 5000;
const QString kService = QStringLiteral("org.freedesktop.secrets");
const QString kServicePath = QStringLiteral("/org/freedesktop/secrets");
const QString kLogin = QStringLiteral("/org/freedesktop/secrets/collection/login");
// Given to the daemon at start and sent again by unlock, so both must use this one constant or
// unlocking is refused.
const QString kPassword = QStringLiteral("test-keyring");

// A function-local static is built on first use, so a static initializer in another source file
// can call this whatever the initialization order.
KeyringWorld& requested() {
    static KeyringWorld world = KeyringWorld::NoBus;
    return world;
}

// Returns a reference so that enter_keyring_world can assign it. The pointer does not own: it is
// good only while the caller of that function keeps the object.
PrivateSecretService*& entered() {
    static PrivateSecretService* world = nullptr;
    return world;
}

/** The daemons end with the test process, even one that crashes before its teardown. */
void end_with_this_process(QProcess& process) {
    // The modifier runs in the child between fork and exec, so it must be set before start().
    // Linux sends the signal when the thread that forked the child ends, so start the daemons from
    // a thread that outlives the tests.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

// Asks politely first and kills only after ten seconds. A daemon that was never started is
// NotRunning and returns at once, which lets the destructor call this in every world.
void stop(QProcess& process) {
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (!process.waitForFinished(kStartMs)) {
        process.kill();
        process.waitForFinished(kStartMs);
    }
}

}  // namespace

// The constant true lets a static variable be initialized with the call. A later call replaces an
// earlier wish.
bool request_keyring_world(KeyringWorld world) {
    requested() = world;
    return true;
}

// The environment wins over the program's own wish. The match is exact: "no-bus" gives NoBus,
// while an unset variable or an unknown word falls through to requested().
KeyringWorld requested_keyring_world() {
    const char* named = std::getenv("ZORBLAX_TEST_KEYRING");
    if (named && std::strcmp(named, "gnome-keyring") == 0) return KeyringWorld::GnomeKeyring;
    if (named && std::strcmp(named, "no-service") == 0) return KeyringWorld::BusWithoutService;
    if (named && std::strcmp(named, "no-bus") == 0) return KeyringWorld::NoBus;
    return requested();
}

// Does not throw for a daemon that fails to start: the caller has to look at problem(). It changes
// the process environment, so build it before other threads run and before anything uses the
// session bus.
PrivateSecretService::PrivateSecretService(KeyringWorld world) : world_(world) {
    // QtKeychain picks its backend from the desktop's name; without one it takes the
    // Secret Service, which is what runs here.
    for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "KDE_SESSION_VERSION",
                             "GNOME_DESKTOP_SESSION_ID", "GNOME_KEYRING_CONTROL"}) {
        ::unsetenv(name);
    }
    if (!folder_.isValid()) {
        problem_ = "no temporary folder";
        return;
    }
    // Starts from a socket nobody listens on. start_bus replaces it only on success, so a failed
    // bus still leaves the process with this dead address.
    address_ = "unix:path=" + folder_.filePath(QStringLiteral("no-bus")).toStdString();
    // Short-circuiting picks the daemons: NoBus starts none, BusWithoutService stops after
    // start_bus, and GnomeKeyring goes on to start_keyring only if the bus is up. The variable is
    // exported afterwards, when address_ is final.
    if (world_ != KeyringWorld::NoBus && start_bus() && world_ == KeyringWorld::GnomeKeyring) start_keyring();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
}

PrivateSecretService::~PrivateSecretService() {
    // The keyring is a client of the bus, so it goes first. Both have ended before the members are
    // destroyed and the temporary folder is removed.
    stop(keyring_);
    stop(bus_);
}

bool PrivateSecretService::start_bus() {
    const QString config = folder_.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
        problem_ = "cannot write the bus configuration";
        return false;
    }
    // A session bus that listens in the temporary folder and starts nothing on demand
    // (no service folders): only what the test starts runs on it.
    file.write(QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
                   .arg(folder_.path())
                   .toUtf8());
    // Flushes the configuration to disk before the daemon opens it.
    file.close();
    // Keeps error output apart from the address line on standard output, and available for
    // problem_.
    bus_.setProcessChannelMode(QProcess::SeparateChannels);
    end_with_this_process(bus_);
    // With --nofork the daemon stays our direct child, which stop() and the death signal depend
    // on.
    bus_.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                                                QStringLiteral("--print-address=1")});
    if (!bus_.waitForStarted(kStartMs)) {
        problem_ = "dbus-daemon did not start (is the dbus package installed?)";
        return false;
    }
    // Loops because output may arrive in pieces shorter than a line. Each pass waits up to ten
    // seconds; a timeout or an early exit ends the start.
    while (!bus_.canReadLine()) {
        if (!bus_.waitForReadyRead(kStartMs)) {
            problem_ = "dbus-daemon printed no address: " + bus_.readAllStandardError().toStdString();
            return false;
        }
    }
    // The configuration names only a directory, so the daemon chooses the socket name and this
    // line is the one place to learn it. Trimming drops the newline.
    address_ = QString::fromUtf8(bus_.readLine()).trimmed().toStdString();
    return true;
}

bool PrivateSecretService::start_keyring() {
    QDir(folder_.path()).mkpath(QStringLiteral("data"));
    for (const char* name : {"home", "config", "cache", "runtime"}) {
        const QString path = folder_.filePath(QString::fromLatin1(name));
        QDir().mkpath(path);
        // Owner-only access, which the XDG rules demand of a runtime directory.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Must be set by hand: the constructor exports the address to this process only after
    // start_keyring has returned.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromStdString(address_));
    env.insert(QStringLiteral("HOME"), folder_.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), data_home());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder_.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), folder_.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder_.filePath(QStringLiteral("runtime")));
    // Without a display the daemon cannot open a prompt on the user's desktop; the other two could
    // lead it to the user's own keyring or SSH agent.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "GNOME_KEYRING_CONTROL", "SSH_AUTH_SOCK"}) {
        env.remove(QString::fromLatin1(name));
    }
    keyring_.setProcessEnvironment(env);
    keyring_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    end_with_this_process(keyring_);
    // --unlock reads a password from standard input and makes (or unlocks) the login
    // keyring with it, which becomes the default one: nothing ever asks a person.
    keyring_.start(QStringLiteral("gnome-keyring-daemon"),
                   {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
    if (!keyring_.waitForStarted(kStartMs)) {
        problem_ = "gnome-keyring-daemon did not start (is the gnome-keyring package installed?)";
        return false;
    }
    keyring_.write(kPassword.toUtf8());
    // End of input marks the end of the password. No newline is sent, so the daemon reads the same
    // bytes that unlock sends later.
    keyring_.closeWriteChannel();

    // Ready once it owns the Secret Service's name on the bus.
    const QString probe = QStringLiteral("zorblax-test-keyring-probe");
    bool ready = false;
    {
        // A named connection to an explicit address leaves Qt's shared session bus untouched. The
        // inner block destroys this handle before disconnectFromBus, since a live copy would keep
        // the connection open.
        QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(address_), probe);
        // At most 1000 passes of 10 ms. The time spent in the bus queries is not counted, so the
        // real limit can be somewhat longer.
        for (int waited = 0; bus.isConnected() && waited < kStartMs; waited += 10) {
            if (bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"))) {
                ready = true;
                break;
            }
            // Doubles as the pause between two probes and as the check for a daemon that exited
            // early.
            if (keyring_.waitForFinished(10)) break;  // it gave up
        }
    }
    QDBusConnection::disconnectFromBus(probe);
    if (!ready) problem_ = "gnome-keyring-daemon did not come up on the private bus";
    return ready;
}

// True means that the daemon answered without an error; the contents of the reply are not read. In
// the other worlds there is no keyring, so it returns false without touching the bus.
bool PrivateSecretService::lock() const {
    if (world_ != KeyringWorld::GnomeKeyring) return false;
    const QString name = QStringLiteral("zorblax-test-keyring-lock");
    bool locked = false;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(address_), name);
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kServicePath,
                                                           QStringLiteral("org.freedesktop.Secret.Service"),
                                                           QStringLiteral("Lock"));
        // Lock takes an array of object paths, so even a single collection travels in a list.
        call << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(kLogin)});
        // A failed connection, a refusal and a timeout all yield a message of another type, hence
        // false.
        locked = bus.call(call, QDBus::Block, kCallMs).type() == QDBusMessage::ReplyMessage;
    }
    QDBusConnection::disconnectFromBus(name);
    return locked;
}

// Works in two calls: OpenSession yields a session path, and the password is then sent in a secret
// that names it. Both must use the same connection, because a session belongs to the client that
// opened it.
bool PrivateSecretService::unlock() const {
    if (world_ != KeyringWorld::GnomeKeyring) return false;
    const QString name = QStringLiteral("zorblax-test-keyring-unlock");
    bool unlocked = false;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(address_), name);
        // gnome-keyring takes the password over a plain session, as its own tools do.
        QDBusMessage open = QDBusMessage::createMethodCall(kService, kServicePath,
                                                           QStringLiteral("org.freedesktop.Secret.Service"),
                                                           QStringLiteral("OpenSession"));
        // The second argument is declared as a variant, so the string is wrapped in QDBusVariant;
        // a bare string would give the call the wrong signature.
        open << QStringLiteral("plain") << QVariant::fromValue(QDBusVariant(QString()));
        const QDBusMessage opened = bus.call(open, QDBus::Block, kCallMs);
        // A good reply carries the algorithm's output and then the session path, so the size is
        // checked before index 1 is read.
        if (opened.type() == QDBusMessage::ReplyMessage && opened.arguments().size() == 2) {
            const auto session = opened.arguments().at(1).value<QDBusObjectPath>();
            QDBusArgument secret;
            // The fields follow the Secret Service's secret structure: session path, parameters,
            // value, content type. Their order and types form the D-Bus signature (oayays), so
            // neither may change.
            secret.beginStructure();
            secret << session << QByteArray() << kPassword.toUtf8() << QStringLiteral("text/plain");
            secret.endStructure();
            QDBusMessage call = QDBusMessage::createMethodCall(
                kService, kServicePath, QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
                QStringLiteral("UnlockWithMasterPassword"));
            call << QVariant::fromValue(QDBusObjectPath(kLogin)) << QVariant::fromValue(secret);
            unlocked = bus.call(call, QDBus::Block, kCallMs).type() == QDBusMessage::ReplyMessage;
        }
    }
    QDBusConnection::disconnectFromBus(name);
    return unlocked;
}

std::unique_ptr<PrivateSecretService> enter_keyring_world(int argc, char** argv) {
    bool listing = false;
    // The flag is compared whole and may stand anywhere after the program name. Listing tests then
    // costs no daemon start.
    for (int i = 1; i < argc; ++i) listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
    auto world = std::make_unique<PrivateSecretService>(listing ? KeyringWorld::NoBus : requested_keyring_world());
    // The caller owns the object and must hold it until the last test has finished, since its
    // destructor stops the daemons.
    entered() = world.get();
    return world;
}

// Null until enter_keyring_world has run.
const PrivateSecretService* keyring_world() { return entered(); }

}  // namespace zorblax::test
