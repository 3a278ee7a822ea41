#pragma once

#include "config/settings.h"
#include "support/core/fake_gemini.h"
#include "support/core/fake_hf_hub.h"
#include "support/core/fake_openai.h"
#include "support/core/scoped_env.h"

#include <filesystem>
#include <string>
#include <vector>

namespace zorblax::test {

/** The three credentialed services on loopback, with settings that point at them. */
struct ServiceFakes {
    static constexpr const char* kGeminiModel = "gemini-2.5-flash";

    FakeGemini gemini;
    FakeOpenAI openai;
    FakeHfHub hub;

    /** Hosts at the fakes, every time-out one second, the settings file in the given folder. */
    ServiceSettings settings(const std::filesystem::path& dotenv_dir = {}) const;

    /** Sets the four key variables to values every fake accepts. */
    static void set_valid_keys(ScopedEnv& env);
    /** Unsets the four key variables (and remembers them for restoring). */
    static void clear_keys(ScopedEnv& env);

    /** "METHOD target" of every request any fake received, in fake order. */
    std::vector<std::string> request_lines() const;
};

/** No spacing between starts and no waits before trying again: a request that keeps
 *  failing still makes all its tries, at once. */
void without_service_waits(ServiceSettings& settings);

/** Settings whose hosts refuse every connection. */
ServiceSettings unreachable_settings();

}  // namespace zorblax::test
