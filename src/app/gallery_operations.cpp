#include "app/image_file_controller.h"

#include "app/gallery_controller.h"
#include "gallery/native_path.h"
#include "imageio/image_metadata.h"
#include "ui/current_image.h"
#include "ui/domain_selector.h"
#include "ui/generation_panel.h"
#include "ui/image_viewer.h"
#include "ui/prompt_panel.h"
#include "ui/style_selector.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <cerrno>
#include <system_error>

namespace zorblax {

void ImageFileController::open_gallery_image(const GalleryRecord& record) {
    const QString path = QString::fromStdString(record.path);
    QFile file;
    // By its bytes: the name need not be UTF-8.
    if (!open_for_reading(file, record.path)) {
        const std::string reason = std::generic_category().message(errno);
        layout_->set_status(QStringLiteral("Could not open %1: %2").arg(QFileInfo(path).fileName(), QString::fromStdString(reason)));
        return;
    }
    QImageReader reader(&file);
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull()) {
        // A file that went or changed since: said in the status, not in a box.
        layout_->set_status(QStringLiteral("Could not open %1: %2").arg(QFileInfo(path).fileName(), reader.errorString()));
        return;
    }
    std::optional<ImageParameters> parameters;
    try {
        parameters = read_parameters(record.path);
    } catch (const ImageError&) {
        // Shown all the same; a copy then carries the pixels alone.
    }
    current_image_->set(image, path, std::move(parameters), record);
    layout_->image_viewer()->enable_image_controls(true);
    layout_->show_tab(0);
    layout_->set_status(QStringLiteral("Opened ") + path);
}

void ImageFileController::use_gallery_prompt(const GalleryRecord& record) {
    layout_->prompt_panel()->set_prompt(QString::fromStdString(record.prompt));
    layout_->prompt_panel()->set_prompt_type(record.prompt_type);
    // The picks are kept as the selectors give them out; a Zorblax run's random picks
    // are in the catalogue's qualified form, which the tree's own lookups know.
    if (!record.domain.empty() && !layout_->domain_selector()->select_value(record.domain)) {
        layout_->domain_selector()->select_random_domain_in_tree(record.domain);
    }
    if (!record.style.empty() && !layout_->style_selector()->select_value(record.style)) {
        layout_->style_selector()->select_random_style_in_tree(record.style);
    }
    QString status = QStringLiteral("Prompt restored from the gallery");
    if (const auto service = service_from_key(record.service)) {
        if (!layout_->generation_panel()->select_service(*service)) {
            status += QStringLiteral(" (its service is not available now)");
        }
    }
    layout_->set_status(status);
}

}  // namespace zorblax
