#pragma once

#include "app/feature_context.h"
#include "gallery/gallery_record.h"
#include "jobs/generate_images.h"
#include "services/generation.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorblax {

class CurrentImage;
class GalleryController;
class GalleryRecorder;
class ImageGenerator;
class LanczosImage;
class Session;
struct ServiceEntry;

/** Why the Stable Diffusion model will fail (the endpoint does not serve it), or empty. */
QString hf_model_warning(const Session& session);

/** A request from the prompt and the window's picks (domain, style, prompt type,
 *  service, format); image_type is "custom" or "zorblax". */
GenerationRequest make_request(const WindowLayout& layout, const std::string& prompt, const std::string& image_type);

/** Generate Image and Zorblax Me!: checks that the chosen service may be used, runs the
 *  generation on a worker under the busy state, records the image in the gallery and
 *  puts it on show. Keeps the Service list in step with the session's key checks. */
class GenerationController : public QObject {
    Q_OBJECT
public:
    GenerationController(FeatureContext context, CurrentImage& current_image, GalleryController& gallery,
                         QObject* parent);

    void generate_image_threaded();
    /** A generation's image on show; `record` is what the gallery was given for it,
     *  `prepared` its layout for the viewer, made on the worker (CurrentImage::set). */
    void on_image_generated(const SavedImage& saved, const QString& prompt,
                            std::optional<GalleryRecord> record = std::nullopt,
                            std::shared_ptr<const LanczosImage> prepared = nullptr);
    void on_error(const QString& message);
    void zorblax_with_clear();
    void zorblax_generation_threaded();
    /** The seed field takes the seed of the image on show, when it has a known one. */
    void take_seed_of_image_on_show();
    /** The Service list's locks and the Stable Diffusion entry's warning, from the session. */
    void update_service_combo_availability();
    /** The Service entry's refusal message, or empty when it may be used; with
     *  check_credentials also when its key has gone from the engine since. */
    QString service_refusal(const ServiceEntry& entry, bool check_credentials) const;

signals:
    /** A generation saved an image (after the window shows it). */
    void image_saved(const zorblax::SavedImage& saved, const QString& prompt);

private:
    /** Whether the setting a service needs works, by the last validation. */
    /** Why images cannot be saved where they go, or empty (the folder is made). */
    QString images_folder_problem() const;
    /** One image of a click, as the strip under the viewer keeps it. */
    struct ClickImage {
        RecordedImage image;
        /** Laid out for the viewer on the worker, so that showing it leaves the
         *  window only the resampling of the view. */
        std::shared_ptr<const LanczosImage> prepared;
        QImage thumbnail;  ///< the strip's small picture, also made on the worker
    };
    /** The click's images, each saved and given to the gallery. */
    struct Generated {
        std::vector<ClickImage> images;  ///< one per image asked for, never empty
    };
    /** On the worker: the click's images, each laid out for the viewer. */
    static Generated prepared_for_view(std::vector<RecordedImage> images);
    /** The click's images: all saved and recorded, in the strip, the last one on show. */
    void show_generated(Generated generated, const QString& prompt);
    /** The strip's image at `index` on show, with its layout. */
    void show_click_image(int index);
    /** The strip marks the image on show, when it is one of the click's. */
    void follow_image_on_show();

    FeatureContext context_;
    CurrentImage& current_image_;
    GalleryController& gallery_;
    /** The last click's images while it made several; what the strip shows. */
    std::vector<ClickImage> click_;
};

}  // namespace zorblax
