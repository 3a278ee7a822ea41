#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zorblax::test {

/** What a fake server received. */
struct RecordedRequest {
    std::string method;
    std::string target;  ///< the raw request target: path and query as sent
    std::string path;    ///< decoded path
    httplib::Headers headers;
    std::string body;
    std::chrono::steady_clock::time_point arrived;  ///< when the request line and headers were in
};

/** An HTTP/1.1 server on 127.0.0.1 inside the test process, on a free port.
 *  Register routes on server(), then start(); every request is recorded. */
class FakeServer {
public:
    FakeServer();
    ~FakeServer();
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    httplib::Server& server() { return server_; }
    void start();
    void stop();

    /** Holds every later request this long before it is answered (stop() cuts it
     *  short), as a slow service does. */
    void set_answer_delay(std::chrono::milliseconds delay);
    /** In a handler: waits this long, or until stop(), as a slow answer does. */
    void hold(std::chrono::milliseconds delay);

    int port() const { return port_; }
    /** "http://127.0.0.1:{port}" */
    std::string base_url() const;
    std::vector<RecordedRequest> requests() const;
    /** The recorded requests for one decoded path. */
    std::vector<RecordedRequest> requests_to(const std::string& path) const;
    std::size_t request_count() const;

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::vector<RecordedRequest> requests_;
    std::map<const httplib::Request*, std::size_t> pending_;  ///< requests whose body is not in yet
    std::chrono::milliseconds delay_{0};
    bool stopping_ = false;
    std::condition_variable stopped_;
};

/** A port on 127.0.0.1 where nothing listens (connections are refused). */
int closed_port();

/** Small images encoded in memory. */
std::string png_bytes(int width = 4, int height = 3, bool with_alpha = false);
std::string jpeg_bytes(int width = 4, int height = 3);

}  // namespace zorblax::test
