/*
 * Asks the Hugging Face hub whether the configured image model can be used through one fixed
 * provider, and turns the answer into a verdict with a sentence for the user.
 * check_hf_model_serving sends the request to the address from hf_model_info_url, then narrows the
 * reply step by step: model found, provider listed, right task, live. A clear no gives NotServed;
 * a failed request or an unreadable answer gives Unknown.
 */
#include "clients/hf_model_serving.h"

#include "net/http.h"
#include "clients/json_fields.h"
#include "base/secret_text.h"

#include <nlohmann/json.hpp>

namespace zorblax {
namespace {

constexpr const char* kProvider = "hf-inference";
constexpr const char* kTask = "text-to-image";

/** The hub has sent the mapping in two shapes: an object keyed by provider name, and
 *  a list of entries that each name their provider. */
const nlohmann::json* entry_for_provider(const nlohmann::json& mapping, const std::string& provider) {
    // The returned pointer refers into `mapping`, so it is valid only as long as the parsed reply
    // lives.
    if (mapping.is_object()) {
        const auto it = mapping.find(provider);
        return it != mapping.end() ? &*it : nullptr;
    }
    for (const auto& entry : mapping) {
        if (string_member(entry, "provider") == provider) return &entry;
    }
    return nullptr;
}

// `why` continues the sentence after the model's name, so it starts with a verb and has no full
// stop.
std::string not_served(const std::string& model, const std::string& why) {
    return "The Hugging Face model " + model + " " + why +
           ". Set HF_IMAGE_MODEL (Edit > Settings) to a text-to-image model that the hf-inference provider serves.";
}

ModelServingResult unknown(const std::string& model, const std::string& why) {
    return {ModelServing::Unknown, "Could not find out whether " + model + " is served for text-to-image: " + why + "."};
}

}  // namespace

std::string hf_model_info_url(const ServiceSettings& settings) {
    // The model id as URL path segments, each encoded, the "/" between them kept.
    const std::string model = settings.in_effect("HF_IMAGE_MODEL");
    std::string url = settings.address("HF_ENDPOINT") + "/api/models/";
    std::size_t start = 0;
    while (true) {
        const auto slash = model.find('/', start);
        // For "org/name" the first pass adds "org" and "/", and the second finds no slash, adds
        // "name" and returns. Encoding the id in one piece would not keep the "/" apart from the
        // text around it.
        url += percent_encode(model.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) return url;
        url += '/';
        start = slash + 1;
    }
}

ModelServingResult check_hf_model_serving(const ServiceSettings& settings, const std::string& token) {
    const std::string model = settings.in_effect("HF_IMAGE_MODEL");
    try {
        HttpRequest request;
        request.url = hf_model_info_url(settings);
        request.query = {{"expand[]", "inferenceProviderMapping"}};
        // A token that cannot stand in a header is left out, and the hub is asked without it.
        if (!token.empty() && !has_control_character(token)) {
            request.headers.emplace_back("Authorization", "Bearer " + token);
        }
        request.timeout = settings.hub_timeout;
        const HttpResponse reply = http_send(request);
        // This must come before the general status test: a RepoNotFound header can arrive with a
        // code other than 404, and would then end as Unknown.
        if (reply.status == 404 || reply.header("X-Error-Code").value_or("") == "RepoNotFound") {
            return {ModelServing::NotServed, not_served(model, "is not on the hub (or is private)")};
        }
        if (reply.status != 200) return unknown(model, "the hub answered HTTP " + std::to_string(reply.status));
        const auto body = nlohmann::json::parse(reply.body, nullptr, false);
        const auto mapping = body.is_object() ? body.find("inferenceProviderMapping") : body.end();
        // The tests run left to right, so `mapping` is dereferenced only when it points at a real
        // member.
        if (!body.is_object() || mapping == body.end() || !(mapping->is_object() || mapping->is_array())) {
            return unknown(model, "the hub's answer has no provider information");
        }
        const nlohmann::json* entry = entry_for_provider(*mapping, kProvider);
        // An empty mapping also ends here: the hub did answer, and the provider is not in it.
        if (!entry) return {ModelServing::NotServed, not_served(model, "is not served by the hf-inference provider")};
        const std::string task = string_member(*entry, "task");
        if (task != kTask) {
            return {ModelServing::NotServed,
                    not_served(model, "is served by hf-inference for " + (task.empty() ? "another task" : task) +
                                          ", not for text-to-image")};
        }
        const std::string status = string_member(*entry, "status");
        // Only the exact word "live" passes; a missing status is shown as "none".
        if (status != "live") {
            return {ModelServing::NotServed,
                    not_served(model, "is not live on hf-inference (status: " + (status.empty() ? "none" : status) + ")")};
        }
        return {ModelServing::Served, {}};
    } catch (const HttpError& e) {
        // No answer says nothing about the model, so failures give Unknown. Exception texts may
        // quote the request, hence the removal of the token below.
        if (e.kind() == HttpError::Kind::Timeout) return unknown(model, "the hub did not answer in time");
        if (e.kind() == HttpError::Kind::Connection) return unknown(model, "the hub cannot be reached");
        return unknown(model, without_secret(e.what(), token));
    } catch (const std::exception& e) {
        return unknown(model, without_secret(e.what(), token));
    }
}

}  // namespace zorblax
