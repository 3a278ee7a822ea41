#include "config/key_store.h"

#include "config/environment.h"

#include <qt6keychain/keychain.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QPointer>

#include <filesystem>

namespace zorblax {
namespace {

/** What a finished job says about the service behind it. */
KeyringState state_after(QKeychain::Error error) {
    switch (error) {
        case QKeychain::NoError:
        case QKeychain::EntryNotFound:
        case QKeychain::CouldNotDeleteEntry:
        case QKeychain::AccessDeniedByUser:
        case QKeychain::AccessDenied: return KeyringState::Answers;
        // Without a session bus or a service on it, the Secret Service library reports
        // the bus's error as OtherError; so do failures of the service itself, and
        // those leave the keys no safer there than in the private file either.
        case QKeychain::NoBackendAvailable:
        case QKeychain::NotImplemented:
        case QKeychain::OtherError: break;
    }
    return KeyringState::Absent;
}

}  // namespace

bool session_bus_present() {
    if (!env_value("DBUS_SESSION_BUS_ADDRESS").empty()) return true;
    const std::string runtime = env_value("XDG_RUNTIME_DIR");
    std::error_code error;
    return !runtime.empty() && std::filesystem::exists(std::filesystem::path(runtime) / "bus", error);
}

KeyStore::KeyStore(QString service, QObject* parent) : QObject(parent), service_(std::move(service)) {}

KeyStore::~KeyStore() = default;

void KeyStore::read(const std::vector<std::string>& names, Done done) {
    Request request;
    for (const auto& name : names) request.steps.push_back({name, Step::Kind::Read, {}});
    // A locked keyring whose unlock prompt was dismissed answers a read as if it held
    // nothing; only the collection itself says that it is locked.
    request.done = [this, wanted = names.size(), done = std::move(done)](const KeyringOutcome& outcome) {
        if (outcome.state != KeyringState::Answers || !outcome.error.empty() || outcome.values.size() == wanted) {
            done(outcome);
        } else {
            ask_whether_locked(outcome, done);
        }
    };
    enqueue(std::move(request));
}

void KeyStore::ask_whether_locked(KeyringOutcome outcome, Done done) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets/aliases/default"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    // The store's child: gone with it, and then the callback never runs.
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [outcome = std::move(outcome), done = std::move(done)](QDBusPendingCallWatcher* answer) mutable {
                answer->deleteLater();
                const QDBusPendingReply<QDBusVariant> reply = *answer;
                if (!reply.isError() && reply.value().variant().toBool()) {
                    outcome.locked = true;
                    outcome.error = "the keyring is locked, and its unlock was refused or not answered";
                }
                done(outcome);
            });
}

void KeyStore::write(const std::map<std::string, std::optional<std::string>>& changes, Done done) {
    Request request;
    for (const auto& [name, value] : changes) {
        request.steps.push_back({name, value ? Step::Kind::Write : Step::Kind::Remove, value.value_or(std::string())});
    }
    request.done = std::move(done);
    enqueue(std::move(request));
}

void KeyStore::remove(const std::vector<std::string>& names, Done done) {
    std::map<std::string, std::optional<std::string>> changes;
    for (const auto& name : names) changes[name] = std::nullopt;
    write(changes, std::move(done));
}

void KeyStore::enqueue(Request request) {
    requests_.push_back(std::move(request));
    if (!running_) start_next_step();
}

void KeyStore::start_next_step() {
    while (!requests_.empty()) {
        Request& request = requests_.front();
        if (request.next < request.steps.size() &&
            (request.outcome.error.empty() && request.outcome.state != KeyringState::Absent)) {
            break;
        }
        // The request has ended: every step ran, or one failed and the rest would too
        // (or would ask the user to unlock the keyring once per key).
        Request finished = std::move(request);
        requests_.pop_front();
        if (finished.outcome.state == KeyringState::Unknown) finished.outcome.state = state_;
        QPointer<KeyStore> alive(this);
        running_ = true;  // a request the callback makes waits until this loop goes on
        if (finished.done) finished.done(finished.outcome);
        if (!alive) return;
        running_ = false;
    }
    if (requests_.empty()) return;

    Request& request = requests_.front();
    const Step step = request.steps[request.next++];
    const QString key = QString::fromStdString(step.name);
    QKeychain::Job* job = nullptr;
    switch (step.kind) {
        case Step::Kind::Read: job = new QKeychain::ReadPasswordJob(service_); break;
        case Step::Kind::Write: {
            auto* write = new QKeychain::WritePasswordJob(service_);
            write->setTextData(QString::fromStdString(step.value));
            job = write;
            break;
        }
        case Step::Kind::Remove: job = new QKeychain::DeletePasswordJob(service_); break;
    }
    // No parent: the job deletes itself once it has ended, even when the store has gone.
    job->setAutoDelete(true);
    job->setKey(key);
    connect(job, &QKeychain::Job::finished, this, [this, step](QKeychain::Job* ended) { step_finished(ended, step); });
    running_ = true;
    job->start();
}

void KeyStore::step_finished(QKeychain::Job* job, const Step& step) {
    running_ = false;
    const QKeychain::Error error = job->error();
    const KeyringState state = state_after(error);
    if (!requests_.empty()) {
        KeyringOutcome& outcome = requests_.front().outcome;
        outcome.state = state;
        const bool missing = error == QKeychain::EntryNotFound;
        if (error == QKeychain::NoError && step.kind == Step::Kind::Read) {
            outcome.values[step.name] = static_cast<QKeychain::ReadPasswordJob*>(job)->textData().toStdString();
        } else if (error != QKeychain::NoError && !missing) {
            outcome.error = job->errorString().toStdString();
            if (outcome.error.empty()) outcome.error = "the keyring gave no reason";
        }
    }
    QPointer<KeyStore> alive(this);
    note_state(state);
    if (alive) start_next_step();
}

void KeyStore::note_state(KeyringState state) {
    if (state == state_) return;
    state_ = state;
    emit state_changed(state);
}

}  // namespace zorblax
