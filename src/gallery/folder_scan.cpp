/*
 * Brings the app's own image files from a folder into the gallery, knowing them by their file
 * names. add_folder_to_gallery first lets finish_interrupted_saves turn leftover temporary files
 * into images, then lists the folder with find_app_images and passes each file to add_app_image.
 * There a record is built from the name and the image header, the caller's reader adds what the
 * file says about itself, and the database stores it. add_app_images_to_gallery takes the same
 * last step for a given list of files.
 */
#include "gallery/folder_scan.h"

#include "gallery/gallery_database.h"
#include "imageio/image.h"
#include "imageio/image_metadata.h"

#include <QDateTime>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace zorblax {

namespace {

const QRegularExpression& app_image_name() {
    // For image-generator-zorblax@20250102_030405-2.png the groups are zorblax, 20250102_030405,
    // -2 and png. record_for_app_image reads groups 1, 2 and 4 by number, so a new group must not
    // shift them.
    static const QRegularExpression pattern(
        QStringLiteral("^image-generator-(custom|zorblax)@(\\d{8}_\\d{6})(-\\d+)?\\.(png|jpg)$"));
    return pattern;
}

/** Whether the whole file decodes as an image: an empty, cut-off or foreign file
 *  under the app's name would only ever show as a broken tile. */
bool decodes(const std::filesystem::path& file) {
    try {
        read_image_file(file);
        return true;
    } catch (const ImageError&) {
        return false;
    }
}

/** ".{app image name}.{8 hex digits}.part": the temporary name the app's writer gives. */
const QRegularExpression& interrupted_save_name() {
    static const QRegularExpression pattern(QStringLiteral("^\\.(.+)\\.[0-9a-f]{8}\\.part$"));
    return pattern;
}

}  // namespace

namespace {

enum class Added { Known, Unreadable, Yes };

Added add_app_image(GalleryDatabase& db, const std::filesystem::path& file, const ImageDetailsReader& read_details) {
    // The cheap lookup comes before the full decode, so scanning a folder again is quick. It
    // compares the path as given with stored paths, which are absolute, so files must come with
    // absolute paths to be recognised.
    if (db.contains_path(file.string())) return Added::Known;
    if (!decodes(file)) return Added::Unreadable;
    GalleryRecord record = record_for_app_image(file);
    // The reader may be empty. It runs after the name and header have filled the record, because
    // read_image_details weighs those values against the file's own.
    if (read_details) read_details(file, record);
    db.add(record);
    // The database has SQLite's automatic checkpoints switched off, so a long scan has to ask for
    // them or the write-ahead log would keep growing.
    db.checkpoint_if_due();
    return Added::Yes;
}

}  // namespace

int add_app_images_to_gallery(GalleryDatabase& db, const std::vector<std::filesystem::path>& files,
                              const ImageDetailsReader& read_details) {
    int added = 0;
    for (const auto& file : files) {
        if (add_app_image(db, file, read_details) == Added::Yes) ++added;
    }
    return added;
}

std::vector<std::string> finish_interrupted_saves(const std::filesystem::path& folder, std::chrono::seconds min_age,
                                                  std::vector<std::filesystem::path>* finished) {
    std::vector<std::string> done;
    std::vector<std::pair<std::filesystem::path, std::string>> leftovers;  // (part, image name)
    std::error_code ec;
    const auto now = std::filesystem::file_time_type::clock::now();
    // Leftovers are gathered first and handled afterwards, so the folder is not changed while it
    // is being walked. A folder that cannot be read ends the loop without throwing.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code entry_ec;
        if (!it->is_regular_file(entry_ec)) continue;
        const auto match = interrupted_save_name().match(QString::fromStdString(it->path().filename().string()));
        if (!match.hasMatch()) continue;
        // Skips the leading dot and takes the first group, so .NAME.png.0a1b2c3d.part yields
        // NAME.png.
        const std::string image_name = it->path().filename().string().substr(1, static_cast<std::size_t>(match.capturedLength(1)));
        if (!is_app_image_name(image_name)) continue;
        const auto modified = it->last_write_time(entry_ec);
        // A file whose time cannot be read is left alone, and so is one dated in the future, whose
        // age comes out negative.
        if (entry_ec || now - modified < min_age) continue;
        leftovers.emplace_back(it->path(), image_name);
    }
    std::sort(leftovers.begin(), leftovers.end());
    for (const auto& [part, image_name] : leftovers) {
        const std::string part_name = part.filename().string();
        try {
            // Decoding is the test of completeness; an ImageError leads to the branch below that
            // removes the file.
            read_image_file(part);
            std::string bytes;
            {
                // The bytes are copied as they are and not encoded again, so text stored inside
                // the image stays with it. The inner block closes the stream before the part is
                // removed.
                std::ifstream in(part, std::ios::binary);
                bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
                if (!in && !in.eof()) throw ImageError("cannot read " + part_name);
            }
            // The name may be taken already, so the message and the finished list use the path
            // that was really written.
            const std::filesystem::path written = write_file_to_free_name(bytes, part.parent_path() / image_name);
            std::filesystem::remove(part, ec);
            done.push_back("Finished an interrupted save: " + part_name + " is now " + written.filename().string());
            if (finished) finished->push_back(written);
        } catch (const ImageError&) {
            std::filesystem::remove(part, ec);
            if (ec) {
                done.push_back("Could not remove the leftover of an interrupted save " + part.string() + ": " + ec.message());
            } else {
                done.push_back("Removed the leftover of an interrupted save: " + part_name + " (not a complete image)");
            }
        }
    }
    return done;
}

bool is_app_image_name(const std::string& file_name) {
    return app_image_name().match(QString::fromStdString(file_name)).hasMatch();
}

std::vector<std::filesystem::path> find_app_images(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // An error on one entry does not end the walk, because increment sets ec anew before the
        // loop tests it.
        if (it->is_regular_file(ec) && is_app_image_name(it->path().filename().string())) {
            found.push_back(std::filesystem::absolute(it->path()));
        }
    }
    // The order is that of text: custom names come before zorblax ones, and within each kind the
    // fixed-width stamp puts earlier times first.
    std::sort(found.begin(), found.end());
    return found;
}

void read_image_details(const std::filesystem::path& file, GalleryRecord& record) {
    std::optional<ImageStory> parameters;
    try {
        parameters = read_parameters(file);
    } catch (const ImageError&) {
        return;  // the name matched but the content is not ours to read: keep what we have
    }
    if (!parameters) return;
    // The name said which kind of run it was; a story that says so too is ours.
    const bool zorblax_run = record.zorblax_run || parameters->zorblax_run;
    // Assigning the story below overwrites the size as well, so the size read from the header is
    // put aside first. It is put back only when both sides are positive; otherwise the story's
    // size stands.
    const int width = record.width;
    const int height = record.height;
    record.story() = *parameters;
    // Without a generator, either the name or the story can mark the run. With one, the story's
    // flag alone decides, even if the name said zorblax.
    record.zorblax_run = parameters->generator.empty() ? zorblax_run : parameters->zorblax_run;
    // The size is the file's own, read from its header.
    if (width > 0 && height > 0) {
        record.width = width;
        record.height = height;
    }
}

GalleryRecord record_for_app_image(const std::filesystem::path& file) {
    GalleryRecord record;
    record.path = std::filesystem::absolute(file).string();
    const QString name = QString::fromStdString(file.filename().string());
    // The name must match the pattern. Otherwise the groups are empty: the format stays empty and
    // the time falls back to the file's own.
    const auto match = app_image_name().match(name);
    record.zorblax_run = match.captured(1) == QLatin1String("zorblax");
    record.format = match.captured(4).toStdString();
    // The name holds the local time the image was saved.
    const QDateTime stamp = QDateTime::fromString(match.captured(2), QStringLiteral("yyyyMMdd_HHmmss"));
    const QFileInfo info(QString::fromStdString(record.path));
    // The pattern checks digits only, so a stamp such as 20250231_120000 gets this far without
    // being a real date; the file's modification time is used then.
    record.created_ms = stamp.isValid() ? stamp.toMSecsSinceEpoch() : info.lastModified().toMSecsSinceEpoch();
    const QSize size = QImageReader(info.absoluteFilePath()).size();
    if (size.isValid()) {
        record.width = size.width();
        record.height = size.height();
    }
    return record;
}

FolderScanResult add_folder_to_gallery(GalleryDatabase& db, const std::filesystem::path& folder,
                                       const ImageDetailsReader& read_details,
                                       const std::function<void(int, int)>& progress, const CancelFlag& cancel) {
    FolderScanResult result;
    // This has to run before the listing, so that images it completes are found and added in the
    // same scan.
    result.finished_saves = finish_interrupted_saves(folder);
    const std::vector<std::filesystem::path> files = find_app_images(folder);
    result.found = static_cast<int>(files.size());
    if (progress) progress(0, result.found);
    for (std::size_t i = 0; i < files.size(); ++i) {
        // Checked between files only. Images already added stay in the gallery, since each add
        // commits by itself.
        if (cancel.cancelled()) {
            result.cancelled = true;
            break;
        }
        // Known files raise no counter: with 10 found, 6 known and 1 unreadable, added ends at 3.
        switch (add_app_image(db, files[i], read_details)) {
            case Added::Known: break;
            case Added::Unreadable: ++result.unreadable; break;
            case Added::Yes: ++result.added; break;
        }
        if (progress) progress(static_cast<int>(i + 1), result.found);
    }
    return result;
}

}  // namespace zorblax
