/*
 * Serves account and model lookups on loopback, with a bearer token check in front of replies that
 * a test can replace. token_accepted writes the refusal itself, in the form its route calls for,
 * and the handler then only returns. The model route may rebuild the body of its canned reply for
 * a single request, leaving the stored one as it is. Defaults and routes are set before the server
 * starts, and the gate opens before it stops.
 */
#include "support/core/fake_hf_hub.h"

#include <nlohmann/json.hpp>

namespace zorblax::test {

using json = nlohmann::json;

namespace {
constexpr const char* kInvalidCredentials = R"({"error":"Invalid credentials in Authorization header"})";
constexpr const char* kHubJson = "application/json; charset=utf-8";
}  // namespace

FakeHfHub::FakeHfHub() {
    whoami_reply_.set({200, whoami_body("zorblax-user"), kHubJson});
    model_reply_.set({200,
                    json{{"_id", "64bfcd5ff462a99a04fd1ec8"},
                         {"id", "stabilityai/stable-diffusion-xl-base-1.0"},
                         {"modelId", "stabilityai/stable-diffusion-xl-base-1.0"},
                         {"author", "stabilityai"},
                         {"private", false},
                         {"gated", false},
                         {"pipeline_tag", "text-to-image"},
                         {"library_name", "diffusers"}}
                        .dump(),
                    kHubJson});
    auto& s = server_.server();
    s.Get("/api/whoami-v2", [this](const httplib::Request& req, httplib::Response& res) {
        if (!token_accepted(req, res, false)) return;
        answer(whoami_reply_.get(), res, gate_);
    });
    // Needs no state of the fake: the answer is the same 401 with or without a token, the accepted
    // one included.
    s.Get("/api/whoami", [](const httplib::Request&, httplib::Response& res) {
        res.status = 401;
        res.set_content(kInvalidCredentials, kHubJson);
    });
    // The group has to match slashes, since a model id such as
    // "stabilityai/stable-diffusion-xl-base-1.0" contains one.
    s.Get(R"(/api/models/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
        // Only a request that brings an Authorization header is checked, so a wrong token is
        // refused where no token at all would pass.
        if (req.has_header("Authorization") && !token_accepted(req, res, true)) return;
        CannedReply reply = model_reply_.get();
        // Only a 200 reply is expanded, so an error set by a test still comes through unchanged.
        // The expansion replaces the body that was set, but keeps its status, headers and content
        // type.
        if (reply.status == 200 && req.get_param_value("expand[]") == "inferenceProviderMapping") {
            // The id is taken from the request path, so the expanded form names whichever model
            // was asked for.
            json expanded{{"_id", "64bfcd5ff462a99a04fd1ec8"}, {"id", req.matches[1].str()}};
            if (const json mapping = provider_mapping_.get(); !mapping.is_null()) {
                expanded["inferenceProviderMapping"] = mapping;
            }
            reply.body = expanded.dump();
        }
        answer(reply, res, gate_);
    });
    server_.start();
}

// Handlers held at the gate are let go first, so that stopping the server doesn't have to outlast
// their wait.
FakeHfHub::~FakeHfHub() {
    gate_.release();
    server_.stop();
}

// The provider name is the key: "hf-inference" gives {"hf-inference": {"status": "live", ...}}.
// The providerId is fixed, whichever provider is passed.
json FakeHfHub::provider_mapping(const std::string& provider, const std::string& task, const std::string& status) {
    return json{{provider, {{"status", status}, {"providerId", "stabilityai/stable-diffusion-xl-base-1.0"}, {"task", task}}}};
}

std::string FakeHfHub::whoami_body(const std::string& name) {
    return json{{"type", "user"},
                {"id", "6123456789abcdef01234567"},
                {"name", name},
                {"fullname", "Zorblax User"},
                {"isPro", false},
                {"orgs", json::array()},
                {"auth", {{"type", "access_token"}, {"accessToken", {{"displayName", "app"}, {"role", "read"}}}}}}
        .dump();
}

// Compares the whole header value, so a missing header or another scheme than "Bearer " fails too.
// The model route puts its error text in a header and leaves the body empty; the account route
// sends it as JSON.
bool FakeHfHub::token_accepted(const httplib::Request& req, httplib::Response& res, bool model_route) const {
    if (req.get_header_value("Authorization") == "Bearer " + accepted_token_.get()) return true;
    res.status = 401;
    if (model_route) {
        res.set_header("X-Error-Message", "Invalid credentials in Authorization header");
        res.set_content("", "text/plain");
    } else {
        res.set_content(kInvalidCredentials, kHubJson);
    }
    return false;
}

}  // namespace zorblax::test
