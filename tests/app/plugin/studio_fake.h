#pragma once

// Studio on loopback: a key check and the image endpoint; only kStudioGoodKey works.
// An image request is answered with a PNG of the size it asks for.

#include "studio_service.h"

#include "support/core/fake_server.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace zorblax::test {

inline constexpr const char* kStudioGoodKey = "studio-good-key";

class FakeStudio {
public:
    FakeStudio() {
        server_.server().Get("/v1/account", [](const httplib::Request& request, httplib::Response& response) {
            const bool good = request.get_header_value("Authorization") == std::string("Bearer ") + kStudioGoodKey;
            response.status = good ? 200 : 401;
            response.set_content(good ? R"({"account":"studio"})" : R"({"error":"invalid key"})", "application/json");
        });
        server_.server().Post("/v1/images", [](const httplib::Request& request, httplib::Response& response) {
            const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
            const int width = body.is_object() ? body.value("width", 4) : 4;
            const int height = body.is_object() ? body.value("height", 3) : 3;
            response.set_content(png_bytes(width, height), "image/png");
        });
        server_.start();
    }
    FakeServer& server() { return server_; }

    /** The bodies of the image requests, in order. */
    std::vector<nlohmann::json> image_requests() const {
        std::vector<nlohmann::json> bodies;
        for (const RecordedRequest& request : server_.requests_to("/v1/images")) {
            bodies.push_back(nlohmann::json::parse(request.body, nullptr, false));
        }
        return bodies;
    }

private:
    FakeServer server_;
};

}  // namespace zorblax::test
