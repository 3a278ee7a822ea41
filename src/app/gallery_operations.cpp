#include "app/image_file_controller.h"

#include "app/gallery_controller.h"
#include "base/task_runner.h"
#include "catalogue/selection.h"
#include "gallery/native_path.h"
#include "imageio/image_metadata.h"
#include "render/lanczos.h"
#include "ui/current_image.h"
#include "ui/domain_selector.h"
#include "ui/generation_panel.h"
#include "ui/image_viewer.h"
#include "ui/prompt_panel.h"
#include "ui/style_selector.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QStringList>

#include <cerrno>
#include <memory>
#include <system_error>

namespace zorblax {

namespace {

/** What a worker reads of a gallery image for the viewer, or why it could not. */
struct GalleryOpening {
    QImage image;
    QString error;
    std::optional<ImageParameters> parameters;
    std::shared_ptr<const LanczosImage> prepared;  ///< the image laid out for the viewer
};

GalleryOpening read_gallery_image(const std::string& path) {
    GalleryOpening opening;
    QFile file;
    // By its bytes: the name need not be UTF-8.
    if (!open_for_reading(file, path)) {
        opening.error = QString::fromStdString(std::generic_category().message(errno));
        return opening;
    }
    QImageReader reader(&file);
    reader.setAutoTransform(true);
    opening.image = reader.read();
    if (opening.image.isNull()) {
        opening.error = reader.errorString();
        return opening;
    }
    opening.prepared = std::make_shared<const LanczosImage>(opening.image);
    try {
        opening.parameters = read_parameters(path);
    } catch (const ImageError&) {
        // Shown all the same; a copy then carries the pixels alone.
    }
    return opening;
}

}  // namespace

void ImageFileController::open_gallery_image(const GalleryRecord& record) {
    // Read, decoded and laid out on a worker, so browsing the gallery never holds the
    // window; of several opened in quick succession, the last one asked for is shown.
    if (context_.runner.current(gallery_opening_)) context_.runner.cancel_task(gallery_opening_);
    gallery_opening_ = context_.runner.run_task(
        [path = record.path](const TaskContext&) { return read_gallery_image(path); },
        [this, record](const TaskOutcome<GalleryOpening>& outcome) {
            if (outcome.cancelled()) return;
            const QString path = QString::fromStdString(record.path);
            const TaskError* failure = outcome.error();
            if (failure || outcome.value().image.isNull()) {
                // A file that went or changed since: said in the status, not in a box.
                const QString reason = failure ? QString::fromStdString(failure->message()) : outcome.value().error;
                layout_->set_status(QStringLiteral("Could not open %1: %2").arg(QFileInfo(path).fileName(), reason));
                return;
            }
            const GalleryOpening& opening = outcome.value();
            current_image_->set(opening.image, path, opening.parameters, record, opening.prepared);
            layout_->image_viewer()->enable_image_controls(true);
            layout_->show_tab(0);
            layout_->set_status(QStringLiteral("Opened ") + path);
        });
}

void ImageFileController::use_gallery_prompt(const GalleryRecord& record) {
    QStringList restored{QStringLiteral("prompt")};
    layout_->prompt_panel()->set_prompt(QString::fromStdString(record.prompt));
    if (layout_->prompt_panel()->set_prompt_type(record.prompt_type)) restored << QStringLiteral("prompt type");
    // The picks are kept as the selectors give them out; a Zorblax run's random picks
    // are in the catalogue's qualified form, which the tree's own lookups know.
    if (!record.domain.empty()) {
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
    restored << panel->restore_options(size, record.seed, record.negative_prompt, record.quality);
    QString status = QStringLiteral("Restored from the gallery: %1").arg(restored.join(QStringLiteral(", ")));
    if (service_missing) status += QStringLiteral(" (its service is not available now)");
    layout_->set_status(status);
}

void ImageFileController::use_gallery_seed(const GalleryRecord& record) {
    GenerationPanel* panel = layout_->generation_panel();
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
