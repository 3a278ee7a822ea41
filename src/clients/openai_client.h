#pragma once

#include "base/cancel_flag.h"
#include "clients/service_reply.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zorblax {

/** A failure of an OpenAI request. Transport failures (Timeout, Connection) are kept
 *  apart from error replies of the service (Authentication for 401, Api for the rest),
 *  which carry the HTTP status and the error body's `type` and `code`; the message of
 *  an error reply always names the code, so callers can search it. */
class OpenAIError : public std::runtime_error {
public:
    enum class Kind { Timeout, Connection, Authentication, Api, Other };

    OpenAIError(Kind kind, const std::string& message, long http_status = 0, std::string type = {},
                std::string code = {})
        : std::runtime_error(message),
          kind_(kind),
          http_status_(http_status),
          type_(std::move(type)),
          code_(std::move(code)) {}

    Kind kind() const { return kind_; }
    /** True for an error reply of the service (Authentication or Api). */
    bool is_api_error() const { return kind_ == Kind::Authentication || kind_ == Kind::Api; }
    long http_status() const { return http_status_; }
    const std::string& type() const { return type_; }
    const std::string& code() const { return code_; }
    /** The error reply itself (status, headers, body); empty for transport failures. */
    const std::optional<ServiceReply>& reply() const { return reply_; }
    OpenAIError& with_reply(ServiceReply reply) {
        reply_ = std::move(reply);
        return *this;
    }

private:
    Kind kind_;
    long http_status_;
    std::string type_;
    std::string code_;
    std::optional<ServiceReply> reply_;
};

/** One entry of the model listing. */
struct OpenAIModelEntry {
    std::string id;
    std::int64_t created = 0;  ///< Unix time; 0 when the listing leaves it out
    std::string shutdown_date = {};  ///< "YYYY-MM-DD" when the model is to go; "" for none (null or absent)
};

/** One entry of an image reply: an address, or the image itself in base64. */
struct GeneratedImage {
    std::optional<std::string> url;
    std::optional<std::string> b64_json;
    std::optional<std::string> revised_prompt;  ///< the prompt the model actually used, when it says
};

/** A thin client for the OpenAI REST API. The key travels only in the Authorization
 *  header. No request is retried: the caller decides what the user is told. Immutable
 *  after construction, so a worker may use it without a lock. */
class OpenAIClient {
public:
    /** Throws OpenAIError (Other) when the key cannot be sent in a header. */
    OpenAIClient(std::string api_key, std::string base_url,
                 std::chrono::milliseconds timeout = std::chrono::seconds(20));

    /** The ids of the models the key can use. Throws OpenAIError. */
    std::vector<std::string> list_models() const;
    /** The same listing with each model's creation time. Throws OpenAIError. */
    std::vector<OpenAIModelEntry> list_model_entries() const;

    /** Asks for n images; sends exactly model, prompt, size, quality and background
     *  (each when given) and n. Returns the reply's `data` entries in order. Throws
     *  OpenAIError, or OperationCancelled when `cancel` is set. */
    std::vector<GeneratedImage> generate_image(const std::string& model, const std::string& prompt,
                                               const std::string& size, const std::optional<std::string>& quality,
                                               int n, const CancelFlagPtr& cancel = {},
                                               const std::optional<std::string>& background = std::nullopt) const;

private:
    std::string api_key_;
    std::string base_url_;
    std::chrono::milliseconds timeout_;
};

}  // namespace zorblax
