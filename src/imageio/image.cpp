#include "imageio/image.h"

#include "base/ascii.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QImageWriter>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>

#include <string_view>

namespace zorblax {
namespace {

// A few hundred bytes can claim a raster of gigabytes (a decompression bomb). The
// claim is checked before any pixel is decoded; the bound matches Qt's default
// allocation limit for 32-bit pixels, far above any generated image.
constexpr qint64 kMaxPixels = qint64{1} << 25;
// A file the user opens: far above any generated image (a few megabytes).
constexpr qint64 kMaxFileBytes = qint64{256} << 20;

/** A JPEG ends with the end-of-image marker FF D9. Qt's reader fills a file that
 *  stops early with grey and still reports success (libjpeg only warns), so this is
 *  checked on the data itself. The marker cannot end a cut-off file by chance: inside
 *  the coded data every FF byte is followed by 00 or a restart marker. Padding some
 *  servers add after the marker (NUL bytes, line ends) is allowed. */
bool jpeg_is_complete(std::string_view bytes) {
    std::size_t end = bytes.size();
    while (end > 0 && (bytes[end - 1] == '\0' || bytes[end - 1] == '\r' || bytes[end - 1] == '\n' ||
                       bytes[end - 1] == ' ')) {
        --end;
    }
    return end >= 4 && static_cast<unsigned char>(bytes[end - 2]) == 0xFF &&
           static_cast<unsigned char>(bytes[end - 1]) == 0xD9;
}

}  // namespace

ImageFileFormat image_format_for(const std::string& file_format) {
    return ascii_lower(file_format) == "jpg" ? ImageFileFormat::Jpeg : ImageFileFormat::Png;
}

namespace {

/** Decodes into `image`, whose memory the format's reader may reuse. */
void decode_into(std::string_view bytes, QImage& image) {
    if (bytes.empty()) throw ImageError("cannot identify image file: the data is empty");
    QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    // A camera's photo says which way up it is; it comes out that way up.
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && qint64{size.width()} * size.height() > kMaxPixels) {
        throw ImageError("the image is too large: " + std::to_string(size.width()) + " x " +
                         std::to_string(size.height()) + " pixels");
    }
    if (reader.format() == "jpeg" && !jpeg_is_complete(bytes)) {
        throw ImageError("image file is truncated: the JPEG data ends before its end marker");
    }
    if (!reader.read(&image) || image.isNull()) {
        image = QImage();
        throw ImageError("cannot identify image file: " + reader.errorString().toStdString());
    }
}

}  // namespace

std::optional<ImageFileFormat> encoded_format(std::string_view bytes) {
    if (bytes.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) return ImageFileFormat::Png;
    if (bytes.substr(0, 3) == std::string_view("\xff\xd8\xff", 3)) return ImageFileFormat::Jpeg;
    return std::nullopt;
}

QImage decode_image(const std::string& bytes) {
    QImage image;
    decode_into(bytes, image);
    return image;
}

namespace {

std::string system_reason(int error) { return std::generic_category().message(error); }

/** Closes a descriptor when it goes. */
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

/** What a stat says about a path the user named, as a refusal, or empty for a regular file. */
std::string refusal_for(const struct stat& info, const std::string& name) {
    if (S_ISDIR(info.st_mode)) return name + " is a folder, not an image";
    // A device, pipe or socket can block, or never end.
    if (!S_ISREG(info.st_mode)) return name + " is not an image file";
    if (info.st_size > kMaxFileBytes) return name + " is too large to be an image the app can show";
    return {};
}

/** The whole of a regular file into `data`, refusing anything else before it is opened. */
void read_regular_file(const std::filesystem::path& path, const std::string& name, std::string& data) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) throw ImageError("cannot read " + name + ": " + system_reason(errno));
    if (std::string refusal = refusal_for(info, name); !refusal.empty()) throw ImageError(refusal);
    // Not blocking: a pipe put in the file's place since cannot hold the open.
    const Descriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (file.fd < 0) throw ImageError("cannot read " + name + ": " + system_reason(errno));
    if (::fstat(file.fd, &info) != 0) throw ImageError("cannot read " + name + ": " + system_reason(errno));
    if (std::string refusal = refusal_for(info, name); !refusal.empty()) throw ImageError(refusal);
    data.clear();
    data.reserve(static_cast<std::size_t>(info.st_size));
    char chunk[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(file.fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw ImageError("cannot read " + name + ": " + system_reason(errno));
        if (n == 0) return;
        // The file may grow while it is read.
        if (data.size() + static_cast<std::size_t>(n) > static_cast<std::size_t>(kMaxFileBytes)) {
            throw ImageError(name + " is too large to be an image the app can show");
        }
        data.append(chunk, static_cast<std::size_t>(n));
    }
}

/** read_image_file's checks and decoding, with the memory it is given. */
void read_image_file_into(const std::filesystem::path& path, std::string& data, QImage& image) {
    const std::string name = path.filename().string();
    read_regular_file(path, name, data);
    const std::string_view view(data);
    const bool png = view.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8);
    const bool jpeg = view.substr(0, 3) == std::string_view("\xff\xd8\xff", 3);
    // Qt shows what it could decode of a cut-off file without saying so; the end
    // markers tell a whole file from one that ends early.
    const std::string_view png_end("IEND\xae\x42\x60\x82", 8);
    if ((png && view.find(png_end, view.size() >= 64 ? view.size() - 64 : 0) == std::string_view::npos) ||
        (jpeg && view.find(std::string_view("\xff\xd9", 2), view.size() >= 1024 ? view.size() - 1024 : 0) ==
                     std::string_view::npos)) {
        throw ImageError(name + " is incomplete: the file ends early");
    }
    try {
        decode_into(view, image);
    } catch (const ImageError& e) {
        if (std::string_view(e.what()).rfind("cannot identify", 0) == 0) {
            throw ImageError(name + (png || jpeg ? " is damaged" : " is not an image"));
        }
        throw;
    }
}

}  // namespace

QImage read_image_file(const std::filesystem::path& path) {
    std::string data;
    QImage image;
    read_image_file_into(path, data, image);
    return image;
}

std::optional<QImage> read_image_file_if_present(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec) && !ec) return std::nullopt;  // else the reader says why
    return read_image_file(path);
}

const QImage& read_image_file(const std::filesystem::path& path, ImageBuffers& buffers) {
    read_image_file_into(path, buffers.file, buffers.decoded);
    return buffers.decoded;
}

QImage to_rgb(const QImage& image) {
    if (image.format() == QImage::Format_RGB888) return image;
    return image.convertToFormat(QImage::Format_RGB888);
}

namespace {

void encode_into(const QImage& image, ImageFileFormat format, QByteArray& bytes) {
    if (image.isNull()) throw ImageError("cannot write an empty image");
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format == ImageFileFormat::Jpeg ? "jpeg" : "png");
    bool written = false;
    if (format == ImageFileFormat::Jpeg) {
        writer.setQuality(95);
        written = writer.write(to_rgb(image));
    } else {
        written = writer.write(image);
    }
    if (!written) throw ImageError("cannot encode the image: " + writer.errorString().toStdString());
}

}  // namespace

std::string encode_image(const QImage& image, ImageFileFormat format) {
    QByteArray bytes;
    encode_into(image, format, bytes);
    return bytes.toStdString();
}

std::string_view encode_image(const QImage& image, ImageFileFormat format, ImageBuffers& buffers) {
    encode_into(image, format, buffers.encoded);
    return {buffers.encoded.constData(), static_cast<std::size_t>(buffers.encoded.size())};
}

namespace {

/** A file beside the target under a hidden name of its own, removed again unless it
 *  was moved into place. The bytes are on the disk before anything is renamed, so a
 *  full disk or a failing device shows up here, with the system's own reason. */
class TemporaryFile {
public:
    TemporaryFile(std::string_view bytes, const std::filesystem::path& target) {
        std::random_device random;
        const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
        int fd = -1;
        for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
            char suffix[16];
            std::snprintf(suffix, sizeof suffix, ".%08x", static_cast<unsigned>(random()));
            path_ = folder / ("." + target.filename().string() + suffix + ".part");
            // 0666 as any new file: the user's umask decides who may read the image.
            fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0 && errno != EEXIST) break;
        }
        if (fd < 0) {
            throw ImageError("cannot open " + target.string() + " for writing: " + system_reason(errno));
        }
        int error = 0;
        for (std::size_t done = 0; done < bytes.size() && error == 0;) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) error = n < 0 ? errno : EIO;
            else done += static_cast<std::size_t>(n);
        }
        if (error == 0 && ::fsync(fd) != 0 && errno != EINVAL) error = errno;
        if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
        if (error != 0) {
            ::unlink(path_.c_str());
            throw ImageError("cannot write " + target.string() + ": " + system_reason(error));
        }
    }
    ~TemporaryFile() {
        if (!moved_) ::unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::filesystem::path& path() const { return path_; }
    void moved() { moved_ = true; }

private:
    std::filesystem::path path_;
    bool moved_ = false;
};

enum class Claim { Done, Taken };

/** Gives the temporary file the target name only if that name is free, in one step
 *  that no other writer can come between. */
Claim claim_name(TemporaryFile& file, const std::filesystem::path& target) {
    if (::renameat2(AT_FDCWD, file.path().c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
        file.moved();
        return Claim::Done;
    }
    if (errno == EEXIST) return Claim::Taken;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        throw ImageError("cannot write " + target.string() + ": " + system_reason(errno));
    }
    // File systems without that rename: a hard link fails just as atomically when
    // the name exists.
    if (::link(file.path().c_str(), target.c_str()) == 0) return Claim::Done;  // the temporary name goes on destruction
    if (errno == EEXIST) return Claim::Taken;
    throw ImageError("cannot write " + target.string() + ": " + system_reason(errno));
}

std::filesystem::path numbered(const std::filesystem::path& path, int n) {
    if (n == 1) return path;
    return path.parent_path() / (path.stem().string() + "-" + std::to_string(n) + path.extension().string());
}

}  // namespace

void write_file_atomically(std::string_view bytes, const std::filesystem::path& path) {
    TemporaryFile file(bytes, path);
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0) ::chmod(file.path().c_str(), existing.st_mode & 07777);
    if (::rename(file.path().c_str(), path.c_str()) != 0) {
        throw ImageError("cannot write " + path.string() + ": " + system_reason(errno));
    }
    file.moved();
}

std::filesystem::path write_file_to_free_name(std::string_view bytes, const std::filesystem::path& path) {
    TemporaryFile file(bytes, path);
    for (int n = 1; n < 1'000'000; ++n) {
        const std::filesystem::path candidate = numbered(path, n);
        if (claim_name(file, candidate) == Claim::Done) return candidate;
    }
    throw ImageError("cannot write " + path.string() + ": no free name");
}

void write_image_file(const QImage& image, const std::filesystem::path& path, ImageFileFormat format) {
    write_file_atomically(encode_image(image, format), path);
}

}  // namespace zorblax
