/*
 * Brings alt texts and captions from Gemini or from the user's typing into the image file, the
 * gallery and the image on show. Slow work (reading, asking Gemini, writing, encoding) runs on a
 * worker and comes back as a Written, which apply() spreads on the window's thread and reports.
 * Gallery batches also pass each result through a locked queue, so that finished images survive a
 * Cancel. A failed file write travels inside Written as text, while other failures end the task
 * and reach its outcome callback.
 */
#include "app/description_controller.h"

#include "app/busy_state.h"
#include "app/gallery_controller.h"
#include "app/session.h"
#include "app/window_layout.h"
#include "catalogue/selection.h"
#include "base/console_log.h"
#include "imageio/image.h"
#include "config/settings.h"
#include "base/task_runner.h"
#include "base/ui_post.h"
#include "services/generation.h"
#include "services/image_describer.h"
#include "services/image_generator.h"
#include "services/image_sources.h"
#include "ui/current_image.h"
#include "ui/desktop.h"
#include "ui/gallery_panel.h"
#include "ui/image_info_panel.h"

#include <QBuffer>
#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QMainWindow>

namespace zorblax {
namespace {

// Serves as box title and also as operation name, so it shows up in "Describe is still running."
// and "Describe cancelled".
const QString kTitle = QStringLiteral("Describe");

/** An image to describe: its file, pixels (read on the worker when null) and picks. */
struct Subject {
    // Empty for an image that has no file; describe_and_write() then skips the writing.
    std::string path;
    QImage image;
    std::string prompt;
    std::string domain;
    std::string style;
    /** Words the user wrote that stay: Gemini's fill only the empty fields. */
    ImageDescription kept = {};
};

/** On a worker: asks Gemini, then writes the words into the file. A file that
 *  cannot be written is reported, not thrown: the words are still kept. */
DescriptionController::Written describe_and_write(const GeminiModel& model, Subject subject,
                                                  const CancelFlagPtr& cancel) {
    // Gallery subjects come without pixels, so a batch loads its images one at a time here rather
    // than all at the start.
    if (subject.image.isNull()) subject.image = read_image_file(subject.path);
    DescriptionController::Written written;
    written.path = subject.path;
    DescribedImage described =
        describe_image(model, {subject.image, subject.prompt, subject.domain, subject.style}, cancel);
    // Gemini's answer can arrive after Cancel was pressed; checking again here keeps it out of the
    // file.
    if (cancel && cancel->cancelled()) throw OperationCancelled();
    written.description = std::move(described.description);
    written.cut = std::move(described.cut);
    // The user's text wins over Gemini's. Its entry in the cut list goes too, or the status would
    // report a cut in words nobody gets to see. The literal has to match the one describe_image()
    // puts in the list.
    if (!subject.kept.alt_text.empty()) {
        written.description.alt_text = subject.kept.alt_text;
        std::erase(written.cut, std::string("the alt text"));
    }
    if (!subject.kept.caption.empty()) {
        written.description.caption = subject.kept.caption;
        std::erase(written.cut, std::string("the caption"));
    }
    if (!subject.path.empty()) {
        try {
            // Only ImageError becomes a file_problem. Any other exception leaves the function and
            // fails the whole task.
            write_description(subject.path, written.description);
        } catch (const ImageError& e) {
            written.file_problem = e.what();
        }
    }
    return written;
}

// Leaves the image null, to be read on the worker, and the kept words empty; describe_gallery()
// fills those in from the record.
Subject subject_of(const GalleryRecord& record) {
    return {record.path, QImage(), record.prompt, record.domain, record.style};
}

/** What the status says about a reply that was cut; empty when none was. */
QString cut_note(const std::vector<std::string>& cut) {
    QStringList parts;
    for (const std::string& what : cut) {
        // Every entry other than "the alt text" gets the caption's limit, so a third kind of text
        // would need its own case here.
        const int limit = what == "the alt text" ? kMaxAltTextCharacters : kMaxCaptionCharacters;
        parts << QStringLiteral("%1 was cut to %2 characters").arg(QString::fromStdString(what)).arg(limit);
    }
    if (parts.isEmpty()) return {};
    // Starts with a space because apply() appends the note straight after a finished sentence.
    return QStringLiteral(" Gemini's reply was too long: ") + parts.join(QStringLiteral(", ")) + QLatin1Char('.');
}

QString file_name(const std::string& path) { return QFileInfo(QString::fromStdString(path)).fileName(); }

/** An image with what Copy with Alt Text adds to it on the clipboard. */
struct ClipboardFigure {
    QImage image;
    QString html;  ///< an HTML image that carries the alt text
};

// Base64 turns every 3 bytes into 4 characters, so a 3 MB PNG makes a fragment of about 4 MB; this
// is why copy_figure() calls it on a worker.
ClipboardFigure clipboard_figure(QImage image, const QString& alt) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // A buffer has no file suffix to tell the format from, so it is named here.
    image.save(&buffer, "PNG");
    // The image travels inside the fragment: a pasted file address would point
    // nowhere on another computer.
    QString html = QStringLiteral("<img src=\"data:image/png;base64,%1\" alt=\"%2\" width=\"%3\" height=\"%4\">")
                       .arg(QString::fromLatin1(png.toBase64()), alt.toHtmlEscaped())
                       .arg(image.width())
                       .arg(image.height());
    // The image is moved out only now, after the fragment has read its width and height.
    return {std::move(image), std::move(html)};
}

// A key that matches no registered service is shown as it is, so an image from such a service
// still says where it came from.
QString service_name(const std::string& key) {
    for (const ServiceDescription& service : registered_services()) {
        if (service.id.key() == key) return QString::fromUtf8(service.name);
    }
    return QString::fromStdString(key);
}

}  // namespace

DescriptionController::DescriptionController(FeatureContext context, CurrentImage& current_image,
                                             GalleryController& gallery, QObject* parent)
    : QObject(parent),
      context_(context),
      current_image_(current_image),
      gallery_(gallery),
      kept_post_(std::make_shared<UiPost>(this)) {
    // The info panel exists already, so its signals are connected directly; the gallery's panel
    // may be built later and is handled in a callback below.
    ImageInfoPanel* panel = context_.layout.image_info_panel();
    connect(panel, &ImageInfoPanel::describe_requested, this, &DescriptionController::describe_current);
    connect(panel, &ImageInfoPanel::save_requested, this, &DescriptionController::save_description);
    connect(&current_image_, &CurrentImage::changed, this, &DescriptionController::show_current);
    // Only the two text fields are refreshed when the words change; show_current() refills the
    // whole panel when the image itself does.
    connect(&current_image_, &CurrentImage::description_changed, this, [this, panel] {
        panel->set_description(QString::fromStdString(current_image_.description().alt_text),
                               QString::fromStdString(current_image_.description().caption));
    });
    connect(&context_.session, &Session::validation_changed, this, &DescriptionController::update_availability);
    connect(&context_.busy, &BusyState::loading_changed, this, &DescriptionController::update_availability);
    connect(panel, &ImageInfoPanel::copy_with_alt_text_requested, this,
            &DescriptionController::copy_current_with_alt_text);
    gallery_.when_panel_built(this, [this](GalleryPanel* gallery_panel) {
        connect(gallery_panel, &GalleryPanel::describe_requested, this, &DescriptionController::describe_gallery);
        connect(gallery_panel, &GalleryPanel::copy_with_alt_text_requested, this,
                &DescriptionController::copy_gallery_with_alt_text);
        // The new panel missed every earlier availability change, since update_availability()
        // passes over a panel that is not built.
        update_availability();
    });
    // No change signal comes for the image that is already there, so the panel is filled once by
    // hand. This also sets the Describe button's first state.
    show_current();
}

// Posted callbacks capture this, so the post is closed before the members go. A worker still
// running holds its own shared pointers to the post and the queue and can go on using both.
DescriptionController::~DescriptionController() { kept_post_->close(); }

// Several callbacks may call this for the same result: the first one empties the queue and the
// others find nothing to do. That makes it harmless to call once too often, while a missing call
// would leave words in the file that the window does not show.
void DescriptionController::apply_pending() {
    std::deque<Written> written;
    {
        std::lock_guard lock(pending_->mutex);
        // The queue is swapped out under the lock and applied after it is released, so a worker
        // with its next result does not wait for the gallery.
        written.swap(pending_->written);
    }
    // No boxes here: a batch of 50 images in a read-only folder would open 50 of them. The status
    // and the log carry the problems instead.
    for (const Written& one : written) apply(one, false);
}

bool DescriptionController::describe_new_images() const {
    const auto& engine = context_.session.engine();
    // Without an engine there are no settings to read, and the answer is no.
    return engine && engine->settings().switch_on(kDescribeNewImagesSetting);
}

void DescriptionController::update_availability() {
    const bool gemini = context_.session.available(KeyedService::Gemini);
    const bool busy = context_.busy.operation_running();
    // The first reason that applies is the one shown, and an empty one means Describe can run. The
    // missing key comes first because waiting for an operation to end would not help with it.
    QString why;
    if (!gemini) {
        why = QStringLiteral("Describe needs Gemini: set GEMINI_API_KEY in Edit > Settings.");
    } else if (busy) {
        why = QStringLiteral("%1 is still running.").arg(context_.runner.name());
    } else if (current_image_.empty()) {
        why = QStringLiteral("There is no image to describe.");
    }
    context_.layout.image_info_panel()->set_describe_available(why.isEmpty(), why);
    if (!gallery_.panel_built()) return;  // the Gallery tab takes it when it is built
    // The gallery describes the images picked there, so having no current image does not lock it.
    gallery_.panel()->set_describe_available(gemini && !busy, gemini ? QStringLiteral("%1 is still running.").arg(context_.runner.name())
                                                                     : QStringLiteral("Describe needs Gemini: set GEMINI_API_KEY in Edit > Settings."));
}

void DescriptionController::show_current() {
    ImageInfoPanel* panel = context_.layout.image_info_panel();
    // Fields with no known value stay empty. What the generation recorded comes first; the pixels
    // and the file's date only fill the gaps after it.
    ImageInfo info;
    if (const auto& story = current_image_.story()) {
        info.prompt = QString::fromStdString(story->prompt);
        info.negative_prompt = QString::fromStdString(story->any_negative_prompt());
        info.service = service_name(story->service);
        info.model = QString::fromStdString(story->model);
        // Tests whether a seed is present, not its value, so a seed of 0 is shown as "0".
        if (story->seed) info.seed = QString::number(*story->seed);
        // A width of 0 means the story has no size; the size then comes from the pixels below.
        if (story->width > 0) info.size = QStringLiteral("%1\u00d7%2").arg(story->width).arg(story->height);
    }
    // A creation time of 0 would be shown as a date in 1970, so it counts as unknown and the
    // file's own date is used.
    if (const auto& record = current_image_.record(); record && record->created_ms > 0) {
        info.date =
            QLocale().toString(QDateTime::fromMSecsSinceEpoch(record->created_ms).toLocalTime(), QLocale::ShortFormat);
    }
    if (info.size.isEmpty() && !current_image_.empty()) {
        info.size = QStringLiteral("%1\u00d7%2").arg(current_image_.image().width()).arg(current_image_.image().height());
    }
    info.file = current_image_.file();
    if (info.date.isEmpty() && !info.file.isEmpty()) {
        info.date = QLocale().toString(QFileInfo(info.file).lastModified(), QLocale::ShortFormat);
    }
    panel->show_info(info);
    panel->set_description(QString::fromStdString(current_image_.description().alt_text),
                           QString::fromStdString(current_image_.description().caption));
    // Saving needs a file to write to; save_description() returns without one.
    panel->set_can_save(!current_image_.file().isEmpty());
    update_availability();
}

// Both Describe commands pass through here before they ask about existing words or turn the window
// busy, so a refusal leaves nothing to undo.
bool DescriptionController::may_start(const QString& what) {
    if (!gemini_operation_may_start(context_, what)) return false;
    if (!context_.session.engine()->gemini_model()) {
        context_.desktop.warning(context_.layout.root(), kTitle, QStringLiteral("The Gemini model is not available."));
        return false;
    }
    return true;
}

void DescriptionController::describe_current() {
    if (current_image_.empty()) return;
    if (!may_start(QStringLiteral("Describe"))) return;
    // Takes the image as it is at the click. The user may move to another one while Gemini works,
    // and the answer still belongs to this one.
    Subject subject{current_image_.file().toStdString(), current_image_.image(), {}, {}, {}};
    if (const auto& story = current_image_.story()) {
        subject.prompt = story->prompt;
        subject.domain = story->domain;
        subject.style = story->style;
    }
    // The words in the panel are the user's, saved or not: they are replaced only when
    // the user says so.
    ImageInfoPanel* panel = context_.layout.image_info_panel();
    const ImageDescription written{panel->alt_text().toStdString(), panel->caption().toStdString()};
    if (!written.empty()) {
        const bool replace = context_.desktop.ask_yes_no(
            context_.layout.root(), kTitle,
            QStringLiteral("This image has an alt text or caption already. Replace it with Gemini's words?\n\n"
                           "Yes replaces them. No keeps what is written and fills only what is empty."));
        // With the alt text "A red fox" and no caption, No sends the request and keeps the alt
        // text, so only the caption is Gemini's. With both written, No leaves nothing to fill and
        // no request is made. Yes leaves subject.kept empty, so both are replaced.
        if (!replace) {
            if (!written.alt_text.empty() && !written.caption.empty()) return;
            subject.kept = written;
        }
    }
    // Starts after the question, so a No that ends the matter does not flash the busy state.
    context_.busy.begin_operation(kTitle, QStringLiteral("Describing image..."),
                                  QStringLiteral("Asking Gemini for an alt text and a caption..."));
    // The model is fetched here and captured, so the worker does not have to reach into the
    // session from its own thread.
    context_.runner.run_operation(
        [model = context_.session.engine()->gemini_model(), subject](const TaskContext& back) {
            return describe_and_write(*model, subject, back.cancel_flag());
        },
        [this](const TaskOutcome<Written>& outcome) {
            if (outcome.ok()) {
                // Comes before apply(), whose status text then replaces "Ready" and stays on show.
                context_.busy.set_loading_state(false, QStringLiteral("Ready"));
                apply(outcome.value(), true);
            } else if (const TaskError* error = outcome.error()) {
                // The busy state ends before the box opens, so the window is not left locked
                // behind it.
                context_.busy.set_loading_state(false, QStringLiteral("The image was not described"));
                context_.desktop.error(context_.layout.root(), kTitle,
                                       failure_text(*error, QStringLiteral("The image could not be described: ")));
            } else {
                context_.busy.set_loading_state(false);
            }
        });
}

void DescriptionController::describe_gallery(const std::vector<std::int64_t>& ids) {
    std::vector<Subject> subjects;
    int with_words = 0;
    for (const GalleryRecord& record : gallery_.records(ids)) {
        subjects.push_back(subject_of(record));
        // The record's words are kept by default; a Yes below clears them.
        subjects.back().kept = {record.alt_text, record.caption};
        if (!subjects.back().kept.empty()) ++with_words;
    }
    // Tests for an empty list first, so ids without a record end quietly instead of raising a
    // message about Gemini.
    if (subjects.empty() || !may_start(QStringLiteral("Describe"))) return;
    if (with_words > 0) {
        // With words on 3 of 5 images the question starts "3 of the 5 images have".
        const QString which = subjects.size() == 1 ? QStringLiteral("This image has")
                                                   : QStringLiteral("%1 of the %2 images have").arg(with_words).arg(subjects.size());
        const bool replace = context_.desktop.ask_yes_no(
            context_.layout.root(), kTitle,
            which + QStringLiteral(" an alt text or caption already. Replace them with Gemini's words?\n\n"
                                   "Yes replaces them. No keeps what is written and fills only what is empty."));
        if (replace) {
            for (Subject& subject : subjects) subject.kept = {};
        } else {
            // Images with both texts need nothing and would only cost a request. Of 5 images, 2
            // complete and 1 with just an alt text, 3 remain, and that one gets only a caption.
            std::erase_if(subjects, [](const Subject& subject) {
                return !subject.kept.alt_text.empty() && !subject.kept.caption.empty();
            });
            if (subjects.empty()) return;
        }
    }
    // Counted after the complete images were dropped, so that "1 of 3" and the final count speak
    // of the images really sent.
    const int total = static_cast<int>(subjects.size());
    context_.busy.begin_operation(kTitle, QStringLiteral("Describing images..."),
                                  QStringLiteral("Describing %1 of %2...").arg(1).arg(total));
    // The worker captures the queue and the post as shared pointers of its own. It uses this only
    // inside the callbacks it posts, which run on the window's thread.
    context_.runner.run_operation(
        [this, model = context_.session.engine()->gemini_model(), subjects, total, post = kept_post_,
         pending = pending_](const TaskContext& back) {
            int done = 0;
            for (const Subject& subject : subjects) {
                throw_if_cancelled(back.cancel_flag());  // Cancel stops the rest at once
                // Each image's words are kept as they come: a later failure or Cancel
                // leaves them, in the file and (through the post that Cancel does not
                // drop) in the gallery.
                Written written = describe_and_write(*model, subject, back.cancel_flag());
                // Counted before the callbacks are posted, as they copy the number.
                ++done;
                {
                    std::lock_guard lock(pending->mutex);
                    // Queued before either callback is posted; the other way round,
                    // apply_pending() could run first and find the queue empty.
                    pending->written.push_back(std::move(written));
                }
                (*post)([this] { apply_pending(); });
                // This second way back carries the progress and is dropped on Cancel, unlike the
                // post above. After the first of 3 images done is 1 and the status says
                // "Describing 2 of 3..."; after the last it is left to the outcome callback.
                back([this, done, total] {
                    apply_pending();
                    if (done < total) context_.layout.set_status(QStringLiteral("Describing %1 of %2...").arg(done + 1).arg(total));
                });
            }
            // The loop either finishes or throws, so a returned count equals total, which is what
            // the callback reports.
            return done;
        },
        [this, total](const TaskOutcome<int>& outcome) {
            // Has to come before the final status: apply() sets a status for each image, and the
            // summary would be overwritten by the last one.
            apply_pending();
            if (outcome.ok()) {
                context_.busy.set_loading_state(
                    false, total == 1 ? QStringLiteral("1 image described") : QStringLiteral("%1 images described").arg(total));
            } else if (const TaskError* error = outcome.error()) {
                context_.busy.set_loading_state(false, QStringLiteral("Describing stopped"));
                context_.desktop.error(context_.layout.root(), kTitle,
                                       failure_text(*error, QStringLiteral("The images could not be described: ")) +
                                           QStringLiteral("\n\nImages described before this one keep their words."));
            } else {
                context_.busy.set_loading_state(false);
            }
        });
}

void DescriptionController::describe_new_image(const SavedImage& saved) {
    // Nobody pressed a button for this, so each unmet condition ends it without a message, unlike
    // may_start().
    if (!describe_new_images() || saved.path.empty() || !context_.session.available(KeyedService::Gemini)) return;
    const auto& engine = context_.session.engine();
    auto model = engine ? engine->gemini_model() : nullptr;
    if (!model) return;
    Subject subject{saved.path.string(), saved.image, {}, {}, {}};
    // The prompt and picks are taken only if the image on show is this very file. Otherwise
    // another image's prompt would mislead Gemini, and the pixels alone have to do.
    if (const auto& record = current_image_.record(); record && record->path == subject.path) {
        subject.prompt = record->prompt;
        subject.domain = record->domain;
        subject.style = record->style;
    }
    // A task, not an operation: it does not go through begin_operation(), so the window stays
    // usable and Cancel is not enabled for it.
    context_.runner.run_task(
        [model, subject](const TaskContext& back) { return describe_and_write(*model, subject, back.cancel_flag()); },
        [this, name = file_name(subject.path)](const TaskOutcome<Written>& outcome) {
            if (outcome.ok()) {
                apply(outcome.value(), false);
            } else if (const TaskError* error = outcome.error()) {
                // A failure goes to the log and the status line, as a box would interrupt whatever
                // the user is doing by now.
                const QString text = QStringLiteral("%1 was not described: %2")
                                         .arg(name, QString::fromStdString(error->message()));
                log_line(text.toStdString());
                context_.layout.set_status(text);
            }
        });
}

void DescriptionController::save_description() {
    ImageInfoPanel* panel = context_.layout.image_info_panel();
    // Words and path are both read before the task starts, so typing on or changing the image
    // cannot mix one image's words with another's file. Empty fields are passed on too, which is
    // how a text is removed.
    const ImageDescription description{panel->alt_text().toStdString(), panel->caption().toStdString()};
    const std::string path = current_image_.file().toStdString();
    if (path.empty()) return;
    context_.layout.set_status(QStringLiteral("Saving the alt text and caption..."));
    context_.runner.run_task(
        [path, description](const TaskContext&) {
            // The cut list stays empty because these are the user's words, not a shortened reply.
            Written written{path, description, {}, {}};
            try {
                write_description(path, description);
            } catch (const ImageError& e) {
                // Turned into text rather than failing the task, so that apply() still runs and
                // the gallery gets the words.
                written.file_problem = e.what();
            }
            return written;
        },
        [this](const TaskOutcome<Written>& outcome) {
            if (outcome.ok()) apply(outcome.value(), true);
        });
}

void DescriptionController::copy_current_with_alt_text() {
    if (current_image_.empty()) return;
    // Words come from the current image, not from the panel's fields. The file name is only for
    // messages, with "the image" standing in when there is no file.
    const QString file = QFileInfo(current_image_.file()).fileName();
    copy_figure([image = current_image_.image()] { return std::optional<QImage>(image); },
                file.isEmpty() ? QStringLiteral("the image") : file, current_image_.description().alt_text);
}

void DescriptionController::copy_gallery_with_alt_text(std::int64_t id) {
    const std::vector<GalleryRecord> found = gallery_.records({id});
    // The id may have lost its record since the menu was opened; there is nothing to copy then.
    if (found.empty()) return;
    // The recorded path's bytes, as the file system gave them: need not be UTF-8.
    copy_figure([file = std::filesystem::path(found.front().path)] { return read_image_file_if_present(file); },
                file_name(found.front().path), found.front().alt_text);
}

void DescriptionController::copy_figure(std::function<std::optional<QImage>()> read, const QString& name,
                                        const std::string& alt_text) {
    // Reading a file and encoding a large image as PNG both take a while: on a worker.
    // Of several copies in quick succession, the last one asked for goes to the clipboard.
    if (context_.runner.current(copying_)) context_.runner.cancel_task(copying_);
    const QString alt = QString::fromStdString(alt_text);
    copying_ = context_.runner.run_task(
        [read = std::move(read), alt](const TaskContext&) -> std::optional<ClipboardFigure> {
            std::optional<QImage> image = read();
            // A missing file is a result of its own, not an error, so the user gets a plain
            // message that the file is gone.
            if (!image) return std::nullopt;
            return clipboard_figure(std::move(*image), alt);
        },
        [this, name, alt](const TaskOutcome<std::optional<ClipboardFigure>>& outcome) {
            if (const TaskError* error = outcome.error()) {
                context_.layout.set_status(
                    QStringLiteral("Could not copy %1: %2").arg(name, QString::fromStdString(error->message())));
                return;
            }
            // Stays silent for a copy that a newer one replaced; a message here would cover the
            // newer one's status.
            if (!outcome.ok()) return;
            if (!outcome.value()) {
                context_.layout.set_status(QStringLiteral("The file %1 is missing").arg(name));
                return;
            }
            // Done in the callback and not on the worker, because Qt's clipboard belongs to the
            // window's thread.
            context_.desktop.set_clipboard_figure(outcome.value()->image, outcome.value()->html, alt);
            context_.layout.set_status(alt.isEmpty()
                                           ? QStringLiteral("Image copied; it has no alt text yet (Describe writes one)")
                                           : QStringLiteral("Image copied with its alt text"));
        });
}

// Every way of getting words ends here, on the window's thread. The file has been dealt with by
// then; what remains is the gallery, the image on show and one message that joins whatever went
// wrong.
void DescriptionController::apply(const Written& written, bool tell_in_box) {
    const QString name = file_name(written.path);
    const QString gallery_problem = gallery_.set_description(written.path, written.description);
    // Compared by path because the image on show may have changed since the request; the words
    // must not land on a different one.
    if (!written.path.empty() && current_image_.file() == QString::fromStdString(written.path)) {
        current_image_.set_description(written.description);
    }
    QStringList problems;
    // The file's problem gets its full stop here, while the gallery's is added as it is and so has
    // to be a whole sentence.
    if (!written.file_problem.empty()) problems << QString::fromStdString(written.file_problem) + QLatin1Char('.');
    if (!gallery_problem.isEmpty()) problems << gallery_problem;
    const QString cut = cut_note(written.cut);
    // Logged even when all went well, since the status line that also carries the note is soon
    // replaced.
    if (!cut.isEmpty()) log_line(name.toStdString() + ":" + cut.toStdString());
    if (problems.isEmpty()) {
        context_.layout.set_status(QStringLiteral("Alt text and caption written to %1.").arg(name) + cut);
        return;
    }
    // At least one problem exists at this point. No file problem therefore means the gallery
    // failed and the file has the words; a file problem alone leaves them in the gallery; with
    // both, they last only as long as they are on show.
    const QString kept = written.file_problem.empty() ? QStringLiteral("The alt text and caption were written to %1.").arg(name)
                         : gallery_problem.isEmpty()  ? QStringLiteral("The alt text and caption are kept in the gallery.")
                                                      : QStringLiteral("The alt text and caption are shown, but kept nowhere.");
    const QString text = kept + QLatin1Char(' ') + problems.join(QLatin1Char(' ')) + cut;
    log_line(text.toStdString());
    context_.layout.set_status(text);
    // True for a single Describe and for Save, where the user is waiting for the result; batches
    // and background work pass false.
    if (tell_in_box) context_.desktop.warning(context_.layout.root(), kTitle, text);
}

}  // namespace zorblax
