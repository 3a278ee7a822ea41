#include "app/image_generator_gui.h"

#include "app/operation_runner.h"
#include "catalogue/catalogue.h"
#include "catalogue/selection.h"
#include "platform/image.h"
#include "platform/image_metadata.h"
#include "services/image_generator.h"
#include "ui/desktop.h"
#include "ui/domain_selector.h"
#include "ui/generation_panel.h"
#include "ui/image_viewer.h"
#include "ui/prompt_panel.h"
#include "ui/style_selector.h"

#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QMimeData>
#include <QStringList>
#include <QUrl>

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

void ImageGeneratorGUI::open_image() {
    const QString path = desktop_->open_file_name(root_, QStringLiteral("Open Image"),
                                                  QStringLiteral("Images (*.png *.jpg *.jpeg);;All files (*)"));
    if (!path.isEmpty()) open_image_file(path);
}

void ImageGeneratorGUI::open_image_file(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    if (is_generating()) {
        layout_->set_status(QStringLiteral("%1 is still running: cancel it to open %2").arg(runner_->name(), name));
        return;
    }
    const QString status_before = layout_->status_label()->text();
    begin_operation(QStringLiteral("Opening image"), QStringLiteral("Opening image..."),
                    QStringLiteral("Opening %1...").arg(name));
    // A file can be slow to read or never end (a device, a pipe): read and decode it
    // on a worker, so the window keeps answering and Cancel works.
    runner_->start_worker([this, path, status_before](const Handoff& back) {
        const std::filesystem::path file(QFile::encodeName(path).toStdString());
        QImage image;
        try {
            image = read_image_file(file);
        } catch (const ImageError& e) {
            back([this, status_before, message = QString::fromStdString(e.what())] {
                set_loading_state(false, status_before);
                desktop_->error(root_, QStringLiteral("Error"), QStringLiteral("Failed to open image: ") + message);
            });
            return;
        }
        std::optional<ImageParameters> parameters;
        try {
            parameters = read_parameters(file);
        } catch (const ImageError&) {
            // Unreadable metadata does not stop the picture from being shown.
        }
        back([this, path, image, parameters] {
            set_loading_state(false);
            show_opened_image(path, image, parameters);
        });
    });
}

void ImageGeneratorGUI::show_opened_image(const QString& path, const QImage& image,
                                          const std::optional<ImageParameters>& parameters) {
    current_image_ = image;
    current_parameters_ = parameters;
    ImageViewer* viewer = layout_->image_viewer();
    viewer->display_image(image);
    viewer->set_image_file(QFileInfo(path).absoluteFilePath());
    viewer->enable_image_controls(true);
    layout_->show_tab(0);

    const QString name = QFileInfo(path).fileName();
    const QStringList restored = parameters ? restore_parameters(*parameters) : QStringList();
    layout_->set_status(restored.isEmpty()
                            ? QStringLiteral("Opened %1").arg(name)
                            : QStringLiteral("Opened %1; restored %2").arg(name, restored.join(QStringLiteral(", "))));
    emit image_opened(viewer->image_file());
}

QStringList ImageGeneratorGUI::restore_parameters(const ImageParameters& parameters) {
    QStringList restored;
    if (!parameters.prompt.empty()) {
        layout_->prompt_panel()->set_prompt(QString::fromStdString(parameters.prompt));
        restored << QStringLiteral("prompt");
    }
    // The trees are locked (and the choices taken) while an operation runs.
    if (is_generating() || !generator_) return restored;
    if (is_picked(parameters.domain)) {
        DomainSelector* domains = layout_->domain_selector();
        domains->select_random_domain_in_tree(qualified_domain(generator_->catalogue(), parameters.domain));
        if (is_picked(domains->get_current_domain_robust())) restored << QStringLiteral("domain");
    }
    if (is_picked(parameters.style)) {
        StyleSelector* styles = layout_->style_selector();
        styles->select_random_style_in_tree(parameters.style);
        if (styles->get_current_style_robust() == parameters.style) restored << QStringLiteral("style");
    }
    if (const auto service = service_from_key(parameters.service)) {
        if (layout_->generation_panel()->select_service(*service)) restored << QStringLiteral("service");
    }
    if (layout_->prompt_panel()->set_prompt_type(parameters.prompt_type)) restored << QStringLiteral("prompt type");
    return restored;
}

void ImageGeneratorGUI::copy_image() {
    ImageViewer* viewer = layout_->image_viewer();
    if (viewer->original_image().isNull()) return;
    desktop_->set_clipboard_image(viewer->original_image(), viewer->image_file());
    layout_->set_status(QStringLiteral("Image copied to clipboard"));
}

void ImageGeneratorGUI::show_in_folder() {
    const QString file = layout_->image_viewer()->image_file();
    if (file.isEmpty()) return;
    if (!desktop_->show_in_folder(file)) {
        desktop_->error(root_, QStringLiteral("Error"),
                        QStringLiteral("Could not open the folder of %1").arg(QFileInfo(file).fileName()));
    }
}

bool ImageGeneratorGUI::eventFilter(QObject* watched, QEvent* event) {
    if (watched != root_) return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::Paint && !background_started_) {
        QMetaObject::invokeMethod(this, &ImageGeneratorGUI::start_background_work, Qt::QueuedConnection);
    } else if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
        auto* drag = static_cast<QDropEvent*>(event);
        const QList<QUrl> urls = drag->mimeData()->urls();
        if (urls.size() == 1 && urls.front().isLocalFile()) {
            drag->acceptProposedAction();
            return true;
        }
    } else if (event->type() == QEvent::Drop) {
        auto* drop = static_cast<QDropEvent*>(event);
        const QList<QUrl> urls = drop->mimeData()->urls();
        if (urls.size() == 1 && urls.front().isLocalFile()) {
            drop->acceptProposedAction();
            // After the drop has finished: a message box must not run inside the drag's handling.
            QMetaObject::invokeMethod(
                this, [this, path = urls.front().toLocalFile()] { open_image_file(path); }, Qt::QueuedConnection);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace zorblax
