#pragma once

#include "app/feature_context.h"
#include "base/task_runner.h"
#include "gallery/gallery_record.h"
#include "imageio/image_metadata.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace zorblax {

class UiPost;
class CurrentImage;
class GalleryController;
struct SavedImage;

/** Alt texts and captions: Describe asks Gemini for them (the Current Image tab's
 *  button, the gallery's menu for one image or several, and after each generation
 *  when the setting asks for it); the info panel shows and edits them; they are
 *  written into the image file (XMP) and kept in the gallery. Gemini's answer is
 *  written as it comes; a refusal or a bad reply writes nothing. A file that cannot
 *  be written is left alone and the gallery still keeps the words. */
class DescriptionController : public QObject {
    Q_OBJECT
public:
    /** The setting that describes every new image in the background. */
    static constexpr const char* kDescribeNewImagesSetting = "ZORBLAX_DESCRIBE_NEW_IMAGES";

    DescriptionController(FeatureContext context, CurrentImage& current_image, GalleryController& gallery,
                          QObject* parent);
    ~DescriptionController() override;

    /** The Describe button: the image on show, as an operation (busy state, Cancel). */
    void describe_current();
    /** The gallery's Describe: each image in turn, as one operation; what is done
     *  before a failure or Cancel stays done. */
    void describe_gallery(const std::vector<std::int64_t>& ids);
    /** After a generation, when the setting is on: in the background, never holding
     *  up the image or another operation. */
    void describe_new_image(const SavedImage& saved);
    /** The info panel's Save: the edited words into the file and the gallery. */
    void save_description();
    /** Copy with Alt Text: the image on show, with an HTML fragment carrying its alt
     *  text and the alt text as plain text. */
    void copy_current_with_alt_text();
    /** The same for a gallery image (read from its file). */
    void copy_gallery_with_alt_text(std::int64_t id);
    /** Describe locked, with the reason as its tooltip, when it cannot run. */
    void update_availability();

    bool describe_new_images() const;

    /** What a worker did for one image: the words, and why its file was left alone
     *  (empty when it was written). */
    struct Written {
        std::string path;
        ImageDescription description;
        std::string file_problem;
        std::vector<std::string> cut;  ///< what of Gemini's reply was cut to its bound
    };

private:
    /** Words a worker has written into files, waiting for the window's thread. */
    struct Pending {
        std::mutex mutex;
        std::deque<Written> written;
    };

    /** Takes in the words waiting in pending_. */
    void apply_pending();
    /** The words of one image into the gallery, the model and (when it is on show)
     *  the current image; the status or a box says what happened. */
    void apply(const Written& written, bool tell_in_box);
    void show_current();
    /** Puts the image `read` gives (nothing: the file `name` has gone) on the clipboard
     *  with its alt text. */
    void copy_figure(std::function<std::optional<QImage>()> read, const QString& name, const std::string& alt_text);
    bool may_start(const QString& what);

    FeatureContext context_;
    CurrentImage& current_image_;
    GalleryController& gallery_;
    /** Brings written words to the window also after Cancel: once a file carries them,
     *  the gallery and the panel must too. Closed with the controller. */
    std::shared_ptr<UiPost> kept_post_;
    std::shared_ptr<Pending> pending_ = std::make_shared<Pending>();
    TaskRunner::Token copying_ = 0;
};

}  // namespace zorblax
