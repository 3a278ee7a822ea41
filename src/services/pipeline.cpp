/*
 * Takes a finished prompt to a saved picture: it picks the service by name, has it generate, then
 * converts, names and writes the result. Pollinations and DALL-E yield an address, which
 * download_and_save_image fetches or decodes, while Hugging Face yields the picture itself, which
 * is saved directly. Both ways share the timestamped name and save_without_overwrite. An empty
 * optional means that no image came or the service name is unknown; failures to fetch, decode or
 * save are logged and thrown as EngineError.
 */
#include "services/image_generator.h"

#include "platform/console_log.h"
#include "platform/engine_error.h"
#include "platform/image.h"

#include <QByteArray>

#include <algorithm>
#include <cctype>
#include <ctime>

namespace zorblax {
namespace {

// The unsigned char parameter matters: tolower is undefined for negative values other than EOF,
// which bytes from 0x80 up become where plain char is signed.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// Generated images are a few megabytes; anything far larger is not one.
constexpr std::size_t kMaxImageBytes = std::size_t{64} * 1024 * 1024;

// Image services that send the picture itself hand it on as a base64 "data:" address,
// so it is saved through the same steps as a downloaded one.
std::string inline_image_bytes(const std::string& address) {
    // The first comma ends the header: "data:image/png;base64,AAAA" splits into
    // "data:image/png;base64" and "AAAA". The marker is looked for only in the header, so the same
    // text in the data does not count.
    const auto comma = address.find(',');
    if (comma == std::string::npos || address.substr(0, comma).find(";base64") == std::string::npos) {
        throw std::runtime_error("the inline image is not base64");
    }
    // Without the abort option Qt skips characters outside the base64 alphabet, and damaged input
    // would pass as a successful decode.
    const auto bytes = QByteArray::fromBase64Encoding(QByteArray::fromStdString(address.substr(comma + 1)),
                                                      QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes) throw std::runtime_error("the inline image is not valid base64");
    return bytes.decoded.toStdString();
}

std::string fetch_image_bytes(const std::string& url, std::chrono::milliseconds timeout) {
    HttpRequest request;
    request.url = url;
    request.timeout = timeout;
    request.max_body_bytes = kMaxImageBytes;
    HttpResponse response = http_send(request);
    // An error status arrives as an ordinary response, so it is made an exception here before its
    // body can be taken for an image. Being no HttpError, it ends in the general handler of
    // download_and_save_image.
    if (response.status >= 400 && response.status <= 599) {
        throw std::runtime_error("HTTP " + std::to_string(response.status) + " - " + response.reason);
    }
    // The body is a member of a local variable, which a plain return would copy.
    return std::move(response.body);
}

}  // namespace

std::optional<QImage> ImageGenerator::generate_complete_image(const std::string& basic_prompt,
                                                              const std::string& image_type,
                                                              const std::string& service,
                                                              const std::string& file_format) {
    log_line("FINAL PROMPT: " + basic_prompt);
    log_line("SERVICE: " + upper(service));
    const std::string key = lower(service);
    // The name is compared in lower case, so "DALLE" and "dalle" choose the same service.
    if (key == "pollinations" || key == "dalle") {
        const auto url = key == "pollinations" ? generate_image_with_pollinations(basic_prompt)
                                               : generate_image_with_dalle(basic_prompt);
        if (!url) return std::nullopt;
        const std::string filename = generate_timestamp_filename(image_type, file_format);
        return download_and_save_image(*url, filename, file_format);
    }
    if (key == "huggingface") {
        const QImage image = generate_image_with_huggingface(basic_prompt);
        if (image.isNull()) return std::nullopt;
        const std::string filename = generate_timestamp_filename(image_type, file_format);
        // The try block covers only converting and saving; an exception from the generating call
        // above passes through unchanged.
        try {
            // JPEG has no alpha channel, so the picture is converted before writing. The caller
            // gets the converted picture too, matching what was handed to the writer.
            const bool jpeg = image_format_for(file_format) == ImageFileFormat::Jpeg;
            const QImage written = jpeg ? to_rgb(image) : image;
            const std::string saved = save_without_overwrite(written, filename, file_format);
            log_line("SAVED AS: " + saved);
            log_line("");
            return written;
        } catch (const std::exception& e) {
            const std::string message = std::string("Error saving Stable Diffusion image: ") + e.what();
            log_line(message);
            throw EngineError(message);
        }
    }
    log_line("Unknown service: " + service);
    return std::nullopt;
}

std::string ImageGenerator::generate_timestamp_filename(const std::string& image_type,
                                                        const std::string& file_format) const {
    const std::time_t t = std::chrono::system_clock::to_time_t(options_.clock->now());
    std::tm local{};
    localtime_r(&t, &local);
    // The stamp needs 15 characters and a terminator for a four-digit year. It counts whole
    // seconds, so two images of one type and format made within a second get the same name, which
    // save_without_overwrite has to settle.
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);
    return "image-generator-" + image_type + "@" + stamp + "." + lower(file_format);
}

std::string ImageGenerator::save_without_overwrite(const QImage& image, const std::string& filename,
                                                   const std::string& file_format) const {
    const std::filesystem::path dir = options_.output_dir.empty() ? std::filesystem::path(".") : options_.output_dir;
    const std::filesystem::path target = first_free_path(dir / filename);
    write_image_file(image, target, image_format_for(file_format));
    // The name is read from target, not from filename, so the caller logs the name that was really
    // used.
    return target.filename().string();
}

QImage ImageGenerator::download_and_save_image(const std::string& image_url, const std::string& filename,
                                               const std::string& file_format) {
    try {
        QImage image = decode_image(image_url.starts_with("data:") ? inline_image_bytes(image_url)
                                                                   : fetch_image_bytes(image_url, options_.settings.download_timeout));
        if (image_format_for(file_format) == ImageFileFormat::Jpeg) image = to_rgb(image);
        const std::string saved = save_without_overwrite(image, filename, file_format);
        log_line("SAVED AS: " + saved);
        log_line("");
        return image;
    } catch (const HttpError& e) {
        // Only an HttpError carries a kind, so a timeout can be told apart here and answered with
        // advice to try again.
        if (e.kind() == HttpError::Kind::Timeout) {
            const std::string message =
                "Image Download Timeout: Failed to download the generated image. This is often a temporary "
                "issue\u2014please try pressing 'Generate Image' again.";
            log_line(message);
            throw EngineError(message);
        }
        log_line(std::string("Error downloading: ") + e.what());
        throw EngineError(std::string("Error downloading image: ") + e.what());
    } catch (const std::exception& e) {
        // Bad inline data, error statuses and failures to decode or save arrive here. An
        // EngineError thrown by the handler above does not, since a handler never catches what its
        // neighbour throws.
        log_line(std::string("Error downloading: ") + e.what());
        throw EngineError(std::string("Error downloading image: ") + e.what());
    }
}

std::optional<HttpResponse> ImageGenerator::_handle_image_response(const HttpResponse& response,
                                                                   const std::string& content_type) {
    const auto actual = response.header("Content-Type");
    const std::string value = actual.value_or("");
    // This is a prefix test, so "image/" accepts "image/png". A missing header is treated as empty
    // text, fails against any non-empty prefix and is logged as "None".
    if (value.starts_with(content_type)) return response;
    log_line("Unexpected response type: " + (actual ? value : std::string("None")));
    return std::nullopt;
}

}  // namespace zorblax
