/*
 * Runs the application window over a temporary settings file, a keyring store and fake services,
 * so that a test can press the dialog's buttons and then read both stores back. Text for the file
 * or keys for the store go in before start(), which loads the settings sources and then passes
 * those same sources and keys to the window. open_settings() and save() work through gui, so they
 * need start() first.
 */
#pragma once

#include "app/image_generator_gui.h"
#include "app/settings_controller.h"
#include "config/key_store.h"
#include "config/settings_file.h"
#include "config/settings_store.h"
#include "ui/settings_dialog.h"

#include "support/core/fake_pollinations.h"
#include "support/core/keyring_wait.h"
#include "support/core/log_capture.h"
#include "support/core/service_fakes.h"
#include "support/ui/app_harness.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace zorblax::test {

/** The window with a settings file in a temporary folder and a keyring store: the
 *  tests' own Secret Service, or none, as the test program's world has it. */
class KeyringSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ServiceFakes::clear_keys(env);
        for (const char* name : {"OPENAI_IMAGE_MODEL", "HF_IMAGE_MODEL", "ZORBLAX_IMAGES_DIR", "GEMINI_MODEL"}) {
            env.unset(name);
        }
    }

    std::filesystem::path user_file() const {
        return std::filesystem::path(config.path().toStdString()) / "zorblax-me" / "settings.env";
    }
    void write_user_file(const std::string& text) {
        std::filesystem::create_directories(user_file().parent_path());
        std::ofstream(user_file(), std::ios::binary) << text;
        ::chmod(user_file().c_str(), 0600);
    }
    // A missing file reads as "", just like an empty one, so a comparison with "" also covers a
    // Save that never created the file.
    std::string user_file_text() const {
        std::ifstream in(user_file(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    void start() {
        sources.load();
        EngineOptions options;
        options.settings = fakes.settings();
        options.settings.set("POLLINATIONS_BASE_URL", pollinations.base_url());
        options.output_dir = dir.path().toStdString();
        app = std::make_unique<AppHarness>(options, &sources, &keys);
        ASSERT_TRUE(app->wait_ready());
        gui = app->gui;
    }

    SettingsDialog* open_settings() {
        gui->settings_controller().open();
        return gui->settings_controller().dialog();
    }

    /** Presses Save and waits until the checks have run again with what was saved. */
    bool save(SettingsDialog* dialog) {
        // The spy has to exist before the click, and wait() counts only signals that arrive after
        // it begins.
        QSignalSpy restarted(gui, &ImageGeneratorGUI::startup_finished);
        QTest::mouseClick(dialog->save_button(), Qt::LeftButton);
        return restarted.wait(10000);
    }

    std::map<std::string, std::string> keyring(const std::vector<std::string>& names) {
        const auto outcome = finish([&](KeyStore::Done done) { keys.read(names, done); });
        return outcome ? outcome->values : std::map<std::string, std::string>{};
    }

    ScopedEnv env;
    ServiceFakes fakes;
    FakePollinations pollinations;
    QTemporaryDir dir;
    QTemporaryDir config;
    // user_file() reads config while the fixture is still being constructed, so config must stay
    // declared above this member.
    SettingsStore sources{"/nonexistent/.env", user_file()};
    KeyStore keys{QStringLiteral("Zorblax Me tests")};
    LogCapture log;
    // Declared after the stores and fakes, so it is destroyed before them; the window holds
    // pointers to sources and keys.
    std::unique_ptr<AppHarness> app;
    ImageGeneratorGUI* gui = nullptr;
};

}  // namespace zorblax::test
