#pragma once

#include "gallery/gallery_database.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zorblax {

/** Where a figure of a set stands. */
enum class SetFigureState { Draft, Waiting, Made, Failed };

/** One figure of a set, in slide order: what the slide shows and the image made for it
 *  (a gallery image; one image may be a figure of several sets). */
struct SetFigure {
    std::int64_t id = 0;  ///< given by the database
    std::string title;
    std::string details;  ///< what the outline said under the title
    std::string prompt;
    std::string alt_text;
    std::string caption;
    std::optional<std::int64_t> image_id;
    SetFigureState state = SetFigureState::Draft;
    std::string reason;  ///< why it failed
    bool locked = false;  ///< kept as it is when the set is made again

    bool operator==(const SetFigure&) const = default;
};

/** A set of figures that belong together: one style text, one service and shape, an
 *  anchor image that shows the style, and the figures in slide order. */
struct FigureSet {
    std::int64_t id = 0;  ///< given by the database
    std::string uid;      ///< stays the same for ever; names the set's exported files
    std::string title;
    std::string domain;
    std::string style;
    std::string service;
    std::string model;
    std::string options;  ///< the image options, as JSON
    std::string style_text;
    std::optional<std::int64_t> anchor_image;
    bool previous_as_reference = false;
    std::vector<SetFigure> figures;

    bool operator==(const FigureSet&) const = default;
};

/** A set as a list shows it. */
struct FigureSetSummary {
    std::int64_t id = 0;
    std::string title;
    int figures = 0;
    int made = 0;

    bool operator==(const FigureSetSummary&) const = default;
};

/** The sets kept in the gallery's file, beside its images. Every change is one
 *  transaction, so a set is whole after a crash. Used on the thread that opened the
 *  database. Throws GalleryError. */
class FigureSetStore {
public:
    explicit FigureSetStore(GalleryDatabase& database) : db_(database) {}

    /** Keeps a new set (its id, its figures' ids and its uid filled in). */
    void create(FigureSet& set);
    /** Writes the set and its figures as they are now, in their order; figures without
     *  an id are added, figures no longer in the set are dropped. */
    void save(FigureSet& set);
    std::optional<FigureSet> load(std::int64_t id);
    /** Moves the figure at `from` to `to` (positions from 0), the others keeping their order. */
    void move_figure(std::int64_t set_id, int from, int to);
    void remove(std::int64_t set_id);
    /** The sets whose title, style text or figure titles, prompts, alt texts or captions
     *  hold every word of `search` (any case), newest first; all sets for an empty search. */
    std::vector<FigureSetSummary> list(const std::string& search = {});

private:
    void write_figures(FigureSet& set);

    GalleryDatabase& db_;
};

std::string set_figure_state_name(SetFigureState state);
SetFigureState set_figure_state_from_name(const std::string& name);

}  // namespace zorblax
