/*
 * Runs an HTTP server on its own thread and logs what arrives; it also makes small test images and
 * finds a refused port. A request is logged before routing and its body added after it, with
 * pending_ linking the two steps by the request's address. One mutex guards the log, the delay and
 * the stop flag, and handlers wait on stopped_ with it, so stop() can wake them.
 */
#include "support/core/fake_server.h"

#include <QBuffer>
#include <QImage>

#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace zorblax::test {

FakeServer::FakeServer() {
    // The request is recorded on arrival, so a handler that never answers still shows
    // up; its body is read only after routing, so it is filled in when the reply goes out.
    server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
        std::unique_lock lock(mutex_);
        // An index stays valid when requests_ grows and moves its elements, which a pointer would
        // not; entries are never removed, so the first request keeps 0.
        pending_[&req] = requests_.size();
        requests_.push_back(
            {req.method, req.target, req.path, req.headers, req.body, std::chrono::steady_clock::now()});
        // The wait releases the mutex, so other requests are still recorded meanwhile; a zero
        // delay_ passes straight through.
        stopped_.wait_for(lock, delay_, [this] { return stopping_; });
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server_.set_post_routing_handler([this](const httplib::Request& req, httplib::Response&) {
        std::lock_guard lock(mutex_);
        if (auto it = pending_.find(&req); it != pending_.end()) {
            requests_[it->second].body = req.body;
            pending_.erase(it);
        }
    });
    server_.set_keep_alive_max_count(1);
}

FakeServer::~FakeServer() { stop(); }

void FakeServer::start() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("fake server: no free port");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void FakeServer::set_answer_delay(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    delay_ = delay;
}

void FakeServer::hold(std::chrono::milliseconds delay) {
    std::unique_lock lock(mutex_);
    stopped_.wait_for(lock, delay, [this] { return stopping_; });
}

void FakeServer::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // Waiting handlers must wake before the join, since the listening thread ends only after they
    // do.
    stopped_.notify_all();
    // False when start() never ran or an earlier stop() has joined, so the destructor can call it
    // again.
    if (thread_.joinable()) {
        server_.stop();
        thread_.join();
    }
}

std::string FakeServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<RecordedRequest> FakeServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<RecordedRequest> FakeServer::requests_to(const std::string& path) const {
    std::vector<RecordedRequest> matching;
    // requests() locks and returns a copy; holding mutex_ here too would deadlock, as it is not
    // recursive.
    for (const auto& r : requests()) {
        if (r.path == path) matching.push_back(r);
    }
    return matching;
}

std::size_t FakeServer::request_count() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

int closed_port() {
    // Bind without listening, note the port, close: nothing accepts there afterwards.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free one, which getsockname() then reads back.
    addr.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

namespace {

std::string encode(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes.toStdString();
}

// Pixel (5, 1) gets red 300 % 256 = 44, green 80 and, as 5 + 1 is even, alpha 128; an RGB32 image
// keeps no alpha.
QImage pattern(int width, int height, QImage::Format format) {
    QImage image(width, height, format);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, QColor((x * 60) % 256, (y * 80) % 256, 120, (x + y) % 2 ? 255 : 128));
    return image;
}

}  // namespace

std::string png_bytes(int width, int height, bool with_alpha) {
    return encode(pattern(width, height, with_alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32), "PNG");
}

std::string jpeg_bytes(int width, int height) {
    return encode(pattern(width, height, QImage::Format_RGB32), "JPEG");
}

}  // namespace zorblax::test
