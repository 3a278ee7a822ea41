/*
 * Puts the app's window around a test engine and drives it from the test's thread. The fixtures
 * fill in EngineOptions, and start_window(options) adds the output folder, builds the AppHarness
 * and waits for start-up. The harness hands the window a callback that makes an engine from the
 * window's settings, merged with the test's. Keys are read from the environment when the options
 * are filled in, so they must be set or cleared before that.
 */
#include "support/ui/app_harness.h"

#include "app/version.h"
#include "config/settings_schema.h"
#include "app/window_layout.h"
#include "ui/prompt_panel.h"
#include "support/core/service_fakes.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>

namespace zorblax::test {

// The hosts and time-outs stay the test's; the keys and models come from the window's
// settings, as in the app, and the test's values fill what the window does not set.
AppHarness::AppHarness(EngineOptions options, SettingsStore* sources, KeyStore* keys)
    : AppHarness(
          [options](const ServiceSettings& settings) {
              // Each call starts from a fresh copy of the test's options, so values from an
              // earlier engine do not carry over.
              EngineOptions with_settings = options;
              with_settings.settings.values = settings.values;
              for (const auto& [name, value] : options.settings.values) {
                  // An Address takes the test's value even when the window has one. Any other
                  // name, also one the schema does not know, takes it only when the window has
                  // none: a model set in both places stays the window's.
                  const SettingEntry* entry = setting_entry(name);
                  if ((entry && entry->kind == SettingKind::Address) || !settings.values.contains(name)) {
                      with_settings.settings.set(name, value);
                  }
              }
              return std::make_shared<ImageGenerator>(with_settings);
          },
          sources, keys) {}

AppHarness::AppHarness(std::function<std::shared_ptr<ImageGenerator>(const ServiceSettings&)> make_engine,
                       SettingsStore* sources,
                       KeyStore* keys) {
    // The folders are redirected before the window is built, so its start-up code already sees
    // them. XDG_CACHE_HOME, for example, becomes xdg_cache_home inside the temporary home.
    for (const char* name : {"ZORBLAX_DATA_DIR", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
        const QString folder = home_.filePath(QString::fromLatin1(name).toLower());
        env_.set(name, (name == std::string("ZORBLAX_DATA_DIR") ? data_dir() : folder).toStdString());
    }
    AppContext context;
    context.desktop = &desktop;
    context.sources = sources;
    context.keys = keys;
    context.make_engine = std::move(make_engine);
    gui = new ImageGeneratorGUI(&window, QString::fromLatin1(kAppVersion), 1400, 865, std::move(context));
}

std::unique_ptr<AppHarness> AppHarness::failing(const std::string& error) {
    // std::make_unique cannot reach the private constructor, hence the plain new.
    return std::unique_ptr<AppHarness>(new AppHarness([error](const ServiceSettings&) -> std::shared_ptr<ImageGenerator> {
        throw std::runtime_error(error);
    }));
}

AppHarness::~AppHarness() = default;

bool AppHarness::dialog_shown(const QString& window_title) const {
    for (const auto& d : dialogs.shown) {
        if (d.title == window_title) return true;
    }
    return false;
}

bool AppHarness::wait_ready() {
    // qWaitFor keeps processing events while it waits and gives false after ten seconds.
    return QTest::qWaitFor([this] { return gui->startup_done(); }, 10000);
}

bool AppHarness::wait_idle() {
    return QTest::qWaitFor([this] { return !gui->busy().operation_running(); }, 15000);
}

void WindowTest::start_window() {
    EngineOptions options;
    options.settings = ServiceSettings{};
    without_service_waits(options.settings);
    start_window(std::move(options));
}

void WindowTest::start_window_with_pollinations() {
    using namespace std::chrono_literals;
    // Has to come before unreachable_settings(), which copies the keys from the environment.
    ServiceFakes::clear_keys(env);
    EngineOptions options;
    options.settings = unreachable_settings();
    options.settings.set("POLLINATIONS_BASE_URL", fake.base_url());
    options.settings.pollinations_timeout = 2s;
    options.settings.download_timeout = 2s;
    start_window(std::move(options));
}

void WindowTest::start_window(EngineOptions options) {
    options.output_dir = dir.path().toStdString();
    app = std::make_unique<AppHarness>(std::move(options));
    // Set before the assertion, so the test has the pointer even when start-up times out.
    gui = app->gui;
    ASSERT_TRUE(app->wait_ready());
}

void FakeServicesWindowTest::start_window_with_fakes(bool with_keys) {
    using namespace std::chrono_literals;
    if (with_keys) {
        ServiceFakes::set_valid_keys(env);
    } else {
        ServiceFakes::clear_keys(env);
    }
    EngineOptions options;
    options.settings = fakes.settings();
    options.settings.set("POLLINATIONS_BASE_URL", fake.base_url());
    options.settings.pollinations_timeout = options.settings.download_timeout = 2s;
    start_window(std::move(options));
}

QString FakeServicesWindowTest::generate_recorded(const QString& prompt, QSize size) {
    fake.set_reply({200, "image/png", png_bytes(size.width(), size.height())});
    gui->layout().prompt_panel()->prompt_text()->setPlainText(prompt);
    // The spy is in place before the work starts, so a signal sent during wait_idle() is counted.
    QSignalSpy recorded(&gui->gallery(), &GalleryController::recorded);
    gui->generation().generate_image_threaded();
    EXPECT_TRUE(app->wait_idle());
    // wait() only notices a new signal. The count is checked first, or an image recorded already
    // would cost ten seconds and fail.
    EXPECT_TRUE(recorded.count() > 0 || recorded.wait(10000));
    return gui->current_image().file();
}

}  // namespace zorblax::test
