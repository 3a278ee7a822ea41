// Studio's own kind of key (studio_service.h): the start-up check, Settings and the
// status bar pick it up from its registration alone.

#include "studio_fake.h"
#include "studio_service.h"

#include "app/image_generator_gui.h"
#include "app/settings_controller.h"
#include "credentials/credential_registry.h"
#include "credentials/key_hosts.h"
#include "net/http.h"
#include "services/image_sources.h"
#include "ui/generation_panel.h"
#include "ui/help_texts.h"
#include "ui/prompt_panel.h"
#include "ui/service_indicators.h"
#include "ui/settings_dialog.h"

#include "support/core/fake_server.h"
#include "support/ui/app_harness.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace zorblax;
using namespace std::chrono_literals;

namespace {

using test::kStudioKey;
using test::StudioSource;
constexpr const char* kKeySetting = test::kStudioKeySetting;
constexpr const char* kAddressSetting = test::kStudioAddressSetting;
constexpr const char* kGoodKey = test::kStudioGoodKey;

// Each test calls start() itself, because the tests differ in the key the window must find when it
// starts.
class CredentialPluginTest : public test::WindowTest {
protected:
    // Puts the key and the fake's address in the environment before the window exists, since the
    // start-up check runs while it starts. nullopt stands for a key that is not set at all.
    void start(const std::optional<std::string>& key) {
        env.assign(kKeySetting, key);
        env.set(kAddressSetting, studio.server().base_url());
        start_window_with_pollinations();
    }

    QLabel* indicator() const { return gui->layout().service_indicators()->indicator(kStudioKey); }
    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files); }

    test::FakeStudio studio;
};

TEST(CredentialPluginRegistration, TheKeyIsASecretSettingWithItsAddress) {
    // The registration runs during static initialisation, before any test, so this reads its
    // outcome. It is an assert because the checks below look the key up in the registry.
    ASSERT_TRUE(test::kStudioRegistered);
    EXPECT_TRUE(is_secret_setting(kKeySetting)) << "kept in the keyring like the other keys";
    ASSERT_NE(credential_for_setting(kKeySetting), nullptr);
    ServiceSettings settings;
    // A plain http address on another machine. Nothing is sent here; both functions judge the
    // address from the settings alone.
    settings.values[kAddressSetting] = "http://192.0.2.7:8080";
    EXPECT_EQ(non_public_hosts(settings, kStudioKey), "http://192.0.2.7:8080");
    EXPECT_FALSE(key_hosts_refusal(settings, kStudioKey).empty()) << "a key never goes over plain http to another computer";
    const QString warning = startup_warning_text();
    EXPECT_TRUE(warning.contains("Without Studio API:"));
    EXPECT_TRUE(api_troubleshooting_text().contains("STUDIO_API_KEY=your_key_here"));
}

struct StartCase {
    const char* name;
    std::optional<std::string> key;
    bool available;
    const char* indicator;
    const char* refusal;  ///< what Generate Image says for the entry; "" when it runs
    std::size_t checks;   ///< key checks the fake saw
};

class CredentialPluginStart : public CredentialPluginTest, public ::testing::WithParamInterface<StartCase> {};

// Follows one key from the start-up check to the status bar, the Service list and Generate Image,
// so that the four agree on whether Studio can be used.
TEST_P(CredentialPluginStart, IsCheckedAtStartUpAndLockedUntilItsKeyWorks) {
    const StartCase& c = GetParam();
    start(c.key);
    EXPECT_EQ(studio.server().requests_to("/v1/account").size(), c.checks);
    // The Missing case has neither a recorded request nor a key, so indexing the list or reading
    // *c.key is left to cases with a check.
    if (c.checks) {
        EXPECT_EQ(studio.server().requests_to("/v1/account")[0].headers.find("Authorization")->second,
                  "Bearer " + *c.key);
    }
    ASSERT_NE(indicator(), nullptr);
    EXPECT_EQ(indicator()->text().toStdString(), c.indicator);
    EXPECT_EQ(gui->session().available(kStudioKey), c.available);

    GenerationPanel* panel = gui->layout().generation_panel();
    // The entry's text depends on the outcome of the check. findText() gives -1 when no entry has
    // exactly this text, so the assert below also proves that the right label is shown.
    const int entry = panel->service_combo()->findText(c.available ? StudioSource::kDescription.label
                                                                   : StudioSource::kDescription.locked_label);
    ASSERT_GE(entry, 0) << "the Service list offers the entry";
    EXPECT_EQ(panel->select_service(StudioSource::kId), c.available);
    // select_service() returns false for a locked entry, so the entry is made current by its
    // index. Generate Image then has a locked choice to refuse.
    panel->service_combo()->setCurrentIndex(entry);
    gui->layout().prompt_panel()->prompt_text()->setPlainText("a red kite");
    gui->generation().generate_image_threaded();
    ASSERT_TRUE(app->wait_idle());
    if (c.available) {
        EXPECT_TRUE(app->desktop.messages.empty());
        EXPECT_EQ(studio.server().requests_to("/v1/images").size(), 1u);
        ASSERT_EQ(files().size(), 1);
        // The fake paints the width and height it is asked for, and 4 x 3 when they are missing. A
        // picture of 1024 x 1024 therefore shows that the size went out in the request.
        EXPECT_EQ(gui->current_image().image().size(), QSize(1024, 1024)) << "Studio's square";
    } else {
        ASSERT_EQ(app->desktop.messages.size(), 1u);
        EXPECT_EQ(app->desktop.messages[0].text.toStdString(), c.refusal);
        // The refusal comes before the service is asked for an image.
        EXPECT_TRUE(studio.server().requests_to("/v1/images").empty());
        EXPECT_TRUE(files().isEmpty());
    }
}

// check_key() returns before sending when the key is missing, hence 0 checks. The revoked key is
// sent once and answered with 401, which gives "Invalid API key". The refusal is that error after
// the "Studio is not available: " of locked_message. The last case leaves it empty because the
// available branch doesn't read it.
const StartCase kStartCases[] = {
    {"Missing", std::nullopt, false, "Studio: \u2717", "Studio is not available: STUDIO_API_KEY not set", 0},
    {"Refused", std::string("studio-revoked"), false, "Studio: \u2717", "Studio is not available: Invalid API key", 1},
    {"Works", std::string(kGoodKey), true, "Studio: \u2713", "", 1},
};

INSTANTIATE_TEST_SUITE_P(Keys, CredentialPluginStart, ::testing::ValuesIn(kStartCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CredentialPluginTest, HasASettingsRowWhoseCheckAsksTheService) {
    // With no key in the environment, the keys seen by the fake below can come from the dialog's
    // field alone.
    start(std::nullopt);
    gui->settings_controller().open();
    SettingsDialog* dialog = gui->settings_controller().dialog();
    ASSERT_NE(dialog, nullptr);
    QLineEdit* key = dialog->line_edit(kKeySetting);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->echoMode(), QLineEdit::Password) << "a secret is masked";
    EXPECT_NE(dialog->show_toggle(kKeySetting), nullptr);
    ASSERT_NE(dialog->check_button(kStudioKey), nullptr);

    QSignalSpy checked(&gui->settings_controller(), &SettingsController::check_finished);
    for (const auto& [typed, shown] : {std::pair{std::string("studio-wrong"), QString("Invalid API key")},
                                       std::pair{std::string(kGoodKey), QString::fromUtf8("\u2713")}}) {
        // The spy keeps counting over both rounds, so each round waits for one signal more than it
        // had before its click. The check ends some time after the click, which is why the test
        // waits up to 5 seconds.
        const int before = checked.count();
        key->setText(QString::fromStdString(typed));
        QTest::mouseClick(dialog->check_button(kStudioKey), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return checked.count() > before; }, 5000));
        EXPECT_EQ(dialog->check_result(kStudioKey)->text(), shown);
        // back() is the request of this round; the wrong key's request stays in the list before
        // it.
        EXPECT_EQ(studio.server().requests_to("/v1/account").back().headers.find("Authorization")->second,
                  "Bearer " + typed)
            << "the typed key, not the saved one";
    }
    // The last key checked was the good one, yet the session still counts Studio as unavailable.
    EXPECT_FALSE(gui->session().available(kStudioKey)) << "a check changes nothing until Save";
}

}  // namespace
