/*
 * Writes generation parameters, a story, alt text, a caption and a generated-image mark into
 * encoded PNG and JPEG data, and reads all but the mark back. The container is told from the
 * data's signature. PNG text is handled by walking the chunks here, with Exiv2 used for the XMP
 * packet alone, while JPEG metadata goes through Exiv2 as a whole. The embed functions turn bytes
 * into new bytes, and the file functions wrap them with reading and writing. quiet_exiv2 has to
 * run before Exiv2 is used, and Exiv2's exceptions are turned into ImageError, except where a
 * failed story lookup falls back to the plain text.
 */
#include "imageio/image_metadata.h"

#include <QByteArray>
#include <QFile>

// Exiv2 0.27 hands images out as std::auto_ptr, which C++17 deprecates; nothing
// else in its API does, and the newer release with unique_ptr is not in Debian 12.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

#include <array>
#include <cstring>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

namespace zorblax {
namespace {

constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);
constexpr std::string_view kKeyword = "parameters";
constexpr std::string_view kStoryKeyword = "zorblax-story";
// The namespace is stored in the files next to the story. If it changed, stories in files already
// written would no longer be found under kStoryXmpKey.
constexpr const char* kStoryNamespace = "https://zorblax-me.invalid/ns/story/1.0/";
constexpr const char* kStoryXmpKey = "Xmp.zorblax.story";
// IPTC's word for an image a trained model made, as disclosure rules for generated
// images ask files to say.
constexpr const char* kSourceTypeKey = "Xmp.iptcExt.DigitalSourceType";
constexpr const char* kTrainedAlgorithmicMedia = "http://cv.iptc.org/newscodes/digitalsourcetype/trainedAlgorithmicMedia";
// The length is given because the code's eighth byte is a NUL, which a view made from the bare
// literal would leave out.
constexpr std::string_view kUnicodeCode("UNICODE\0", 8);
// A compressed text can unpack to a thousand times its size; one larger than this is
// not a prompt, and unpacking it would only cost memory.
constexpr std::size_t kMaxCompressedText = 16u << 10;

enum class Container { Png, Jpeg, Other };

// Data shorter than a signature yields a shorter view that matches neither, so empty input is
// Other and needs no check of its own.
Container container_of(std::string_view bytes) {
    if (bytes.substr(0, 8) == kPngSignature) return Container::Png;
    if (bytes.size() >= 3 && bytes.substr(0, 3) == std::string_view("\xff\xd8\xff", 3)) return Container::Jpeg;
    return Container::Other;
}

// The CRC-32 that PNG asks for: the register starts as all ones and is inverted at the end. The
// table is built on the first call, and C++ makes that initialisation thread-safe.
std::uint32_t crc32(std::string_view data) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xffffffffu;
    for (unsigned char byte : data) c = table[(c ^ byte) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

// Reads four bytes, the highest first, as PNG stores its numbers: 00 00 01 00 gives 256. There is
// no bounds check, so the caller must know that at + 4 lies within the data. The casts keep bytes
// from 0x80 up from being sign-extended.
std::uint32_t read_u32(std::string_view bytes, std::size_t at) {
    return (std::uint32_t{static_cast<unsigned char>(bytes[at])} << 24) |
           (std::uint32_t{static_cast<unsigned char>(bytes[at + 1])} << 16) |
           (std::uint32_t{static_cast<unsigned char>(bytes[at + 2])} << 8) |
           std::uint32_t{static_cast<unsigned char>(bytes[at + 3])};
}

void append_u32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xff);
}

// One PNG chunk as views into the bytes that were parsed, which must outlive it. The range from
// begin to end covers length, type, data and CRC, so a chunk can be copied unchanged without
// computing its CRC again.
struct Chunk {
    std::string_view type;
    std::string_view data;
    std::size_t begin = 0;  ///< offset of the length field
    std::size_t end = 0;    ///< offset after the CRC
};

/** The chunks of a PNG in order; stops at IEND or at the first chunk that runs past
 *  the end of the data (a truncated file keeps what came before). */
std::vector<Chunk> png_chunks(std::string_view bytes) {
    std::vector<Chunk> chunks;
    std::size_t at = kPngSignature.size();
    // Twelve bytes are the least a chunk can take: length, type and CRC of four bytes each, with
    // no data.
    while (at + 12 <= bytes.size()) {
        const std::uint32_t length = read_u32(bytes, at);
        // The subtraction cannot wrap, since the loop condition has just ensured that twelve bytes
        // are left. In a file of 100 bytes, a chunk at offset 8 may claim at most 80 bytes of
        // data.
        if (length > bytes.size() - at - 12) break;
        Chunk chunk{bytes.substr(at + 4, 4), bytes.substr(at + 8, length), at, at + 12 + length};
        chunks.push_back(chunk);
        at = chunk.end;
        if (chunk.type == "IEND") break;
    }
    return chunks;
}

// Unpacks a zlib stream. Damaged data comes back as an empty string, not as an error, because that
// is how qUncompress reports it.
std::string inflate(std::string_view compressed) {
    // qUncompress wants the expected size up front; it grows its buffer when the guess is short.
    QByteArray input;
    // qUncompress reads the expected size from four leading bytes, the highest first. For 100
    // compressed bytes the guess is 464, so 00 00 01 d0 is put in front of the stream.
    const std::uint32_t guess = static_cast<std::uint32_t>(compressed.size()) * 4 + 64;
    for (int shift = 24; shift >= 0; shift -= 8) input.append(static_cast<char>((guess >> shift) & 0xff));
    input.append(compressed.data(), static_cast<qsizetype>(compressed.size()));
    return qUncompress(input).toStdString();
}

std::string latin1_to_utf8(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())).toStdString();
}

/** The text of a tEXt, zTXt or iTXt chunk with the keyword (ours by default), or nothing. */
std::optional<std::string> png_text(const Chunk& chunk, std::string_view keyword = kKeyword) {
    // In all three chunk types the keyword comes first and ends with a NUL. The whole keyword is
    // compared, so one that merely starts the same way does not match.
    const std::size_t nul = chunk.data.find('\0');
    if (nul == std::string_view::npos || chunk.data.substr(0, nul) != keyword) return std::nullopt;
    std::string_view rest = chunk.data.substr(nul + 1);
    // PNG defines tEXt and zTXt as Latin-1 and iTXt as UTF-8, so the first two are converted and
    // iTXt is returned as it stands.
    if (chunk.type == "tEXt") return latin1_to_utf8(rest);
    // The byte skipped after the keyword is the compression method. The zlib stream starts behind
    // it.
    if (chunk.type == "zTXt") return rest.empty() ? std::string() : latin1_to_utf8(inflate(rest.substr(1)));
    if (chunk.type != "iTXt" || rest.size() < 2) return std::nullopt;
    // An iTXt chunk goes on with a compression flag and a method byte, then two NUL-terminated
    // strings, then the text. If either terminator is missing, the chunk counts as having no text.
    const bool compressed = rest[0] != 0;
    rest = rest.substr(2);
    for (int skip = 0; skip < 2; ++skip) {  // language tag, translated keyword
        const std::size_t end = rest.find('\0');
        if (end == std::string_view::npos) return std::nullopt;
        rest = rest.substr(end + 1);
    }
    return compressed ? inflate(rest) : std::string(rest);
}

/** Whether the chunk is a text chunk of this keyword, judged without inflating it: a
 *  file another program made may hold a compressed one of any size. */
bool is_text_chunk_of(const Chunk& chunk, std::string_view keyword) {
    if (chunk.type != "tEXt" && chunk.type != "zTXt" && chunk.type != "iTXt") return false;
    const std::size_t nul = chunk.data.find('\0');
    return nul != std::string_view::npos && chunk.data.substr(0, nul) == keyword;
}

/** The PNG with an uncompressed iTXt chunk of this keyword in place of any earlier
 *  one, right after the header, so that readers which stop at the pixel data still
 *  see it. Every other chunk is kept as it was. */
std::string png_with_itxt(std::string_view bytes, std::string_view keyword, std::string_view text) {
    const auto chunks = png_chunks(bytes);
    // png_chunks stops early on cut-off data, so a last chunk other than IEND means that something
    // is missing. Writing the chunks out again would then lose the rest of the image for good.
    if (chunks.empty() || chunks.front().type != "IHDR" || chunks.back().type != "IEND") {
        throw ImageError("cannot add the metadata: the PNG data is damaged");
    }
    // Builds the chunk's data: with the ten letters of "parameters", the five zero bytes and a
    // text of 20 bytes it is 35 bytes long, and the whole chunk takes 47.
    std::string data(keyword);
    data.append("\0\0\0\0\0", 5);  // keyword end, not compressed, method, no language, no translation
    data += text;
    std::string chunk;
    append_u32(chunk, static_cast<std::uint32_t>(data.size()));
    chunk += "iTXt";
    chunk += data;
    // The CRC covers type and data but not the length, hence the four bytes skipped.
    append_u32(chunk, crc32(std::string_view(chunk).substr(4)));

    // Output is put together from the signature and the parsed chunks, so bytes that followed IEND
    // in the input are not carried over.
    std::string out(kPngSignature);
    for (const Chunk& c : chunks) {
        if (is_text_chunk_of(c, keyword)) continue;  // an earlier one is replaced
        out += bytes.substr(c.begin, c.end - c.begin);
        if (c.type == "IHDR") out += chunk;
    }
    return out;
}

// The second call inserts its chunk directly after IHDR again, so the story ends up in front of
// the parameters text. The two keywords differ, so neither call removes the other's chunk.
std::string png_with_text(std::string_view bytes, std::string_view text, std::string_view story) {
    return png_with_itxt(png_with_itxt(bytes, kKeyword, text), kStoryKeyword, story);
}

// Sets up Exiv2's global state once per process, whichever thread comes first. The namespace must
// be registered before a key with the zorblax prefix is built, as Exiv2 throws on an unknown
// prefix.
void quiet_exiv2() {
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize();
        Exiv2::XmpProperties::registerNs(kStoryNamespace, "zorblax");
    });
}

/** UTF-16 in the given byte order: the EXIF "UNICODE" character code. */
std::string utf16_bytes(std::string_view utf8, Exiv2::ByteOrder order) {
    const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()) * 2);
    for (QChar c : text) {
        const char high = static_cast<char>(c.unicode() >> 8), low = static_cast<char>(c.unicode() & 0xff);
        out += order == Exiv2::bigEndian ? high : low;
        out += order == Exiv2::bigEndian ? low : high;
    }
    return out;
}

// Decodes what utf16_bytes writes, and also text that starts with a byte order mark: FE FF 00 41
// gives "A" even in a little-endian file. An odd byte at the end is ignored, and trailing NUL
// characters used as padding are cut off.
std::string utf16_to_utf8(std::string_view bytes, Exiv2::ByteOrder order) {
    if (bytes.size() >= 2) {  // a byte order mark overrides the file's order
        const auto b0 = static_cast<unsigned char>(bytes[0]), b1 = static_cast<unsigned char>(bytes[1]);
        if (b0 == 0xfe && b1 == 0xff) { order = Exiv2::bigEndian; bytes.remove_prefix(2); }
        else if (b0 == 0xff && b1 == 0xfe) { order = Exiv2::littleEndian; bytes.remove_prefix(2); }
    }
    QString text;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        text.append(QChar(static_cast<char16_t>(order == Exiv2::bigEndian ? (a << 8) | b : (b << 8) | a)));
    }
    while (text.endsWith(QChar(0))) text.chop(1);
    return text.toStdString();
}

/** The image's bytes with its metadata written into them (in memory). */
std::string rewritten_bytes(Exiv2::Image& image, const char* failure) {
    image.writeMetadata();
    Exiv2::BasicIo& io = image.io();
    if (io.open() != 0) throw ImageError(failure);
    std::string out(static_cast<std::size_t>(io.size()), '\0');
    io.read(reinterpret_cast<Exiv2::byte*>(out.data()), static_cast<long>(out.size()));
    io.close();
    return out;
}

// Stores three things: the full parameters text as the EXIF user comment, the prompt alone as the
// XMP description for other programs, and the story under its own XMP key. The source type mark is
// set in the same pass, so the JPEG is rewritten once.
std::string jpeg_with_text(std::string_view bytes, const ImageStory& parameters, const std::string& text) {
    quiet_exiv2();
    try {
        auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.data()),
                                               static_cast<long>(bytes.size()));
        image->readMetadata();
        Exiv2::ByteOrder order = image->byteOrder();
        // A JPEG without EXIF data has no byte order yet. One must be fixed before the comment is
        // encoded, because the comment is stored as undefined bytes, which Exiv2 does not swap to
        // fit an order chosen later.
        if (order == Exiv2::invalidByteOrder) {
            order = Exiv2::littleEndian;
            image->setByteOrder(order);
        }
        // Eight bytes of character code, then the UTF-16 text: "Hi" makes a comment of 12 bytes.
        const std::string comment = std::string(kUnicodeCode) + utf16_bytes(text, order);
        Exiv2::DataValue value(Exiv2::undefined);
        value.read(reinterpret_cast<const Exiv2::byte*>(comment.data()), static_cast<long>(comment.size()));
        image->exifData()["Exif.Photo.UserComment"].setValue(&value);
        // Exiv2 parses the "lang=x-default " prefix as the language of the entry and does not keep
        // it as part of the text.
        image->xmpData()["Xmp.dc.description"] = "lang=x-default " + parameters.prompt;
        image->xmpData()[kStoryXmpKey] = format_story(parameters);
        image->xmpData()[kSourceTypeKey] = kTrainedAlgorithmicMedia;
        return rewritten_bytes(*image, "cannot add the parameters to the JPEG data");
    } catch (const Exiv2::AnyError& e) {
        throw ImageError(std::string("cannot add the parameters to the JPEG data: ") + e.what());
    }
}

// Prefers the EXIF user comment and falls back to the XMP description. A comment holding nothing
// but padding counts as absent, so the description still gets its turn.
std::optional<std::string> jpeg_text(std::string_view bytes) {
    quiet_exiv2();
    try {
        auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.data()),
                                               static_cast<long>(bytes.size()));
        image->readMetadata();
        const auto& exif = image->exifData();
        const auto comment = exif.findKey(Exiv2::ExifKey("Exif.Photo.UserComment"));
        // The first eight bytes are the character code, so a comment of eight bytes or fewer has
        // no text.
        if (comment != exif.end() && comment->size() > 8) {
            std::string raw(static_cast<std::size_t>(comment->size()), '\0');
            comment->copy(reinterpret_cast<Exiv2::byte*>(raw.data()), image->byteOrder());
            const std::string_view code = std::string_view(raw).substr(0, 8);
            const std::string_view body = std::string_view(raw).substr(8);
            // ASCII and the undefined code (zeros) carry the bytes as they are.
            std::string text = code == kUnicodeCode ? utf16_to_utf8(body, image->byteOrder()) : std::string(body);
            while (!text.empty() && (text.back() == '\0' || text.back() == ' ')) text.pop_back();
            if (!text.empty()) return text;
        }
        const auto& xmp = image->xmpData();
        const auto description = xmp.findKey(Exiv2::XmpKey("Xmp.dc.description"));
        if (description != xmp.end()) {
            // Asking for x-default gives the bare text. The plain toString of a language
            // alternative would put the language in front of it.
            const auto* alternatives = dynamic_cast<const Exiv2::LangAltValue*>(&description->value());
            std::string text = alternatives ? alternatives->toString("x-default") : description->toString();
            if (!text.empty()) return text;
        }
        return std::nullopt;
    } catch (const Exiv2::AnyError& e) {
        throw ImageError(std::string("cannot read the JPEG metadata: ") + e.what());
    }
}

/** Our story in the file, when it carries one. */
std::optional<std::string> story_text(std::string_view bytes) {
    switch (container_of(bytes)) {
        case Container::Png:
            for (const Chunk& chunk : png_chunks(bytes)) {
                // The size is tested before png_text, since that call would inflate the chunk. A
                // tEXt chunk is never compressed and needs no bound.
                if (chunk.type != "tEXt" && chunk.data.size() > kMaxCompressedText) continue;
                if (auto text = png_text(chunk, kStoryKeyword)) return text;
            }
            return std::nullopt;
        case Container::Jpeg: {
            quiet_exiv2();
            try {
                auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.data()),
                                                       static_cast<long>(bytes.size()));
                image->readMetadata();
                const auto& xmp = image->xmpData();
                const auto story = xmp.findKey(Exiv2::XmpKey(kStoryXmpKey));
                if (story != xmp.end()) return story->toString();
            } catch (const Exiv2::AnyError&) {
                // The text below says what can be read.
            }
            return std::nullopt;
        }
        case Container::Other:
            break;
    }
    return std::nullopt;
}

std::string read_whole(const std::filesystem::path& file) {
    QFile in(QString::fromStdString(file.string()));
    if (!in.open(QIODevice::ReadOnly)) {
        throw ImageError("cannot open " + file.string() + ": " + in.errorString().toStdString());
    }
    const QByteArray bytes = in.readAll();
    // readAll returns whatever it got and has no way to report a failure, so the error state is
    // checked before the bytes are taken for the whole file.
    if (in.error() != QFileDevice::NoError) {
        throw ImageError("cannot read " + file.string() + ": " + in.errorString().toStdString());
    }
    return bytes.toStdString();
}

// The iTXt keyword under which PNG files carry their XMP packet, shared with other programs.
// Writing under it therefore replaces the packet they read.
constexpr std::string_view kXmpKeyword = "XML:com.adobe.xmp";
const char* const kAltTextKey = "Xmp.iptc.AltTextAccessibility";
const char* const kCaptionKey = "Xmp.iptc.ExtDescrAccessibility";

/** Sets a language alternative (x-default) or, for an empty text, removes the key. */
void set_lang_alt(Exiv2::XmpData& xmp, const char* key, const std::string& text) {
    const Exiv2::XmpKey xmp_key(key);
    // XmpData::add does not look for duplicates, so an existing entry is removed first. Its texts
    // in other languages go with it, as they are part of the same value.
    if (auto it = xmp.findKey(xmp_key); it != xmp.end()) xmp.erase(it);
    if (text.empty()) return;
    Exiv2::LangAltValue value;
    value.value_["x-default"] = text;
    xmp.add(xmp_key, &value);
}

std::string lang_alt_text(const Exiv2::XmpData& xmp, const char* key) {
    const auto it = xmp.findKey(Exiv2::XmpKey(key));
    if (it == xmp.end()) return {};
    if (const auto* alternatives = dynamic_cast<const Exiv2::LangAltValue*>(&it->value())) {
        return alternatives->toString("x-default");
    }
    return it->toString();
}

/** The XMP packet of a PNG, or empty when it has none. */
std::string png_xmp_packet(std::string_view bytes) {
    for (const Chunk& chunk : png_chunks(bytes)) {
        if (chunk.type != "iTXt") continue;
        if (auto packet = png_text(chunk, kXmpKeyword)) return *packet;
    }
    return {};
}

// An empty packet gives empty metadata to start from. An unreadable one is refused: the writers
// replace the whole packet, and going on from nothing would erase what other programs stored
// there.
Exiv2::XmpData decoded_xmp(const std::string& packet) {
    Exiv2::XmpData xmp;
    if (!packet.empty() && Exiv2::XmpParser::decode(xmp, packet) != 0) {
        throw ImageError("the image's XMP metadata cannot be read, so it is left as it is");
    }
    return xmp;
}

// Decodes the existing packet, changes two keys and encodes the whole again, so the other
// properties in the packet are carried along. png_marked_generated takes the same path for its
// single key.
std::string png_with_description(std::string_view bytes, const ImageDescription& description) {
    Exiv2::XmpData xmp = decoded_xmp(png_xmp_packet(bytes));
    set_lang_alt(xmp, kAltTextKey, description.alt_text);
    set_lang_alt(xmp, kCaptionKey, description.caption);
    std::string packet;
    if (Exiv2::XmpParser::encode(packet, xmp, Exiv2::XmpParser::useCompactFormat) != 0) {
        throw ImageError("the XMP metadata cannot be written");
    }
    return png_with_itxt(bytes, kXmpKeyword, packet);
}

std::string png_marked_generated(std::string_view bytes) {
    Exiv2::XmpData xmp = decoded_xmp(png_xmp_packet(bytes));
    xmp[kSourceTypeKey] = kTrainedAlgorithmicMedia;
    std::string packet;
    if (Exiv2::XmpParser::encode(packet, xmp, Exiv2::XmpParser::useCompactFormat) != 0) {
        throw ImageError("the XMP metadata cannot be written");
    }
    return png_with_itxt(bytes, kXmpKeyword, packet);
}

std::string jpeg_marked_generated(std::string_view bytes) {
    auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.data()),
                                           static_cast<long>(bytes.size()));
    image->readMetadata();
    image->xmpData()[kSourceTypeKey] = kTrainedAlgorithmicMedia;
    return rewritten_bytes(*image, "the JPEG data cannot be read back");
}

// Lets Exiv2's exceptions out, as jpeg_marked_generated does. The public functions catch them and
// word the message for their own task.
std::string jpeg_with_description(std::string_view bytes, const ImageDescription& description) {
    auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.data()),
                                           static_cast<long>(bytes.size()));
    image->readMetadata();
    set_lang_alt(image->xmpData(), kAltTextKey, description.alt_text);
    set_lang_alt(image->xmpData(), kCaptionKey, description.caption);
    return rewritten_bytes(*image, "the JPEG data cannot be read back");
}

/** Why the file must be left alone, or empty: it is gone, not a regular file, or
 *  read-only (for its owner, or for this user). */
std::string refusal_to_write(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return "the file is missing";
    if (!S_ISREG(info.st_mode)) return "it is not a regular file";
    // Both tests are needed. access succeeds for the superuser even on a read-only file, and the
    // rename that later replaces the file asks for write permission on the folder, not on the
    // file, so it would not stop at the mode.
    if ((info.st_mode & S_IWUSR) == 0 || ::access(file.c_str(), W_OK) != 0) return "the file is read-only";
    return {};
}

}  // namespace

void write_description(const std::filesystem::path& given, const ImageDescription& description) {
    quiet_exiv2();
    std::error_code ec;
    // A link keeps pointing at the file: the file it names is the one replaced.
    const std::filesystem::path file = std::filesystem::exists(given, ec) ? std::filesystem::canonical(given, ec) : given;
    // When the link could not be resolved, ec is set and the path is used as it was given. A file
    // that does not exist leaves ec clear, and refusal_to_write then reports it as missing.
    const std::string target = ec ? given.string() : file.string();
    if (const std::string why = refusal_to_write(target); !why.empty()) {
        throw ImageError(given.filename().string() + " was left unchanged: " + why);
    }
    const std::string bytes = read_whole(target);
    // The new content is built completely in memory first, so a failure in this block leaves the
    // file as it was, which is what the messages tell the user.
    std::string with_words;
    try {
        switch (container_of(bytes)) {
            case Container::Png: with_words = png_with_description(bytes, description); break;
            case Container::Jpeg: with_words = jpeg_with_description(bytes, description); break;
            case Container::Other:
                throw ImageError("it is not a PNG or JPEG image");
        }
    } catch (const Exiv2::AnyError& e) {
        throw ImageError(given.filename().string() + " was left unchanged: " + e.what());
    } catch (const ImageError& e) {
        // This also catches the ImageError thrown in the switch above, so a GIF named a.gif gives
        // "a.gif was left unchanged: it is not a PNG or JPEG image".
        throw ImageError(given.filename().string() + " was left unchanged: " + e.what());
    }
    write_file_atomically(with_words, target);
}

std::string embed_description(std::string_view encoded, const ImageDescription& description) {
    quiet_exiv2();
    try {
        switch (container_of(encoded)) {
            case Container::Png: return png_with_description(encoded, description);
            case Container::Jpeg: return jpeg_with_description(encoded, description);
            case Container::Other: break;
        }
    } catch (const Exiv2::AnyError& e) {
        throw ImageError(std::string("cannot add the alt text and caption: ") + e.what());
    }
    throw ImageError("cannot add the alt text and caption: the data is not a PNG or JPEG image");
}

ImageDescription read_description(const std::filesystem::path& file) {
    return read_description(read_whole(file), file);
}

// Data that is neither PNG nor JPEG gives an empty description and no error, unlike
// embed_description, which throws. The file argument is used for the error message alone; nothing
// is read from it.
ImageDescription read_description(std::string_view bytes, const std::filesystem::path& file) {
    quiet_exiv2();
    try {
        Exiv2::XmpData xmp;
        switch (container_of(bytes)) {
            case Container::Png: xmp = decoded_xmp(png_xmp_packet(bytes)); break;
            case Container::Jpeg: {
                auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.data()),
                                                       static_cast<long>(bytes.size()));
                image->readMetadata();
                xmp = image->xmpData();
                break;
            }
            case Container::Other: return {};
        }
        return {lang_alt_text(xmp, kAltTextKey), lang_alt_text(xmp, kCaptionKey)};
    } catch (const Exiv2::AnyError& e) {
        throw ImageError("cannot read the XMP metadata of " + file.filename().string() + ": " + e.what());
    }
}

std::string embed_source_type(std::string_view encoded) {
    quiet_exiv2();
    try {
        switch (container_of(encoded)) {
            case Container::Png: return png_marked_generated(encoded);
            case Container::Jpeg: return jpeg_marked_generated(encoded);
            case Container::Other: break;
        }
    } catch (const Exiv2::AnyError& e) {
        throw ImageError(std::string("cannot mark the image as generated: ") + e.what());
    }
    throw ImageError("cannot mark the image as generated: the data is not a PNG or JPEG image");
}

// The asked format and the signature must agree: PNG data passed with Jpeg is refused, not
// converted.
std::string embed_parameters(std::string_view encoded, ImageFileFormat format, const ImageStory& parameters) {
    const std::string text = format_parameters(parameters);
    const Container container = container_of(encoded);
    if (format == ImageFileFormat::Png && container == Container::Png) {
        try {
            quiet_exiv2();
            // Each step inserts after IHDR, so the finished PNG has the XMP packet first, then the
            // story, then the parameters text, all ahead of the pixel data.
            return png_marked_generated(png_with_text(encoded, text, format_story(parameters)));
        } catch (const Exiv2::AnyError& e) {
            throw ImageError(std::string("cannot add the parameters: ") + e.what());
        }
    }
    if (format == ImageFileFormat::Jpeg && container == Container::Jpeg) return jpeg_with_text(encoded, parameters, text);
    throw ImageError("cannot add the parameters: the data is not the image format it should be");
}

void write_parameters_into(const std::filesystem::path& file, ImageFileFormat format,
                           const ImageStory& parameters) {
    // Reading and embedding are finished before the file is opened with Truncate, so data that
    // embed_parameters refuses leaves the file untouched.
    const std::string with_text = embed_parameters(read_whole(file), format, parameters);
    QFile out(QString::fromStdString(file.string()));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        out.write(with_text.data(), static_cast<qint64>(with_text.size())) != static_cast<qint64>(with_text.size())) {
        throw ImageError("cannot write " + file.string() + ": " + out.errorString().toStdString());
    }
}

void write_image_file(const QImage& image, const std::filesystem::path& path, ImageFileFormat format,
                      const ImageStory& parameters) {
    write_file_atomically(embed_parameters(encode_image(image, format), format, parameters), path);
}

namespace {

// Returns nothing for a PNG or JPEG without such text and throws for any other data, so callers
// can tell an image without parameters from a file of the wrong kind.
std::optional<std::string> parameters_text_of(std::string_view bytes, const std::filesystem::path& file) {
    switch (container_of(bytes)) {
        case Container::Png:
            for (const Chunk& chunk : png_chunks(bytes)) {
                if (chunk.type != "tEXt" && chunk.data.size() > kMaxCompressedText) continue;
                if (auto text = png_text(chunk)) return text;
            }
            return std::nullopt;
        case Container::Jpeg:
            return jpeg_text(bytes);
        case Container::Other:
            break;
    }
    throw ImageError(file.filename().string() + " is not a PNG or JPEG image");
}

}  // namespace

std::optional<std::string> read_parameters_text(const std::filesystem::path& file) {
    return parameters_text_of(read_whole(file), file);
}

std::optional<ImageStory> read_parameters(const std::filesystem::path& file) {
    return read_parameters(read_whole(file), file);
}

std::optional<ImageStory> read_parameters(std::string_view bytes, const std::filesystem::path& file) {
    // The story is tried first because it gives the values back exactly. The plain text is parsed
    // when there is no story or parse_story cannot read it.
    const std::optional<std::string> story = story_text(bytes);
    if (story) {
        if (auto exact = parse_story(*story)) return exact;
    }
    const auto text = parameters_text_of(bytes, file);
    if (!text) return std::nullopt;
    auto parameters = parse_parameters(*text);
    // Tells the caller that a story was there but could not be parsed, so these values come from
    // the plain text. An image that never had a story does not get the flag.
    if (parameters && story) parameters->story_unreadable = true;
    return parameters;
}

}  // namespace zorblax

#pragma GCC diagnostic pop
