
/*
 * Drives the token tool that generates one small image with the Hugging Face token, and checks its
 * boxes, the status line, the request sent and the stored verdict. A table of inference replies
 * feeds one parameterised test, which starts with a hub that cannot confirm the token. The other
 * tests cover a declined question, tools picked while an image is being generated, and the token
 * staying out of the log, the boxes and the URLs. The inference reply is set before choose(),
 * which returns once the tool has finished.
 */
#include "token_tools_fixture.h"

#include <QDir>
#include <QPushButton>
#include <QTextEdit>

using namespace zorblax;
using test::FakeHfHub;
using test::FakeHfInference;
using test::HfReply;
using test::Message;
using test::kHubDown;
using test::png;

namespace {

const QString kQuestion =
    "This will attempt to generate a simple test image using your Hugging Face token.\n\n"
    "This will use some of your quota but will definitively test if your token works.\n\n"
    "Continue with the test?";

class TokenTestTool : public test::TokenToolsFixture {};


// One inference reply and the box it must lead to. Two fields also steer the test itself:
// reply.hang shortens the timeout, and the name "Success" selects the expectations for a token
// that turns valid, so renaming that row changes what is checked.
struct OutcomeCase {
    const char* name;
    HfReply reply;
    const char* kind;
    const char* title;
    std::string text;
};

// With this reply a request ends only through the timeout given to start().
HfReply hanging() {
    HfReply reply;
    reply.hang = true;
    return reply;
}

// Has to stand above kOutcomes: both are built at run time in the order they appear, and several
// rows append to this string.
const std::string kFailed = "Generation failed: ";

// The status code alone does not settle the box. Two rows answer 401: the plain text body gives
// the fixed authentication message, while the JSON body has its own error words shown behind
// kFailed. QuotaInJson arrives with status 200, so the quota case there can be told only from the
// body.
const OutcomeCase kOutcomes[] = {
    {"Success", FakeHfInference::image(png()), "info", "Token Test Successful",
     "Your Hugging Face token is working correctly!\n\nThe status indicator has been updated to show it as valid."},
    {"Status401", FakeHfInference::json(401, "Unauthorized", "text/plain"), "error", "Token Test Failed",
     "Authentication failed - your token is invalid or expired"},
    {"QuotaInJson", FakeHfInference::json(200, R"({"error":"Rate limit reached"})"), "warning",
     "Token Test - Quota Issue",
     "Your token is valid but you have no remaining quota.\n\nThis means your token works but you need to wait for "
     "quota reset or upgrade your plan."},
    {"Status429", FakeHfInference::json(429, "slow down", "text/plain"), "warning", "Token Test - Quota Issue",
     "Your token is valid but you have no remaining quota.\n\nThis means your token works but you need to wait for "
     "quota reset or upgrade your plan."},
    {"ServiceWordsForBadCredentials",
     FakeHfInference::json(401, R"({"error":"Invalid credentials in Authorization header"})"), "error",
     "Token Test Failed", kFailed + "Stable Diffusion API Error: Invalid credentials in Authorization header"},
    {"Unavailable", FakeHfInference::json(503, "<html></html>", "text/html"), "error", "Token Test Failed",
     kFailed + "Stable Diffusion Service Unavailable: The model is loading or service is down.\n\n"
               "Please wait 20-30 seconds and try again."},
    {"NoAnswer", hanging(), "error", "Token Test Failed",
     kFailed + "Stable Diffusion Timeout: The model is busy or the network connection timed out. This is often "
               "temporary\u2014please try pressing 'Generate Image' again."},
};

class TokenTestOutcome : public test::TokenToolsFixture, public ::testing::WithParamInterface<OutcomeCase> {};

}  // namespace

TEST_P(TokenTestOutcome, AsksGeneratesAndShowsItsBox) {
    const auto& c = GetParam();
    fakes.hub.set_whoami_reply(kHubDown);  // a token that start-up could not confirm
    // With both hub lookups failing for the whole test, only the generated image can turn the
    // token valid.
    fakes.hub.set_model_reply(kHubDown);
    // An image that never comes is given up on after a fifth of a second.
    start(FakeHfHub::kToken, c.reply.hang ? std::chrono::milliseconds(200) : std::chrono::seconds(1));
    inference.set_reply(c.reply);
    // A copy taken before the tool runs; the failure rows compare against it at the end to show
    // that the start-up error is still the stored one.
    const auto stored = gui->session().validation()->at(KeyedService::HuggingFace);
    const QString status_before = gui->layout().status_label()->text();
    QStringList status_while_open;
    // Notes the busy state and the status line at the moment each box is shown, since both have
    // changed again by the time choose() returns. A successful run gives "question: idle, ..." and
    // then "info: busy, Testing token with simple generation...".
    app->desktop.on_message = [&](const Message& m) {
        status_while_open << m.kind + ": " + (gui->busy().operation_running() ? "busy, " : "idle, ") + gui->layout().status_label()->text();
    };

    choose("Test Token with Simple Generation");
    const QString busy = "busy, Testing token with simple generation...";
    EXPECT_EQ(status_while_open, (QStringList{"question: idle, " + status_before,
                                              QString(c.kind) + ": " + busy}))
        << "the outcome box is shown before the busy state ends";
    // ASSERT and not EXPECT, because the lines below index both entries.
    ASSERT_EQ(messages().size(), 2u);
    EXPECT_EQ(messages()[0].kind, "question");
    EXPECT_EQ(messages()[0].title, "Test Token with Generation");
    EXPECT_EQ(messages()[0].text, kQuestion);
    EXPECT_EQ(messages()[1].kind, c.kind);
    EXPECT_EQ(messages()[1].title, c.title);
    EXPECT_EQ(messages()[1].text.toStdString(), c.text);
    EXPECT_FALSE(gui->busy().operation_running());
    EXPECT_EQ(gui->layout().status_label()->text(), "Ready");
    EXPECT_TRUE(gui->layout().generation_panel()->generate_enabled());
    // Exactly one request in every row: the tool does not try again by itself, not even after the
    // 503 or the timeout.
    ASSERT_EQ(inference.bodies().size(), 1u);
    EXPECT_EQ(inference.bodies()[0], R"({"inputs":"a simple red circle on white background"})");
    EXPECT_TRUE(QDir(dir.path()).entryList({"*.png", "*.jpg"}, QDir::Files).isEmpty()) << "the test image stays in memory";

    const bool success = std::string(c.name) == "Success";
    EXPECT_EQ(gui->session().available(KeyedService::HuggingFace), success);
    EXPECT_EQ(gui->session().validation()->at(KeyedService::HuggingFace).available, success);
    EXPECT_EQ(hf_text(), success ? "StableDiff: \u2713" : "StableDiff: \u2717");
    // Entry 2 of the service list is Stable Diffusion; its label changes with the verdict.
    EXPECT_EQ(service_labels().at(2),
              success ? service_labels::kStableDiffusion : service_labels::kStableDiffusionUnavailable);
    if (success) {
        // The hub is still down, so the fresh checks of the report fail; "Error: None" therefore
        // comes from the stored status and shows that the start-up error was cleared together with
        // the flag.
        choose("Debug Token Validation");
        EXPECT_EQ(report_lines().back(), "Error: None");
    } else {
        EXPECT_EQ(gui->session().validation()->at(KeyedService::HuggingFace).error, stored.error);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TokenTestOutcome, ::testing::ValuesIn(kOutcomes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TokenTestTool, DecliningTheTestChangesNothing) {
    start(FakeHfHub::kToken);
    const QString status = gui->layout().status_label()->text();
    // Makes the recorded desktop answer no to the question box.
    app->desktop.answer_yes = false;
    choose("Test Token with Simple Generation");
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].kind, "question");
    EXPECT_EQ(gui->layout().status_label()->text(), status);
    EXPECT_FALSE(gui->busy().operation_running());
    // The question warns that the test uses quota, so a refusal must leave the inference endpoint
    // untouched.
    EXPECT_TRUE(inference.requests().empty());
    EXPECT_TRUE(gui->session().validation()->at(KeyedService::HuggingFace).available);
}

TEST_F(TokenTestTool, ToolsRefuseWhileAnOperationRuns) {
    start(FakeHfHub::kToken, std::chrono::milliseconds(200));  // each try of the hanging image gives up soon
    inference.set_reply(hanging());
    gui->layout().generation_panel()->service_combo()->setCurrentText(service_labels::kStableDiffusion);
    gui->layout().prompt_panel()->prompt_text()->setPlainText("a lighthouse");
    gui->generation().generate_image_threaded();
    ASSERT_TRUE(gui->busy().operation_running());
    // Counted before the tools are picked, so the later comparison shows that a refused refresh or
    // debug report never asked the hub.
    const auto hub_requests = fakes.hub.requests().size();

    // choose() waits for tool_finished, so a tool that refuses must emit that signal too.
    choose("Refresh Token Status");
    choose("Debug Token Validation");
    choose("Test Token with Simple Generation");
    ASSERT_EQ(messages().size(), 3u);
    for (const Message& m : messages()) {
        EXPECT_EQ(m.kind, "warning");
        EXPECT_EQ(m.title, "Operation in Progress");
        EXPECT_EQ(m.text, "An operation is in progress. Please wait until it has finished, then try again.");
    }
    // A refused tool also ends, and its ending must not clear the busy state that belongs to the
    // image.
    EXPECT_TRUE(gui->busy().operation_running()) << "the running operation keeps its busy state";
    EXPECT_EQ(gui->layout().status_label()->text(), "Generating image with HUGGINGFACE...");
    EXPECT_EQ(fakes.hub.requests().size(), hub_requests);

    ASSERT_TRUE(app->wait_idle());
    // The newest box is now the one of the image itself, whose text has no "Generation failed: "
    // in front as the token tool's has.
    EXPECT_TRUE(messages().back().text.startsWith("Stable Diffusion Timeout"));
}

TEST_F(TokenTestTool, NoTokenReachesTheLogAUrlOrABox) {
    start(FakeHfHub::kToken);
    // The service repeats the token in its own error text, the one path by which it could reach a
    // box. The body reads {"error":"bad token <token>"}, and the box must show "bad token ***".
    inference.set_reply(FakeHfInference::json(400, std::string(R"({"error":"bad token )") + FakeHfHub::kToken + "\"}"));
    choose("Refresh Token Status");
    choose("Debug Token Validation");
    choose("Test Token with Simple Generation");
    inference.set_reply(FakeHfInference::image(png()));
    gui->layout().generation_panel()->service_combo()->setCurrentText(service_labels::kStableDiffusion);
    gui->layout().prompt_panel()->prompt_text()->setPlainText("a lighthouse");
    gui->generation().generate_image_threaded();
    ASSERT_TRUE(app->wait_idle());

    EXPECT_EQ(log.text().find(FakeHfHub::kToken), std::string::npos);
    for (const Message& m : messages()) EXPECT_FALSE(m.text.contains(FakeHfHub::kToken)) << m.text.toStdString();
    EXPECT_TRUE(std::any_of(messages().begin(), messages().end(),
                            [](const Message& m) { return m.text == "Generation failed: Stable Diffusion API Error: bad token ***"; }));
    for (const auto& r : fakes.hub.requests()) EXPECT_EQ(r.target.find(FakeHfHub::kToken), std::string::npos);
    const auto calls = inference.requests();
    // One call from the token tool and one from the ordinary generation.
    ASSERT_EQ(calls.size(), 2u);
    for (const auto& r : calls) {
        EXPECT_EQ(r.target.find(FakeHfHub::kToken), std::string::npos);
        // The token must still be sent, but in this header and not in the URL.
        EXPECT_EQ(r.headers.find("Authorization")->second, std::string("Bearer ") + FakeHfHub::kToken);
    }
}
