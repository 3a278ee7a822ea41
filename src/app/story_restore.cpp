#include "app/image_file_controller.h"

#include "app/session.h"
#include "catalogue/catalogue.h"
#include "catalogue/selection.h"
#include "services/generation.h"
#include "services/image_generator.h"
#include "ui/domain_selector.h"
#include "ui/generation_panel.h"
#include "ui/prompt_panel.h"
#include "ui/style_selector.h"

namespace zorblax {
namespace {

/** The qualified "{group} - {subdomain}" for a recorded domain, which may be the
 *  qualified name itself, a subdomain alone or a group. */
std::string qualified_domain(const Catalogue& catalogue, const std::string& domain) {
    if (domain.find(" - ") != std::string::npos) return domain;
    for (const std::string& qualified : catalogue.flattened_domains()) {
        const auto at = qualified.find(" - ");
        if (at != std::string::npos && qualified.substr(at + 3) == domain) return qualified;
    }
    return domain;
}

}  // namespace

ImageFileController::RestoredChoices ImageFileController::restore_story(const ImageStory& story) {
    RestoredChoices restored;
    QStringList& names = restored.names;
    if (!story.prompt.empty()) {
        layout_->prompt_panel()->set_prompt(QString::fromStdString(story.prompt));
        names << QStringLiteral("prompt");
    }
    // The picks are kept as the selectors give them out; a Zorblax run's random picks
    // and a file's are in the catalogue's qualified form or a subdomain alone, which
    // the tree's own lookups know.
    if (is_picked(story.domain)) {
        DomainSelector* domains = layout_->domain_selector();
        if (!domains->select_value(story.domain)) {
            const std::shared_ptr<ImageGenerator>& engine = context_.session.engine();
            domains->select_domain_in_tree(engine ? qualified_domain(engine->catalogue(), story.domain)
                                                         : story.domain);
        }
        if (is_picked(domains->get_current_domain_robust())) names << QStringLiteral("domain");
    }
    if (is_picked(story.style)) {
        StyleSelector* styles = layout_->style_selector();
        if (!styles->select_value(story.style)) styles->select_style_in_tree(story.style);
        if (is_picked(styles->get_current_style_robust())) names << QStringLiteral("style");
    }
    GenerationPanel* panel = layout_->generation_panel();
    if (const auto service = service_from_key(story.service)) {
        if (panel->select_service(*service)) {
            names << QStringLiteral("service");
        } else {
            restored.service_missing = true;
        }
    }
    if (layout_->prompt_panel()->set_prompt_type(story.prompt_type)) names << QStringLiteral("prompt type");
    // The options are taken as the chosen service takes them.
    names << panel->restore_options(story.size_text(), story.seed, story.any_negative_prompt(), story.quality);
    return restored;
}

}  // namespace zorblax
