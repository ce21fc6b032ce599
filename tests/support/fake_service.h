// An in-process stand-in for the update service, for engine tests: serves
// documents and files on 127.0.0.1 (with "bytes=N-" and "bytes=N-M" range
// requests), records every request, and misbehaves on demand (see Fault).
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/interruptible_sleep.h"

namespace dunmarr::test {

// One misbehaviour, used for one request.
struct Fault {
    enum class Kind {
        Status,        // answer `status` with an empty body (and a Retry-After of `text`, if any)
        CutShort,      // announce the full length, send `bytes` bytes, close the connection
        Truncated,     // a complete-looking answer holding only the first `bytes` bytes
        Stall,         // accept the request and send nothing until the service stops
        IgnoreRange,   // answer 200 with the whole content even to a range request
        ContentRange,  // answer a range request with 206, the ranged body and this header `text`
        Chunked,       // send the content chunked, without Content-Length
        Trickle,       // send the answer one byte at a time, `bytes` bytes a second
        None,          // answer as without a fault (to let one request pass before the next)
    };
    Kind kind;
    int status = 0;
    std::uint64_t bytes = 0;
    std::string text;

    static Fault http_status(int code) { return {Kind::Status, code, 0, {}}; }
    // A busy service's answer: 503 or 429 asking to come back after `retry_after`.
    static Fault busy(int code, std::string retry_after) {
        return {Kind::Status, code, 0, std::move(retry_after)};
    }
    static Fault cut_short(std::uint64_t sent) { return {Kind::CutShort, 0, sent, {}}; }
    static Fault truncated(std::uint64_t kept) { return {Kind::Truncated, 0, kept, {}}; }
    static Fault stall() { return {Kind::Stall, 0, 0, {}}; }
    static Fault ignore_range() { return {Kind::IgnoreRange, 0, 0, {}}; }
    static Fault content_range(std::string value) {
        return {Kind::ContentRange, 0, 0, std::move(value)};
    }
    static Fault chunked() { return {Kind::Chunked, 0, 0, {}}; }
    static Fault trickle(std::uint64_t bytes_per_second) {
        return {Kind::Trickle, 0, bytes_per_second, {}};
    }
    static Fault none() { return {Kind::None, 0, 0, {}}; }
};

struct RecordedRequest {
    std::string path;
    httplib::Headers headers;

    bool has(const std::string& name) const { return headers.count(name) > 0; }
    std::string get(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

class FakeService {
  public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    FakeService() {
        server_.Get(
            ".*", [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); });
        server_.set_keep_alive_timeout(1);
        port_ = server_.bind_to_any_port("127.0.0.1");
        // The socket listens from here on; connections wait until the thread accepts them.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() only works on a running server: wait for the thread to get there.
        for (int i = 0; i < 5000 && !server_.is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    ~FakeService() {
        stop_.request_stop();  // ends stalled answers
        server_.stop();
        thread_.join();
    }

    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    int port() const { return port_; }
    std::string url(std::string_view path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }

    // GET path answers content (the path as sent, percent-encoding included).
    void put(const std::string& path, std::string content) {
        std::lock_guard lock(mutex_);
        files_[path] = std::move(content);
    }
    // The next requests for path meet these faults, one each, in order.
    void fail(const std::string& path, std::vector<Fault> faults) {
        std::lock_guard lock(mutex_);
        for (auto& f : faults) faults_[path].push_back(std::move(f));
    }
    // Forgets the faults not yet met.
    void clear_faults() {
        std::lock_guard lock(mutex_);
        faults_.clear();
    }
    // A handler of one's own for path, used instead of put() content.
    void route(const std::string& path, Handler handler) {
        std::lock_guard lock(mutex_);
        routes_[path] = std::move(handler);
    }

    std::vector<RecordedRequest> requests(std::string_view path) const {
        std::lock_guard lock(mutex_);
        std::vector<RecordedRequest> out;
        for (const auto& r : log_)
            if (r.path == path) out.push_back(r);
        return out;
    }

  private:
    static constexpr const char* kType = "application/octet-stream";

    void serve(const httplib::Request& req, httplib::Response& res) {
        // We answer range requests ourselves; keep the library from applying
        // the range to our answers a second time.
        const_cast<httplib::Request&>(req).ranges.clear();

        std::unique_lock lock(mutex_);
        log_.push_back({req.path, req.headers});
        if (auto route = routes_.find(req.path); route != routes_.end()) {
            Handler handler = route->second;
            lock.unlock();
            handler(req, res);
            return;
        }
        auto file = files_.find(req.path);
        if (file == files_.end()) {
            res.status = 404;
            return;
        }
        const std::string content = file->second;
        std::optional<Fault> fault;
        if (auto& queue = faults_[req.path]; !queue.empty()) {
            fault = std::move(queue.front());
            queue.pop_front();
        }
        lock.unlock();

        const std::uint64_t start = range_start(req);
        const std::optional<std::uint64_t> last = range_last(req);
        if (!fault || fault->kind == Fault::Kind::None) {
            if (last)
                answer_range(res, content, start, *last);
            else
                answer(res, content, start);
            return;
        }
        // What a range asks for: from start to its last byte or the end.
        const std::size_t from = std::min<std::size_t>(start, content.size());
        const std::size_t end = last ? std::min<std::size_t>(*last + 1, content.size()) : content.size();
        const std::size_t length = end > from ? end - from : 0;
        const bool ranged = start > 0 || last;
        // The asked-for part of the content, with the status and range that announce it.
        const auto ranged_body = [&] {
            res.status = ranged ? 206 : 200;
            if (ranged)
                res.set_header("Content-Range", "bytes " + std::to_string(from) + "-" +
                                                    std::to_string(from + length - 1) + "/" +
                                                    std::to_string(content.size()));
            return std::make_shared<std::string>(content.substr(from, length));
        };
        switch (fault->kind) {
            case Fault::Kind::Status:
                res.status = fault->status;
                if (!fault->text.empty()) res.set_header("Retry-After", fault->text);
                return;
            case Fault::Kind::CutShort: {
                const auto body = ranged_body();
                const std::uint64_t sent = fault->bytes;
                res.set_content_provider(
                    body->size(), kType,
                    [body, sent](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                        if (offset >= sent) return false;  // drops the connection
                        sink.write(body->data(), sent);
                        return true;
                    });
                return;
            }
            case Fault::Kind::Trickle: {
                const auto body = ranged_body();
                const auto pause = std::chrono::microseconds(1'000'000 / fault->bytes);
                res.set_content_provider(
                    body->size(), kType,
                    [body, pause, stop = stop_.get_token()](std::size_t offset, std::size_t,
                                                            httplib::DataSink& sink) {
                        // A closed connection or the service's end stops the trickle.
                        return platform::sleep_for(pause, stop) &&
                               sink.write(body->data() + offset, 1);
                    });
                return;
            }
            case Fault::Kind::Truncated:
                answer(res, content.substr(0, fault->bytes), start);
                return;
            case Fault::Kind::Stall:
                platform::sleep_for(std::chrono::seconds(60), stop_.get_token());
                res.status = 503;
                return;
            case Fault::Kind::IgnoreRange:
                answer(res, content, 0);
                return;
            case Fault::Kind::ContentRange:
                res.status = 206;
                res.set_header("Content-Range", fault->text);
                res.set_content(content.substr(std::min<std::size_t>(start, content.size())),
                                kType);
                return;
            case Fault::Kind::None:
                return;  // answered above
            case Fault::Kind::Chunked: {
                auto body = std::make_shared<std::string>(content);
                res.set_chunked_content_provider(kType, [body](std::size_t offset,
                                                               httplib::DataSink& sink) {
                    if (offset < body->size()) {
                        const std::size_t n = std::min<std::size_t>(4096, body->size() - offset);
                        sink.write(body->data() + offset, n);
                    } else {
                        sink.done();
                    }
                    return true;
                });
                return;
            }
        }
    }

    // The start of a "bytes=N-" or "bytes=N-M" range; 0 without one (other
    // forms are ignored).
    static std::uint64_t range_start(const httplib::Request& req) {
        const std::string range = req.get_header_value("Range");
        if (!range.starts_with("bytes=") || range.find('-') == std::string::npos) return 0;
        try {
            return std::stoull(range.substr(6, range.find('-') - 6));
        } catch (...) {
            return 0;
        }
    }
    // The last byte of a "bytes=N-M" range, if the request has one.
    static std::optional<std::uint64_t> range_last(const httplib::Request& req) {
        const std::string range = req.get_header_value("Range");
        const auto dash = range.find('-');
        if (!range.starts_with("bytes=") || dash == std::string::npos || range.ends_with("-"))
            return std::nullopt;
        try {
            return std::stoull(range.substr(dash + 1));
        } catch (...) {
            return std::nullopt;
        }
    }

    static std::string content_range(std::uint64_t start, std::size_t size) {
        return "bytes " + std::to_string(start) + "-" + std::to_string(size - 1) + "/" +
               std::to_string(size);
    }

    // "bytes=start-last": that part, the last byte cut to the content's end.
    static void answer_range(httplib::Response& res, const std::string& content,
                             std::uint64_t start, std::uint64_t last) {
        if (start >= content.size() || last < start) {
            res.status = 416;
            res.set_header("Content-Range", "bytes */" + std::to_string(content.size()));
            return;
        }
        last = std::min<std::uint64_t>(last, content.size() - 1);
        res.status = 206;
        res.set_header("Content-Range", "bytes " + std::to_string(start) + "-" +
                                            std::to_string(last) + "/" +
                                            std::to_string(content.size()));
        res.set_content(content.substr(start, last - start + 1), kType);
    }

    static void answer(httplib::Response& res, const std::string& content, std::uint64_t start) {
        if (start == 0) {
            res.status = 200;
            res.set_content(content, kType);
        } else if (start < content.size()) {
            res.status = 206;
            res.set_header("Content-Range", content_range(start, content.size()));
            res.set_content(content.substr(start), kType);
        } else {
            res.status = 416;
            res.set_header("Content-Range", "bytes */" + std::to_string(content.size()));
        }
    }

    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::stop_source stop_;

    mutable std::mutex mutex_;
    std::map<std::string, std::string> files_;
    std::map<std::string, std::deque<Fault>> faults_;
    std::map<std::string, Handler> routes_;
    std::vector<RecordedRequest> log_;
};

}  // namespace dunmarr::test
