#pragma once

#include "base/cancel_flag.h"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zorblax {

/** A failure of a Gemini request, sorted by what the caller tells the user. The kind
 *  comes from the service's error status ("RESOURCE_EXHAUSTED", ...), from the reply
 *  (a blocked prompt, a stopped candidate) or from the transport (our own time-out
 *  counts as DeadlineExceeded). */
class GeminiError : public std::runtime_error {
public:
    enum class Kind {
        DeadlineExceeded,
        ResourceExhausted,
        PermissionDenied,
        InvalidArgument,
        PromptBlocked,
        GenerationStopped,
        NoImage,  ///< an image was asked for, and the reply holds none (nor a stop reason)
        Other
    };

    GeminiError(Kind kind, const std::string& message, long http_status = 0, std::string status = {},
                std::string reason = {}, std::string service_message = {})
        : std::runtime_error(message),
          kind_(kind),
          http_status_(http_status),
          status_(std::move(status)),
          reason_(std::move(reason)),
          service_message_(std::move(service_message)) {}

    Kind kind() const { return kind_; }
    /** The reply's HTTP status, or 0 when the failure is not an error reply. */
    long http_status() const { return http_status_; }
    /** The service's error status, e.g. "INVALID_ARGUMENT"; empty when there was none. */
    const std::string& status() const { return status_; }
    /** The reason of the reply's ErrorInfo detail, e.g. "API_KEY_INVALID"; empty when
     *  the reply carries none. */
    const std::string& reason() const { return reason_; }
    /** The service's own message (the key removed), e.g. "API key expired. Please renew
     *  the API key."; empty when the reply carries none. */
    const std::string& service_message() const { return service_message_; }
    /** The candidate's finishReason when the generation stopped ("IMAGE_SAFETY"), or
     *  the prompt's blockReason when it was blocked; empty otherwise. */
    const std::string& finish_reason() const { return finish_reason_; }
    /** The error reply's headers and body (the key removed), for deciding whether to
     *  try again (Retry-After, RetryInfo, "limit: 0"); empty when there was no reply. */
    const std::vector<std::pair<std::string, std::string>>& reply_headers() const { return reply_headers_; }
    const std::string& reply_body() const { return reply_body_; }

    GeminiError& with_finish_reason(std::string reason) {
        finish_reason_ = std::move(reason);
        return *this;
    }
    /** Gemini was not reached, or did not answer in time: no reply at all. */
    bool network_failure() const { return network_failure_; }
    GeminiError& with_network_failure() {
        network_failure_ = true;
        return *this;
    }
    GeminiError& with_reply(std::vector<std::pair<std::string, std::string>> headers, std::string body) {
        reply_headers_ = std::move(headers);
        reply_body_ = std::move(body);
        return *this;
    }

private:
    Kind kind_;
    long http_status_;
    std::string status_;
    std::string reason_;
    std::string service_message_;
    std::string finish_reason_;
    std::vector<std::pair<std::string, std::string>> reply_headers_;
    std::string reply_body_;
    bool network_failure_ = false;
};

/** What an image request asks besides the prompt; an empty field is left to the model. */
struct GeminiImageConfig {
    std::string aspect_ratio;  ///< "16:9"
    std::string image_size;    ///< "1K", "2K" or "4K"
};

/** The image part of a reply. */
struct GeminiImage {
    std::string bytes;      ///< the image file, decoded from base64
    std::string mime_type;  ///< "image/png"
    /** The part's thoughtSignature: a later turn that sends this image back must carry
     *  it. Empty when the part had none. */
    std::string thought_signature;
    std::string text;       ///< the reply's text parts beside the image, joined; often empty
};

/** One entry of the model listing. */
struct GeminiModelInfo {
    std::string name;  ///< as listed, e.g. "models/gemini-2.5-flash"
    std::vector<std::string> supported_generation_methods;
};

/** Where and how to reach the service; shared by the client and its model handles. */
struct GeminiConnection {
    std::string api_key;
    std::string base_url;  ///< host root; "/v1beta/..." is appended
    std::chrono::milliseconds timeout{std::chrono::seconds(60)};
};

/** A handle on one model, used to write text. Immutable, so a worker may use it while
 *  the UI thread holds it too. */
class GeminiModel {
public:
    GeminiModel(GeminiConnection connection, std::string name);

    /** The model's name without "models/". */
    const std::string& name() const { return name_; }

    /** Sends one text and returns the reply's text (its text parts joined). Throws
     *  GeminiError, also when the reply carries no text at all, or OperationCancelled
     *  when `cancel` is set. */
    std::string generate_content(const std::string& text, const CancelFlagPtr& cancel = {}) const;

    /** Sends a text and one image (encoded bytes, sent base64 as an `inline_data`
     *  part) and asks for JSON in the shape of `response_schema` (an OpenAPI schema
     *  object as JSON text) through the structured output settings. Returns the reply's
     *  text, which the caller parses; throws as generate_content does. */
    std::string generate_json(const std::string& text, const std::string& image_bytes, const std::string& mime_type,
                              const std::string& response_schema, const CancelFlagPtr& cancel = {}) const;
    /** The same for a text alone. */
    std::string generate_json(const std::string& text, const std::string& response_schema,
                              const CancelFlagPtr& cancel = {}) const;

    /** Asks an image model for one image of the prompt (`responseModalities` IMAGE,
     *  with the config as `imageConfig`) and returns the reply's first image part.
     *  Throws GeminiError: GenerationStopped (with its finish_reason) when the model
     *  stopped without an image (IMAGE_SAFETY, NO_IMAGE, ...), PromptBlocked, NoImage
     *  when the reply has no image part, the reply's kind for an error reply; or
     *  OperationCancelled when `cancel` is set. */
    GeminiImage generate_image(const std::string& prompt, const GeminiImageConfig& config,
                               const CancelFlagPtr& cancel = {}) const;

private:
    /** Posts a generateContent body to the model; the reply as JSON. Throws as generate_content does. */
    nlohmann::json generate(const nlohmann::json& body, const CancelFlagPtr& cancel) const;
    /** Sends the parts and asks for JSON of the schema; the reply's text. */
    std::string json_reply(const nlohmann::json& parts, const std::string& response_schema,
                           const CancelFlagPtr& cancel) const;

    GeminiConnection connection_;
    std::string name_;
};

/** A thin client for the Gemini REST API. The key travels only in the
 *  x-goog-api-key header, never in an address. */
class GeminiClient {
public:
    /** Throws GeminiError (InvalidArgument) when the key cannot be sent in a header. */
    GeminiClient(std::string api_key, std::string base_url,
                 std::chrono::milliseconds timeout = std::chrono::seconds(60));

    /** Every model the key can see, following the listing page by page. Throws GeminiError. */
    std::vector<GeminiModelInfo> list_models() const;

    /** A handle on the named model (no "models/" prefix); contacts nothing. */
    std::shared_ptr<GeminiModel> model(const std::string& name) const;

private:
    GeminiConnection connection_;
};

}  // namespace zorblax
