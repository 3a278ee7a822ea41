/*
 * Handles file paths as raw bytes, so that names in other encodings still work. A single UTF-8
 * sequence check drives both the yes-or-no test and the escaping of bad bytes for display. Opening
 * goes through a POSIX descriptor that is then handed to QFile, so the name is never converted to
 * a QString.
 */
#include "gallery/native_path.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace zorblax {
namespace {

/** The length of the well-formed UTF-8 sequence at the start, or 0. */
std::size_t sequence_length(std::string_view bytes) {
    // Needs at least one byte; both callers loop only while some remain. The cast matters where
    // char is signed: 0xC3 would otherwise compare as negative.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the bounds of the second byte
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    // The size test comes first, so a sequence cut off at the end is rejected before byte(1) is
    // read.
    if (bytes.size() < length || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    }
    return length;
}

}  // namespace

bool is_utf8(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t length = sequence_length(bytes);
        if (length == 0) return false;
        bytes.remove_prefix(length);
    }
    return true;
}

std::string printable_path(const std::filesystem::path& path) {
    std::string_view bytes(path.native());
    if (is_utf8(bytes)) return path.native();
    std::string out;
    while (!bytes.empty()) {
        std::size_t length = sequence_length(bytes);
        if (length == 0) {
            // Four characters and the terminating null: byte 0xE9 becomes \xE9.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(bytes.front()));
            out += escaped;
            length = 1;
        } else {
            out.append(bytes.substr(0, length));
        }
        bytes.remove_prefix(length);
    }
    return out + " (not UTF-8: kept as the file system gives it, shown with \\x escapes)";
}

bool open_for_reading(QFile& file, const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // Once open succeeds, QFile owns the descriptor and closes it; until then it is ours to close.
    if (file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) return true;
    ::close(fd);
    return false;
}

}  // namespace zorblax
