#pragma once

#include "app/busy_state.h"
#include "app/gallery_controller.h"
#include "app/generation_controller.h"
#include "app/image_file_controller.h"
#include "app/image_generator_gui.h"
#include "app/prompt_assistant.h"
#include "app/session.h"
#include "app/settings_controller.h"
#include "app/token_tools.h"
#include "services/image_generator.h"
#include "support/core/fake_pollinations.h"
#include "support/core/scoped_env.h"
#include "support/core/service_fakes.h"
#include "support/ui/dialog_watcher.h"
#include "support/ui/recording_desktop.h"
#include "ui/current_image.h"

#include <QMainWindow>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace zorblax::test {

/** The whole window with its controller, an engine built from the given options
 *  (hosts pointing at loopback fakes), a recording desktop, and the app's own modal
 *  dialogs answered with their first button as they open. The gallery, the thumbnail
 *  cache and the other per-user folders point into a temporary home of its own. */
class AppHarness {
public:
    /** With sources, Edit > Settings saves to their user file; with keys, keys typed
     *  there go to that keyring when it answers. */
    explicit AppHarness(EngineOptions options, SettingsStore* sources = nullptr, KeyStore* keys = nullptr);
    /** A window whose engine cannot be built: construction throws this text. */
    static std::unique_ptr<AppHarness> failing(const std::string& error);
    ~AppHarness();

    /** Waits until start-up has finished (the window says so). */
    bool wait_ready();
    /** Waits until no operation runs. */
    bool wait_idle();

    /** True once one of the app's own dialogs with this window title has opened. */
    bool dialog_shown(const QString& window_title) const;

    /** Where the gallery database lives (ZORBLAX_DATA_DIR). */
    QString data_dir() const { return home_.filePath(QStringLiteral("data")); }

private:
    // Declared first: the per-user folders outlive the window that uses them.
    QTemporaryDir home_;
    ScopedEnv env_;

public:
    QMainWindow window;
    RecordingDesktop desktop;
    DialogWatcher dialogs;
    ImageGeneratorGUI* gui = nullptr;

private:
    AppHarness(std::function<std::shared_ptr<ImageGenerator>(const ServiceSettings&)> make_engine,
               SettingsStore* sources = nullptr,
               KeyStore* keys = nullptr);
};

/** A test of the whole window: its engine writes into `dir`, and a Pollinations fake
 *  is at hand. The members are declared so that the window goes first. */
class WindowTest : public ::testing::Test {
protected:
    /** Starts the window with the engine's default settings and waits for start-up. */
    void start_window();
    /** Starts the window with no keys and every service unreachable but Pollinations,
     *  which is `fake` (time-outs of two seconds), and waits for start-up. */
    void start_window_with_pollinations();
    /** Starts the window with these options, writing into `dir`. */
    void start_window(EngineOptions options);

    ScopedEnv env;
    QTemporaryDir dir;
    FakePollinations fake;
    std::unique_ptr<AppHarness> app;
    ImageGeneratorGUI* gui = nullptr;
};

/** A window test with every service a loopback fake (`fakes`; Pollinations is `fake`),
 *  for the features that work on images already made and recorded. */
class FakeServicesWindowTest : public WindowTest {
protected:
    /** The window goes before the fakes it talks to. */
    void TearDown() override { app.reset(); }
    /** Starts the window against the fakes, with working keys or with none. */
    void start_window_with_fakes(bool with_keys = true);
    /** Generates a Pollinations image of `size` for `prompt` and waits until the
     *  gallery holds it; the image's path. */
    QString generate_recorded(const QString& prompt, QSize size);

    ServiceFakes fakes;
};

}  // namespace zorblax::test
