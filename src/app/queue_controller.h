#pragma once

#include "app/feature_context.h"
#include "gallery/gallery_database.h"
#include "jobs/prompt_import.h"

#include <QObject>
#include <QString>

#include <filesystem>

namespace zorblax {

class GalleryController;
class GenerationController;
class ImageFileController;
class JobQueue;
class OnDemandTab;
class QueuePanel;

/** The Queue tab: Add to Queue (the button beside Generate Image, Ctrl+Shift+Enter)
 *  takes the prompt, the picks and the options as one job; Import Prompts... reads a
 *  file of them; the tab's buttons act on the queue. Finished images join the gallery
 *  and can be shown. */
class QueueController : public QObject {
    Q_OBJECT
public:
    QueueController(FeatureContext context, GenerationController& generation, GalleryController& gallery,
                    ImageFileController& files, QObject* parent,
                    std::filesystem::path database = gallery_database_path());
    ~QueueController() override;

    JobQueue& queue() { return *queue_; }
    /** The Queue tab's page, built now if it was not (it is built the first time the
     *  tab is shown; the queue itself works without it). */
    QueuePanel* panel();
    bool panel_built() const { return panel_ != nullptr; }

    /** Reads the kept queue; its jobs start once the engine is ready. */
    void start();
    /** "Add to Queue". */
    void add_current();
    /** "Import Prompts...": asks for the file. */
    void import_prompts();
    void import_prompts(const std::filesystem::path& file);

    /** The report shown after an import, its skipped lines cut to a screenful. */
    static QString import_report_text(const PromptImport& result);

private:
    /** A job of the window's current choices, without its prompt. */
    Job current_job() const;
    void update_note();
    /** Builds the tab's page and wires it to the queue. */
    QWidget* build_panel(ImageFileController& files);

    FeatureContext context_;
    GenerationController& generation_;
    JobQueue* queue_;
    OnDemandTab* tab_;
    QueuePanel* panel_ = nullptr;
    QString note_;  ///< the note over the list, kept for a tab built later
};

}  // namespace zorblax
