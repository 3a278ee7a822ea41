// `zorblax generate --service gemini` against the fake Gemini: a 16:9 image, and a free
// key that fails after one request.

#include "cli/command_line.h"

#include "support/core/service_fakes.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zorblax;
using json = nlohmann::json;
using test::FakeGemini;

namespace {

/** `zorblax generate --service gemini` in this process, its home in a temporary folder. */
class GeminiImageCommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        // Each variable gets its own folder under home, named after it in lower case:
        // XDG_CACHE_HOME becomes xdg_cache_home. This keeps the user's real folders out of the
        // run.
        for (const char* name : {"ZORBLAX_DATA_DIR", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
            env.set(name, home.filePath(QString::fromLatin1(name).toLower()).toStdString());
        }
        test::ServiceFakes::set_valid_keys(env);
        env.unset("GEMINI_IMAGE_MODEL");
        env.set("GOOGLE_GEMINI_BASE_URL", fakes.gemini.base_url());
        fakes.gemini.set_models({{"models/" + std::string(test::ServiceFakes::kGeminiModel)},
                                 {"models/gemini-nano-banana-2.1"}});
    }

    int run(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"zorblax", "generate"});
        arguments.insert(arguments.end(), {"--service", "gemini", "--out", out.path().toStdString()});
        // argv points into the strings of arguments, so it is filled only after both inserts; a
        // later insert could move the strings and leave the pointers dangling.
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        return cli::run_command(int(argv.size()), argv.data());
    }
    QStringList files() const { return QDir(out.path()).entryList(QDir::Files); }

    test::ScopedEnv env;
    QTemporaryDir home;
    QTemporaryDir out;
    test::ServiceFakes fakes;
};

TEST_F(GeminiImageCommandLine, Makes16x9AndAFreeKeyFailsAfterOneRequest) {
    EXPECT_EQ(run({"a glass lighthouse", "--size", "16:9"}), cli::kAllMade);
    const json body = json::parse(fakes.gemini.last_generate_body());
    EXPECT_EQ(body["contents"][0]["parts"][0]["text"], "a glass lighthouse");
    EXPECT_EQ(body["generationConfig"]["responseModalities"], json::array({"IMAGE"}));
    EXPECT_EQ(body["generationConfig"]["imageConfig"]["aspectRatio"], "16:9");
    // An assertion rather than an expectation: the next line takes files()[0], which an empty list
    // does not have.
    ASSERT_EQ(files().size(), 1);
    // 1344 by 768 is a ratio of 1.75, close to 16:9 (about 1.78) but not exactly that.
    EXPECT_EQ(QImage(QDir(out.path()).filePath(files()[0])).size(), QSize(1344, 768));

    fakes.gemini.set_image_quota(false);
    EXPECT_EQ(run({"a glass lighthouse"}), cli::kSomeFailed);
    // The count runs over both calls of run(): one request for the image that was made, one for
    // the refused one. A retry after the refusal would make it 3.
    EXPECT_EQ(fakes.gemini.generate_count(), 2u);
    EXPECT_EQ(files().size(), 1);
}

}  // namespace
