#pragma once

#include <QImage>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zorblax {

/** A failure to decode, convert or write an image; the text describes it. */
class ImageError : public std::runtime_error {
public:
    explicit ImageError(const std::string& message) : std::runtime_error(message) {}
};

enum class ImageFileFormat { Png, Jpeg };

/** "jpg" in any case selects JPEG; anything else PNG. */
ImageFileFormat image_format_for(const std::string& file_format);

/** The format an encoded file is in, by its signature: PNG or JPEG, or nothing for
 *  any other (or for data too short to tell). Says nothing of whether it decodes. */
std::optional<ImageFileFormat> encoded_format(std::string_view bytes);

/** Decodes PNG, JPEG and the other formats Qt reads; the format is detected from
 *  the data, never from a name or a content type. Throws ImageError. */
QImage decode_image(const std::string& bytes);

/** Reads and decodes an image file the user chose. Only a regular file is opened (a
 *  device, pipe or socket is refused unread) and at most 256 MB are read. Throws
 *  ImageError with a sentence for the user when the file cannot be read, is not an image, ends
 *  early (a PNG without its end chunk, a JPEG without its end marker) or claims
 *  a size no generated image has. */
QImage read_image_file(const std::filesystem::path& path);

/** read_image_file, or nothing when no file is there (one that has gone since it was
 *  recorded). */
std::optional<QImage> read_image_file_if_present(const std::filesystem::path& path);

/** Memory kept from one image to the next by code that reads and encodes many
 *  images in a row (an export). Each use of fresh memory of a few megabytes pays a
 *  page fault for every 4 KB of it, which can cost as much as decoding the pixels;
 *  these are reused instead. */
struct ImageBuffers {
    std::string file;    ///< the bytes of the file read last
    QImage decoded;      ///< the image decoded last
    QByteArray encoded;  ///< the file encoded last
};

/** read_image_file into `buffers.decoded`, whose memory is reused when the image
 *  has the size and format of the one before and no copy of that one is kept. */
const QImage& read_image_file(const std::filesystem::path& path, ImageBuffers& buffers);

/** The image with any alpha channel dropped (transparent pixels become their colour). */
QImage to_rgb(const QImage& image);

/** The image encoded as a PNG or JPEG file (JPEG: quality 95, from the RGB
 *  conversion). Throws ImageError. */
std::string encode_image(const QImage& image, ImageFileFormat format);
/** encode_image into `buffers.encoded`; the view is valid until they are next used. */
std::string_view encode_image(const QImage& image, ImageFileFormat format, ImageBuffers& buffers);

/** Writes bytes through a temporary file beside the target, renamed into place on
 *  success (replacing a file of that name, whose permissions it keeps). Throws
 *  ImageError with the system's reason. */
void write_file_atomically(std::string_view bytes, const std::filesystem::path& path);

/** Writes the whole file through a temporary file beside the target, renamed into
 *  place on success, so a half-written file never carries the target name. JPEG is
 *  written with quality 95 from the RGB conversion. Throws ImageError. */
void write_image_file(const QImage& image, const std::filesystem::path& path, ImageFileFormat format);

/** Writes bytes through a temporary file beside the target, then gives it the first
 *  free name of path, "name-2.ext", "name-3.ext", ...: each name is claimed in one
 *  step that fails when the name exists, so two writers (two copies of the app in one
 *  folder) never replace each other's file. Returns the name written. Throws ImageError
 *  with the system's reason ("No space left on device"). */
std::filesystem::path write_file_to_free_name(std::string_view bytes, const std::filesystem::path& path);

}  // namespace zorblax
