/*
 * Brings a gallery record's choices back into the window, either all that its story names or its
 * seed alone, and reports the outcome in the status line.
 */
#include "app/image_file_controller.h"

#include "app/gallery_controller.h"
#include "ui/generation_panel.h"

#include <QStringList>

namespace zorblax {

void ImageFileController::use_gallery_prompt(const GalleryRecord& record) {
    const RestoredChoices restored = restore_story(record.story());
    QString status = QStringLiteral("Restored from the gallery: %1").arg(restored.names.join(QStringLiteral(", ")));
    if (restored.service_missing) status += QStringLiteral(" (its service is not available now)");
    layout_->set_status(status);
}

void ImageFileController::use_gallery_seed(const GalleryRecord& record) {
    GenerationPanel* panel = layout_->generation_panel();
    // Checked first because both later messages dereference the seed. An empty answer from
    // restore_options means the panel took nothing, which is how a refused seed is told from a
    // restored one.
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
