/*
 * Takes the gallery's export request through a dialog to a background export and reports the
 * result. The chosen ids travel from the panel's signal into the dialog's accepted handler, which
 * looks up the records and starts the operation on the runner. The worker writes the files and
 * hands its progress back, while boxes and the busy state belong to the window's side. The busy
 * state begun before the run is ended in each outcome: success, failure or cancel.
 */
#include "app/figure_export_controller.h"

#include "app/busy_state.h"
#include "app/gallery_controller.h"
#include "app/window_layout.h"
#include "base/console_log.h"
#include "base/task_runner.h"
#include "ui/desktop.h"
#include "ui/figure_export_dialog.h"
#include "ui/gallery_panel.h"

#include <QDir>
#include <QMainWindow>

namespace zorblax {
namespace {

const QString kTitle = QStringLiteral("Export");

QString images_text(int count) {
    return count == 1 ? QStringLiteral("1 image") : QStringLiteral("%1 images").arg(count);
}

}  // namespace

FigureExportController::FigureExportController(FeatureContext context, GalleryController& gallery, QObject* parent)
    : QObject(parent), context_(context), gallery_(gallery) {
    // The panel may be built later than this controller, so the connection is made at once or when
    // the panel arrives.
    gallery_.when_panel_built(this, [this](GalleryPanel* panel) {
        connect(panel, &GalleryPanel::export_requested, this, &FigureExportController::choose);
    });
}

FigureExportDialog* FigureExportController::dialog() const { return dialog_.data(); }

void FigureExportController::choose(const std::vector<std::int64_t>& ids) {
    if (ids.empty()) return;
    // dialog_ is a QPointer and turns null when the closed dialog is deleted. While one is open, a
    // new request only brings it forward and its ids are dropped.
    if (dialog_) {
        dialog_->raise();
        return;
    }
    auto* dialog = new FigureExportDialog(context_.desktop, static_cast<int>(ids.size()), context_.layout.root());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->set_folder(last_folder_);
    // The ids are copied into the handler, since the caller's vector may be gone by the time the
    // dialog is accepted.
    connect(dialog, &QDialog::accepted, this, [this, dialog, ids] { export_images(ids, dialog->options()); });
    dialog_ = dialog;
    dialog->open();
}

void FigureExportController::export_images(const std::vector<std::int64_t>& ids, const FigureExportOptions& options) {
    // Tested before begin_operation, so a refused export leaves the busy state of the running
    // operation as it is.
    if (context_.runner.busy()) {
        context_.desktop.warning(context_.layout.root(), kTitle,
                                 QStringLiteral("%1 is still running.").arg(context_.runner.name()));
        return;
    }
    const std::vector<GalleryRecord> records = gallery_.records(ids);
    if (records.empty()) return;
    // Counted from the records found, not the ids asked for: 5 ids of which 4 have a record give a
    // total of 4.
    const int total = static_cast<int>(records.size());
    const QString folder = QString::fromStdString(options.folder.string());
    // Kept before the run, so the next dialog offers this folder even after a failed or cancelled
    // export.
    last_folder_ = folder;
    context_.busy.begin_operation(kTitle, QStringLiteral("Exporting images..."),
                                  QStringLiteral("Exporting %1...").arg(images_text(total)));
    context_.runner.run_operation(
        [this, records, options](const TaskContext& back) {
            FigureExportResult result =
                export_figures(records, options, back.cancel_flag(), [this, back](int done, int total) {
                    back([this, done, total] {
                        context_.layout.set_status(QStringLiteral("Exported %1 of %2...").arg(done).arg(total));
                    });
                });
            // What was written stays, with its credits; the window already says it was cancelled.
            if (result.cancelled) throw OperationCancelled();
            return result;
        },
        [this, total, folder](const TaskOutcome<FigureExportResult>& outcome) {
            if (outcome.ok()) {
                finished(outcome.value(), total, folder);
            } else if (const TaskError* error = outcome.error()) {
                context_.busy.set_loading_state(false, QStringLiteral("Nothing was exported"));
                context_.desktop.error(context_.layout.root(), kTitle,
                                       QStringLiteral("Nothing was exported. %1").arg(QString::fromStdString(error->message())));
            } else {
                // Neither a value nor an error means cancelled: the busy state ends without a
                // summary.
                context_.busy.set_loading_state(false);
            }
        });
}

void FigureExportController::finished(const FigureExportResult& result, int total, const QString& folder) {
    const int written = static_cast<int>(result.files.size());
    const QString where = QDir::toNativeSeparators(folder);
    // With a total of 5, 5 files give "5 images exported to ..." and 3 files give "3 of 5 exported
    // to ...".
    const QString summary = written == total ? QStringLiteral("%1 exported to %2").arg(images_text(written), where)
                                             : QStringLiteral("%1 of %2 exported to %3").arg(written).arg(total).arg(where);
    context_.busy.set_loading_state(false, summary);
    QStringList notes;
    if (!result.stopped.empty()) {
        notes << QStringLiteral("The export stopped: %1").arg(QString::fromStdString(result.stopped));
    }
    if (!result.skipped.empty()) {
        QStringList names;
        for (const std::string& skipped : result.skipped) names << QString::fromStdString(skipped);
        notes << QStringLiteral("Left out, as their files could not be read:\n%1").arg(names.join(QLatin1Char('\n')));
    }
    if (notes.isEmpty()) return;
    QString text = notes.join(QStringLiteral("\n\n"));
    if (written > 0) {
        text += QStringLiteral("\n\n%1 written to %2 %3 whole")
                    .arg(images_text(written), where, written == 1 ? QStringLiteral("is") : QStringLiteral("are"));
        // With 2 files and a list named list.csv the text ends "2 images written to ... are whole,
        // and list.csv lists them."; an empty path leaves the list out.
        text += result.csv.empty() ? QStringLiteral(".")
                                   : QStringLiteral(", and %1 lists them.").arg(QString::fromStdString(result.csv.filename().string()));
    }
    log_line(text.toStdString());
    // An export that stopped gets the error box even when files were skipped too; skipped files
    // alone get a warning.
    if (!result.stopped.empty()) {
        context_.desktop.error(context_.layout.root(), kTitle, text);
    } else {
        context_.desktop.warning(context_.layout.root(), kTitle, text);
    }
}

}  // namespace zorblax
