#pragma once

#include "support/core/fake_server.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace zorblax::test {

/** Where an image transfer stands when the user cancels it. */
enum class Stage { Connecting, AwaitingHeaders, MidBody, Trickle };

/** A Pollinations stand-in that stops at one stage until released (or destroyed):
 *  Connecting never completes the connection (a listening socket whose queue is
 *  full), AwaitingHeaders holds the answer, MidBody sends half the image and holds,
 *  Trickle sends one byte every 50 ms. */
class StagedImageServer {
public:
    explicit StagedImageServer(Stage stage);
    ~StagedImageServer();
    StagedImageServer(const StagedImageServer&) = delete;
    StagedImageServer& operator=(const StagedImageServer&) = delete;

    std::string base_url() const;
    /** True once a request has reached the stage (for Connecting: at once). */
    bool reached() const { return stage_ == Stage::Connecting || reached_.load(); }
    /** Lets every held request go on. */
    void release();

private:
    bool released();
    void wait();
    void open_full_backlog();

    Stage stage_;
    FakeServer server_;
    std::atomic<int> calls_{0};
    std::atomic<bool> reached_{false};
    std::mutex mutex_;
    std::condition_variable cv_;
    bool released_ = false;
    int blackhole_port_ = 0;
    std::vector<int> sockets_;
};

}  // namespace zorblax::test
