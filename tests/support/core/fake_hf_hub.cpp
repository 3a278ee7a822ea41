#include "support/core/fake_hf_hub.h"

#include <nlohmann/json.hpp>

namespace zorblax::test {

using json = nlohmann::json;

namespace {
constexpr const char* kInvalidCredentials = R"({"error":"Invalid credentials in Authorization header"})";
constexpr const char* kHubJson = "application/json; charset=utf-8";
}  // namespace

FakeHfHub::FakeHfHub() {
    whoami_reply_ = {200, whoami_body("zorblax-user"), kHubJson};
    model_reply_ = {200,
                    json{{"_id", "64bfcd5ff462a99a04fd1ec8"},
                         {"id", "stabilityai/stable-diffusion-xl-base-1.0"},
                         {"modelId", "stabilityai/stable-diffusion-xl-base-1.0"},
                         {"author", "stabilityai"},
                         {"private", false},
                         {"gated", false},
                         {"pipeline_tag", "text-to-image"},
                         {"library_name", "diffusers"}}
                        .dump(),
                    kHubJson};
    provider_mapping_ = provider_mapping("hf-inference", "text-to-image");
    auto& s = server_.server();
    s.Get("/api/whoami-v2", [this](const httplib::Request& req, httplib::Response& res) {
        if (!token_accepted(req, res, false)) return;
        std::unique_lock lock(mutex_);
        const CannedReply reply = whoami_reply_;
        lock.unlock();
        answer(reply, res, gate_);
    });
    s.Get("/api/whoami", [](const httplib::Request&, httplib::Response& res) {
        res.status = 401;
        res.set_content(kInvalidCredentials, kHubJson);
    });
    s.Get(R"(/api/models/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
        if (req.has_header("Authorization") && !token_accepted(req, res, true)) return;
        std::unique_lock lock(mutex_);
        CannedReply reply = model_reply_;
        if (reply.status == 200 && req.get_param_value("expand[]") == "inferenceProviderMapping") {
            json expanded{{"_id", "64bfcd5ff462a99a04fd1ec8"}, {"id", req.matches[1].str()}};
            if (!provider_mapping_.is_null()) expanded["inferenceProviderMapping"] = provider_mapping_;
            reply.body = expanded.dump();
        }
        lock.unlock();
        answer(reply, res, gate_);
    });
    server_.start();
}

FakeHfHub::~FakeHfHub() {
    gate_.release();
    server_.stop();
}

void FakeHfHub::set_accepted_token(std::string token) {
    std::lock_guard lock(mutex_);
    accepted_token_ = std::move(token);
}

void FakeHfHub::set_whoami_reply(CannedReply reply) {
    std::lock_guard lock(mutex_);
    whoami_reply_ = std::move(reply);
}

void FakeHfHub::set_model_reply(CannedReply reply) {
    std::lock_guard lock(mutex_);
    model_reply_ = std::move(reply);
}

void FakeHfHub::set_provider_mapping(json mapping) {
    std::lock_guard lock(mutex_);
    provider_mapping_ = std::move(mapping);
}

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

bool FakeHfHub::token_accepted(const httplib::Request& req, httplib::Response& res, bool model_route) const {
    std::string accepted;
    {
        std::lock_guard lock(mutex_);
        accepted = accepted_token_;
    }
    if (req.get_header_value("Authorization") == "Bearer " + accepted) return true;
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
