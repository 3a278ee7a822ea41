/*
 * Checks start-up and the settings dialog when no Secret Service keeps the keys. The first test
 * starts the window, types a Gemini key, saves, and reads the result back from disk. The second
 * puts a fake Secret Service on the private bus that leaves calls unanswered, so the window can be
 * examined in the middle of its start before the calls are made to fail. In both, the key store's
 * state comes out as Absent and the OpenAI key from the user's file is in use.
 */
#include "keyring_settings_fixture.h"

#include "app/session.h"
#include "support/core/secret_service.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>

#include <vector>

using namespace zorblax;
using test::FakeGemini;
using test::FakeOpenAI;

namespace {

// No keyring answers (no session bus here; ctest runs this again on a private bus with
// no Secret Service): keys go to the private settings file, and the dialog says so.
class SettingsWithoutKeyring : public test::KeyringSettingsTest {};

/** A Secret Service that holds every call until released, then fails them all, as a
 *  hung keyring that gives up at last would. */
class HeldSecretService : public QDBusVirtualObject {
public:
    explicit HeldSecretService(QDBusConnection bus) : bus_(std::move(bus)) {}
    // Returning true tells Qt the call was dealt with here; on false Qt would answer it with an
    // error of its own.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
        if (released_) {
            bus_.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                                               QStringLiteral("the test keyring gave up")));
        } else {
            // Marks the reply as coming later, so Qt sends none when this returns. The message is
            // kept because release() needs it to address the error to the right caller.
            message.setDelayedReply(true);
            held_.push_back(message);
        }
        return true;
    }
    QString introspect(const QString&) const override { return {}; }
    std::size_t held() const { return held_.size(); }
    void release() {
        // Set before the held calls are answered, so a call that arrives from now on is refused at
        // once and does not join a list that is emptied only here.
        released_ = true;
        for (const auto& message : held_) {
            bus_.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                                               QStringLiteral("the test keyring gave up")));
        }
        held_.clear();
    }

private:
    QDBusConnection bus_;
    std::vector<QDBusMessage> held_;
    bool released_ = false;
};

TEST_F(SettingsWithoutKeyring, KeysFallBackToThePrivateFileAndTheDialogSaysSo) {
    write_user_file("OPENAI_API_KEY=" + std::string(FakeOpenAI::kKey) + "\n");
    start();
    EXPECT_TRUE(gui->session().available(KeyedService::OpenAI)) << "the file's key is used at start";
    EXPECT_EQ(keys.state(), KeyringState::Absent);

    SettingsDialog* dialog = open_settings();
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(dialog->key_storage_notice()->isHidden());
    EXPECT_TRUE(dialog->key_storage_notice()->text().contains(QString::fromStdString(user_file().string())))
        << dialog->key_storage_notice()->text().toStdString();
    EXPECT_TRUE(dialog->key_storage_notice()->text().contains("readable only by you"));

    QTest::keyClicks(dialog->line_edit("GEMINI_API_KEY"), FakeGemini::kKey);
    QTest::keyClicks(dialog->line_edit("GEMINI_MODEL"), test::ServiceFakes::kGeminiModel);
    ASSERT_TRUE(save(dialog));
    EXPECT_TRUE(gui->session().available(KeyedService::Gemini));
    EXPECT_TRUE(gui->session().available(KeyedService::OpenAI));
    EXPECT_TRUE(dialog->save_error_label()->isHidden()) << dialog->save_error_label()->text().toStdString();

    // Read from disk and not through the session: the save must add the typed key and also keep
    // the OpenAI key that was already there.
    const auto saved = read_settings_file(user_file());
    EXPECT_EQ(saved.at("GEMINI_API_KEY"), FakeGemini::kKey);
    EXPECT_EQ(saved.at("OPENAI_API_KEY"), FakeOpenAI::kKey);
    struct stat info{};
    ASSERT_EQ(::stat(user_file().c_str(), &info), 0);
    // The mask drops the file type bits of st_mode and leaves the permissions; 0600 is read and
    // write for the owner and nothing for group and others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_NE(log.text().find("No desktop keyring answered ("), std::string::npos);
    EXPECT_EQ(log.text().find(FakeGemini::kKey), std::string::npos);
}

// The keyring is asked without stopping the window: a keyring that takes its time is
// served by this very thread meanwhile, and the key checks wait for its answer.
TEST_F(SettingsWithoutKeyring, SlowKeyringKeepsTheWindowAnsweringAndTheChecksWait) {
    if (test::keyring_world()->world() != test::KeyringWorld::BusWithoutService) {
        GTEST_SKIP() << "needs the private bus (app_tests_keyring_no_service)";
    }
    const QString connection = QStringLiteral("zorblax-held-secret-service");
    {
        QDBusConnection bus = QDBusConnection::connectToBus(test::keyring_world()->bus_address(), connection);
        HeldSecretService service(bus);
        ASSERT_TRUE(bus.registerVirtualObject(QStringLiteral("/org/freedesktop/secrets"), &service,
                                              QDBusConnection::SubPath));
        // The name is claimed after the object is registered, so a caller that finds the service
        // also finds something to answer at its path.
        ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.secrets")));
        write_user_file("OPENAI_API_KEY=" + std::string(FakeOpenAI::kKey) + "\n");
        sources.load();
        EngineOptions options;
        options.settings = fakes.settings();
        options.settings.set("POLLINATIONS_BASE_URL", pollinations.base_url());
        options.output_dir = dir.path().toStdString();
        app = std::make_unique<test::AppHarness>(options, &sources, &keys);
        gui = app->gui;

        // qWaitFor processes events while it waits, and that is how calls reach handleMessage() on
        // this thread.
        ASSERT_TRUE(QTest::qWaitFor([&] { return service.held() > 0; }, 10000)) << "the keyring was asked";
        EXPECT_FALSE(gui->startup_done());
        EXPECT_FALSE(gui->session().validation()) << "no key check before the keyring has answered";
        EXPECT_EQ(gui->layout().status_label()->text().toStdString(), "Initializing and validating API keys...");

        service.release();
        ASSERT_TRUE(app->wait_ready());
        EXPECT_TRUE(gui->session().available(KeyedService::OpenAI)) << "the file's key, once the keyring gave up";
        EXPECT_EQ(keys.state(), KeyringState::Absent);
        // app is a member of the fixture and would outlive this block, so it is destroyed by hand
        // while the fake is still registered.
        app.reset();
        bus.unregisterService(QStringLiteral("org.freedesktop.secrets"));
        bus.unregisterObject(QStringLiteral("/org/freedesktop/secrets"), QDBusConnection::UnregisterTree);
    }
    // Comes after the inner block, when the fake and the local connection handles are gone.
    QDBusConnection::disconnectFromBus(connection);
}

}  // namespace
