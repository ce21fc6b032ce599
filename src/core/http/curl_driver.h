// The thread that runs every request of one HTTP client on one libcurl multi
// handle: it starts the requests it is told of, copies their bodies into
// their callers' queues, pauses and resumes their transfers for the queues
// and the speed limit, ends those a pace check finds wanting, and sleeps in
// between until libcurl, a request or a stop needs it.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/http/curl_options.h"
#include "core/http/curl_transfer.h"
#include "platform/work_queue.h"

namespace dunmarr {

class CurlDriver {
  public:
    // Takes the multi handle.
    CurlDriver(const HttpClientOptions& options, CURLM* multi);
    ~CurlDriver();
    CurlDriver(const CurlDriver&) = delete;
    CurlDriver& operator=(const CurlDriver&) = delete;

    // Starts the thread; false when it cannot be started.
    bool start();

    // Tells the driver that an exchange needs it: a new request, a queue
    // emptied while paused, or a caller gone. May throw std::bad_alloc.
    void attend(std::shared_ptr<HttpExchange> x);

  private:
    void drive(std::stop_token stop);
    void take_attention();
    CURL* easy_handle();
    void begin(const std::shared_ptr<HttpExchange>& x);
    void wake_rested();
    bool resume_transfer(Transfer& t);
    void check_paces();
    int sleep_ms() const;
    void wake_receivers();
    void collect_finished();
    void end(Transfer& t, std::optional<HttpFailure> failure, bool keep_handle);
    void fail_all(const char* text);

    struct MultiHandle {
        CURLM* multi;
        ~MultiHandle() { curl_multi_cleanup(multi); }
        CURLM* get() const { return multi; }
    };

    CurlSettings settings_;
    MultiHandle multi_;
    std::uint64_t listener_ = 0;              // of the speed limit's changes
    std::atomic<bool> limit_changed_{false};  // since the driver last looked
    bool can_wake_ = true;                    // curl_multi_wakeup works
    std::mutex mutex_;
    std::vector<std::shared_ptr<HttpExchange>> attention_;  // under mutex_
    // Under mutex_: the driver sleeps until woken, and no wake-up is on its way.
    bool sleeping_ = false;
    // The driver's own.
    std::vector<std::unique_ptr<Transfer>> transfers_;
    std::vector<CURL*> idle_;
    std::chrono::steady_clock::time_point busy_until_{};  // see kBusyLook
    Pacer::Clock::time_point next_pace_check_{};
    // Declared last: its thread is joined before anything above goes.
    platform::WorkQueue driver_{1};
};

}  // namespace dunmarr
