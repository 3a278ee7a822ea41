/*
 * Ties the window's current prompt and picks to the job queue. Add to Queue and a prompt import
 * both start from the same snapshot of the window's choices, and refusals, problems and import
 * reports come back as message boxes. The tab's page is built late, so the queue's own signals are
 * wired in the constructor and the note over the list is kept in a member until a page exists to
 * show it. When the session's engine changes, the note is rebuilt first and the waiting jobs are
 * then run.
 */
#include "app/queue_controller.h"

#include "app/gallery_controller.h"
#include "app/generation_controller.h"
#include "app/image_file_controller.h"
#include "app/session.h"
#include "app/window_layout.h"
#include "jobs/job_queue.h"
#include "services/image_generator.h"
#include "services/image_sources.h"
#include "ui/desktop.h"
#include "ui/domain_selector.h"
#include "ui/generation_panel.h"
#include "ui/on_demand_tab.h"
#include "ui/prompt_panel.h"
#include "ui/queue_panel.h"
#include "ui/style_selector.h"

#include <QKeySequence>
#include <QMainWindow>
#include <QShortcut>
#include <QTextEdit>

namespace zorblax {
namespace {

const QString kImportTitle = QStringLiteral("Import Prompts");
// The most skipped lines an import report lists; the rest are only counted, so a long file cannot
// fill the screen.
constexpr int kReportLines = 20;

}  // namespace

// The queue gets a way to ask for the engine rather than an engine, because the session may
// replace its own at start-up or after a save. The page builder holds the file controller by
// reference, so that controller must still exist when the tab is first shown.
QueueController::QueueController(FeatureContext context, GenerationController& generation,
                                 GalleryController& gallery, ImageFileController& files, QObject* parent,
                                 std::filesystem::path database)
    : QObject(parent),
      context_(context),
      generation_(generation),
      queue_(new JobQueue(context.runner, std::move(database),
                          [session = &context.session] { return session->engine(); }, this)) {
    // The tab's widgets are built the first time it is shown; the queue works without them.
    tab_ = context_.layout.add_tab_on_demand(QStringLiteral("Queue"), [this, &files] { return build_panel(files); },
                                             this);

    // Return and the keypad's Enter are different keys to Qt, so the shortcut is registered once
    // for each.
    GenerationPanel* generation_panel = context_.layout.generation_panel();
    connect(generation_panel, &GenerationPanel::queue_requested, this, &QueueController::add_current);
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Return),
                                     QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Enter)}) {
        // In the prompt box, as Ctrl+Enter is Generate Image there.
        auto* shortcut = new QShortcut(keys, context_.layout.prompt_panel()->prompt_text());
        // Limits the shortcut to the moments when the prompt box itself has the focus.
        shortcut->setContext(Qt::WidgetShortcut);
        connect(shortcut, &QShortcut::activated, this, &QueueController::add_current);
    }

    connect(queue_, &JobQueue::image_recorded, &gallery, &GalleryController::show_recorded);
    connect(queue_, &JobQueue::problem, this, [this](const QString& message) {
        context_.desktop.error(context_.layout.root(), QStringLiteral("Queue"), message);
    });
    connect(queue_, &JobQueue::import_finished, this, [this](const PromptImport& result) {
        if (result.ok()) {
            context_.desktop.info(context_.layout.root(), kImportTitle, import_report_text(result));
        } else {
            context_.desktop.warning(context_.layout.root(), kImportTitle, import_report_text(result));
        }
    });
    // A job for a service whose key is missing or refused fails with Generate Image's reason.
    queue_->set_service_check([this](ServiceId service) {
        // An empty text means no objection, the same convention add_current() relies on.
        return generation_.service_refusal(ServiceEntry{service, true}, true).toStdString();
    });
    // Jobs read before start-up has built an engine are still waiting when this signal comes.
    connect(&context_.session, &Session::engine_changed, this, [this] {
        update_note();
        queue_->run_waiting();
    });
    // Fills the note while there is no page yet; build_panel() hands it on later.
    update_note();
}

QueueController::~QueueController() = default;

// Runs when the page is first needed. From here on panel_ is set, which is how update_note() and
// panel_built() know that there is a page.
QWidget* QueueController::build_panel(ImageFileController& files) {
    panel_ = new QueuePanel(*queue_);
    // The empty qOverload picks the version that asks for a file, not the one that takes a path.
    connect(panel_, &QueuePanel::import_requested, this, qOverload<>(&QueueController::import_prompts));
    connect(panel_, &QueuePanel::cancel_requested, queue_, &JobQueue::cancel);
    connect(panel_, &QueuePanel::retry_requested, queue_, &JobQueue::retry);
    connect(panel_, &QueuePanel::remove_requested, queue_, &JobQueue::remove);
    connect(panel_, &QueuePanel::move_requested, queue_, &JobQueue::move);
    connect(panel_, &QueuePanel::pause_requested, queue_, &JobQueue::set_paused);
    connect(panel_, &QueuePanel::clear_finished_requested, queue_, &JobQueue::clear_finished);
    connect(panel_, &QueuePanel::show_image_requested, &files, &ImageFileController::open_image_file);
    panel_->set_note(note_);
    return panel_;
}

// The call is made for its effect: it has the page built if need be, and that sets panel_.
QueuePanel* QueueController::panel() {
    tab_->page();
    return panel_;
}

void QueueController::start() { queue_->load(); }

// Reads the picks at the moment of the call, so later changes in the window do not alter a job
// already made. The prompt stays empty: add_current() fills it in, and an import passes the job on
// as the pattern for its file.
Job QueueController::current_job() const {
    GenerationPanel* panel = context_.layout.generation_panel();
    Job job;
    job.service = panel->selected_service().id;
    job.options = panel->image_options();
    job.format = panel->file_format();
    job.domain = context_.layout.domain_selector()->get_current_domain_robust();
    job.style = context_.layout.style_selector()->get_current_style_robust();
    return job;
}

void QueueController::add_current() {
    QWidget* root = context_.layout.root();
    const QString prompt = context_.layout.prompt_panel()->prompt().trimmed();
    // The prompt was trimmed before this test, so one made only of spaces is refused too.
    if (prompt.isEmpty()) {
        context_.desktop.warning(root, QStringLiteral("Warning"), QStringLiteral("Please enter a prompt first"));
        return;
    }
    // A job that could never run is refused now, with the reason Generate Image gives.
    GenerationPanel* panel = context_.layout.generation_panel();
    // The service's refusal comes first and the options are looked at only when there is none, so
    // the user gets one reason at a time.
    QString refusal = generation_.service_refusal(panel->selected_service(), true);
    if (refusal.isEmpty()) refusal = panel->options_problem();
    if (!refusal.isEmpty()) {
        context_.desktop.error(root, QStringLiteral("Error"), refusal);
        return;
    }
    Job job = current_job();
    job.prompt = prompt.toStdString();
    queue_->add({std::move(job)});
    context_.layout.set_status(QStringLiteral("Added to the queue"));
}

void QueueController::import_prompts() {
    const QString file = context_.desktop.open_file_name(
        context_.layout.root(), kImportTitle, QStringLiteral("Prompt lists (*.txt *.csv);;All files (*)"));
    // An empty name means that no file was chosen, and the import ends without a message.
    if (!file.isEmpty()) import_prompts(std::filesystem::path(file.toStdString()));
}

// Returns without a result; the report follows when the queue emits import_finished.
void QueueController::import_prompts(const std::filesystem::path& file) { queue_->import_file(file, current_job()); }

// A failed import gives its error alone. Otherwise a shortened copy is filled so that
// PromptImport::report() still does the wording, and the tail is added here. With 27 skipped
// lines, 20 are listed and the text ends with "... and 7 more lines skipped."; with 20 or fewer
// there is no tail.
QString QueueController::import_report_text(const PromptImport& result) {
    if (!result.ok()) return QString::fromStdString(result.error);
    PromptImport shown;
    shown.imported = result.imported;
    const std::size_t kept = std::min<std::size_t>(result.skipped.size(), kReportLines);
    shown.skipped.assign(result.skipped.begin(), result.skipped.begin() + static_cast<std::ptrdiff_t>(kept));
    QString text = QString::fromStdString(shown.report());
    if (result.skipped.size() > kept)
        text += QStringLiteral("\n... and %1 more lines skipped.").arg(result.skipped.size() - kept);
    return text;
}

// Joins the limits notes of the registered services, one to a line, as worked out from the
// settings in force.
void QueueController::update_note() {
    const std::shared_ptr<ImageGenerator>& engine = context_.session.engine();
    // Before the first start-up check the settings are not read: no key is set.
    const ServiceSettings unread;
    const ServiceSettings& settings = engine ? engine->settings() : unread;
    std::string note;
    for (const ServiceDescription& service : registered_services()) {
        const ServicePlugin* plugin = find_plugin(service.id);
        // A service without a plugin, without a note function or with an empty note adds no line,
        // so the text has no blank rows.
        const std::string line = plugin && plugin->limits_note ? plugin->limits_note(settings) : std::string();
        if (!line.empty()) note += (note.empty() ? "" : "\n") + line;
    }
    note_ = QString::fromStdString(note);
    // Without a page the text just waits in note_.
    if (panel_) panel_->set_note(note_);
}

}  // namespace zorblax
