/*
 * Runs the startup check of the Gemini, OpenAI and Hugging Face credentials against fake services
 * and compares the verdict on each one. A large table varies one credential or one service reply
 * at a time; single tests cover the requests sent, plain http hosts, a missing network, the state
 * before the check, and the merging of a .env file with the environment. The usual path is to
 * arrange the fakes, set the environment, build an APIConfiguration from the settings and call
 * initialize_apis. Results are then read from the returned status and from the configuration,
 * which keeps clients and tokens of its own.
 */
#include "credentials/api_configuration.h"

#include "config/settings_store.h"
#include "clients/gemini_client.h"
#include "support/core/log_capture.h"
#include "support/core/service_fakes.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>

using namespace zorblax;
using test::CannedReply;
using test::FakeGemini;
using test::FakeHfHub;
using test::FakeOpenAI;
using test::ServiceFakes;

namespace {

// An error text doesn't imply an unavailable service: a rate-limited Hugging Face token counts as
// available and still carries a message.
struct Expect {
    bool available = true;
    std::string error;
};

Expect unavailable(std::string error) { return {false, std::move(error)}; }

// An empty listing has nothing to suggest; no name is made up in its place.
const char* const kNothingListed = "Model 'gemini-2.5-flash' not found. The key lists no model that can write text.";

// The defaults describe a run in which everything succeeds, so a row names only what differs from
// that. Designated initializers must follow the order of declaration, so a new field's position
// decides where rows may mention it.
struct ValidationCase {
    const char* name;
    std::optional<std::string> gemini_key = FakeGemini::kKey;
    std::optional<std::string> gemini_model = ServiceFakes::kGeminiModel;
    std::optional<std::string> openai_key = FakeOpenAI::kKey;
    std::optional<std::string> hf_token = FakeHfHub::kToken;
    // A plain function pointer, so a row can only supply a lambda without captures; the fakes it
    // changes come in as the argument. Null leaves the fakes in their default state.
    void (*arrange)(ServiceFakes&) = nullptr;
    Expect gemini = {};
    Expect openai = {};
    Expect huggingface = {};
    // Separate from the verdict on OpenAI: a revoked key or a server error makes the service
    // unavailable but the client stays, while a missing key, or one with a line break in it,
    // leaves no client.
    bool openai_client_kept = true;
    // Compared in every row, so None here claims that there is no problem.
    KeyProblem hf_problem = KeyProblem::None;
    // None means that the row doesn't compare the Gemini problem at all, unlike hf_problem.
    // GeminiKeyMissing, for example, checks only the message.
    KeyProblem gemini_problem = KeyProblem::None;
};

// Each name becomes part of a GoogleTest name, so it must be unique and made of letters and
// digits. The Gemini model must match a listed name exactly once the listing's "models/" prefix is
// gone: a setting with that prefix or in another case is refused. For the token, the length limit
// of ten counts the "hf_" prefix, so "hf_123456" with nine characters fails and "hf_1234567" with
// ten goes on to the hub.
const ValidationCase kCases[] = {
    {.name = "AllValid"},
    {.name = "GeminiKeyMissing", .gemini_key = std::nullopt,
     .gemini = unavailable("GEMINI_API_KEY not found in .env file")},
    {.name = "GeminiKeyEmpty", .gemini_key = "", .gemini = unavailable("GEMINI_API_KEY not found in .env file")},
    {.name = "BothGeminiVariablesMissing", .gemini_key = std::nullopt, .gemini_model = std::nullopt,
     .gemini = unavailable("GEMINI_API_KEY not found in .env file")},
    {.name = "GeminiModelMissing", .gemini_model = std::nullopt,
     .gemini = unavailable("GEMINI_MODEL not found in .env file\nModels this key offers: gemini-2.5-flash, gemini-2.5-pro")},
    {.name = "ModelWithListingPrefix", .gemini_model = "models/gemini-2.5-flash",
     .gemini = unavailable("Model 'models/gemini-2.5-flash' not found. Available models: gemini-2.5-flash\nModels this key offers: gemini-2.5-flash, gemini-2.5-pro")},
    {.name = "ModelInAnotherCase", .gemini_model = "Gemini-2.5-Flash",
     .gemini = unavailable("Model 'Gemini-2.5-Flash' not found. Available models: gemini-2.5-flash\nModels this key offers: gemini-2.5-flash, gemini-2.5-pro")},
    {.name = "ModelThatCannotWriteContent", .gemini_model = "text-embedding-004",
     .gemini = unavailable("Model 'text-embedding-004' not found. Available models: gemini-2.5-flash\nModels this key offers: gemini-2.5-flash, gemini-2.5-pro")},
    {.name = "FiveFlashNamesGiveTheFirstThree", .gemini_model = "gemini-9",
     .arrange = [](ServiceFakes& f) {
         // Five of the seven names contain "flash" in some case. The suggestion takes the first
         // three in listing order, so gemini-2.5-flash and flash-x drop out of it, and so does the
         // unmatched gemini-2.5-pro. The second line of the message still gives all seven.
         f.gemini.set_models({{"models/gemini-2.5-pro"}, {"models/gemini-2.0-flash"}, {"models/gemini-1.5-FLASH"},
                              {"models/gemma-3"}, {"models/gemini-2.5-flash-lite"}, {"models/gemini-2.5-flash"},
                              {"models/flash-x"}});
     },
     .gemini = unavailable(
         "Model 'gemini-9' not found. Available models: gemini-2.0-flash, gemini-1.5-FLASH, gemini-2.5-flash-lite\n"
         "Models this key offers: gemini-2.5-pro, gemini-2.0-flash, gemini-1.5-FLASH, gemma-3, gemini-2.5-flash-lite, "
         "gemini-2.5-flash, flash-x")},
    {.name = "NoFlashNamesGiveTheFirstOnes", .gemini_model = "gemini-9",
     .arrange = [](ServiceFakes& f) { f.gemini.set_models({{"models/gemini-2.5-pro"}, {"models/gemma-3"}}); },
     .gemini = unavailable("Model 'gemini-9' not found. Available models: gemini-2.5-pro, gemma-3\nModels this key offers: gemini-2.5-pro, gemma-3")},
    {.name = "NoFlashNamesAtMostThree", .gemini_model = "gemini-9",
     .arrange = [](ServiceFakes& f) { f.gemini.set_models({{"models/a"}, {"models/b"}, {"models/c"}, {"models/d"}}); },
     .gemini = unavailable("Model 'gemini-9' not found. Available models: a, b, c\nModels this key offers: a, b, c, d")},
    {.name = "ListingOnLaterPage",
     .arrange = [](ServiceFakes& f) {
         // With one model to a page, the configured gemini-2.5-flash sits on the third page. The
         // row passes only if the check follows the listing past its first page.
         f.gemini.set_models({{"models/a"}, {"models/b"}, {"models/gemini-2.5-flash"}});
         f.gemini.set_page_size(1);
     }},
    // A key the service refuses is reported as such, never as a missing model.
    {.name = "RejectedGeminiKey", .gemini_key = "AIzaRejectedKey",
     .gemini = unavailable("Invalid API key (API key not valid. Please pass a valid API key.)"),
     .gemini_problem = KeyProblem::AuthenticationFailed},
    {.name = "ExpiredGeminiKey", .gemini_key = FakeGemini::kExpiredKey,
     .gemini = unavailable("Invalid API key (API key expired. Please renew the API key.)"),
     .gemini_problem = KeyProblem::AuthenticationFailed},
    {.name = "GeminiKeyWithoutPermission",
     .arrange = [](ServiceFakes& f) {
         // A 403 counts as a failed authentication, and the message is a fixed text in place of
         // the one the service sent. The key itself is the valid default.
         f.gemini.set_listing_reply(
             FakeGemini::error_reply(403, "PERMISSION_DENIED", "The caller does not have permission"));
     },
     .gemini = unavailable("Permission denied - API key may be invalid or expired"),
     .gemini_problem = KeyProblem::AuthenticationFailed},
    {.name = "GeminiListingNotJson",
     .arrange = [](ServiceFakes& f) { f.gemini.set_listing_reply(CannedReply(200, "<html>", "text/html")); },
     .gemini = unavailable("Could not list the Gemini models: The Gemini reply is not a JSON object"),
     .gemini_problem = KeyProblem::Other},
    {.name = "GeminiServiceFailing",
     .arrange = [](ServiceFakes& f) {
         // A 503 says nothing about the key, so the problem is Other, and the status and text of
         // the service are passed on in the message.
         f.gemini.set_listing_reply(FakeGemini::error_reply(503, "UNAVAILABLE", "The service is currently unavailable."));
     },
     .gemini = unavailable("Could not list the Gemini models: 503 UNAVAILABLE. The service is currently unavailable."),
     .gemini_problem = KeyProblem::Other},
    {.name = "GeminiListingWithoutModels",
     .arrange = [](ServiceFakes& f) { f.gemini.set_listing_reply(CannedReply(200, "{}")); },
     .gemini = unavailable(kNothingListed), .gemini_problem = KeyProblem::Other},
    {.name = "GeminiListingEmpty", .arrange = [](ServiceFakes& f) { f.gemini.set_models({}); },
     .gemini = unavailable(kNothingListed), .gemini_problem = KeyProblem::Other},
    {.name = "GeminiKeyThatCannotBeSent", .gemini_key = std::string("AIza\x01key"),
     .gemini = unavailable("Invalid API key format")},
    {.name = "OpenAIKeyMissing", .openai_key = std::nullopt,
     .openai = unavailable("OPENAI_API_KEY not found in .env file"), .openai_client_kept = false},
    {.name = "OpenAIKeyEmpty", .openai_key = "", .openai = unavailable("OPENAI_API_KEY not found in .env file"),
     .openai_client_kept = false},
    {.name = "OpenAIKeyRevoked", .openai_key = "sk-revoked-key", .openai = unavailable("Invalid API key")},
    {.name = "OpenAIServerError",
     .arrange = [](ServiceFakes& f) {
         // Unlike a Gemini failure, the OpenAI one gives a general message without the server's
         // text. The client is kept, as the default of openai_client_kept demands.
         f.openai.set_models_reply(FakeOpenAI::error_reply(500, "The server had an error", "server_error", ""));
     },
     .openai = unavailable("API key validation failed")},
    {.name = "OpenAIListingNotJson",
     .arrange = [](ServiceFakes& f) { f.openai.set_models_reply(CannedReply(200, "<html>", "text/html")); },
     .openai = unavailable("API key validation failed")},
    {.name = "OpenAIKeyThatCannotBeSent", .openai_key = "sk-abc\ndef",
     .openai = unavailable("API key validation failed"), .openai_client_kept = false},
    {.name = "TokenMissing", .hf_token = std::nullopt,
     .huggingface = unavailable("HUGGINGFACE_API_TOKEN not found in .env file"), .hf_problem = KeyProblem::Missing},
    {.name = "TokenWithoutPrefix", .hf_token = "api_org_abcdefghijkl",
     .huggingface = unavailable("Token format appears invalid (should start with 'hf_')"),
     .hf_problem = KeyProblem::Format},
    {.name = "TokenOfNineCharacters", .hf_token = "hf_123456",
     .huggingface = unavailable("Token appears too short to be valid"), .hf_problem = KeyProblem::Other},
    {.name = "TokenOfTenCharacters", .hf_token = "hf_1234567",
     .arrange = [](ServiceFakes& f) { f.hub.set_accepted_token("hf_1234567"); }},
    {.name = "TokenRejected", .hf_token = "hf_RevokedToken0123456789",
     .huggingface = unavailable("Authentication failed (401)"), .hf_problem = KeyProblem::AuthenticationFailed},
    {.name = "TokenRateLimited",
     .arrange = [](ServiceFakes& f) { f.hub.set_whoami_reply(CannedReply(429, R"({"error":"rate limited"})")); },
     .huggingface = {true, "Rate limited but token appears valid"}},
    {.name = "TokenAcceptedOnlyByModelInformation",
     .arrange = [](ServiceFakes& f) { f.hub.set_whoami_reply(CannedReply(500, "")); }},
    {.name = "AllMissing", .gemini_key = std::nullopt, .gemini_model = std::nullopt, .openai_key = std::nullopt,
     .hf_token = std::nullopt, .gemini = unavailable("GEMINI_API_KEY not found in .env file"),
     .openai = unavailable("OPENAI_API_KEY not found in .env file"),
     .huggingface = unavailable("HUGGINGFACE_API_TOKEN not found in .env file"), .openai_client_kept = false,
     .hf_problem = KeyProblem::Missing},
};

class StartupValidation : public ::testing::TestWithParam<ValidationCase> {};

// Runs one row through a full startup check, then looks at each service in turn and finally at the
// side effects: nothing logged and no secret in a request line.
TEST_P(StartupValidation, GivesEachServiceItsVerdict) {
    const auto& c = GetParam();
    ServiceFakes fakes;
    // The replies have to be arranged before initialize_apis runs, because that call asks the
    // services.
    if (c.arrange) c.arrange(fakes);
    test::ScopedEnv env;
    // The optional is handed over whole, so a row can tell a variable that is missing from one
    // that is present but empty.
    env.assign("GEMINI_API_KEY", c.gemini_key);
    env.assign("GEMINI_MODEL", c.gemini_model);
    env.assign("OPENAI_API_KEY", c.openai_key);
    env.assign("HUGGINGFACE_API_TOKEN", c.hf_token);
    // Has to exist before the configuration is built, or lines logged during the check would
    // escape the test below.
    test::LogCapture log;

    APIConfiguration config(fakes.settings());
    const ValidationStatus status = config.initialize_apis();

    EXPECT_EQ(status.at(KeyedService::Gemini).available, c.gemini.available);
    EXPECT_EQ(status.at(KeyedService::Gemini).error, c.gemini.error);
    // Gemini names its model only when it is available. OpenAI and Hugging Face, further down,
    // name theirs whatever the verdict.
    EXPECT_EQ(status.at(KeyedService::Gemini).model, c.gemini.available ? ServiceFakes::kGeminiModel : "");
    if (c.gemini_problem != KeyProblem::None) {
        EXPECT_EQ(status.at(KeyedService::Gemini).problem, c.gemini_problem);
    }
    // The later query must agree with the verdict already returned by the startup check.
    EXPECT_EQ(config.ensure_gemini_available(), c.gemini.available);
    if (c.gemini.available) {
        // The model is dereferenced, so this is reached only when the row expects Gemini to be
        // available.
        EXPECT_EQ(config.gemini_model()->name(), ServiceFakes::kGeminiModel);
    }

    EXPECT_EQ(status.at(KeyedService::OpenAI).available, c.openai.available);
    EXPECT_EQ(status.at(KeyedService::OpenAI).error, c.openai.error);
    EXPECT_EQ(status.at(KeyedService::OpenAI).model, "dall-e-3");
    // Only the presence of the client is compared, since it can outlive a failed check, as with
    // OpenAIKeyRevoked.
    EXPECT_EQ(config.openai_client() != nullptr, c.openai_client_kept);

    EXPECT_EQ(status.at(KeyedService::HuggingFace).available, c.huggingface.available);
    EXPECT_EQ(status.at(KeyedService::HuggingFace).error, c.huggingface.error);
    EXPECT_EQ(status.at(KeyedService::HuggingFace).problem, c.hf_problem);
    EXPECT_EQ(status.at(KeyedService::HuggingFace).model, "stable-diffusion-xl-base-1.0");
    EXPECT_EQ(config.hf_token(), c.hf_token.value_or(""));  // kept even when it failed the tests

    // The pass writes nothing, and no secret ever travels in an address.
    EXPECT_TRUE(log.lines().empty()) << log.text();
    for (const auto& line : fakes.request_lines()) {
        for (const auto& secret : {c.gemini_key, c.openai_key, c.hf_token}) {
            // An empty string is found at position 0 of any line, so without this test the rows
            // with an empty key would fail for no reason.
            if (secret && !secret->empty()) {
                EXPECT_EQ(line.find(*secret), std::string::npos) << line;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StartupValidation, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The whole list is compared, so an extra, repeated or reordered request fails the test: Gemini
// comes first, then OpenAI, then the two requests to the hub. The escaped %5B%5D is the "[]" of
// the expand parameter.
TEST(StartupValidationRequests, EachServiceIsAskedOnceAndTheHubByItsCurrentAccountPath) {
    ServiceFakes fakes;
    test::ScopedEnv env;
    ServiceFakes::set_valid_keys(env);
    APIConfiguration(fakes.settings()).initialize_apis();
    // The last request asks which inference providers serve the image model.
    EXPECT_EQ(fakes.request_lines(),
              (std::vector<std::string>{"GET /v1beta/models?pageSize=1000", "GET /v1/models", "GET /api/whoami-v2",
                                        "GET /api/models/stabilityai/stable-diffusion-xl-base-1.0"
                                        "?expand%5B%5D=inferenceProviderMapping"}));
}

// "hf_short" has the right prefix but only eight characters, two below the limit, so it is turned
// down before any request is made.
TEST(StartupValidationRequests, ATokenThatFailsItsFormatTestsReachesNoService) {
    ServiceFakes fakes;
    test::ScopedEnv env;
    // The other two services must have no key either; with one they would send their own requests
    // and the list wouldn't be empty.
    ServiceFakes::clear_keys(env);
    env.set("HUGGINGFACE_API_TOKEN", "hf_short");
    APIConfiguration(fakes.settings()).initialize_apis();
    EXPECT_TRUE(fakes.request_lines().empty());
}

// A host on another computer reached over plain http:// would let anyone on the way
// read the key: each check says so and sends nothing.
TEST(StartupValidationRequests, PlainHttpToAnotherComputerGetsNoKey) {
    test::ScopedEnv env;
    ServiceFakes::set_valid_keys(env);
    // Starts from settings that reach no service and replaces the three hosts with one remote
    // address over plain http. The environment holds valid keys, so the address alone is left as
    // the reason to refuse.
    ServiceSettings settings = test::unreachable_settings();
    settings.set("GOOGLE_GEMINI_BASE_URL", "http://192.0.2.1");
    settings.set("OPENAI_BASE_URL", "http://192.0.2.1/v1");
    settings.set("HF_ENDPOINT", "http://192.0.2.1");
    const ValidationStatus status = APIConfiguration(settings).initialize_apis();
    const std::string refusal =
        "A key is sent over plain http:// only to this computer, not to 192.0.2.1; use an https:// address.";
    // The pointers refer into status, which therefore has to be a named variable that lives
    // through the loop. A request that was sent and failed would give a connection error, not this
    // text.
    for (const ServiceStatus* service : {&status.at(KeyedService::Gemini), &status.at(KeyedService::OpenAI), &status.at(KeyedService::HuggingFace)}) {
        EXPECT_FALSE(service->available);
        EXPECT_EQ(service->error, refusal);
    }
}

TEST(StartupValidationOffline, EveryServiceReportsItsOwnFailure) {
    test::ScopedEnv env;
    ServiceFakes::set_valid_keys(env);
    APIConfiguration config(test::unreachable_settings());
    const ValidationStatus status = config.initialize_apis();
    // No network is no missing model: the failure names itself.
    EXPECT_EQ(status.at(KeyedService::Gemini).error.rfind("Could not list the Gemini models: Could not reach Gemini (", 0), 0u)
        << status.at(KeyedService::Gemini).error;
    EXPECT_EQ(status.at(KeyedService::OpenAI).error, "API key validation failed");
    // Failing to reach the service doesn't discard the client, just as a revoked key doesn't.
    EXPECT_NE(config.openai_client(), nullptr);
    EXPECT_EQ(status.at(KeyedService::HuggingFace).error, "Connection failed");
    EXPECT_FALSE(status.at(KeyedService::Gemini).available || status.at(KeyedService::OpenAI).available || status.at(KeyedService::HuggingFace).available);
}

// Valid keys are in the environment, yet nothing is filled in: building the configuration doesn't
// load credentials, initialize_apis does. The inference address is the exception and is complete
// from the start.
TEST(StartupValidationBefore, EveryCredentialIsEmpty) {
    test::ScopedEnv env;
    ServiceFakes::set_valid_keys(env);
    APIConfiguration config(ServiceSettings{});
    EXPECT_FALSE(config.ensure_gemini_available());
    EXPECT_EQ(config.openai_client(), nullptr);
    EXPECT_EQ(config.hf_token(), "");
    EXPECT_TRUE(config.get_available_models().empty());
    EXPECT_EQ(config.hf_api_url(), "https://router.huggingface.co/hf-inference/models/stabilityai/stable-diffusion-xl-base-1.0");
}

TEST(StartupValidationDotenv, TheEnvironmentBeatsTheFileAtStart) {
    // Declared first and so destroyed last, which keeps the folder in place while the store and
    // the configuration exist.
    QTemporaryDir dir;
    const std::filesystem::path folder = dir.path().toStdString();
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before load reads it. The three lines cover a plain value, a quoted one ending in CR LF and
    // one with "export" in front.
    std::ofstream(folder / ".env") << "GEMINI_MODEL=gemini-2.5-pro\nOPENAI_API_KEY=\"" << FakeOpenAI::kKey
                                   << "\"\r\nexport HUGGINGFACE_API_TOKEN=hf_FromTheFile0123456789\n";
    ServiceFakes fakes;
    test::ScopedEnv env;
    // Clearing comes before the three variables are set. It leaves OPENAI_API_KEY out of the
    // environment, so only the file can supply it.
    ServiceFakes::clear_keys(env);
    env.set("GEMINI_API_KEY", FakeGemini::kKey);
    env.set("GEMINI_MODEL", ServiceFakes::kGeminiModel);
    env.set("HUGGINGFACE_API_TOKEN", FakeHfHub::kToken);

    SettingsStore store(folder / ".env", folder / "user" / "settings.env");
    store.load();
    ServiceSettings settings = fakes.settings(folder);
    // Laid over the fakes' settings one by one, so a name the store doesn't hold keeps the value
    // from the fakes.
    for (const auto& [name, value] : store.values()) settings.set(name, value);  // the hosts stay the fakes'
    APIConfiguration config(settings);
    const ValidationStatus status = config.initialize_apis();

    // Both sources set GEMINI_MODEL; if the file won, this would be gemini-2.5-pro. The token
    // below is tested the same way.
    EXPECT_EQ(status.at(KeyedService::Gemini).model, ServiceFakes::kGeminiModel);  // the environment's
    EXPECT_TRUE(status.at(KeyedService::OpenAI).available) << status.at(KeyedService::OpenAI).error;  // only in the file, quoted, with CR
    EXPECT_EQ(config.hf_token(), FakeHfHub::kToken);
    EXPECT_TRUE(status.at(KeyedService::HuggingFace).available);
}

}  // namespace
