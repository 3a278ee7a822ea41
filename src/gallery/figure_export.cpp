#include "gallery/figure_export.h"

#include "imageio/image_metadata.h"
#include "render/lanczos.h"
#include "render/parallel_parts.h"
#include "services/image_sources.h"

#include <QDateTime>
#include <QFileInfo>
#include <QString>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <condition_variable>
#include <mutex>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorblax {
namespace {

constexpr QSize kSlide(1920, 1080);
constexpr int kPaperColumnWidth = 1200;

QSize scaled(QSize source, double factor) {
    // Each side is rounded by itself and kept at one pixel or more: 5000x2 at 0.24 gives 1200x1,
    // where plain rounding would give a height of 0.
    return {std::max(1, static_cast<int>(std::lround(source.width() * factor))),
            std::max(1, static_cast<int>(std::lround(source.height() * factor)))};
}

// Windows reserves these names for devices, whatever the file's ending. The stem must be in lower
// case already, as figure_file_stem makes it.
bool is_device_name(const QString& stem) {
    static const std::array<const char*, 4> kPlain = {"con", "prn", "aux", "nul"};
    for (const char* name : kPlain) {
        if (stem == QLatin1String(name)) return true;
    }
    if (stem.size() == 4 && (stem.startsWith(QLatin1String("com")) || stem.startsWith(QLatin1String("lpt")))) {
        const QChar digit = stem.at(3);
        // Windows also reserves the superscript digits one to three.
        return (digit >= QLatin1Char('0') && digit <= QLatin1Char('9')) || digit == QChar(0x00b9) ||
               digit == QChar(0x00b2) || digit == QChar(0x00b3);
    }
    return false;
}

/** Who runs the service, as a credit names it ("via OpenAI"): its provider, else its
 *  name; the key itself for a service not registered. */
std::string service_provider(const std::string& key) {
    const std::optional<ServiceId> id = service_from_key(key);
    const ServiceDescription* service = id ? find_service(*id) : nullptr;
    if (!service) return key;
    return *service->provider ? service->provider : service->name;
}

/** What the service's terms ask a credit to add; empty for none. */
std::string service_credit_terms(const std::string& key) {
    const std::optional<ServiceId> id = service_from_key(key);
    const ServiceDescription* service = id ? find_service(*id) : nullptr;
    return service ? service->credit_terms : "";
}

/** The local day the image was made: when the gallery recorded it, else the file's
 *  modification time. */
std::string made_date(const GalleryRecord& record) {
    // The C library's time zone state is read (and set up on first use) under a lock
    // the thread checker cannot see; ours makes the order plain.
    static std::mutex time_zone;
    const std::lock_guard lock(time_zone);
    const QDateTime made = record.created_ms > 0
                               ? QDateTime::fromMSecsSinceEpoch(record.created_ms)
                               : QFileInfo(QString::fromStdString(record.path)).lastModified();
    return made.toLocalTime().toString(QStringLiteral("yyyy-MM-dd")).toStdString();
}

std::string size_text(QSize size) { return std::to_string(size.width()) + "x" + std::to_string(size.height()); }

/** The story the source file carries (`bytes`); nothing when it carries none. */
std::optional<ImageStory> file_story_of(const GalleryRecord& record, std::string_view bytes) {
    try {
        return read_parameters(bytes, record.path);
    } catch (const ImageError&) {
        return std::nullopt;  // the gallery's record stands in for the file's text
    }
}

// Puts each cell in quotes and doubles the quotes inside: a"b becomes "a""b". Text that a
// spreadsheet would take for a formula gets an apostrophe in front, so =1+1 is stored as '=1+1.
std::string quoted_csv_field(const std::string& text) {
    std::string cell = text;
    // Whole numbers such as -5 keep their minus sign without an apostrophe. A lone "-" has no
    // character the search objects to, so it is excluded separately.
    const bool number = !cell.empty() && cell.find_first_not_of("0123456789", cell[0] == '-' ? 1 : 0) == std::string::npos &&
                        cell != "-";
    if (!number && !cell.empty() && std::strchr("=+-@\t\r", cell[0]) != nullptr) cell.insert(0, 1, '\'');
    std::string out = "\"";
    for (char c : cell) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string system_reason(int error) { return QString::fromLocal8Bit(std::strerror(error)).toStdString(); }

/** Why nothing can be written into the folder, or empty. */
std::string folder_refusal(const std::filesystem::path& folder) {
    struct stat info {};
    if (folder.empty()) return "no folder was chosen";
    if (::stat(folder.c_str(), &info) != 0) return system_reason(errno);
    if (!S_ISDIR(info.st_mode)) return "it is not a folder";
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return system_reason(errno);
    // The permission bits do not tell everything (a read-only mount, a system
    // folder, root): a file is made there and removed again.
    const std::filesystem::path probe = folder / (".zorblax-export-" + std::to_string(std::random_device()()) + ".probe");
    // O_EXCL makes the open fail if the name exists, so the unlink below is reached only for a
    // file made here.
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return system_reason(errno);
    ::close(fd);
    ::unlink(probe.c_str());
    return {};
}

bool name_taken(const std::filesystem::path& path) {
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link counts as taken too; the error_code
    // form keeps a failed look-up from throwing.
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

/** The credits of the files written, beside them: credits.csv and credits.json, or
 *  the first pair of free names credits-N.*; an earlier export's are never replaced. */
void write_credits(const std::vector<FigureCredit>& credits, const std::filesystem::path& folder,
                   FigureExportResult& result) {
    std::string stem = "credits";
    // Both endings are tested together so the pair shares one number: a lone credits.json moves
    // both new files to credits-2.
    for (int n = 2; name_taken(folder / (stem + ".csv")) || name_taken(folder / (stem + ".json")); ++n) {
        stem = "credits-" + std::to_string(n);
    }
    result.csv = write_file_to_free_name(credits_csv(credits), folder / (stem + ".csv"));
    result.json = write_file_to_free_name(credits_json(credits), folder / (stem + ".json"));
}

}  // namespace

QSize figure_pixel_size(QSize source, FigureSize size) {
    if (source.isEmpty()) return source;
    switch (size.kind) {
        case FigureSizeKind::AsIs:
            return source;
        case FigureSizeKind::Slide:
            // The smaller ratio fits the whole image into the slide: 800x600 gives min(2.4, 1.8) =
            // 1.8 and so 1440x1080. Small images are enlarged as well.
            return scaled(source, std::min(double(kSlide.width()) / source.width(),
                                           double(kSlide.height()) / source.height()));
        case FigureSizeKind::PaperColumn:
            return scaled(source, double(kPaperColumnWidth) / source.width());
        case FigureSizeKind::LongSide:
            if (size.long_side <= 0) return source;
            return scaled(source, double(size.long_side) / std::max(source.width(), source.height()));
    }
    return source;
}

std::string figure_file_stem(std::string_view prompt) {
    // Turns a prompt into lower-case words joined by hyphens: "A cat, on Mars!" gives
    // a-cat-on-mars. Composing the text first makes an accented letter take the same bytes whether
    // it came as one character or as letter plus accent.
    const QString text =
        QString::fromUtf8(prompt.data(), static_cast<qsizetype>(prompt.size())).normalized(QString::NormalizationForm_C);
    // Words of letters, digits and their marks; everything else (spaces, punctuation,
    // path and control characters) only separates them.
    QStringList words;
    QString word;
    for (const char32_t c : text.toUcs4()) {
        // A combining mark belongs to the letter before it, so one with no word begun is dropped.
        const bool kept = QChar::isLetterOrNumber(c) || (QChar::isMark(c) && !word.isEmpty());
        if (kept) {
            word += QString::fromUcs4(&c, 1).toLower();
        } else if (!word.isEmpty()) {
            words << word;
            word.clear();
        }
    }
    if (!word.isEmpty()) words << word;

    QString stem;
    for (const QString& next : words) {
        const QString longer = stem.isEmpty() ? next : stem + QLatin1Char('-') + next;
        // The limit counts UTF-8 bytes, not characters, since many letters take more than one.
        if (static_cast<std::size_t>(longer.toUtf8().size()) <= kFigureStemBytes) {
            stem = longer;
            continue;
        }
        if (stem.isEmpty()) {  // one long word: cut between characters
            for (const char32_t c : next.toUcs4()) {
                const QString more = stem + QString::fromUcs4(&c, 1);
                if (static_cast<std::size_t>(more.toUtf8().size()) > kFigureStemBytes) break;
                stem = more;
            }
        }
        // The first word that does not fit ends the stem, so a shorter one further on is not
        // joined to words it did not follow.
        break;
    }
    if (stem.isEmpty()) return "figure";
    if (is_device_name(stem)) stem += QStringLiteral("-figure");
    return stem.toStdString();
}

std::string credit_line(const FigureCredit& credit) {
    std::string line = "Image generated";
    if (!credit.model.empty()) line += " with " + credit.model;
    if (!credit.service.empty()) line += " via " + credit.service;
    if (!credit.date.empty()) line += " on " + credit.date;
    line += ".";
    if (!credit.terms.empty()) line += " " + credit.terms;
    if (!credit.prompt.empty()) line += " Prompt: " + credit.prompt;
    return line;
}

std::string credits_csv(const std::vector<FigureCredit>& credits) {
    // The order here must match that of the cells in the row call below, as only its position ties
    // a value to its column.
    static const std::array<const char*, 13> kHeader = {"file",   "prompt", "negative_prompt", "service", "model",
                                                        "seed",   "size",   "date",            "domain",  "style",
                                                        "alt_text", "caption", "credit"};
    std::string out;
    auto row = [&out](const std::vector<std::string>& cells) {
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (i > 0) out += ',';
            out += quoted_csv_field(cells[i]);
        }
        out += "\r\n";
    };
    row(std::vector<std::string>(kHeader.begin(), kHeader.end()));
    for (const FigureCredit& c : credits) {
        // An absent seed is an empty cell, which keeps it apart from a seed of 0.
        row({c.file, c.prompt, c.negative_prompt, c.service, c.model, c.seed ? std::to_string(*c.seed) : std::string(),
             c.size, c.date, c.domain, c.style, c.alt_text, c.caption, c.credit});
    }
    return out;
}

std::string credits_json(const std::vector<FigureCredit>& credits) {
    // ordered_json keeps the keys in the order written here, where plain json would sort them by
    // name.
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (const FigureCredit& c : credits) {
        rows.push_back({{"file", c.file},
                        {"prompt", c.prompt},
                        {"negative_prompt", c.negative_prompt},
                        {"service", c.service},
                        {"model", c.model},
                        {"seed", c.seed ? nlohmann::ordered_json(*c.seed) : nlohmann::ordered_json(nullptr)},
                        {"size", c.size},
                        {"date", c.date},
                        {"domain", c.domain},
                        {"style", c.style},
                        {"alt_text", c.alt_text},
                        {"caption", c.caption},
                        {"credit", c.credit}});
    }
    // Text that is not valid UTF-8 is written with replacement characters, never refused.
    return rows.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

PreparedFigure prepare_figure(const GalleryRecord& record, const FigureExportOptions& options) {
    // One image needs no buffers kept; a caller with many passes its own workspace so that they
    // can be reused.
    FigureWorkspace workspace;
    return prepare_figure(record, options, workspace);
}

PreparedFigure prepare_figure(const GalleryRecord& record, const FigureExportOptions& options,
                              FigureWorkspace& workspace) {
    const QImage& source = read_image_file(record.path, workspace.image);
    const QSize size = figure_pixel_size(source.size(), options.size);
    if (size != source.size()) lanczos_resize_into(source, size, workspace.resized);
    const QImage& pixels = size == source.size() ? source : workspace.resized;
    if (pixels.isNull()) throw ImageError("the image could not be resized");

    // The file's bytes as they were read for the pixels, not read again.
    const std::string_view file = workspace.image.file;
    const std::optional<ImageStory> file_story = file_story_of(record, file);
    // What is known of the image: the gallery's record, with what only the file says.
    const ImageStory known = file_story ? filled_from(record.story(), *file_story) : record.story();
    // The exported file carries the source file's story, else the gallery's.
    std::optional<ImageStory> parameters = file_story;
    if (!parameters && !(record.prompt.empty() && record.service.empty() && record.model.empty())) {
        parameters = ImageStory(record.story());
    }
    if (parameters && size != source.size()) {
        parameters->width = size.width();
        parameters->height = size.height();
    }
    ImageDescription description{record.alt_text, record.caption};
    if (description.empty()) {
        try {
            description = read_description(file, record.path);
        } catch (const ImageError&) {
            // No words: the file is exported without them.
        }
    }

    const std::string_view encoded = encode_image(pixels, options.format, workspace.image);
    // Every file the app writes says that a trained model made it, also one whose story is not known.
    std::string bytes = parameters ? embed_parameters(encoded, options.format, *parameters) : embed_source_type(encoded);
    if (!description.empty()) bytes = embed_description(bytes, description);

    FigureCredit credit;
    credit.prompt = known.prompt;
    credit.negative_prompt = known.any_negative_prompt();
    credit.service = known.service.empty() ? std::string() : service_provider(known.service);
    credit.terms = known.service.empty() ? std::string() : service_credit_terms(known.service);
    credit.model = known.model;
    credit.seed = known.seed;
    credit.size = size_text(size);
    credit.date = made_date(record);
    credit.domain = known.domain;
    credit.style = known.style;
    credit.alt_text = description.alt_text;
    credit.caption = description.caption;
    credit.credit = credit_line(credit);
    return {std::move(bytes), figure_file_stem(credit.prompt), std::move(credit)};
}

FigureExportResult export_figures(const std::vector<GalleryRecord>& records, const FigureExportOptions& options,
                                  const CancelFlagPtr& cancel, const FigureProgress& progress) {
    // Checked before any image is read: an unusable folder throws, whereas trouble with single
    // images is reported in the result.
    if (const std::string why = folder_refusal(options.folder); !why.empty()) {
        throw ImageError("The folder " + options.folder.string() + " cannot be written: " + why + ".");
    }
    const std::string ending = options.format == ImageFileFormat::Jpeg ? ".jpg" : ".png";
    const int total = static_cast<int>(records.size());
    FigureExportResult result;
    std::vector<FigureCredit> credits;

    // Each core prepares (reads, resizes, encodes) the next image not yet taken;
    // whoever finishes the image that is next in order writes it, and any after it
    // that are ready, while the others go on preparing. So both cores stay busy,
    // the files are written in the order asked, and only a few prepared images wait
    // in memory at any time.
    struct Slot {
        // A ready slot without a figure stands for a failed image, with the reason in `problem`.
        std::optional<PreparedFigure> figure;
        std::string problem;
        bool ready = false;
    };
    // Sized once and not resized after, so a reference to a slot stays valid while the lock is
    // released.
    std::vector<Slot> prepared_figures(records.size());
    std::mutex mutex;
    std::condition_variable advanced;
    int next_to_prepare = 0;
    int next_to_write = 0;
    // True while one worker writes, including the stretches where it has let go of the lock; it
    // keeps a second writer out.
    bool writing = false;
    // With eight parts and three images there are 3 workers and a window of 6; an empty list still
    // makes one worker, which returns at once.
    const int workers = std::max(1, std::min(parallel_part_count(), total));
    const int most_waiting = 2 * workers;  // prepared or being prepared, not yet written
    auto finished = [&] {                  // with the lock held
        return !result.stopped.empty() || (cancel && cancel->cancelled());
    };

    // With the lock held and `writing` false: writes the ready images that are next in order.
    auto write_ready = [&](std::unique_lock<std::mutex>& lock) {
        writing = true;
        while (next_to_write < total && prepared_figures[static_cast<std::size_t>(next_to_write)].ready && !finished()) {
            Slot& slot = prepared_figures[static_cast<std::size_t>(next_to_write)];
            lock.unlock();
            // Only the writer touches the result and the credits until the export ends.
            std::string stopped;
            if (!slot.figure) {
                const std::string name = std::filesystem::path(records[static_cast<std::size_t>(next_to_write)].path).filename().string();
                result.skipped.push_back(name + ": " + slot.problem);
            } else {
                try {
                    const std::filesystem::path written =
                        write_file_to_free_name(slot.figure->bytes, options.folder / (slot.figure->stem + ending));
                    result.files.push_back(written);
                    // The free name may differ from the stem, so the credit takes the name really
                    // used.
                    slot.figure->credit.file = written.filename().string();
                    credits.push_back(std::move(slot.figure->credit));
                    if (progress) progress(static_cast<int>(result.files.size() + result.skipped.size()), total);
                } catch (const std::exception& e) {
                    // Kept in a local until the lock is back, because the other workers read
                    // result.stopped under it.
                    stopped = e.what();
                }
            }
            // Frees the encoded bytes right away; the slots themselves live until the export ends.
            slot.figure.reset();
            lock.lock();
            if (!stopped.empty()) result.stopped = stopped;
            ++next_to_write;
            advanced.notify_all();
        }
        writing = false;
        // Needed even when nothing was written: a cancel wakes nobody by itself, so waiting
        // workers notice it through this call.
        advanced.notify_all();
    };

    run_parallel_parts(workers, [&](int) {
        // One workspace per worker: it serves image after image and is not shared between threads.
        FigureWorkspace workspace;
        std::unique_lock lock(mutex);
        for (;;) {
            // With 2 workers the window is 4: images 0 to 3 may be taken at once, image 4 only
            // after image 0 has had its turn. Images are taken in order, so the one the writer
            // needs next is already with some worker and the wait ends.
            advanced.wait(lock, [&] {
                return finished() || next_to_prepare >= total || next_to_prepare < next_to_write + most_waiting;
            });
            if (finished() || next_to_prepare >= total) return;
            const int index = next_to_prepare++;
            lock.unlock();
            Slot prepared;
            try {
                prepared.figure = prepare_figure(records[static_cast<std::size_t>(index)], options, workspace);
            } catch (const std::exception& e) {
                prepared.problem = e.what();
            }
            prepared.ready = true;
            lock.lock();
            prepared_figures[static_cast<std::size_t>(index)] = std::move(prepared);
            // A slot stored while another worker writes is not lost: the writer looks at the next
            // slot under the lock before it clears `writing`.
            if (!writing) write_ready(lock);
        }
    });
    // A cancel that came after the last image was dealt with does not count.
    result.cancelled = cancel && cancel->cancelled() && result.files.size() + result.skipped.size() < records.size();
    if (!credits.empty()) {
        try {
            write_credits(credits, options.folder, result);
        } catch (const ImageError& e) {
            const std::string why = std::string("the credits were not written: ") + e.what();
            result.stopped = result.stopped.empty() ? why : result.stopped + "; " + why;
        }
    }
    return result;
}

}  // namespace zorblax
