#include "app/image_file_controller.h"

#include "app/gallery_controller.h"

#include "imageio/image.h"
#include "imageio/image_metadata.h"
#include "imageio/save_target.h"
#include "ui/current_image.h"
#include "ui/desktop.h"
#include "ui/prompt_panel.h"

#include <QFileInfo>
#include <QMainWindow>

#include <chrono>
#include <filesystem>

namespace zorblax {

void ImageFileController::save_image() {
    if (current_image_->empty()) {
        desktop_->warning(root_, QStringLiteral("Warning"), QStringLiteral("No image to save"));
        return;
    }
    const QString suggested = QString::fromStdString(suggested_save_name(std::chrono::system_clock::now()));
    QString filter;
    const QString chosen = desktop_->save_file_name(
        root_, QStringLiteral("Save Image"), suggested,
        QStringLiteral("PNG files (*.png);;JPEG files (*.jpg);;All files (*.*)"), &filter);
    if (chosen.isEmpty()) return;

    const SaveTarget target = save_target_for(
        chosen.toStdString(), filter.startsWith(QStringLiteral("JPEG")) ? ImageFileFormat::Jpeg : ImageFileFormat::Png);
    const QString path = QString::fromStdString(target.path.string());
    std::error_code ignored;
    // The dialog asked about the name the user typed, not about the one with
    // ".png" added, so replacing that file needs its own question.
    if (target.png_appended && std::filesystem::exists(target.path, ignored) &&
        !desktop_->ask_yes_no(root_, QStringLiteral("Save Image"),
                              QStringLiteral("%1 already exists.\nDo you want to replace it?")
                                  .arg(QFileInfo(path).fileName()))) {
        return;
    }
    // Taken now: the image on show may change under the message boxes below.
    const QImage image = current_image_->image();
    const std::optional<ImageStory> story = current_image_->story();
    const std::optional<GalleryRecord> record = current_image_->record();
    try {
        if (story) {
            write_image_file(image, target.path, target.format, *story);
        } else {
            write_image_file(image, target.path, target.format);
        }
        layout_->set_status(QStringLiteral("Image saved to ") + path);
        if (record) {
            // The copy is an image of its own in the gallery, with the same story.
            GalleryRecord copy = *record;
            copy.created_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count();
            copy.path = std::filesystem::absolute(target.path).string();
            copy.format = target.format == ImageFileFormat::Jpeg ? "jpg" : "png";
            gallery_->record(copy);
        }
    } catch (const std::exception& e) {
        // The status must not go on claiming an earlier save.
        layout_->set_status(QStringLiteral("Failed to save image"));
        desktop_->error(root_, QStringLiteral("Error"),
                        QStringLiteral("Failed to save image: ") + QString::fromStdString(e.what()));
    }
}

void ImageFileController::copy_current_prompt() {
    const QString prompt = layout_->prompt_panel()->prompt().trimmed();
    if (prompt.isEmpty()) {
        desktop_->warning(root_, QStringLiteral("Warning"), QStringLiteral("No prompt to copy"));
        return;
    }
    desktop_->set_clipboard_text(prompt);
    layout_->set_status(QStringLiteral("Prompt copied to clipboard"));
}

}  // namespace zorblax
