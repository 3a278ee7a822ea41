/*
 * Gives the token tools' tests a base class that starts the window, opens the indicator's menu and
 * picks entries from it, with helpers that read pixels, labels and recorded boxes. A test usually
 * sets replies on the fakes, calls start(), picks a tool with choose() and then looks at
 * messages(). Apart from write_env(), the class's helpers need start() first, because app and gui
 * are null until then.
 */
#pragma once

// The window with its engine pointed at loopback fakes of Gemini, OpenAI, the Hugging
// Face hub and the inference endpoint, for the token tools' tests.

#include "app/image_generator_gui.h"
#include "app/token_tools.h"
#include "ui/generation_panel.h"
#include "ui/prompt_panel.h"
#include "ui/service_indicators.h"

#include "support/core/fake_hf_inference.h"
#include "support/core/log_capture.h"
#include "support/core/service_fakes.h"
#include "support/ui/app_harness.h"
#include "support/ui/service_labels.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

namespace zorblax::test {

using Message = RecordingDesktop::Entry;

inline const QString kNoToken = "No Hugging Face token found in .env file";
/** The hub answering 500: start-up keeps the token but cannot confirm it. */
inline const CannedReply kHubDown{500, "{}", "application/json"};

// Real PNG data, encoded in memory, for the fake inference endpoint to send as the generated
// image.
inline std::string png() {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// The part of the label's pixels that have exactly this colour, from 0 to 1. Letters and their
// smoothed edges count as misses, so tests ask for more than 0.5. The label must have a size, as
// its area is the divisor.
inline double share_of(QLabel* label, const QColor& colour) {
    const QImage image = label->grab().toImage();
    int matching = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) matching += QColor(image.pixel(x, y)) == colour ? 1 : 0;
    // The cast keeps the division from being done in integers: 1500 of 2000 pixels gives 0.75 and
    // not 0.
    return double(matching) / (image.width() * image.height());
}

class TokenToolsFixture : public ::testing::Test {
protected:
    /** Starts the window with valid Gemini and OpenAI keys and this Hugging Face token;
     *  an image request gives up after `inference_timeout` without a byte. */
    void start(std::optional<std::string> hf_token,
               std::chrono::milliseconds inference_timeout = std::chrono::seconds(1)) {
        ServiceFakes::set_valid_keys(env);
        // Comes after set_valid_keys(), so this argument has the last word on the token.
        env.assign("HUGGINGFACE_API_TOKEN", hf_token);
        EngineOptions options;
        // The settings use the folder that write_env() writes to, which lets a later refresh find
        // a changed .env.
        options.settings = fakes.settings(dir.path().toStdString());
        options.settings.set("HF_INFERENCE_ENDPOINT", inference.base_url());
        options.settings.huggingface_timeout = inference_timeout;
        options.output_dir = dir.path().toStdString();
        app = std::make_unique<AppHarness>(options);
        ASSERT_TRUE(app->wait_ready());
        gui = app->gui;
        // Readiness alone is not enough for tests that read labels; this waits until the verdict
        // has reached the indicators.
        ASSERT_TRUE(QTest::qWaitFor([&] { return indicators()->gemini_status()->text() != "Gemini: ?"; }, 5000));
    }

    ServiceIndicators* indicators() const { return gui->layout().service_indicators(); }
    QString hf_text() const { return indicators()->hf_status()->text(); }

    /** Right-clicks the Stable Diffusion indicator; the menu that opened. */
    QMenu* open_menu() {
        QLabel* label = indicators()->hf_status();
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(4, 4), label->mapToGlobal(QPoint(4, 4)));
        // sendEvent delivers at once, so the menu is already open when the next line asks for it.
        QApplication::sendEvent(label, &event);
        return indicators()->open_hf_menu();
    }
    QString menu_status_entry() {
        QMenu* menu = open_menu();
        // The status is the last entry. Its text is copied before the menu is hidden, since a
        // closed menu gets deleted.
        const QString text = menu ? menu->actions().back()->text() : QString("no menu");
        if (menu) menu->hide();
        return text;
    }
    /** Picks the entry in a freshly opened menu, as the user does. */
    void choose(const QString& entry) {
        QMenu* menu = open_menu();
        ASSERT_NE(menu, nullptr);
        for (QAction* action : menu->actions()) {
            if (action->text() == entry) {
                // The spy must exist before trigger(): a tool that refuses can finish inside that
                // call. wait() sees only later signals, hence the check for one already caught.
                QSignalSpy finished(&gui->token_tools(), &TokenTools::tool_finished);
                action->trigger();
                menu->hide();
                ASSERT_TRUE(!finished.empty() || finished.wait(15000)) << "the tool did not end";
                // The menu may have been deleted during the wait, so the loop must not touch
                // another action.
                return;
            }
        }
        FAIL() << "no menu entry " << entry.toStdString();
    }

    void write_env(const std::string& token) {
        // The stream replaces the old content and is closed at the end of the statement, so the
        // file is complete when a tool reads it.
        std::ofstream(dir.filePath(".env").toStdString()) << "HUGGINGFACE_API_TOKEN=" << token << "\n";
    }
    QStringList service_labels() const {
        QStringList labels;
        for (int i = 0; i < gui->layout().generation_panel()->service_combo()->count(); ++i) labels << gui->layout().generation_panel()->service_combo()->itemText(i);
        return labels;
    }
    std::vector<Message>& messages() { return app->desktop.messages; }
    QStringList report_lines() {
        return messages().empty() ? QStringList() : messages().back().text.split(QLatin1Char('\n'));
    }

    LogCapture log;
    ScopedEnv env;
    QTemporaryDir dir;
    ServiceFakes fakes;
    FakeHfInference inference;
    // Declared after the fakes, the folder and the environment, so it is destroyed before them.
    std::unique_ptr<AppHarness> app;
    // Borrowed from app and valid only while app lives.
    ImageGeneratorGUI* gui = nullptr;
};


}  // namespace zorblax::test
