#include "cli/command_line.h"

#include "base/console_log.h"
#include "base/task_runner.h"
#include "cli/batch_reconcile.h"
#include "cli/batch_state.h"
#include "cli/cli_arguments.h"
#include "cli/cli_job.h"
#include "cli/progress_display.h"
#include "cli/run_keys.h"
#include "cli/terminal_words.h"
#include "config/key_store.h"
#include "config/settings_file.h"
#include "config/settings_store.h"
#include "credentials/credential_registry.h"
#include "jobs/prompt_import.h"
#include "services/service_call.h"
#include "gallery/folder_scan.h"
#include "gallery/gallery_database.h"
#include "gallery/gallery_recorder.h"
#include "imageio/images_folder.h"
#include "jobs/generate_images.h"
#include "services/image_generator.h"
#include "services/image_sources.h"
#include "services/option_rules.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <sys/socket.h>
#include <unistd.h>

namespace zorblax::cli {
namespace {

int g_interrupt_socket[2] = {-1, -1};

void on_interrupt(int) {
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(g_interrupt_socket[1], &byte, 1);
    // A second Ctrl+C ends the program at once.
    std::signal(SIGINT, SIG_DFL);
}

void say(std::FILE* file, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), file);
    std::fputc('\n', file);
    std::fflush(file);
}

int usage_error(const std::string& command, const std::string& message) {
    say(stderr, "zorblax " + command + ": " + message);
    say(stderr, "Run 'zorblax " + command + " --help' for the options.");
    return kBadUsage;
}

/** Why the options cannot be sent to the service, with what it allows; empty when they can. */
std::string options_refusal(const ImageGenerator& engine, ServiceId service, const ImageOptions& options) {
    const ServiceOptionRules rules =
        option_rules(service, service_model(service, {engine.settings(), engine.api_config()}));
    if (std::string problem = options_problem(rules, options); !problem.empty()) return problem;
    if (options.shape == ImageShape::Custom && !rules.custom_size()) {
        // A size typed exactly must be one the service makes.
        std::string offered;
        for (const auto& [width, height] : rules.fixed_sizes) {
            if (width == options.custom_width && height == options.custom_height) return {};
            offered += (offered.empty() ? "" : ", ") + std::to_string(width) + "x" + std::to_string(height);
        }
        return "The size " + std::to_string(options.custom_width) + "x" + std::to_string(options.custom_height) +
               " cannot be made by this service: it makes " + offered + ".";
    }
    return {};
}

/** Reads these keys from the desktop's keyring, waiting for its answer. */
void read_keyring(SettingsStore& sources, const std::set<std::string>& names) {
    KeyStore keys;
    QEventLoop wait;
    bool answered = false;
    keys.read({names.begin(), names.end()}, [&](const KeyringOutcome& outcome) {
        answered = true;
        if (outcome.state == KeyringState::Absent) {
            log_line("No desktop keyring answered (" + outcome.error + "); keys are read from " +
                     sources.user_file().string());
        } else if (!outcome.error.empty()) {
            log_line("The desktop keyring did not give the keys: " + outcome.error);
        }
        sources.apply_keyring(outcome.values);
        wait.quit();
    });
    // An answer given at once would have quit the loop before it ran.
    if (!answered) wait.exec();
}

}  // namespace

std::string job_name(const CliJob& job, int index, int jobs) {
    std::string prompt = job.request.prompt;
    if (prompt.size() > 80) prompt = prompt.substr(0, 77) + "...";
    const std::string quoted = "\"" + prompt + "\"";
    return jobs > 1 ? "job " + std::to_string(index + 1) + " " + quoted : quoted;
}

bool is_command(int argc, char** argv) { return argc > 1 && names_command({argv[0], argv[1]}); }

/** One run of jobs: the settings, the engine, the gallery and the display. */
class CommandRun {
public:
    explicit CommandRun(OutputArguments output) : output_(std::move(output)) {}

    /** Settings and engine, and the key checks of the services the run uses; an exit
     *  status when the run cannot start. Writes nothing: open() makes the folder. */
    std::optional<int> prepare(const std::vector<ServiceId>& services) {
        set_log_sink(output_.verbose ? LogSink([](const std::string& line) { say(stderr, line); })
                                     : LogSink([](const std::string&) {}));
        // The environment wins, then .env here, then the user's file, then the keyring. The
        // store goes when the run has its settings, and the values it read with it.
        SettingsStore sources{".env", user_settings_file()};
        sources.load();
        if (!sources.held_hosts().empty()) {
            std::string names;
            for (const auto& [name, value] : sources.held_hosts()) names += (names.empty() ? "" : ", ") + name;
            say(stderr, "Not using the service addresses .env sets here (" + names +
                            ") until they are allowed in the window.");
        }
        // Only the keys of the services the run uses are read, and only they reach the
        // engine: the others have no business in this process's memory.
        const std::set<std::string> keys = run_keys(services);
        // The keyring only for a key set nowhere else: it can be slow.
        std::set<std::string> from_keyring;
        for (const std::string& key : keys) {
            if (sources.value(key).empty()) from_keyring.insert(key);
        }
        // With no session bus there is no keyring to ask.
        if (!from_keyring.empty() && session_bus_present()) read_keyring(sources, from_keyring);

        EngineOptions options;
        options.settings = run_settings(sources.values(), services);
        options.output_dir =
            choose_images_folder(images_folder_choice(output_.out, options.settings.value("ZORBLAX_IMAGES_DIR")));
        engine_ = std::make_shared<ImageGenerator>(options);
        // The same checks of the keys as the window's, for the services the run uses; a
        // locked service is refused for the same reasons.
        for (ServiceId service : services) {
            const ServiceDescription* description = find_service(service);
            const CredentialEntry* credential = description ? find_credential(description->credential) : nullptr;
            if (!credential || !credential->locked_message || refusals_.contains(service)) continue;
            const ServiceStatus status = engine_->api_config().validate_service(credential->id);
            refusals_[service] = status.available ? std::string() : words(credential->locked_message(&status));
        }
        return std::nullopt;
    }

    /** Makes the images folder and finishes what interrupted saves left there; an exit
     *  status when it cannot be used. */
    std::optional<int> open() {
        const std::filesystem::path folder = engine_->output_dir();
        if (const std::string problem = prepare_images_folder(folder); !problem.empty()) {
            say(stderr, problem);
            return kSomeFailed;
        }
        log_line("Images are saved to " + folder.string());
        for (const std::string& line : finish_interrupted_saves(folder)) log_line(line);
        recorder_ = std::make_unique<GalleryRecorder>(gallery_database_path(), GalleryRecorder::RecordedHandler{},
                                                      GalleryRecorder::FailureHandler{});
        return std::nullopt;
    }

    std::filesystem::path images_folder() const { return engine_->output_dir(); }
    /** The window's advice in words for the shell. */
    std::string words(const std::string& message) const { return terminal_words(message, user_settings_file()); }

    /** Why the service may not be used, as the window says it; empty when it may. */
    std::string locked(ServiceId service) const {
        const auto found = refusals_.find(service);
        return found == refusals_.end() ? std::string() : found->second;
    }
    /** Why the service cannot take the options, with what it allows; empty when it can. */
    std::string options_problem_for(ServiceId service, const ImageOptions& options) const {
        return options_refusal(*engine_, service, options);
    }

    /** What the run says besides the images. */
    struct Extras {
        int skipped_lines = 0;       ///< lines of the batch file that were skipped
        std::string resume_hint;     ///< how to make the rest, when there is a way
    };

    /** Runs the jobs on the task runner, side by side across services and as many at
     *  once on each as its limits allow, as the window's queue does; `state` (may be
     *  null) keeps what was made. Returns the exit status. */
    int run(std::vector<CliJob> jobs, BatchState* state, const Extras& extras) {
        const auto cancel = std::make_shared<CancelFlag>();
        int total = 0;
        // Each service's jobs in the file's order, without those made already.
        std::map<ServiceId, std::deque<int>> lanes;
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            jobs[i].request.cancel = cancel;
            jobs[i].request.priority = GatePriority::Queued;
            const int count = std::max(1, jobs[i].request.options.count);
            const int made = state ? std::min(int(state->done(int(i)).size()), count) : 0;
            total += count - made;
            if (made < count) lanes[jobs[i].request.service].push_back(int(i));
        }
        const bool terminal = ::isatty(STDOUT_FILENO) == 1;
        ProgressDisplay display(output_.json ? ProgressDisplay::Mode::Json
                                : terminal   ? ProgressDisplay::Mode::Terminal
                                             : ProgressDisplay::Mode::Plain,
                                total);
        display.set_skipped(extras.skipped_lines);

        // Ctrl+C, or an output nobody reads any more: the running requests give up,
        // nothing half-written stays, and the program ends once every job has stopped.
        bool interrupted = false;
        const auto stop = [&](const std::string& why) {
            if (interrupted) return;
            interrupted = true;
            cancel->cancel();
            std::string line = why;
            if (!extras.resume_hint.empty()) line += " " + extras.resume_hint;
            display.note(line);
        };
        display.set_closed_handler([&] { stop("Standard output was closed: stopping."); });
        std::unique_ptr<QSocketNotifier> notifier;
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_interrupt_socket) == 0) {
            notifier = std::make_unique<QSocketNotifier>(g_interrupt_socket[0], QSocketNotifier::Read);
            QObject::connect(notifier.get(), &QSocketNotifier::activated, [&] {
                char byte;
                [[maybe_unused]] auto n = ::read(g_interrupt_socket[0], &byte, 1);
                stop("Stopping (Ctrl+C again ends at once).");
            });
            std::signal(SIGINT, on_interrupt);
        }
        QTimer timer;
        if (terminal && !output_.json) {
            QObject::connect(&timer, &QTimer::timeout, [&display] { display.tick(); });
            timer.start(250);
        }

        {
            TaskRunner runner(QCoreApplication::instance());
            const int count = int(jobs.size());
            int running = 0;
            // Starts the service's next job; false when none may start.
            std::function<bool(ServiceId)> start_next = [&](ServiceId service) {
                std::deque<int>& lane = lanes[service];
                if (lane.empty() || cancel->cancelled() || display.stopped_starting()) return false;
                const int next = lane.front();
                lane.pop_front();
                ++running;
                runner.run_task(
                    [this, &jobs, &display, next, count, state](const TaskContext& back) {
                        return work(jobs[std::size_t(next)], next, count, state, display, back);
                    },
                    [&, service](TaskOutcome<Kept> outcome) {
                        --running;
                        // An image that cannot be kept here will not be the last: the jobs
                        // not started yet are not asked for, as the window's queue pauses.
                        if (outcome.ok() && !outcome.value().problem.empty()) {
                            display.stop_starting(outcome.value().problem);
                        }
                        start_next(service);
                        if (running == 0) QCoreApplication::quit();
                    });
                return true;
            };
            for (const auto& [service, lane] : lanes) {
                const int places =
                    std::min(std::max(1, service_limits(engine_->settings(), service).at_once), int(lane.size()));
                for (int k = 0; k < places; ++k) start_next(service);
            }
            if (running > 0) QCoreApplication::exec();
            runner.close();
        }
        timer.stop();
        std::signal(SIGINT, SIG_DFL);
        notifier.reset();
        for (int& fd : g_interrupt_socket) {
            if (fd >= 0) ::close(fd);
            fd = -1;
        }
        recorder_->wait_idle();
        // What the posts still carry is said before the summary.
        QCoreApplication::processEvents();
        display.finish(interrupted, extras.resume_hint);
        if (interrupted) return kInterrupted;
        return display.failed() > 0 || display.skipped() > 0 || display.left() > 0 ? kSomeFailed : kAllMade;
    }

private:
    /** How a job ended for the run: why its images could not be kept here, if so. */
    struct Kept {
        std::string problem;
    };

    /** On a worker: one job's images, told to the display through the task's posts. */
    Kept work(const CliJob& job, int i, int count, BatchState* state, ProgressDisplay& display,
              const TaskContext& back) {
        GenerationRequest request = job.request;
        const CancelFlag& cancel = *request.cancel;
        if (cancel.cancelled()) return {};
        const int images = std::max(1, request.options.count);
        int first = 0;
        std::optional<std::uint32_t> kept_seed;
        if (state) {
            std::lock_guard lock(state_mutex_);
            first = std::min(int(state->done(i).size()), images);
            kept_seed = state->seed(i);
        }
        if (first >= images) return {};
        const std::string name = job_name(job, i, count);
        if (!job.refusal.empty()) {
            back([&display, i, name, refusal = job.refusal, lost = images - first] {
                display.job_failed(i, name, refusal, lost);
            });
            return {};
        }
        back([&display, i, prompt = request.prompt] { display.job_started(i, prompt); });
        request.on_wait = [&display, i, back](const ServiceWait& wait) {
            if (wait.reason.empty()) {
                back([&display, i] { display.job_resumed(i); });
                return;
            }
            std::optional<ProgressDisplay::Clock::time_point> until;
            if (wait.remaining) until = ProgressDisplay::Clock::now() + *wait.remaining;
            back([&display, i, until, reason = wait.reason] { display.job_waiting(i, until, reason); });
        };
        // Several images keep one series of seeds, also across a resume: kept before
        // the first is asked for.
        if (images > 1 && !request.options.seed) {
            if (kept_seed) {
                request.options.seed = kept_seed;
            } else {
                request.options.seed = static_cast<std::uint32_t>(engine_->random().uniform_int(1, 10000));
                if (state) {
                    std::lock_guard lock(state_mutex_);
                    try {
                        state->set_seed(i, *request.options.seed);
                    } catch (const std::exception& e) {
                        note_once(e.what(), back, display);
                    }
                }
            }
        }
        int made = first;
        const auto failed = [&](const std::string& message) {
            back([&display, i, name, message, lost = images - made] { display.job_failed(i, name, message, lost); });
        };
        try {
            generate_and_keep(
                *engine_, request,
                [this](GalleryRecord record, int) {
                    // In the gallery before the batch counts it: a run stopped in
                    // between finds the image again on --resume.
                    if (std::string problem = recorder_->record_and_wait(record); !problem.empty()) {
                        throw GalleryError(problem);
                    }
                    return record;
                },
                [&](const RecordedImage& image, int index) {
                    made = index + 1;
                    if (state) keep(*state, i, index, image.saved.path, back, display);
                    back([&display, i, image] { display.image_saved(i, image); });
                },
                first);
            back([&display, i] { display.job_ended(i); });
        } catch (const OperationCancelled&) {
            back([&display, i] { display.job_ended(i); });
        } catch (const GalleryError& e) {
            const std::string message = std::string(e.what()) + "; the image was not kept";
            failed(message);
            return {message};
        } catch (const EngineError& e) {
            if (e.reason() == EngineError::Reason::NotWritten) {
                const std::string message = cannot_be_saved(e.what());
                failed(message);
                return {message};
            }
            failed(words(e.what()));
        } catch (const std::exception& e) {
            failed("Unexpected error during image generation: " + std::string(e.what()));
        }
        return {};
    }

    /** On a worker: writes down that an image was made; a failure to is said once. */
    void keep(BatchState& state, int job, int image, const std::filesystem::path& file, const TaskContext& back,
              ProgressDisplay& display) {
        std::lock_guard lock(state_mutex_);
        try {
            state.mark_done(job, image, file);
        } catch (const std::exception& e) {
            note_once(e.what(), back, display);
        }
    }

    /** Under state_mutex_: says that the progress cannot be kept, once. */
    void note_once(const std::string& message, const TaskContext& back, ProgressDisplay& display) {
        if (!keep_failed_) back([&display, message] { display.note(message); });
        keep_failed_ = true;
    }

    OutputArguments output_;
    std::shared_ptr<ImageGenerator> engine_;
    std::unique_ptr<GalleryRecorder> recorder_;
    std::map<ServiceId, std::string> refusals_;
    std::mutex state_mutex_;
    bool keep_failed_ = false;  ///< under state_mutex_
};

namespace {

/** Whether the text is UTF-8 (what the metadata and the services take). */
bool is_utf8(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size())).toUtf8() ==
           QByteArray(text.data(), qsizetype(text.size()));
}

/** Whether every image of every job is made. */
bool state_complete(const BatchState& state, const std::vector<Job>& jobs) {
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (int(state.done(int(i)).size()) < std::max(1, jobs[i].options.count)) return false;
    }
    return true;
}

int run_generate(const GenerateArguments& arguments) {
    if (!is_utf8(arguments.prompt) || !is_utf8(arguments.options.negative_prompt)) {
        return usage_error("generate", "the prompt is not UTF-8 text; set a UTF-8 locale or convert it");
    }
    CommandRun run(arguments.output);
    if (auto status = run.prepare({arguments.service})) return *status;
    CliJob job;
    job.request.prompt = arguments.prompt;
    job.request.service = arguments.service;
    job.request.file_format = arguments.format;
    job.request.options = arguments.options;
    job.refusal = run.locked(arguments.service);
    // Options the service cannot take are the command line's fault; a locked service is not.
    if (job.refusal.empty()) {
        if (std::string problem = run.options_problem_for(arguments.service, arguments.options); !problem.empty()) {
            return usage_error("generate", problem);
        }
    }
    if (auto status = run.open()) return *status;
    return run.run({job}, nullptr, CommandRun::Extras{});
}

int run_batch(const BatchArguments& arguments) {
    const std::string file = arguments.file.string();
    // The file first: a batch that cannot be read is the command line's fault.
    const PromptImport import = import_prompts(arguments.file, Job{});
    if (!import.ok()) return usage_error("batch", import.error);
    for (const ImportNote& note : import.skipped) {
        say(stderr, file + ": line " + std::to_string(note.line) + " skipped: " + note.text);
    }
    if (import.jobs.empty()) return usage_error("batch", file + " gives no prompt to make");
    std::string contents;
    {
        std::ifstream in(arguments.file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        contents = text.str();
    }

    std::vector<ServiceId> services;
    for (const Job& job : import.jobs) {
        if (std::find(services.begin(), services.end(), job.service) == services.end()) services.push_back(job.service);
    }
    CommandRun run(arguments.output);
    if (auto status = run.prepare(services)) return *status;
    BatchState state(arguments.file, contents, run.images_folder());
    if (arguments.resume) {
        if (!state.exists()) {
            return usage_error("batch", "there is no stopped batch of " + file + " in " +
                                            run.images_folder().string() + " to resume");
        }
        if (std::string problem = state.load(); !problem.empty()) {
            return usage_error("batch", "cannot resume: " + problem + "; run it again without --resume");
        }
    }
    if (auto status = run.open()) return *status;
    std::vector<CliJob> jobs;
    for (const Job& job : import.jobs) {
        CliJob cli_job;
        cli_job.request.prompt = job.prompt;
        cli_job.request.service = job.service;
        cli_job.request.file_format = job.format;
        cli_job.request.options = job.options;
        cli_job.refusal = run.locked(job.service);
        if (cli_job.refusal.empty()) cli_job.refusal = run.options_problem_for(job.service, job.options);
        jobs.push_back(std::move(cli_job));
    }
    if (arguments.resume) {
        // What a run that was killed saved but did not write down is counted, not made again.
        try {
            GalleryDatabase gallery;
            const GalleryOpenResult opened = gallery.open(gallery_database_path());
            if (!opened.usable()) throw GalleryError(opened.message);
            for (const std::string& line : reconcile_batch(state, jobs, run.images_folder(), gallery)) log_line(line);
        } catch (const std::exception& e) {
            say(stderr, std::string("The images the stopped batch made cannot be checked: ") + e.what());
            return kSomeFailed;
        }
    } else {
        if (state.exists()) say(stderr, "Starting " + file + " over; --resume would have gone on where it stopped.");
        // Kept from the start, so a batch stopped before its first image can be resumed.
        try {
            state.start();
        } catch (const std::exception& e) {
            say(stderr, std::string(e.what()) + "; --resume will not be possible.");
        }
    }
    CommandRun::Extras extras;
    extras.skipped_lines = int(import.skipped.size());
    if (state.exists()) {
        extras.resume_hint = "Run 'zorblax batch " + file +
                             (arguments.output.out ? " --out " + arguments.output.out->string() : "") +
                             " --resume' to make the rest.";
    }
    const int status = run.run(std::move(jobs), &state, extras);
    // Skipped lines are the file's to mend: once every other image is made there is
    // nothing to resume.
    if (status == kAllMade || (status == kSomeFailed && state_complete(state, import.jobs))) state.remove();
    return status;
}

}  // namespace

int run_command(int argc, char** argv) {
    const std::vector<std::string> arguments(argv, argv + argc);
    const ParsedCommand parsed = parse_command(arguments);
    const std::string command = arguments.size() > 1 ? arguments[1] : std::string();
    if (const auto* help = std::get_if<HelpRequest>(&parsed)) {
        std::fputs(help->text.c_str(), stdout);
        return kAllMade;
    }
    if (const auto* error = std::get_if<UsageError>(&parsed)) return usage_error(command, error->message);
    // A reader that goes away (`zorblax batch --json | head`) is noticed as a failed
    // write, and stops the run as Ctrl+C does, instead of ending the program unsaid.
    std::signal(SIGPIPE, SIG_IGN);
    // The program makes its own application; a caller that has one keeps it.
    std::optional<QCoreApplication> app;
    if (!QCoreApplication::instance()) app.emplace(argc, argv);
    const auto* generate = std::get_if<GenerateArguments>(&parsed);
    const int status = generate ? run_generate(*generate) : run_batch(std::get<BatchArguments>(parsed));
    // The program ends only once its workers have: they have reported, and what they
    // still hold goes first, so none is inside a library while the process exits.
    if (app) {
        while (TaskRunner::worker_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return status;
}

}  // namespace zorblax::cli
