/*
 * Stores, reads and removes keys in a real keyring daemon through KeyStore, whose calls report
 * through callbacks. The fixture turns them into plain calls: read() and write() wait for the
 * callback and hand back its KeyringOutcome. Where the order or the end of overlapping requests
 * matters, the tests call the store directly. The last test locks the keyring and has to unlock it
 * again before its final reads.
 */
#include "config/key_store.h"

#include "support/core/keyring_wait.h"
#include "support/core/secret_service.h"

#include <QDir>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace zorblax;
using zorblax::test::finish;

// Every test of this program runs against gnome-keyring-daemon on a private bus.
static const bool kWorld = zorblax::test::request_keyring_world(zorblax::test::KeyringWorld::GnomeKeyring);

class KeyStoreWithKeyring : public ::testing::Test {
protected:
    // These assertions are fatal: when one fails, gtest skips the test body, which would otherwise
    // use a null store_.
    void SetUp() override {
        ASSERT_TRUE(kWorld);
        ASSERT_NE(zorblax::test::keyring_world(), nullptr);
        ASSERT_EQ(zorblax::test::keyring_world()->problem(), "");
        // Each test its own service name, so no test sees another's items.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        store_ = std::make_unique<KeyStore>(QStringLiteral("Zorblax Me tests ") + QString::fromLatin1(info->name()));
    }

    // finish() can come back without an outcome. That fails the test, but value_or then gives a
    // default KeyringOutcome, so the caller goes on without touching an empty result.
    KeyringOutcome read(const std::vector<std::string>& names) {
        auto outcome = finish([&](KeyStore::Done done) { store_->read(names, done); });
        EXPECT_TRUE(outcome);
        return outcome.value_or(KeyringOutcome{});
    }
    // A value sets the key, nullopt removes it.
    KeyringOutcome write(const std::map<std::string, std::optional<std::string>>& changes) {
        auto outcome = finish([&](KeyStore::Done done) { store_->write(changes, done); });
        EXPECT_TRUE(outcome);
        return outcome.value_or(KeyringOutcome{});
    }

    std::unique_ptr<KeyStore> store_;
};

TEST_F(KeyStoreWithKeyring, WrittenKeysReadBackAndMissingOnesAreAbsent) {
    const auto missing = read({"GEMINI_API_KEY"});
    EXPECT_TRUE(missing.ok()) << missing.error;
    EXPECT_TRUE(missing.values.empty());
    EXPECT_EQ(store_->state(), KeyringState::Answers);

    // The second value holds a non-ASCII letter, quotes and a # that would need care in a settings
    // file; the keyring has to return it byte for byte.
    const auto written = write({{"GEMINI_API_KEY", "AIza-test"}, {"HUGGINGFACE_API_TOKEN", "hf_\xC3\xBC \"quoted\" # not a comment"}});
    EXPECT_TRUE(written.ok()) << written.error;
    // OPENAI_API_KEY was not written: it is left out of the values, and the read still counts as
    // ok.
    const auto back = read({"GEMINI_API_KEY", "HUGGINGFACE_API_TOKEN", "OPENAI_API_KEY"});
    EXPECT_TRUE(back.ok()) << back.error;
    EXPECT_EQ(back.values, (std::map<std::string, std::string>{
                               {"GEMINI_API_KEY", "AIza-test"},
                               {"HUGGINGFACE_API_TOKEN", "hf_\xC3\xBC \"quoted\" # not a comment"}}));
    // In the test's own keyring, not the user's.
    EXPECT_TRUE(QDir(zorblax::test::keyring_world()->data_home()).exists(QStringLiteral("keyrings/login.keyring")));
}

TEST_F(KeyStoreWithKeyring, WriteReplacesAndRemoveDeletes) {
    EXPECT_TRUE(write({{"OPENAI_API_KEY", "sk-old"}}).ok());
    EXPECT_TRUE(write({{"OPENAI_API_KEY", "sk-new"}}).ok());
    EXPECT_EQ(read({"OPENAI_API_KEY"}).values.at("OPENAI_API_KEY"), "sk-new");

    // Removing what the keyring does not hold is no error.
    const auto removed = write({{"OPENAI_API_KEY", std::nullopt}, {"NEVER_STORED", std::nullopt}});
    EXPECT_TRUE(removed.ok()) << removed.error;
    EXPECT_TRUE(read({"OPENAI_API_KEY"}).values.empty());
}

TEST_F(KeyStoreWithKeyring, ServicesKeepTheirOwnItems) {
    KeyStore other(QStringLiteral("Zorblax Me tests, another service"));
    EXPECT_TRUE(write({{"GEMINI_API_KEY", "mine"}}).ok());
    // The key name is the same as above; only the service name given to the constructor separates
    // the items.
    const auto theirs = finish([&](KeyStore::Done done) { other.read({"GEMINI_API_KEY"}, done); });
    ASSERT_TRUE(theirs);
    EXPECT_TRUE(theirs->ok());
    EXPECT_TRUE(theirs->values.empty());
}

TEST_F(KeyStoreWithKeyring, ARequestMadeTogetherSeesTheOneBefore) {
    std::vector<std::string> seen;
    QEventLoop loop;
    // All four requests are made before the event loop runs. Carried out in order, the reads see
    // "1" and then "2"; if both writes went first, both reads would see "2".
    store_->write({{"A", "1"}}, nullptr);
    store_->read({"A"}, [&](const KeyringOutcome& o) { seen.push_back(o.values.count("A") ? o.values.at("A") : "-"); });
    store_->write({{"A", "2"}}, nullptr);
    store_->read({"A"}, [&](const KeyringOutcome& o) {
        seen.push_back(o.values.count("A") ? o.values.at("A") : "-");
        loop.quit();
    });
    // If the second read gives no answer, the loop still ends after 10 seconds and the comparison
    // below fails, instead of the program hanging.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "2"}));
}

TEST_F(KeyStoreWithKeyring, StoreGoneWhileAJobRunsCallsNothing) {
    bool called = false;
    store_->write({{"A", "1"}, {"B", "2"}}, [&](const KeyringOutcome&) { called = true; });
    store_.reset();  // the job under way ends on its own and deletes itself
    store_ = std::make_unique<KeyStore>(QStringLiteral("Zorblax Me tests, the store after"));
    // Waiting for this read gives a callback that was wrongly kept the time to run before called
    // is checked.
    EXPECT_TRUE(read({"A"}).ok());
    EXPECT_FALSE(called);
}

// A locked keyring (its unlock prompt unanswered) still answers: a write fails with the
// service's reason, which is no reason to put the key elsewhere, and a read says that
// the keyring is locked rather than empty.
TEST_F(KeyStoreWithKeyring, LockedKeyringAnswersWithAnError) {
    EXPECT_TRUE(write({{"OPENAI_API_KEY", "sk-before"}}).ok());
    ASSERT_TRUE(zorblax::test::keyring_world()->lock());
    const auto written = write({{"OPENAI_API_KEY", "sk-after"}});
    const auto read_back = read({"OPENAI_API_KEY"});
    // Both outcomes are taken while the keyring is locked; it is opened before they are judged,
    // because the last reads need it open.
    ASSERT_TRUE(zorblax::test::keyring_world()->unlock());
    EXPECT_EQ(written.state, KeyringState::Answers);
    EXPECT_FALSE(written.error.empty());
    EXPECT_EQ(written.error.find("sk-after"), std::string::npos);
    EXPECT_EQ(read_back.state, KeyringState::Answers);
    EXPECT_TRUE(read_back.values.empty()) << "nothing is read from a locked keyring";
    EXPECT_TRUE(read_back.locked) << "a locked keyring is not an empty one";
    EXPECT_FALSE(read_back.error.empty());
    // The refused write left the earlier value in place.
    EXPECT_EQ(read({"OPENAI_API_KEY"}).values.at("OPENAI_API_KEY"), "sk-before");
    const auto unlocked_missing = read({"OPENAI_API_KEY", "GEMINI_API_KEY"});
    EXPECT_FALSE(unlocked_missing.locked);
    EXPECT_TRUE(unlocked_missing.ok()) << "a name the open keyring does not hold is no error";
}
