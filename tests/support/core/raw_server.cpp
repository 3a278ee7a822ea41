/*
 * Serves TCP connections without an HTTP library, so that a handler decides the bytes and pauses
 * on the wire. An accept thread gives each connection a worker thread, and the waits for input
 * poll in short slices to notice a shared stop flag. stop() raises that flag, joins the acceptor,
 * shuts the sockets down to free blocked workers, joins those and only then closes the
 * descriptors. A second class holds a listener that it never accepts from.
 */
#include "support/core/raw_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace zorblax::test {
namespace {

int listen_on_loopback(int backlog, int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("raw server: no socket");
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // The zeroed address leaves the port at 0, so the kernel picks a free one, read back below for
    // the caller.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, backlog) != 0) {
        ::close(fd);
        throw std::runtime_error("raw server: cannot listen");
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

}  // namespace

std::string RawConnection::read_head() {
    while (buffered_.find("\r\n\r\n") == std::string::npos) {
        pollfd p{fd_, POLLIN, 0};
        if (stopping_.load()) return {};
        // A timeout leads back to the stop check, so a silent peer delays stopping by about 20 ms
        // at most.
        if (::poll(&p, 1, 20) <= 0) continue;
        char chunk[4096];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) return {};
        buffered_.append(chunk, static_cast<std::size_t>(n));
    }
    // The 4 takes in the blank line itself. One recv() may bring more than the head: the bytes
    // after it stay in buffered_ for the next read.
    const auto end = buffered_.find("\r\n\r\n") + 4;
    std::string head = buffered_.substr(0, end);
    buffered_.erase(0, end);
    return head;
}

std::string RawConnection::read_bytes(std::size_t count) {
    while (buffered_.size() < count && !stopping_.load()) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        char chunk[4096];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        buffered_.append(chunk, static_cast<std::size_t>(n));
    }
    // substr() clamps the count: if the peer closes after 3 of 10 bytes, those 3 are returned and
    // removed.
    std::string bytes = buffered_.substr(0, count);
    buffered_.erase(0, bytes.size());
    return bytes;
}

bool RawConnection::send(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE
        // that would end the test process. A call may take only part of the bytes, so the loop
        // sends the rest.
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool RawConnection::pause(std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
        if (stopping_.load()) return false;
        // Only a hang-up or error ends the pause early; POLLIN is not asked for, so unread data
        // from the peer does not.
        pollfd p{fd_, POLLRDHUP, 0};
        if (::poll(&p, 1, 10) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) return false;
    }
    return true;
}

RawServer::RawServer(Handler handler) : handler_(std::move(handler)) {
    listener_ = listen_on_loopback(16, port_);
    acceptor_ = std::thread([this] { accept_loop(); });
}

RawServer::~RawServer() { stop(); }

std::string RawServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void RawServer::accept_loop() {
    while (!stopping_.load()) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++accepted_;
        std::lock_guard lock(mutex_);
        open_fds_.push_back(fd);
        // The worker shuts its socket down but does not close it: the number is still in
        // open_fds_, and once closed it could be reused before stop() acts on it.
        workers_.emplace_back([this, fd] {
            RawConnection connection(fd, stopping_);
            handler_(connection);
            ::shutdown(fd, SHUT_RDWR);
        });
    }
}

void RawServer::stop() {
    if (stopping_.exchange(true)) return;
    // With the acceptor gone, no connection can be added while the lists are worked through.
    if (acceptor_.joinable()) acceptor_.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(mutex_);
        // Wakes a worker that is blocked in a socket call, which the stop flag alone cannot reach.
        for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
        workers.swap(workers_);
    }
    for (auto& worker : workers) worker.join();
    for (int fd : open_fds_) ::close(fd);
    ::close(listener_);
}

Blackhole::Blackhole() {
    listener_ = listen_on_loopback(0, port_);
    // Fill the accept queue (and the queue of half-open connections) so that the
    // next connection attempt gets no answer at all.
    for (int i = 0; i < 4; ++i) {
        // Non-blocking, so that connect() returns at once even for a filler that finds the queue
        // full.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port_));
        (void)::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        // The fillers stay open as long as the object lives, to keep their places in the queue.
        fillers_.push_back(fd);
    }
    ::usleep(100 * 1000);  // the handshakes of the fillers settle
}

Blackhole::~Blackhole() {
    for (int fd : fillers_) ::close(fd);
    ::close(listener_);
}

}  // namespace zorblax::test
