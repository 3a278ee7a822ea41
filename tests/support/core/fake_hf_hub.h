#pragma once

#include "support/core/canned_reply.h"
#include "support/core/fake_server.h"
#include "support/core/guarded.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace zorblax::test {

/** The Hugging Face hub on loopback: the account lookup "/api/whoami-v2", the model
 *  information "/api/models/{id}", and the old "/api/whoami", which refuses every
 *  token with 401 as the hub now does. A token other than the accepted one gets the
 *  hub's 401; the accepted one gets the canned reply of its route. The model route
 *  answers without a token too (public models), and with
 *  "expand[]=inferenceProviderMapping" it answers as the hub does: only "_id", "id"
 *  and the provider mapping, which by default has hf-inference live for text-to-image. */
class FakeHfHub {
public:
    static constexpr const char* kToken = "hf_TestTokenAbcdefghij0123456789";
    static constexpr const char* kModelPath = "/api/models/stabilityai/stable-diffusion-xl-base-1.0";

    FakeHfHub();
    ~FakeHfHub();

    std::string base_url() const { return server_.base_url(); }
    FakeServer& server() { return server_; }
    std::vector<RecordedRequest> requests() const { return server_.requests(); }
    /** The recorded requests to one path. */
    std::vector<RecordedRequest> requests_to(const std::string& path) const { return server_.requests_to(path); }

    void set_accepted_token(std::string token) { accepted_token_.set(std::move(token)); }
    void set_whoami_reply(CannedReply reply) { whoami_reply_.set(std::move(reply)); }
    void set_model_reply(CannedReply reply) { model_reply_.set(std::move(reply)); }
    /** The "inferenceProviderMapping" value of the expanded model information; a null
     *  value leaves the member out. */
    void set_provider_mapping(nlohmann::json mapping) { provider_mapping_.set(std::move(mapping)); }
    /** A mapping in the hub's object form with one provider entry. */
    static nlohmann::json provider_mapping(const std::string& provider, const std::string& task,
                                           const std::string& status = "live");

    /** The account lookup's answer for an account of that name. */
    static std::string whoami_body(const std::string& name);

private:
    bool token_accepted(const httplib::Request& req, httplib::Response& res, bool model_route) const;

    HangGate gate_;  // outlives the server, whose handlers may wait at it
    Guarded<std::string> accepted_token_{kToken};
    Guarded<CannedReply> whoami_reply_;
    Guarded<CannedReply> model_reply_;
    Guarded<nlohmann::json> provider_mapping_{provider_mapping("hf-inference", "text-to-image")};
    FakeServer server_;
};

}  // namespace zorblax::test
