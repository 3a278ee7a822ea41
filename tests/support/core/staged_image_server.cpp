/*
 * Serves an image over loopback but stalls at a chosen stage, so that a test can cancel a transfer
 * at a known point. Connecting uses bare sockets and never starts the HTTP server; the other
 * stages share one handler, which sets reached_ and then holds or trickles. Handler threads and
 * the test meet through released_, guarded by mutex_ and announced on cv_.
 */
#include "support/core/staged_image_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

namespace zorblax::test {

using namespace std::chrono_literals;

StagedImageServer::StagedImageServer(Stage stage) : stage_(stage) {
    if (stage == Stage::Connecting) {
        open_full_backlog();
        return;
    }
    server_.server().Get(R"(/prompt/.*)", [this](const httplib::Request& req, httplib::Response& res) {
        // A HEAD short-circuits and is not counted; GETs alternate. For HEAD, GET, GET, calls_
        // reads 0, 1, 2: the first two get headers only and the third gets the body.
        const bool headers_only = req.method == "HEAD" || ++calls_ % 2 == 1;
        if (stage_ == Stage::AwaitingHeaders) {
            reached_ = true;
            wait();
        }
        // Shared, because the provider runs after this handler has returned.
        const auto body = std::make_shared<std::string>(jpeg_bytes(64, 48));
        res.set_chunked_content_provider("image/jpeg", [this, body, headers_only](size_t offset,
                                                                                   httplib::DataSink& sink) {
            if (headers_only || offset >= body->size()) {
                sink.done();
                return true;
            }
            if (stage_ == Stage::MidBody) {
                sink.write(body->data(), body->size() / 2);
                reached_ = true;
                wait();
                // Returning false breaks the transfer off, so even after release the client never
                // gets the second half.
                return false;
            }
            // A trickle: one byte at a time, never the whole image before release.
            reached_ = true;
            if (released()) return false;
            std::this_thread::sleep_for(50ms);
            sink.write(body->data() + offset, 1);
            return true;
        });
    });
    server_.start();
}

StagedImageServer::~StagedImageServer() {
    // Wakes held handlers, which could otherwise sit in wait() for up to 20 seconds.
    release();
    for (int fd : sockets_) ::close(fd);
}

std::string StagedImageServer::base_url() const {
    return stage_ == Stage::Connecting ? "http://127.0.0.1:" + std::to_string(blackhole_port_) : server_.base_url();
}

void StagedImageServer::release() {
    {
        // Changing the flag under the mutex keeps a waiter from missing the notification between
        // its check and its sleep.
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    cv_.notify_all();
}

bool StagedImageServer::released() {
    std::lock_guard lock(mutex_);
    return released_;
}

void StagedImageServer::wait() {
    std::unique_lock lock(mutex_);
    // Returns at once if release came first; the limit frees the thread if it never comes.
    cv_.wait_for(lock, 20s, [this] { return released_; });
}

// Port 0 lets the kernel choose, and getsockname reads the choice back. Nothing accepts, so the
// fillers occupy the tiny queue and a later client's connect hangs. They are non-blocking so this
// loop does not hang too, and stay open until the destructor.
void StagedImageServer::open_full_backlog() {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    blackhole_port_ = ntohs(address.sin_port);
    sockets_.push_back(listener);
    for (int i = 0; i < 4; ++i) {
        const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
        sockets_.push_back(filler);
    }
}

}  // namespace zorblax::test
