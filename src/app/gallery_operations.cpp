/*
 * Puts what a gallery record holds back into the window's controls. One method restores the
 * prompt, picks, service and options, the other the seed alone, and both report through the status
 * line. The prompt, service and option controls answer whether they took a value, and the picks
 * are read back from their selectors, so the status lists what was restored.
 */
#include "app/image_file_controller.h"

#include "app/gallery_controller.h"
#include "catalogue/selection.h"
#include "ui/domain_selector.h"
#include "ui/generation_panel.h"
#include "ui/prompt_panel.h"
#include "ui/style_selector.h"

#include <QStringList>

namespace zorblax {

void ImageFileController::use_gallery_prompt(const GalleryRecord& record) {
    QStringList restored{QStringLiteral("prompt")};
    layout_->prompt_panel()->set_prompt(QString::fromStdString(record.prompt));
    if (layout_->prompt_panel()->set_prompt_type(record.prompt_type)) restored << QStringLiteral("prompt type");
    // The picks are kept as the selectors give them out; a Zorblax run's random picks
    // are in the catalogue's qualified form, which the tree's own lookups know.
    if (!record.domain.empty()) {
        // A record without a domain leaves the current pick untouched. The tree lookup runs only
        // when select_value returns false; the style below follows the same two steps.
        DomainSelector* domains = layout_->domain_selector();
        if (!domains->select_value(record.domain)) domains->select_random_domain_in_tree(record.domain);
        if (is_picked(domains->get_current_domain_robust())) restored << QStringLiteral("domain");
    }
    if (!record.style.empty()) {
        StyleSelector* styles = layout_->style_selector();
        if (!styles->select_value(record.style)) styles->select_random_style_in_tree(record.style);
        if (is_picked(styles->get_current_style_robust())) restored << QStringLiteral("style");
    }
    GenerationPanel* panel = layout_->generation_panel();
    bool service_missing = false;
    // A key that names no known service is passed over silently; the status mentions a missing
    // service only when the key is known but the panel cannot select it.
    if (const auto service = service_from_key(record.service)) {
        if (panel->select_service(*service)) {
            restored << QStringLiteral("service");
        } else {
            service_missing = true;
        }
    }
    // The options are taken as the chosen service takes them.
    const std::string size = record.width > 0 && record.height > 0
                                 ? std::to_string(record.width) + "x" + std::to_string(record.height)
                                 : std::string();
    // Must follow select_service. A record of 1024 by 768 passes "1024x768"; if either side is
    // zero or less, the size goes in empty.
    restored << panel->restore_options(size, record.seed, record.negative_prompt, record.quality);
    QString status = QStringLiteral("Restored from the gallery: %1").arg(restored.join(QStringLiteral(", ")));
    if (service_missing) status += QStringLiteral(" (its service is not available now)");
    layout_->set_status(status);
}

void ImageFileController::use_gallery_seed(const GalleryRecord& record) {
    GenerationPanel* panel = layout_->generation_panel();
    // Checked first because both messages below dereference the seed.
    if (!record.seed) {
        layout_->set_status(QStringLiteral("The seed of this image is not known"));
    } else if (panel->restore_options({}, record.seed, {}, {}).isEmpty()) {
        layout_->set_status(QStringLiteral("Seed %1 not taken: the chosen service takes no seed, or it is out of range")
                                .arg(*record.seed));
    } else {
        layout_->set_status(QStringLiteral("Seed %1 restored from the gallery").arg(*record.seed));
    }
}

}  // namespace zorblax
