#include "credentials/api_configuration.h"
#include "base/ui_post.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace zorblax;

namespace {

bool process_until(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

}  // namespace

// Workers hand results to the UI thread through the post queue: every result arrives
// whole, in the order each worker posted it, and no data race is possible.
TEST(ThreadHandoff, WorkerResultsArriveWholeAndInOrder) {
    QObject receiver;
    auto post = std::make_shared<UiPost>(&receiver);
    std::vector<std::string> received;
    constexpr int kWorkers = 4;
    constexpr int kResults = 200;

    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([post, w, &received] {
            for (int i = 0; i < kResults; ++i) {
                std::string result = "worker " + std::to_string(w) + " result " + std::to_string(i);
                (*post)([&received, result = std::move(result)] { received.push_back(result); });
            }
        });
    }
    ASSERT_TRUE(process_until([&] { return received.size() == kWorkers * kResults; }));
    for (auto& t : workers) t.join();

    std::vector<int> next(kWorkers, 0);
    for (const auto& r : received) {
        const int w = r[7] - '0';
        EXPECT_EQ(r, "worker " + std::to_string(w) + " result " + std::to_string(next[w]++));
    }
}

// A window that goes away while its worker still runs: later posts are dropped.
TEST(ThreadHandoff, PostsAfterCloseAreDropped) {
    auto receiver = std::make_unique<QObject>();
    auto post = std::make_shared<UiPost>(receiver.get());
    std::atomic<bool> closed{false};
    std::atomic<int> ran{0};
    std::thread worker([post, &closed, &ran] {
        // A few posts ahead of the window at most: a worker that outruns a busy
        // window's thread would otherwise fill the memory with waiting calls.
        int posted = 0;
        while (!closed.load()) {
            if (posted - ran.load() < 100) {
                (*post)([&ran] { ++ran; });
                ++posted;
            } else {
                std::this_thread::yield();
            }
        }
        for (int i = 0; i < 100; ++i) (*post)([&ran] { ++ran; });
    });
    ASSERT_TRUE(process_until([&] { return ran.load() > 10; }));
    post->close();
    receiver.reset();
    closed = true;
    worker.join();
    const int after_close = ran.load();
    QCoreApplication::processEvents();
    EXPECT_EQ(ran.load(), after_close);
}

// The token tools replace the Hugging Face token while a worker reads it: every
// read sees one whole token, never a mix.
TEST(TokenLock, ReadersSeeWholeTokens) {
    APIConfiguration config(ServiceSettings{});
    const std::string a(64, 'a');
    const std::string b(64, 'b');
    config.set_hf_token(a);
    std::atomic<bool> stop{false};
    std::atomic<bool> reading{false};
    std::thread writer([&] {
        // On a busy machine the reader may not run at all before the writes end.
        while (!reading.load()) std::this_thread::yield();
        for (int i = 0; i < 20000; ++i) {
            config.set_hf_token(i % 2 ? a : b);
        }
        stop = true;
    });
    int reads = 0;
    int torn = 0;
    do {
        const std::string token = config.hf_token();
        if (token != a && token != b) ++torn;
        ++reads;
        reading = true;
    } while (!stop.load());
    writer.join();
    EXPECT_EQ(torn, 0);
    EXPECT_GT(reads, 0);
}
