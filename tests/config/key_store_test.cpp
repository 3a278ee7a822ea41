/*
 * Checks how KeyStore ends its requests when no keyring answers: the callback still runs, with the
 * state Absent and an error text, and requests made together end in the order they were made.
 * Outcomes arrive by callback, so the tests wait through finish or through an event loop of their
 * own.
 */
#include "config/key_store.h"

#include "support/core/keyring_wait.h"
#include "support/core/secret_service.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace zorblax;
using zorblax::test::finish;

// These run without a session bus, and again (ctest) on a private bus where nothing
// owns the Secret Service: either way no keyring answers.
class KeyStoreWithoutService : public ::testing::Test {
protected:
    KeyStore store_{QStringLiteral("Zorblax Me tests")};
};

TEST_F(KeyStoreWithoutService, ReadSaysNoServiceAnswered) {
    QSignalSpy changed(&store_, &KeyStore::state_changed);
    const auto outcome = finish([&](KeyStore::Done done) { store_.read({"GEMINI_API_KEY", "OPENAI_API_KEY"}, done); });
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->state, KeyringState::Absent);
    EXPECT_TRUE(outcome->values.empty());
    EXPECT_FALSE(outcome->error.empty());
    EXPECT_FALSE(outcome->ok());
    EXPECT_EQ(store_.state(), KeyringState::Absent);
    // This has to stop the test on failure, because at(0) below needs a recorded signal.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<KeyringState>(), KeyringState::Absent);
}

TEST_F(KeyStoreWithoutService, WriteAndRemoveFailWithoutLeakingTheValue) {
    const auto written = finish([&](KeyStore::Done done) { store_.write({{"OPENAI_API_KEY", "sk-never-shown"}}, done); });
    ASSERT_TRUE(written);
    EXPECT_EQ(written->state, KeyringState::Absent);
    EXPECT_FALSE(written->error.empty());
    EXPECT_EQ(written->error.find("sk-never-shown"), std::string::npos);
    const auto removed = finish([&](KeyStore::Done done) { store_.remove({"OPENAI_API_KEY"}, done); });
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->state, KeyringState::Absent);
}

TEST_F(KeyStoreWithoutService, RequestsMadeTogetherEndInOrder) {
    std::vector<int> ended;
    QEventLoop loop;
    store_.read({"A"}, [&](const KeyringOutcome&) { ended.push_back(1); });
    store_.write({{"A", "1"}}, [&](const KeyringOutcome&) { ended.push_back(2); });
    store_.read({"A"}, [&](const KeyringOutcome&) {
        ended.push_back(3);
        loop.quit();
    });
    // Bounds the wait: if the third callback stays away, the loop quits after ten seconds and the
    // comparison below fails instead of hanging.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(ended, (std::vector<int>{1, 2, 3}));
}

TEST_F(KeyStoreWithoutService, NothingToDoEndsAtOnce) {
    bool ended = false;
    store_.read({}, [&](const KeyringOutcome& outcome) {
        ended = true;
        EXPECT_TRUE(outcome.values.empty());
    });
    // No event loop runs in this test, so the callback must have run inside read itself.
    EXPECT_TRUE(ended);
}
