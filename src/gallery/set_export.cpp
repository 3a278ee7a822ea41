/*
 * Exports a figure set into a folder as slide decks, loose images and credit files. Figures are
 * first prepared in memory by parallel workers, then gathered into one deck, and from there files
 * are written one at a time under a single writer. A hidden JSON list per set records which names
 * the set owns, so a later export can replace or remove its own files while other files keep their
 * names. That list must be read before the first write and saved after the last one, also when the
 * export stops early.
 */
#include "gallery/set_export.h"

#include "gallery/deck_writer.h"
#include "render/parallel_parts.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorblax {
namespace {

// Also part of the rule in safe_relative_name: if this changes, image entries in lists already on
// disk are refused and those files no longer count as owned.
constexpr char kImagesFolder[] = "images";
constexpr std::size_t kMostManifestBytes = 1 << 20;

std::string system_reason(int error) { return std::strerror(error); }

// The uid in the name lets several sets share one folder, each with its own list.
std::filesystem::path manifest_path(const std::filesystem::path& folder, const std::string& uid) {
    return folder / (".zorblax-set-" + uid + ".json");
}

/** A name the set may have written: a plain file name in the folder or in its images
 *  folder, nothing that leads elsewhere. */
bool safe_relative_name(const std::string& name) {
    // An embedded NUL would cut the name short once it is passed on as a C string, so the path
    // checked and the path removed could differ.
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos || name.find('\0') != std::string::npos) {
        return false;
    }
    const std::filesystem::path path(name);
    int parts = 0;
    for (const auto& part : path) {
        const std::string piece = part.string();
        // Refusing a leading dot also keeps a list from naming the hidden lists themselves. A
        // trailing slash, as in "images/", yields an empty last piece and is refused too.
        if (piece.empty() || piece == "." || piece == ".." || piece.front() == '.') return false;
        ++parts;
    }
    // "01-cat.png" and "images/01-cat.png" pass; "other/01-cat.png" has the wrong folder and
    // "images/a/b.png" has three parts.
    return parts == 1 || (parts == 2 && path.begin()->string() == kImagesFolder);
}

/** The files an earlier export of the set wrote into the folder, as its list says; none
 *  when there is no list or it is not one of ours. */
std::set<std::string> earlier_files(const std::filesystem::path& manifest, const std::string& uid) {
    struct stat info {};
    // lstat looks at the entry itself, so a link is refused here, as is a list above 1048576
    // bytes. With an empty result the set owns nothing, and files from before are treated as
    // somebody else's.
    if (::lstat(manifest.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::size_t>(info.st_size) > kMostManifestBytes) {
        return {};
    }
    // The entry can change between lstat and open: O_NOFOLLOW refuses a link and O_NONBLOCK keeps
    // a pipe from stalling the export.
    const int fd = ::open(manifest.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return {};
    std::string text(static_cast<std::size_t>(info.st_size), '\0');
    const ssize_t got = ::read(fd, text.data(), text.size());
    ::close(fd);
    if (got < 0) return {};
    text.resize(static_cast<std::size_t>(got));
    std::set<std::string> files;
    // With exceptions turned off, broken, empty or cut-off text gives a discarded value, which is
    // not an object and so ends in the empty result below.
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object() || json.value("set", std::string()) != uid || !json.contains("files") ||
        !json["files"].is_array()) {
        return {};
    }
    for (const auto& file : json["files"]) {
        // Names read here may later be overwritten or unlinked, so an entry that fails the check
        // is dropped while the rest of the list stays in use.
        if (file.is_string() && safe_relative_name(file.get<std::string>())) files.insert(file.get<std::string>());
    }
    return files;
}

/** The folder made when missing, and writable. Throws ImageError. */
void prepare_folder(const std::filesystem::path& folder) {
    if (folder.empty()) throw ImageError("No folder was chosen for the export.");
    std::error_code error;
    // The error is only kept for the message; whether the folder can be used is decided by the
    // stat and access calls that follow.
    std::filesystem::create_directories(folder, error);
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
        throw ImageError("The folder " + folder.string() + " cannot be made: " +
                         (error ? error.message() : system_reason(errno)) + ".");
    }
    if (!S_ISDIR(info.st_mode)) throw ImageError("The folder " + folder.string() + " cannot be written: it is not a folder.");
    // Creating entries in a folder needs both write and search permission.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        throw ImageError("The folder " + folder.string() + " cannot be written: " + system_reason(errno) + ".");
    }
}

/** Writes the files of one export, each whole, into names the set owns or free ones. */
class SetWriter {
public:
    SetWriter(std::filesystem::path folder, std::set<std::string> owned)
        : folder_(std::move(folder)), owned_(std::move(owned)) {}

    /** Writes the file under `name` (relative to the folder), or under the first free
     *  "-N" name when another file holds it; returns the name used. */
    std::string write(const std::string& name, std::string_view bytes) {
        const std::filesystem::path wanted(name);
        if (wanted.has_parent_path()) {
            std::error_code error;
            std::filesystem::create_directories(folder_ / wanted.parent_path(), error);
        }
        std::string used = name;
        // If "talk.pptx" belongs to someone else, the first export uses "talk-2.pptx". The next
        // export finds "talk.pptx" still taken, then reaches "talk-2.pptx", which is now owned,
        // and replaces it instead of moving on to "-3".
        for (int n = 2; taken_by_another(used); ++n) {
            used = (wanted.parent_path() / (wanted.stem().string() + "-" + std::to_string(n) + wanted.extension().string()))
                       .string();
        }
        write_file_atomically(bytes, folder_ / used);
        written_.push_back(used);
        return used;
    }
    const std::vector<std::string>& written() const { return written_; }

    /** Keeps the list of what the set owns in the folder. After a whole export the files
     *  it wrote before and not now are removed; after one that stopped, nothing is
     *  removed and the list keeps them, for the next export to replace. */
    void finish(const std::string& uid, bool whole) {
        const std::set<std::string> now(written_.begin(), written_.end());
        std::vector<std::string> listed = written_;
        for (const std::string& name : owned_) {
            if (now.count(name)) continue;
            if (!whole) {
                listed.push_back(name);
                continue;
            }
            struct stat info {};
            const std::filesystem::path path = folder_ / name;
            // A link or folder that now stands under an owned name is left alone.
            if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) ::unlink(path.c_str());
        }
        nlohmann::json manifest = {{"set", uid}, {"files", listed}};
        write_file_atomically(manifest.dump(2) + "\n", manifest_path(folder_, uid));
    }

private:
    bool taken_by_another(const std::string& name) const {
        // An owned name is free for one write per export. Once written it counts as taken, so two
        // outputs wanting the same name cannot overwrite each other.
        if (owned_.count(name) && std::find(written_.begin(), written_.end(), name) == written_.end()) return false;
        std::error_code error;
        // symlink_status does not follow links, so a dangling link also holds its name.
        return std::filesystem::exists(std::filesystem::symlink_status(folder_ / name, error));
    }

    std::filesystem::path folder_;
    // Names relative to the folder, taken from the earlier list and not changed during the export.
    std::set<std::string> owned_;
    std::vector<std::string> written_;
};

// Outcome for one figure: the prepared file, or the reason there is none. Both stay empty for
// figures not reached before a cancel.
struct Prepared {
    std::optional<PreparedFigure> figure;
    std::string problem;
};

// Results keep the order of the set. Workers draw indexes from a shared counter, so an index goes
// to one worker, which alone fills that slot; the vector is sized beforehand and needs no lock.
std::vector<Prepared> prepare_figures(const FigureSet& set, const std::vector<std::optional<GalleryRecord>>& records,
                                      const SetExportOptions& options, const CancelFlagPtr& cancel) {
    std::vector<Prepared> prepared(set.figures.size());
    std::atomic<std::size_t> next{0};
    // With 8 parts and 3 figures this gives 3 workers; an empty set still gives 1, which finds
    // nothing to do.
    const int workers = std::max(1, std::min<int>(parallel_part_count(), static_cast<int>(set.figures.size())));
    FigureExportOptions figure_options{options.folder, options.size, options.format};
    run_parallel_parts(workers, [&](int) {
        // One workspace per worker, reused from figure to figure and not shared between threads.
        FigureWorkspace workspace;
        for (std::size_t i = next++; i < set.figures.size(); i = next++) {
            if (cancel && cancel->cancelled()) return;
            const SetFigure& figure = set.figures[i];
            if (i >= records.size() || !records[i]) {
                prepared[i].problem = "not made yet";
                continue;
            }
            // The set's words for the figure travel in its file.
            GalleryRecord record = *records[i];
            if (!figure.alt_text.empty()) record.alt_text = figure.alt_text;
            if (!figure.caption.empty()) record.caption = figure.caption;
            try {
                prepared[i].figure = prepare_figure(record, figure_options, workspace);
            } catch (const std::exception& e) {
                prepared[i].problem = e.what();
            }
        }
    });
    return prepared;
}

}  // namespace

std::string deck_format_name(DeckFormat format) {
    switch (format) {
    case DeckFormat::Pptx: return "pptx";
    case DeckFormat::Markdown: return "md";
    case DeckFormat::Beamer: return "tex";
    case DeckFormat::Folder: return "folder";
    }
    // Reached only for a value outside the enumerators.
    return "folder";
}

std::optional<DeckFormat> deck_format_from_name(const std::string& name) {
    // Searching through deck_format_name keeps both directions in step, but a new format must be
    // added to this list to be found.
    for (const DeckFormat format : {DeckFormat::Pptx, DeckFormat::Markdown, DeckFormat::Beamer, DeckFormat::Folder}) {
        if (deck_format_name(format) == name) return format;
    }
    return std::nullopt;
}

std::string set_figure_file_name(int position, int count, const std::string& title, ImageFileFormat format) {
    const int width = count >= 100 ? 3 : 2;
    std::string number = std::to_string(position + 1);
    // Position 4 of 12 gives "05", and of 120 gives "005". A number already wider than the
    // padding, such as 1000, gets none; the max stops a negative difference from becoming a huge
    // count.
    number.insert(0, static_cast<std::size_t>(std::max(0, width - static_cast<int>(number.size()))), '0');
    return number + "-" + figure_file_stem(title) + (format == ImageFileFormat::Jpeg ? ".jpg" : ".png");
}

// One line per pair of service and model, in order of first appearance. Credits for A/m1, B/m2,
// A/m1 give A/m1 with 2 figures and B/m2 with 1. The terms come from the service key of the first
// figure in a group.
std::vector<DeckCredit> set_credits(const std::vector<FigureCredit>& credits, const std::vector<std::string>& services,
                                    const ServiceTerms& terms) {
    std::vector<DeckCredit> lines;
    for (std::size_t i = 0; i < credits.size(); ++i) {
        const FigureCredit& credit = credits[i];
        auto line = std::find_if(lines.begin(), lines.end(), [&](const DeckCredit& l) {
            return l.service == credit.service && l.model == credit.model;
        });
        if (line == lines.end()) {
            const std::string key = i < services.size() ? services[i] : std::string();
            lines.push_back({credit.service, credit.model, 0, credit.date, terms && !key.empty() ? terms(key) : ""});
            // push_back may move the elements, so the iterator is taken afresh. The new line
            // starts at 0 figures and is counted below like an existing one.
            line = lines.end() - 1;
        }
        ++line->figures;
        line->date = std::max(line->date, credit.date);
    }
    return lines;
}

// A cancel is reported in the result, with the files written so far still listed; an ImageError is
// passed on to the caller after the list has been saved.
SetExportResult export_set(const FigureSet& set, const std::vector<std::optional<GalleryRecord>>& records,
                           const SetExportOptions& options, const ServiceTerms& terms, const CancelFlagPtr& cancel,
                           const FigureProgress& progress) {
    prepare_folder(options.folder);
    std::vector<Prepared> prepared = prepare_figures(set, records, options, cancel);
    SetExportResult result;
    // Nothing has been written yet, so the earlier files and their list stay as they were.
    if (cancel && cancel->cancelled()) {
        result.cancelled = true;
        return result;
    }

    Deck deck;
    deck.title = set.title;
    std::vector<FigureCredit> credits;
    std::vector<std::string> services;
    const int count = static_cast<int>(set.figures.size());
    for (int i = 0; i < count; ++i) {
        const SetFigure& figure = set.figures[static_cast<std::size_t>(i)];
        Prepared& ready = prepared[static_cast<std::size_t>(i)];
        if (!ready.figure) {
            result.skipped.push_back(std::to_string(i + 1) + " " + figure.title + ": " + ready.problem);
            continue;
        }
        // A prepared figure exists only where a record did, so this access holds a value.
        const GalleryRecord& record = *records[static_cast<std::size_t>(i)];
        DeckFigure slide;
        slide.title = figure.title;
        // Numbered by place in the whole set: a skipped figure leaves a gap instead of shifting
        // the later numbers.
        slide.image_name = set_figure_file_name(i, count, figure.title, options.format);
        slide.image_bytes = std::move(ready.figure->bytes);
        const QSize size = figure_pixel_size({record.width, record.height}, options.size);
        slide.pixels = size.isEmpty() ? QSize(16, 9) : size;
        slide.alt_text = ready.figure->credit.alt_text;
        slide.caption = ready.figure->credit.caption;
        slide.prompt = ready.figure->credit.prompt;
        slide.model = ready.figure->credit.model;
        slide.service = ready.figure->credit.service;
        deck.figures.push_back(std::move(slide));
        // Moved only after the slide has copied its texts. Deck figures, credits and services grow
        // together, so one index means the same figure in all three.
        credits.push_back(std::move(ready.figure->credit));
        services.push_back(record.service);
    }
    deck.credits = set_credits(credits, services, terms);

    SetWriter writer(options.folder, earlier_files(manifest_path(options.folder, set.uid), set.uid));
    const std::string stem = figure_file_stem(set.title.empty() ? "figures" : set.title);
    // The names in slide order; a deck refers to its images by what was really written.
    std::vector<std::string> slide_names;
    // Kept apart because image_name is replaced below by the name used in the images folder, while
    // the loose copies start from the wanted name.
    for (const DeckFigure& figure : deck.figures) slide_names.push_back(figure.image_name);
    const bool text_decks = std::any_of(options.formats.begin(), options.formats.end(), [](DeckFormat f) {
        return f == DeckFormat::Markdown || f == DeckFormat::Beamer;
    });
    const bool folder = std::find(options.formats.begin(), options.formats.end(), DeckFormat::Folder) != options.formats.end();
    // The Folder format writes two credit files, one counted among the formats and one added here.
    // Three figures as Pptx, Markdown and Folder give 3 * 2 + 3 + 1 = 10 files.
    const int total = static_cast<int>(deck.figures.size()) * ((text_decks ? 1 : 0) + (folder ? 1 : 0)) +
                      static_cast<int>(options.formats.size()) + (folder ? 1 : 0);
    int done = 0;
    const auto write = [&](const std::string& name, std::string_view bytes) {
        // Checked before a file is begun, so a cancel takes effect between files.
        if (cancel && cancel->cancelled()) throw OperationCancelled();
        const std::string used = writer.write(name, bytes);
        result.files.push_back(options.folder / used);
        if (progress) progress(++done, total);
        return used;
    };
    try {
        if (text_decks) {
            // The images go first, since the Markdown and Beamer texts need their final names.
            for (std::size_t i = 0; i < deck.figures.size(); ++i) {
                const std::string used = write(std::string(kImagesFolder) + "/" + slide_names[i], deck.figures[i].image_bytes);
                // Only the file name is kept, as the deck writers receive the images folder
                // separately.
                deck.figures[i].image_name = std::filesystem::path(used).filename().string();
            }
        }
        for (const DeckFormat format : options.formats) {
            switch (format) {
            case DeckFormat::Pptx: write(stem + ".pptx", pptx_deck(deck)); break;
            case DeckFormat::Markdown: write(stem + ".md", markdown_deck(deck, kImagesFolder)); break;
            case DeckFormat::Beamer: write(stem + ".tex", beamer_deck(deck, kImagesFolder)); break;
            case DeckFormat::Folder:
                for (std::size_t i = 0; i < deck.figures.size(); ++i) {
                    // The name really used must be in the credits before the two credit files are
                    // built from them.
                    credits[i].file = write(slide_names[i], deck.figures[i].image_bytes);
                }
                write("credits.json", credits_json(credits));
                write("credits.csv", credits_csv(credits));
                break;
            }
        }
    } catch (const OperationCancelled&) {
        // Saving the list here keeps the files of the stopped run owned, so the next export can
        // replace them.
        writer.finish(set.uid, false);
        result.cancelled = true;
        return result;
    } catch (const ImageError&) {
        writer.finish(set.uid, false);
        throw;
    }
    writer.finish(set.uid, true);
    return result;
}

}  // namespace zorblax
