#pragma once

#include "base/cancel_flag.h"
#include "catalogue/figure_outline.h"
#include "catalogue/selection.h"

#include <string>
#include <vector>

namespace zorblax {

class GeminiModel;

/** What Gemini writes for one figure of a set. */
struct PlannedFigure {
    std::string title;
    std::string prompt;
    std::string alt_text;
    std::string caption;

    bool operator==(const PlannedFigure&) const = default;
};

/** One style for the whole set, and per outline item, in order, its figure. */
struct SetPlan {
    std::string style_text;
    std::vector<PlannedFigure> figures;
};

// What a plan may hold: a reply is cut to these (in characters).
inline constexpr std::size_t kMostStyleText = 2000;
inline constexpr std::size_t kMostPlannedPrompt = 4000;
inline constexpr std::size_t kMostAltText = 400;
inline constexpr std::size_t kMostCaption = 4000;

/** The structured answer asked for (JSON text): "style_text" and "figures", each figure
 *  with "title", "prompt", "alt_text" and "caption". */
const std::string& set_plan_schema();

/** The request: the set's title, the domain and style contexts the app builds for its
 *  prompts, and the outline's items in order. */
std::string set_plan_request(const std::string& title, const ResolvedSelection& selection, const Outline& outline);

/** Reads Gemini's answer for the outline: one figure per outline item, in its order (an
 *  item the answer left out keeps its outline title and nothing else; extra ones are
 *  dropped), every text cut to its bound. Throws EngineError when the answer is not the
 *  JSON asked for. */
SetPlan parse_set_plan(const std::string& reply, const Outline& outline);

/** Asks Gemini to plan the set. Throws EngineError with a finished sentence, or
 *  OperationCancelled. */
SetPlan plan_set(const GeminiModel& model, const std::string& title, const ResolvedSelection& selection,
                 const Outline& outline, const CancelFlagPtr& cancel = {});

}  // namespace zorblax
