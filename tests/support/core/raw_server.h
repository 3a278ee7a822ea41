#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zorblax::test {

/** One accepted TCP connection of a RawServer. */
class RawConnection {
public:
    RawConnection(int fd, const std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) {}

    /** Reads up to the blank line after the request headers; empty when the peer
     *  closed first or the server stops. */
    std::string read_head();
    /** Reads exactly `count` more bytes (fewer when the peer closes). */
    std::string read_bytes(std::size_t count);
    /** False when the peer is gone. */
    bool send(std::string_view bytes);
    /** Waits this long; false early when the server stops or the peer closed. */
    bool pause(std::chrono::milliseconds duration);
    int fd() const { return fd_; }

private:
    int fd_;
    const std::atomic<bool>& stopping_;
    std::string buffered_;
};

/** A TCP server on 127.0.0.1 that hands every accepted connection to a handler on a
 *  thread of its own: for replies a well-behaved HTTP server never gives (stalls,
 *  trickles, a CONNECT proxy). Stopping closes every connection and joins. */
class RawServer {
public:
    using Handler = std::function<void(RawConnection&)>;
    explicit RawServer(Handler handler);
    ~RawServer();
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    int port() const { return port_; }
    /** "http://127.0.0.1:{port}" */
    std::string base_url() const;
    int accepted() const { return accepted_.load(); }
    void stop();

private:
    void accept_loop();

    Handler handler_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> accepted_{0};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<int> open_fds_;
    std::vector<std::thread> workers_;
};

/** A port on 127.0.0.1 whose listen queue is full and never drained: a connection
 *  attempt there neither succeeds nor fails, like one to a host that drops packets. */
class Blackhole {
public:
    Blackhole();
    ~Blackhole();
    Blackhole(const Blackhole&) = delete;
    Blackhole& operator=(const Blackhole&) = delete;
    int port() const { return port_; }

private:
    int listener_ = -1;
    int port_ = 0;
    std::vector<int> fillers_;
};

}  // namespace zorblax::test
