#include "app/font_warmup.h"
#include "app/image_generator_gui.h"
#include "cli/cli_arguments.h"
#include "cli/command_line.h"
#include "base/task_runner.h"
#include "app/version.h"
#include "gallery/folder_scan.h"
#include "gallery/native_path.h"
#include "base/console_log.h"
#include "config/graphical_session.h"
#include "imageio/images_folder.h"
#include "config/key_store.h"
#include "config/settings_file.h"
#include "config/settings_store.h"
#include "config/undumpable.h"
#include "services/image_generator.h"
#include "ui/desktop.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QMainWindow>
#include <QScreen>
#include <QSocketNotifier>

#include <algorithm>
#include <optional>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer build's leak check at exit would otherwise die at random on a thread's
// dynamic TLS block, which gcc 12's runtime mistakes for glibc 2.19's layout; glibc's
// current blocks need no such interception to be scanned.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif

namespace {

constexpr int kWidth = 1400;
constexpr int kHeight = 865;

int g_interrupt_pipe[2] = {-1, -1};

void on_interrupt(int) {
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(g_interrupt_pipe[1], &byte, 1);
}


int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

/** The command line the app understands; the --images-dir option is returned. */
QCommandLineOption describe_options(QCommandLineParser& options) {
    options.setApplicationDescription(QStringLiteral("Zorblax Me turns short text prompts into images.\n\n") +
                                      QString::fromStdString(zorblax::cli::commands_summary()));
    options.addHelpOption();
    options.addVersionOption();
    const QCommandLineOption images_dir(QStringLiteral("images-dir"),
                                        QStringLiteral("Save generated images to DIR for this run."),
                                        QStringLiteral("DIR"));
    options.addOption(images_dir);
    return images_dir;
}

/** A word where a command goes that names none, such as `zorblax generat "a cat"`: a
 *  typo to point out, not a reason to open the window, which a script would wait on. */
int refuse_unknown_command(const QString& word) {
    std::fprintf(stderr,
                 "zorblax: \"%s\" is not a command; the commands are generate and batch.\n"
                 "Run 'zorblax --help' for the options.\n",
                 qPrintable(word));
    return 2;
}

/** Qt's own options for the window (QGuiApplication's and QApplication's), so that
 *  checking the command line before Qt starts does not refuse them. */
void add_qt_options(QCommandLineParser& options) {
    for (const char* name : {"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
                             "qwindowicon", "qwindowtitle", "session", "display", "geometry", "title", "name",
                             "style", "stylesheet", "qmljsdebugger"}) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        options.addOption(option);
    }
    for (const char* name : {"reverse", "widgetcount", "nograb", "dograb", "sync"}) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        options.addOption(option);
    }
}

/** Reads the window's command line before anything else starts: answers --help and
 *  --version (without a display, as a command-line tool does) and refuses what it does
 *  not understand. Returns the exit status when the program is to end here. */
std::optional<int> check_window_arguments(int argc, char** argv) {
    QCommandLineParser options;
    const QCommandLineOption images_dir = describe_options(options);
    add_qt_options(options);
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    // Qt's options are single-dash words ("-platform", "-reverse"), never "-r -e -v ...".
    options.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    if (!options.parse(arguments)) {
        // Qt answers --help-all itself once it runs.
        if (options.unknownOptionNames() == QStringList{QStringLiteral("help-all")}) return std::nullopt;
        std::fprintf(stderr, "zorblax: %s\nRun 'zorblax --help' for the options.\n", qPrintable(options.errorText()));
        return 2;
    }
    if (options.isSet(QStringLiteral("help")) || options.isSet(QStringLiteral("version"))) {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationVersion(QString::fromLatin1(zorblax::kAppVersion));
        if (options.isSet(QStringLiteral("help"))) options.showHelp(0);
        options.showVersion();
    }
    if (!options.positionalArguments().isEmpty()) return refuse_unknown_command(options.positionalArguments().first());
    if (options.isSet(images_dir) && options.value(images_dir).trimmed().isEmpty()) {
        std::fprintf(stderr, "zorblax: --images-dir needs a folder.\nRun 'zorblax --help' for the options.\n");
        return 2;
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    // `zorblax generate ...` and `zorblax batch ...` run without a window.
    // Before any key is read: no core file or other program of the user's gets at them.
    if (const std::string problem = zorblax::mark_process_undumpable(); !problem.empty()) {
        std::fprintf(stderr, "zorblax: cannot keep the keys out of core dumps: %s\n", problem.c_str());
    }
    if (zorblax::cli::is_command(argc, argv)) return zorblax::cli::run_command(argc, argv);
    // Bad usage is said as such, also without a display.
    if (const auto status = check_window_arguments(argc, argv)) return *status;
    // Qt aborts without a display and suggests reinstalling; say what is really missing.
    if (const std::string problem = zorblax::graphical_session_problem(); !problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return 1;
    }
    QApplication app(argc, argv);
    // The environment wins, then .env here, then the user's file, then the keyring.
    zorblax::SettingsStore sources(".env", zorblax::user_settings_file());
    sources.load();
    QApplication::setApplicationVersion(QString::fromLatin1(zorblax::kAppVersion));
    QCommandLineParser options;
    const QCommandLineOption images_dir = describe_options(options);
    add_qt_options(options);  // those Qt left in place (checked above)
    options.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    options.process(app);
    std::optional<std::filesystem::path> images_dir_once;
    if (options.isSet(images_dir)) images_dir_once = options.value(images_dir).toStdString();

    bool interrupted = false;
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_interrupt_pipe) == 0) {
        auto* notifier = new QSocketNotifier(g_interrupt_pipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [&interrupted] {
            interrupted = true;
            QCoreApplication::quit();
        });
        std::signal(SIGINT, on_interrupt);
    }

    // The window will open now: the fonts load meanwhile, and the window waits for them
    // before it measures its first text. No return below comes before that wait.
    zorblax::start_font_warmup();

    zorblax::QtDesktop desktop;
    zorblax::KeyStore keys;  // outlives the window, which reads it after the first paint
    auto* root = new QMainWindow;
    root->setAttribute(Qt::WA_DeleteOnClose, false);

    zorblax::AppContext context;
    context.desktop = &desktop;
    context.sources = &sources;
    context.keys = &keys;
    // Read again after Settings are saved: the images folder may have changed too.
    // One gate for every engine: a request still running on the old engine after Save
    // counts against the service's limits for the new one.
    context.make_engine = [images_dir_once, gate = std::make_shared<zorblax::ServiceGate>()](
                              const zorblax::ServiceSettings& settings) {
        zorblax::EngineOptions engine_options;
        engine_options.settings = settings;
        engine_options.gate = gate;
        engine_options.output_dir = zorblax::choose_images_folder(
            zorblax::images_folder_choice(images_dir_once, settings.value("ZORBLAX_IMAGES_DIR")));
        zorblax::log_line("Images are saved to " + zorblax::printable_path(engine_options.output_dir));
        // The window finishes interrupted saves in this folder and records them in the gallery.
        return std::make_shared<zorblax::ImageGenerator>(engine_options);
    };
    new zorblax::ImageGeneratorGUI(root, QString::fromLatin1(zorblax::kAppVersion), kWidth, kHeight, std::move(context));
    // Centred in the screen's available area; a window that had to shrink to fit
    // starts at the area's top-left corner, so its menus can be reached.
    if (const QScreen* screen = app.primaryScreen()) {
        const QRect area = screen->availableGeometry();
        const QSize size = root->size();
        root->move(area.x() + std::max(0, floor_div(area.width() - size.width(), 2)),
                   area.y() + std::max(0, floor_div(area.height() - size.height(), 2)));
    }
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
    // Never leave while fontconfig is being loaded on its thread.
    zorblax::await_font_warmup();
    if (zorblax::TaskRunner::worker_running()) {
        // A request may still be under way; the app does not wait for it.
        std::fflush(stdout);
        std::_Exit(code);
    }
    return code;
}
