#pragma once

#include "base/cancel_flag.h"
#include "gallery/gallery_record.h"
#include "imageio/image.h"

#include <QSize>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorblax {

/** The sizes a figure is exported at. */
enum class FigureSizeKind {
    AsIs,         ///< the pixels as they are
    Slide,        ///< fitting inside 1920x1080
    PaperColumn,  ///< 1200 px wide
    LongSide,     ///< the longer side this many pixels
};

struct FigureSize {
    FigureSizeKind kind = FigureSizeKind::AsIs;
    int long_side = 0;  ///< for LongSide

    bool operator==(const FigureSize&) const = default;
};

/** The pixel size an image of `source` size gets: the aspect ratio kept (rounded to
 *  whole pixels, at least one), larger or smaller as the choice asks. */
QSize figure_pixel_size(QSize source, FigureSize size);

/** A short file name (without its ending) made from a prompt, safe on every file
 *  system: lower-case letters, digits and single hyphens between the words, at most
 *  kFigureStemBytes bytes of UTF-8 (cut between words where it can), never a device
 *  name (CON, NUL, COM1, ...), never empty ("figure"). */
std::string figure_file_stem(std::string_view prompt);
constexpr std::size_t kFigureStemBytes = 60;

/** One row of the credits: what is known of an exported figure, and the sentence to
 *  put under it. `size` is the exported file's pixel size. */
struct FigureCredit {
    std::string file;  ///< the exported file's name in the folder
    std::string prompt;
    std::string negative_prompt;
    std::string service;  ///< who runs the service ("OpenAI")
    std::string terms;    ///< a sentence the provider's terms ask a credit to carry, or ""
    std::string model;
    std::optional<std::int64_t> seed;
    std::string size;  ///< "1080x1080"
    std::string date;  ///< "2026-12-15", local time
    std::string domain;
    std::string style;
    std::string alt_text;
    std::string caption;
    std::string credit;  ///< "Image generated with gpt-image-2 via OpenAI on 2026-12-15. Prompt: ..."

    bool operator==(const FigureCredit&) const = default;
};

/** "Image generated with {model} via {service} on {date}. {terms} Prompt: {prompt}",
 *  leaving out what is not known. */
std::string credit_line(const FigureCredit& credit);

/** The credits as CSV (RFC 4180: a header row, every field quoted, CRLF line ends).
 *  A text cell that a spreadsheet would take for a formula (it begins with =, +, -,
 *  @, a tab or a carriage return) gets a leading apostrophe. */
std::string credits_csv(const std::vector<FigureCredit>& credits);
/** The credits as a JSON array of objects with the same fields (the seed a number or null). */
std::string credits_json(const std::vector<FigureCredit>& credits);

struct FigureExportOptions {
    std::filesystem::path folder;
    FigureSize size;
    ImageFileFormat format = ImageFileFormat::Png;
};

/** A figure ready to be written: the encoded file with its metadata, the name it
 *  would like, and its credit (without the file name yet). */
struct PreparedFigure {
    std::string bytes;
    std::string stem;
    FigureCredit credit;
};

/** Reads the gallery image's file, resizes it with the app's Lanczos when the size
 *  changes, and encodes it with its metadata: the parameters text and the story (the
 *  size in them the exported size when it changed), and the alt text and caption
 *  (the gallery's, else the file's) in its XMP. Throws ImageError. */
PreparedFigure prepare_figure(const GalleryRecord& record, const FigureExportOptions& options);

/** The memory one thread keeps from figure to figure while it prepares them. */
struct FigureWorkspace {
    ImageBuffers image;
    QImage resized;
};
/** prepare_figure with the memory of the figure prepared before. */
PreparedFigure prepare_figure(const GalleryRecord& record, const FigureExportOptions& options,
                              FigureWorkspace& workspace);

/** What an export did. The files written are whole; none is half-written. */
struct FigureExportResult {
    std::vector<std::filesystem::path> files;  ///< written, in the order asked
    std::filesystem::path csv;                 ///< the credits, empty when not written
    std::filesystem::path json;
    /** Images left out because their file could not be read ("name: reason"). */
    std::vector<std::string> skipped;
    /** Why the export stopped before the end (the folder cannot be written, the disk
     *  is full); empty when it did not. */
    std::string stopped;
    bool cancelled = false;
};

/** Called after each file is written: how many of the total are done. */
using FigureProgress = std::function<void(int done, int total)>;

/** Exports the images into the folder: each file written whole under a free name
 *  made from its prompt (a file already there is never replaced), then the credits
 *  (credits.csv and credits.json, or the first free pair credits-N.*) for the files
 *  written, also when the export stopped or was cancelled midway. Images are
 *  prepared side by side on the available cores while the ones before them are
 *  written; the files are written in the order given, and `progress` is called
 *  for each (from whichever thread wrote it, one call at a time). Throws
 *  ImageError, writing nothing, when the folder cannot be written. */
FigureExportResult export_figures(const std::vector<GalleryRecord>& records, const FigureExportOptions& options,
                                  const CancelFlagPtr& cancel, const FigureProgress& progress = {});

}  // namespace zorblax
