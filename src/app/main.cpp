#include "app/image_generator_gui.h"
#include "app/operation_runner.h"
#include "app/version.h"
#include "platform/console_log.h"
#include "platform/dotenv.h"
#include "services/image_generator.h"
#include "ui/desktop.h"

#include <QApplication>
#include <QMainWindow>
#include <QScreen>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kWidth = 1400;
constexpr int kHeight = 865;

int g_interrupt_pipe[2] = {-1, -1};

void on_interrupt(int) {
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(g_interrupt_pipe[1], &byte, 1);
}

// Runs before anything else: settings from .env (the environment wins).
void prepare_process() { zorblax::load_dotenv(".env", zorblax::DotenvMode::KeepExisting); }

int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

int main(int argc, char** argv) {
    prepare_process();
    QApplication app(argc, argv);

    bool interrupted = false;
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_interrupt_pipe) == 0) {
        auto* notifier = new QSocketNotifier(g_interrupt_pipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [&interrupted] {
            interrupted = true;
            QCoreApplication::quit();
        });
        std::signal(SIGINT, on_interrupt);
    }

    zorblax::QtDesktop desktop;
    auto* root = new QMainWindow;
    root->setAttribute(Qt::WA_DeleteOnClose, false);
    const QSize screen = app.primaryScreen() ? app.primaryScreen()->size() : QSize(kWidth, kHeight);
    root->resize(kWidth, kHeight);
    root->move(floor_div(screen.width() - kWidth, 2), floor_div(screen.height() - kHeight, 2));

    zorblax::AppContext context;
    context.desktop = &desktop;
    context.make_engine = [] { return std::make_shared<zorblax::ImageGenerator>(); };
    new zorblax::ImageGeneratorGUI(root, QString::fromLatin1(zorblax::kAppVersion), kWidth, kHeight, std::move(context));
    root->show();

    int code = 0;
    try {
        code = app.exec();
        if (interrupted) {
            zorblax::log_line("");
            zorblax::log_line("Application interrupted by user");
        }
    } catch (const std::exception& e) {
        zorblax::log_line(std::string("Application error: ") + e.what());
    }
    delete root;
    if (zorblax::worker_running()) {
        // A request may still be under way; the app does not wait for it.
        std::fflush(stdout);
        std::_Exit(code);
    }
    return code;
}
