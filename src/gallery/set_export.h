#pragma once

#include "base/cancel_flag.h"
#include "gallery/deck_writer.h"
#include "gallery/figure_export.h"
#include "gallery/figure_set_store.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zorblax {

/** The forms a set can be exported in. */
enum class DeckFormat {
    Pptx,      ///< a PowerPoint file
    Markdown,  ///< a Markdown deck, the images in images/
    Beamer,    ///< a LaTeX beamer document, the images in images/
    Folder,    ///< the figures named in slide order, with the credits files
};

/** "pptx", "md", "tex", "folder": the names the command line takes. */
std::string deck_format_name(DeckFormat format);
std::optional<DeckFormat> deck_format_from_name(const std::string& name);

struct SetExportOptions {
    std::filesystem::path folder;     ///< made when missing
    std::vector<DeckFormat> formats;  ///< at least one
    FigureSize size{FigureSizeKind::Slide};
    ImageFileFormat format = ImageFileFormat::Png;
};

/** What an export of a set wrote. Every file is written whole. */
struct SetExportResult {
    std::vector<std::filesystem::path> files;  ///< in the order written
    /** Figures left out: not made yet, or their file could not be read ("3 Anaphase: reason"). */
    std::vector<std::string> skipped;
    bool cancelled = false;
};

/** Where a service's terms are, by its key; empty when not known. */
using ServiceTerms = std::function<std::string(const std::string& service)>;

/** The name of a figure's file in slide order: "01-prophase.png" (three digits from
 *  the hundredth figure on). */
std::string set_figure_file_name(int position, int count, const std::string& title, ImageFileFormat format);

/** The lines of a deck's credits slide: per service and model the number of figures,
 *  the newest date and where the terms are, in the order they first appear. */
std::vector<DeckCredit> set_credits(const std::vector<FigureCredit>& credits, const std::vector<std::string>& services,
                                    const ServiceTerms& terms);

/** Exports the set's made figures, in slide order, into the folder (made when missing)
 *  in each asked form. `records` holds the gallery record of each figure's image (none
 *  for a figure not made). The folder keeps a list of what the set wrote there
 *  (".zorblax-set-{uid}.json"): exporting the set again replaces those files, removes
 *  those it no longer writes, and never touches any other file; a name another file
 *  already holds gets "-2", "-3", ... . Runs off the window's thread. Throws
 *  ImageError, writing nothing, when the folder cannot be made or written, and when a
 *  write fails midway (the files written so far stay whole and listed). */
SetExportResult export_set(const FigureSet& set, const std::vector<std::optional<GalleryRecord>>& records,
                           const SetExportOptions& options, const ServiceTerms& terms, const CancelFlagPtr& cancel,
                           const FigureProgress& progress = {});

}  // namespace zorblax
