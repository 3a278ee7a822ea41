/*
 * Plans a whole figure set with one Gemini call: the outline becomes a numbered request, which
 * goes out with a JSON schema, and the reply is read back into a plan. Figures are matched to
 * outline items by position alone, so the request must keep the outline's order. The field names
 * in the schema, the request text and the parser have to agree.
 */
#include "services/set_planner.h"

#include "services/engine_error.h"
#include "services/gemini_failure.h"
#include "clients/gemini_client.h"

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

namespace zorblax {
namespace {

using json = nlohmann::json;

// Being noreturn matters to the parser, which goes on to use the value it has just checked.
[[noreturn]] void fail(const std::string& why) { throw EngineError("Gemini could not plan the figure set: " + why); }

/** The text cut to at most `most` characters (code points), between characters. */
std::string bounded(const std::string& text, std::size_t most) {
    // Trims before counting, so outer spaces do not use up the limit. An emoji can take two UTF-16
    // units in a QString but is one UCS-4 value, so the cut cannot split it.
    const QString decoded = QString::fromStdString(text).trimmed();
    const auto points = decoded.toUcs4();
    if (static_cast<std::size_t>(points.size()) <= most) return decoded.toStdString();
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), static_cast<qsizetype>(most))
        .toStdString();
}

// A field that is missing or of another type, such as a number for a title, gives empty text
// instead of an exception.
std::string text_field(const json& object, const char* name, std::size_t most) {
    const auto found = object.find(name);
    if (found == object.end() || !found->is_string()) return {};
    return bounded(found->get<std::string>(), most);
}

}  // namespace

const std::string& set_plan_schema() {
    static const std::string schema = [] {
        const json text = {{"type", "STRING"}};
        // This json type sorts object keys, so "properties" is written with alt_text first; the
        // propertyOrdering array is what carries the intended order. A new field has to be added
        // to all three lists.
        const json figure = {{"type", "OBJECT"},
                             {"properties", {{"title", text}, {"prompt", text}, {"alt_text", text}, {"caption", text}}},
                             {"required", {"title", "prompt", "alt_text", "caption"}},
                             {"propertyOrdering", {"title", "prompt", "alt_text", "caption"}}};
        return json{{"type", "OBJECT"},
                    {"properties", {{"style_text", text}, {"figures", {{"type", "ARRAY"}, {"items", figure}}}}},
                    {"required", {"style_text", "figures"}},
                    {"propertyOrdering", {"style_text", "figures"}}}
            .dump();
    }();
    return schema;
}

std::string set_plan_request(const std::string& title, const ResolvedSelection& selection, const Outline& outline) {
    std::string text = "Plan a set of " + std::to_string(outline.items.size()) +
                       " figures that must look like one consistent set, in this order";
    text += title.empty() ? std::string(".") : " for \"" + title + "\".";
    text += "\n\nRequirements:";
    if (selection.has_domain) {
        text += "\n- Focus on the domain of: " + selection.domain_name;
        if (selection.domain_context && !selection.domain_context->empty()) {
            text += "\n- Domain context: " + *selection.domain_context;
        }
    }
    if (selection.has_style) text += "\n- Use the artistic style: \"" + selection.selected_style.value_or("") + "\"";
    // The lengths named here are only requests to the model. The parser cuts at its own, looser
    // bounds: alt_text is asked for under 300 characters and cut at 400.
    text +=
        "\n- style_text: one style for every figure of the set (palette, line weight, lighting, recurring "
        "characters or objects), at most 80 words. It is sent with every figure, so do not repeat it in the prompts."
        "\n- figures: one entry per outline item, in the same order: title (a short slide title), prompt (an image "
        "prompt of about 40 words describing what this figure shows), alt_text (one or two plain sentences, under "
        "300 characters, for a reader who cannot see the figure, not starting with \"Image of\") and caption (one "
        "sentence, as a figure caption would say)."
        "\n- Keep the same characters, objects and look from figure to figure; do not vary the style."
        "\n\nOutline:";
    for (std::size_t i = 0; i < outline.items.size(); ++i) {
        const OutlineItem& item = outline.items[i];
        text += "\n" + std::to_string(i + 1) + ". " + item.title;
        if (!item.details.empty()) {
            // Works on a copy and joins its lines, so the details add no line breaks to the
            // numbered list: "Hive" with "queen\nworkers" as second item becomes "2. Hive
            // (queen;workers)".
            std::string details = item.details;
            for (char& c : details) {
                if (c == '\n') c = ';';
            }
            text += " (" + details + ")";
        }
    }
    return text;
}

SetPlan parse_set_plan(const std::string& reply, const Outline& outline) {
    // The false turns parse exceptions off; broken JSON comes back as a discarded value and is
    // turned into the EngineError below.
    const json parsed = json::parse(reply, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) fail("the reply is not the JSON object asked for.");
    const auto figures = parsed.find("figures");
    if (figures == parsed.end() || !figures->is_array()) fail("the reply holds no \"figures\" list.");
    SetPlan plan;
    plan.style_text = text_field(parsed, "style_text", kMostStyleText);
    // Runs over the outline, not the reply, so the plan has exactly one figure per item. If the
    // second of three entries is null, that figure gets only its outline title and the third still
    // lines up.
    for (std::size_t i = 0; i < outline.items.size(); ++i) {
        PlannedFigure figure;
        if (i < figures->size() && (*figures)[i].is_object()) {
            const json& entry = (*figures)[i];
            figure.title = text_field(entry, "title", kMostPlannedPrompt);
            figure.prompt = text_field(entry, "prompt", kMostPlannedPrompt);
            figure.alt_text = text_field(entry, "alt_text", kMostAltText);
            figure.caption = text_field(entry, "caption", kMostCaption);
        }
        // Also covers a title of nothing but spaces, which trimming has emptied. The outline's
        // title is taken uncut.
        if (figure.title.empty()) figure.title = outline.items[i].title;
        plan.figures.push_back(std::move(figure));
    }
    return plan;
}

SetPlan plan_set(const GeminiModel& model, const std::string& title, const ResolvedSelection& selection,
                 const Outline& outline, const CancelFlagPtr& cancel) {
    // Refused before the call, as the parser would accept any "figures" list for an empty outline
    // and return a plan without figures.
    if (outline.items.empty()) throw EngineError("The outline has no figures to plan.");
    std::string reply;
    try {
        reply = model.generate_json(set_plan_request(title, selection, outline), set_plan_schema(), cancel);
    } catch (const GeminiError& e) {
        throw_gemini_failure(e, "plan the figure set");
    }
    // Stays outside the try, which only translates failures of the call; the parser's errors are
    // already finished sentences.
    return parse_set_plan(reply, outline);
}

}  // namespace zorblax
