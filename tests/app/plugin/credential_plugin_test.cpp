// A service that brings its own kind of key, added the way a new one would be: one
// ImageSource class and one credential entry, registered before the window starts.
// Everything else (the Service list, the start-up check, Settings, the status bar)
// must pick it up from the registries alone.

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

constexpr const char* kKeySetting = "STUDIO_API_KEY";
constexpr const char* kAddressSetting = "STUDIO_BASE_URL";
constexpr KeyedService kStudioKey{"studio"};
constexpr const char* kGoodKey = "studio-good-key";

HttpRequest studio_request(const ServiceSettings& settings, const std::string& path, const std::string& key) {
    HttpRequest request;
    request.url = settings.address(kAddressSetting) + path;
    request.headers.emplace_back("Authorization", "Bearer " + key);
    request.timeout = 2s;
    return request;
}

/** The service: one GET that answers with the image. */
class StudioSource : public ImageSource {
public:
    explicit StudioSource(const SourceContext& context) : context_(context) {}

    static constexpr ServiceId kId{"studio"};
    static constexpr ServiceDescription kDescription{
        .id = kId,
        .name = "Studio",
        .label = "Studio: test images, key required",
        .locked_label = "Studio (UNAVAILABLE - missing/invalid key)",
        .credential = kStudioKey,
    };

    ServiceId id() const override { return kId; }
    ServiceImage generate(const std::string& prompt, const ImageOptions&, const CancelFlagPtr& cancel) override {
        HttpRequest request = studio_request(context_.settings, "/v1/images", context_.settings.value(kKeySetting));
        request.query = {{"prompt", prompt}};
        const HttpResponse response = send_cancellable(request, cancel, [](const HttpError& error) {
            throw EngineError(std::string("Studio Error: ") + error.what());
        });
        if (response.status != 200) throw EngineError("Studio Error: " + std::to_string(response.status));
        ServiceImage image;
        image.bytes = response.body;
        image.model = "studio-1";
        return image;
    }

private:
    SourceContext context_;
};

/** Its key: checked with GET /v1/account. */
CredentialEntry studio_credential() {
    return {
        .id = kStudioKey,
        .setting = kKeySetting,
        .check =
            [](const CheckContext& context) {
                ServiceStatus status;
                const std::string key = context.settings.key(kKeySetting);
                if (key.empty()) {
                    status.error = "STUDIO_API_KEY not set";
                    status.problem = KeyProblem::Missing;
                    return status;
                }
                if (std::string refusal = key_hosts_refusal(context.settings, kStudioKey); !refusal.empty()) {
                    status.error = refusal;
                    status.problem = KeyProblem::Other;
                    return status;
                }
                try {
                    const HttpResponse response = send_cancellable(
                        studio_request(context.settings, "/v1/account", key), context.cancel, [](const HttpError&) {});
                    status.available = response.status == 200;
                    status.model = status.available ? "studio-1" : "";
                    status.problem = response.status == 401 ? KeyProblem::AuthenticationFailed
                                     : status.available    ? KeyProblem::None
                                                           : KeyProblem::Other;
                    if (!status.available) status.error = response.status == 401 ? "Invalid API key" : "Studio failed";
                } catch (const std::exception& e) {
                    status.error = e.what();
                    status.problem = KeyProblem::Other;
                }
                return status;
            },
        .indicator =
            [](const ServiceStatus* status) {
                return std::string("Studio: ") + (!status ? "?" : status->available ? "\u2713" : "\u2717");
            },
        .settings_title = "Studio (test images)",
        .settings_rows = {{"API key:", kKeySetting}},
        .locked_message =
            [](const ServiceStatus* status) {
                return "Studio is not available: " + (status ? status->error : std::string("not checked"));
            },
        .without_heading = "Without Studio API:",
        .without_lines = {"Studio image generation is disabled"},
        .enable_heading = "Studio (test images):",
        .enable_lines = {"Add to .env file: STUDIO_API_KEY=your_key_here"},
        .new_settings = {{kKeySetting, SettingKind::Key, "", true, "The Studio key"},
                         {kAddressSetting, SettingKind::Address, "https://studio.invalid", false,
                          "Where Studio requests go", {kKeySetting}}},
    };
}

// The one registration, before any window or engine reads the tables.
const bool kRegistered = [] {
    register_credential(studio_credential());
    register_image_source(registration<StudioSource>());
    return true;
}();

/** The Studio fake: a key check and an image endpoint; only kGoodKey works. */
class FakeStudio {
public:
    FakeStudio() {
        server_.server().Get("/v1/account", [](const httplib::Request& request, httplib::Response& response) {
            const bool good = request.get_header_value("Authorization") == std::string("Bearer ") + kGoodKey;
            response.status = good ? 200 : 401;
            response.set_content(good ? R"({"account":"studio"})" : R"({"error":"invalid key"})", "application/json");
        });
        server_.server().Get("/v1/images", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(test::png_bytes(6, 4), "image/png");
        });
        server_.start();
    }
    test::FakeServer& server() { return server_; }

private:
    test::FakeServer server_;
};

class CredentialPluginTest : public test::WindowTest {
protected:
    void start(const std::optional<std::string>& key) {
        env.assign(kKeySetting, key);
        env.set(kAddressSetting, studio.server().base_url());
        start_window_with_pollinations();
    }

    QLabel* indicator() const { return gui->layout().service_indicators()->indicator(kStudioKey); }
    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files); }

    FakeStudio studio;
};

TEST(CredentialPluginRegistration, TheKeyIsASecretSettingWithItsAddress) {
    ASSERT_TRUE(kRegistered);
    EXPECT_TRUE(is_secret_setting(kKeySetting)) << "kept in the keyring like the other keys";
    ASSERT_NE(credential_for_setting(kKeySetting), nullptr);
    ServiceSettings settings;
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

TEST_P(CredentialPluginStart, IsCheckedAtStartUpAndLockedUntilItsKeyWorks) {
    const StartCase& c = GetParam();
    start(c.key);
    EXPECT_EQ(studio.server().requests_to("/v1/account").size(), c.checks);
    if (c.checks) {
        EXPECT_EQ(studio.server().requests_to("/v1/account")[0].headers.find("Authorization")->second,
                  "Bearer " + *c.key);
    }
    ASSERT_NE(indicator(), nullptr);
    EXPECT_EQ(indicator()->text().toStdString(), c.indicator);
    EXPECT_EQ(gui->session().available(kStudioKey), c.available);

    GenerationPanel* panel = gui->layout().generation_panel();
    const int entry = panel->service_combo()->findText(c.available ? StudioSource::kDescription.label
                                                                   : StudioSource::kDescription.locked_label);
    ASSERT_GE(entry, 0) << "the Service list offers the entry";
    EXPECT_EQ(panel->select_service(StudioSource::kId), c.available);
    panel->service_combo()->setCurrentIndex(entry);
    gui->layout().prompt_panel()->prompt_text()->setPlainText("a red kite");
    gui->generation().generate_image_threaded();
    ASSERT_TRUE(app->wait_idle());
    if (c.available) {
        EXPECT_TRUE(app->desktop.messages.empty());
        EXPECT_EQ(studio.server().requests_to("/v1/images").size(), 1u);
        ASSERT_EQ(files().size(), 1);
        EXPECT_EQ(gui->current_image().image().size(), QSize(6, 4));
    } else {
        ASSERT_EQ(app->desktop.messages.size(), 1u);
        EXPECT_EQ(app->desktop.messages[0].text.toStdString(), c.refusal);
        EXPECT_TRUE(studio.server().requests_to("/v1/images").empty());
        EXPECT_TRUE(files().isEmpty());
    }
}

const StartCase kStartCases[] = {
    {"Missing", std::nullopt, false, "Studio: \u2717", "Studio is not available: STUDIO_API_KEY not set", 0},
    {"Refused", std::string("studio-revoked"), false, "Studio: \u2717", "Studio is not available: Invalid API key", 1},
    {"Works", std::string(kGoodKey), true, "Studio: \u2713", "", 1},
};

INSTANTIATE_TEST_SUITE_P(Keys, CredentialPluginStart, ::testing::ValuesIn(kStartCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CredentialPluginTest, HasASettingsRowWhoseCheckAsksTheService) {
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
        const int before = checked.count();
        key->setText(QString::fromStdString(typed));
        QTest::mouseClick(dialog->check_button(kStudioKey), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return checked.count() > before; }, 5000));
        EXPECT_EQ(dialog->check_result(kStudioKey)->text(), shown);
        EXPECT_EQ(studio.server().requests_to("/v1/account").back().headers.find("Authorization")->second,
                  "Bearer " + typed)
            << "the typed key, not the saved one";
    }
    EXPECT_FALSE(gui->session().available(kStudioKey)) << "a check changes nothing until Save";
}

}  // namespace
