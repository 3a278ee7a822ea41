/*
 * Builds the ServiceSettings that tests give to an engine, aimed either at the loopback fakes or
 * at a port that refuses connections. Both builders copy the environment's values first and then
 * override hosts and time-outs, so keys must be set or cleared through ScopedEnv before a builder
 * runs.
 */
#include "support/core/service_fakes.h"

using namespace std::chrono_literals;

namespace zorblax::test {
namespace {

void shorten_time_outs(ServiceSettings& s) {
    s.pollinations_timeout = s.download_timeout = s.openai_timeout = s.huggingface_timeout = 1s;
    s.hub_timeout = s.hub_account_timeout = s.gemini_timeout = 1s;
    without_service_waits(s);
}

}  // namespace

void without_service_waits(ServiceSettings& s) {
    s.pollinations_spacing = 0ms;
    s.first_back_off = 0ms;
    s.longest_service_wait = 0ms;
}

ServiceSettings ServiceFakes::settings(const std::filesystem::path& dotenv_dir) const {
    ServiceSettings s;
    s.values = ServiceSettings::from_environment().values;  // the keys the test set
    // Assigning values replaces whatever was set before, so the hosts have to follow the copy. The
    // Pollinations host is not set here; start_window_with_fakes adds it.
    s.set("GOOGLE_GEMINI_BASE_URL", gemini.base_url());
    s.set("OPENAI_BASE_URL", openai.base_url());
    s.set("HF_ENDPOINT", hub.base_url());
    shorten_time_outs(s);
    s.dotenv_path = dotenv_dir.empty() ? std::filesystem::path("/nonexistent/.env") : dotenv_dir / ".env";
    return s;
}

void ServiceFakes::set_valid_keys(ScopedEnv& env) {
    env.set("GEMINI_API_KEY", FakeGemini::kKey);
    env.set("GEMINI_MODEL", kGeminiModel);
    env.set("OPENAI_API_KEY", FakeOpenAI::kKey);
    env.set("HUGGINGFACE_API_TOKEN", FakeHfHub::kToken);
}

void ServiceFakes::clear_keys(ScopedEnv& env) {
    for (const char* name : {"GEMINI_API_KEY", "GEMINI_MODEL", "OPENAI_API_KEY", "HUGGINGFACE_API_TOKEN"}) {
        env.unset(name);
    }
}

std::vector<std::string> ServiceFakes::request_lines() const {
    std::vector<std::string> lines;
    // Lines are grouped by fake, not by arrival: a hub request made before a Gemini one still
    // comes after it.
    for (const auto& list : {gemini.requests(), openai.requests(), hub.requests()}) {
        for (const auto& r : list) lines.push_back(r.method + " " + r.target);
    }
    return lines;
}

ServiceSettings unreachable_settings() {
    const std::string closed = "http://127.0.0.1:" + std::to_string(closed_port());
    ServiceSettings s;
    s.values = ServiceSettings::from_environment().values;
    for (const char* name : {"POLLINATIONS_BASE_URL", "GOOGLE_GEMINI_BASE_URL", "HF_ENDPOINT", "HF_INFERENCE_ENDPOINT"}) s.set(name, closed);
    s.set("OPENAI_BASE_URL", closed + "/v1");
    shorten_time_outs(s);
    s.dotenv_path = "/nonexistent/.env";
    return s;
}

}  // namespace zorblax::test
