#pragma once

#include "app/feature_context.h"
#include "gallery/figure_export.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <vector>

namespace zorblax {

class FigureExportDialog;
class GalleryController;

/** Export... in the gallery: the dialog (folder, size, format), then the chosen
 *  images written into the folder with their credits, as an operation (busy state,
 *  progress, Cancel) on a worker. A failure says what was written and that it is
 *  whole; nothing is ever half-written. */
class FigureExportController : public QObject {
    Q_OBJECT
public:
    FigureExportController(FeatureContext context, GalleryController& gallery, QObject* parent);

    /** Opens the dialog for these images. */
    void choose(const std::vector<std::int64_t>& ids);
    /** Exports the images with the options (what the dialog's Export does). */
    void export_images(const std::vector<std::int64_t>& ids, const FigureExportOptions& options);

    /** The open dialog, or null. */
    FigureExportDialog* dialog() const;

private:
    void finished(const FigureExportResult& result, int total, const QString& folder);

    FeatureContext context_;
    GalleryController& gallery_;
    QPointer<FigureExportDialog> dialog_;
    QString last_folder_;
};

}  // namespace zorblax
